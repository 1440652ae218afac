/*
 * Builds and converts one messenger computer held as a raw MsgRecord.
 */
#include "books/msg_item.h"

#include <cstring>

namespace raidmon::books {

CMsgItem::CMsgItem(std::string_view computer, bool enabled) {
    SetComputer(computer);
    SetEnabled(enabled ? 1 : 0);
}

CMsgItem CMsgItem::Decode(const std::uint8_t* record) {
    CMsgItem item;
    std::memcpy(&item.m_Record, record, kRecordSize);
    // Forcing the last byte to zero keeps Computer() inside its field for any file content.
    item.m_Record.computer[kComputerSize - 1] = '\0';
    return item;
}

void CMsgItem::Encode(std::uint8_t* record) const {
    std::memcpy(record, &m_Record, kRecordSize);
}

} // namespace raidmon::books
