#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "books/mail_item.h"
#include "books/msg_item.h"

namespace raidmon::books {

/// The data files of the two books, in the working directory.
inline constexpr const char* kMailFile = "Mail.dat";
inline constexpr const char* kMsgFile = "Msg.dat";

/// Result of adding an entry.
enum class AddResult {
    Added,
    Empty,     // the address or computer name is empty
    Duplicate, // an entry with exactly the same address or computer name exists
};

/// An address book: entries in insertion order, which is the order of the list, the file and
/// the notifications.
///
/// Thread-safe: the user-interface thread changes the book while monitor threads read it to
/// notify; readers get copies, so they never see a half-changed book.
template <class Item> class AddressBook {
public:
    /// Appends `item` unless its key is empty or already in the book.
    [[nodiscard]] AddResult Add(const Item& item);
    /// Removes the entry at `index`; false when there is none.
    bool RemoveAt(std::size_t index);
    /// Sets the entry's flag to 1 or 0 where it differs in meaning from `enabled`; a stored
    /// non-zero value other than 1 stays when `enabled` is true.
    void SetEnabled(std::size_t index, bool enabled);
    void Clear();

    /// A copy of every entry, in list order.
    [[nodiscard]] std::vector<Item> Items() const;
    /// A copy of the enabled entries, in list order: the recipients of a notification.
    [[nodiscard]] std::vector<Item> EnabledItems() const;
    [[nodiscard]] std::size_t Size() const;

    /// Reads the book's data file when the book is empty: whole records in order; a short
    /// record at the end is dropped.  A missing file leaves the book empty.  Returns the
    /// number of entries read.
    /// A file that cannot be read (no regular file, a symbolic link out of its folder, a read
    /// error) leaves the book empty and puts "path: reason" into *error.  An incomplete record
    /// at the end puts "path: reason" into *cutShort, after the whole records were read.
    std::size_t Load(const std::string& path, std::string* error = nullptr,
                     std::string* cutShort = nullptr);
    /// Reads the data file into a new list and, when the file was read whole, replaces the
    /// book's entries with it at once (a missing file empties the book).  A file that cannot be
    /// read or ends in an incomplete record leaves the book as it was, with "path: reason" in
    /// *error.
    void Reload(const std::string& path, std::string* error);
    /// Replaces the data file with the whole book (atomically, so a crash never leaves an
    /// empty or partial list).  Returns false (and *error gets "path: reason") when it could not
    /// be written.
    bool Save(const std::string& path, std::string* error = nullptr) const;

private:
    // Guards m_Items.
    mutable std::mutex m_Lock;
    std::vector<Item> m_Items;
};

using MailBook = AddressBook<CMailItem>;
using MsgBook = AddressBook<CMsgItem>;

extern template class AddressBook<CMailItem>;
extern template class AddressBook<CMsgItem>;

} // namespace raidmon::books
