/*
 * Builds and converts one mail recipient held as a raw MailRecord.
 */
#include "books/mail_item.h"

#include <cstring>

namespace raidmon::books {

CMailItem::CMailItem(std::string_view address, std::string_view name, bool enabled) {
    SetAddress(address);
    SetName(name);
    SetEnabled(enabled ? 1 : 0);
}

CMailItem CMailItem::Decode(const std::uint8_t* record) {
    CMailItem item;
    std::memcpy(&item.m_Record, record, kRecordSize);
    // Forcing the last bytes to zero makes Name() and Address() always end inside their fields,
    // whatever the file holds.
    item.m_Record.name[kNameSize - 1] = '\0';
    item.m_Record.address[kAddressSize - 1] = '\0';
    return item;
}

void CMailItem::Encode(std::uint8_t* record) const {
    std::memcpy(record, &m_Record, kRecordSize);
}

} // namespace raidmon::books
