#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

namespace raidmon::books {

using platform::Le32;

/// One entry of "Mail.dat"; the file is these records back to back, in list order.
struct MailRecord {
    Le32 enabled;     // non-zero: receives notifications
    char name[28];    // display name, zero-terminated, zero-filled
    char address[64]; // mail address, zero-terminated, zero-filled
};
static_assert(sizeof(MailRecord) == 96);
static_assert(offsetof(MailRecord, name) == 4);
static_assert(offsetof(MailRecord, address) == 32);

/// One entry of "Msg.dat".
struct MsgRecord {
    Le32 enabled;       // non-zero: receives notifications
    char computer[124]; // computer name, zero-terminated, zero-filled
};
static_assert(sizeof(MsgRecord) == 128);
static_assert(offsetof(MsgRecord, computer) == 4);

} // namespace raidmon::books
