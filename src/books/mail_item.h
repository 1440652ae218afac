#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "books/book_records.h"

namespace raidmon::books {

/// One recipient of the mail address book.  A new item is all zero bytes and disabled.
class CMailItem {
public:
    static constexpr std::size_t kRecordSize = sizeof(MailRecord);
    static constexpr std::size_t kAddressSize = sizeof(MailRecord::address); // with terminator
    static constexpr std::size_t kNameSize = sizeof(MailRecord::name);       // with terminator

    CMailItem() = default;
    CMailItem(std::string_view address, std::string_view name, bool enabled);

    /// The mail address, at most 63 bytes.
    [[nodiscard]] std::string_view Address() const {
        return platform::FixedTextView(m_Record.address, kAddressSize);
    }
    /// The display name, at most 27 bytes; may be empty.
    [[nodiscard]] std::string_view Name() const {
        return platform::FixedTextView(m_Record.name, kNameSize);
    }
    /// The enable flag as stored; any non-zero value enables.
    [[nodiscard]] std::int32_t Enabled() const { return platform::ToI32(m_Record.enabled); }
    [[nodiscard]] bool IsEnabled() const { return Enabled() != 0; }

    /// Cut to 63 bytes.
    void SetAddress(std::string_view address) {
        platform::WriteTerminatedText(m_Record.address, kAddressSize, address);
    }
    /// Cut to 27 bytes.
    void SetName(std::string_view name) {
        platform::WriteTerminatedText(m_Record.name, kNameSize, name);
    }
    void SetEnabled(std::int32_t enabled) { m_Record.enabled = platform::FromI32(enabled); }

    /// What two entries of the book may not share: the address, compared byte for byte.
    [[nodiscard]] std::string_view Key() const { return Address(); }

    /// The item from one file record; a text that fills its whole field loses its last byte, so
    /// that every text ends inside its field.
    [[nodiscard]] static CMailItem Decode(const std::uint8_t* record);
    /// Writes the item's kRecordSize bytes.
    void Encode(std::uint8_t* record) const;

private:
    MailRecord m_Record{};
};

} // namespace raidmon::books
