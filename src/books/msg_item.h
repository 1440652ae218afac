#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "books/book_records.h"

namespace raidmon::books {

/// One computer of the messenger address book.  A new item is all zero bytes and disabled.
class CMsgItem {
public:
    static constexpr std::size_t kRecordSize = sizeof(MsgRecord);
    static constexpr std::size_t kComputerSize = sizeof(MsgRecord::computer); // with terminator

    CMsgItem() = default;
    CMsgItem(std::string_view computer, bool enabled);

    /// The computer name, at most 123 bytes.
    [[nodiscard]] std::string_view Computer() const {
        return platform::FixedTextView(m_Record.computer, kComputerSize);
    }
    /// The enable flag as stored; any non-zero value enables.
    [[nodiscard]] std::int32_t Enabled() const { return platform::ToI32(m_Record.enabled); }
    [[nodiscard]] bool IsEnabled() const { return Enabled() != 0; }

    /// Cut to 123 bytes.
    void SetComputer(std::string_view computer) {
        platform::WriteTerminatedText(m_Record.computer, kComputerSize, computer);
    }
    void SetEnabled(std::int32_t enabled) { m_Record.enabled = platform::FromI32(enabled); }

    /// What two entries of the book may not share: the computer name, compared byte for byte.
    [[nodiscard]] std::string_view Key() const { return Computer(); }

    /// The item from one file record; a name that fills the whole field loses its last byte.
    [[nodiscard]] static CMsgItem Decode(const std::uint8_t* record);
    /// Writes the item's kRecordSize bytes.
    void Encode(std::uint8_t* record) const;

private:
    MsgRecord m_Record{};
};

} // namespace raidmon::books
