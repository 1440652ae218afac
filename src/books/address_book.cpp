/*
 * Keeps the entries of an address book in a vector guarded by one mutex and maps them to and from
 * a data file of fixed-size records, using each item's Key, kRecordSize, Decode and Encode. Load
 * and Reload read and decode the file without holding the lock and take it only to install the
 * result. Save encodes under the lock and writes the file after releasing it. Readers get copies
 * of the vector.
 */
#include "books/address_book.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/safe_file.h"
#include "platform/trace.h"
#include "settings/atomic_file.h"

namespace raidmon::books {

template <class Item> AddResult AddressBook<Item>::Add(const Item& item) {
    // An empty key is refused before the lock is taken.
    if (item.Key().empty()) {
        return AddResult::Empty;
    }
    // The duplicate check and the append happen under one lock, so two concurrent adds of the same
    // key cannot both succeed.
    std::scoped_lock lock(m_Lock);
    const bool duplicate = std::any_of(m_Items.begin(), m_Items.end(), [&](const Item& other) {
        return other.Key() == item.Key();
    });
    if (duplicate) {
        return AddResult::Duplicate;
    }
    m_Items.push_back(item);
    return AddResult::Added;
}

template <class Item> bool AddressBook<Item>::RemoveAt(std::size_t index) {
    std::scoped_lock lock(m_Lock);
    if (index >= m_Items.size()) {
        return false;
    }
    m_Items.erase(m_Items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

template <class Item> void AddressBook<Item>::SetEnabled(std::size_t index, bool enabled) {
    std::scoped_lock lock(m_Lock);
    // Writing only when the meaning differs keeps a stored non-zero value such as 5 unchanged when
    // the entry is enabled again.
    if (index < m_Items.size() && m_Items[index].IsEnabled() != enabled) {
        m_Items[index].SetEnabled(enabled ? 1 : 0);
    }
}

template <class Item> void AddressBook<Item>::Clear() {
    std::scoped_lock lock(m_Lock);
    m_Items.clear();
}

template <class Item> void AddressBook<Item>::Reload(const std::string& path, std::string* error) {
    AddressBook<Item> fresh;
    std::string problem;
    std::string cutShort;
    (void)fresh.Load(path, &problem, &cutShort);
    if (problem.empty()) {
        // An incomplete last record counts as a problem only when the read itself succeeded.
        problem = cutShort;
    }
    // *error is always overwritten, and it is emptied on success.
    if (error != nullptr) {
        *error = problem;
    }
    if (!problem.empty()) {
        return;
    }
    std::vector<Item> items = fresh.Items();
    std::scoped_lock lock(m_Lock);
    m_Items = std::move(items);
}

template <class Item> std::vector<Item> AddressBook<Item>::Items() const {
    std::scoped_lock lock(m_Lock);
    return m_Items;
}

template <class Item> std::vector<Item> AddressBook<Item>::EnabledItems() const {
    std::scoped_lock lock(m_Lock);
    std::vector<Item> enabled;
    std::copy_if(m_Items.begin(), m_Items.end(), std::back_inserter(enabled),
                 [](const Item& item) { return item.IsEnabled(); });
    return enabled;
}

template <class Item> std::size_t AddressBook<Item>::Size() const {
    std::scoped_lock lock(m_Lock);
    return m_Items.size();
}

template <class Item>
std::size_t AddressBook<Item>::Load(const std::string& path, std::string* error,
                                    std::string* cutShort) {
    {
        std::scoped_lock lock(m_Lock);
        // Load only fills an empty book; this first check avoids reading the file at all.
        if (!m_Items.empty()) {
            return 0;
        }
    }
    std::string why;
    const std::optional<std::string> contents = platform::ReadDataFile(path, &why);
    if (!contents) {
        if (!why.empty()) {
            platform::Trace("AddressBook==> %s", why.c_str());
        }
        if (error != nullptr) {
            *error = why;
        }
        return 0;
    }
    // A 200-byte file of 96-byte records gives a count of 2 with 8 bytes left over, so two entries
    // are read and *cutShort reports the incomplete record.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents->data());
    const std::size_t count = contents->size() / Item::kRecordSize;
    if (const std::size_t left = contents->size() % Item::kRecordSize; left != 0) {
        why = platform::IncompleteRecordText(path, left, Item::kRecordSize);
        platform::Trace("AddressBook==> %s", why.c_str());
        if (cutShort != nullptr) {
            *cutShort = why;
        }
    }
    std::vector<Item> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(Item::Decode(bytes + i * Item::kRecordSize));
    }
    std::scoped_lock lock(m_Lock);
    // The lock was released during the read, so the book is checked for emptiness again before it
    // is filled.
    if (!m_Items.empty()) {
        return 0; // filled while the file was read
    }
    m_Items = std::move(items);
    return count;
}

template <class Item>
bool AddressBook<Item>::Save(const std::string& path, std::string* error) const {
    std::string contents;
    {
        std::scoped_lock lock(m_Lock);
        // An empty book gives empty contents, which replace the file with an empty one.
        contents.resize(m_Items.size() * Item::kRecordSize);
        auto* bytes = reinterpret_cast<std::uint8_t*>(contents.data());
        for (std::size_t i = 0; i < m_Items.size(); ++i) {
            m_Items[i].Encode(bytes + i * Item::kRecordSize);
        }
    }
    return settings::WriteFileAtomically(path, contents, platform::FileAccess::Normal, error);
}

template class AddressBook<CMailItem>;
template class AddressBook<CMsgItem>;

} // namespace raidmon::books
