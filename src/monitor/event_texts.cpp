/*
 * Turns a controller event record into a display text and level, and maps a polling level to an
 * agent state.
 */
#include "monitor/event_texts.h"

#include "link/event_codes.h"
#include "platform/bytes.h"
#include "platform/str_format.h"

namespace raidmon::monitor {
namespace {

std::string ObjectName(const link::_EVENT_RECORD& record) {
    return platform::ReadFixedText(record.objectName);
}

} // namespace

std::optional<EventDescription> DescribeEvent(const link::_EVENT_RECORD& record) {
    std::string prefix;
    switch (record.type) {
    case kEventRaidSet:
        prefix = ObjectName(record);
        break;
    case kEventVolumeSet:
        prefix = ObjectName(record);
        break;
    case kEventDevice:
        // Ports count from 0 in the record, so port 0 shows as "Device Channel #1".
        prefix = platform::StrFormat("Device Channel #%d", record.devicePort + 1);
        break;
    case kEventHost:
        prefix = "HOST";
        break;
    case kEventHwMonitor:
        prefix = "H/W MONITOR";
        break;
    case NAMED_OBJECT:
        prefix = ObjectName(record);
        break;
    default:
        return std::nullopt;
    }
    // A code beyond its type's table is a warning, so that no alarm is swallowed.
    link::EventCode code{link::kUnknownEventText, 3};
    // A code inside the table takes its text and level from it; code 5 of a type with 5 entries
    // falls back to the unknown text at level 3.
    if (const auto codes = link::EventCodesOfType(record.type); record.code < codes->size()) {
        code = (*codes)[record.code];
    }
    return EventDescription{prefix + " " + code.text, code.level};
}

int StateOfLevel(int level) {
    static constexpr int kStates[] = {0, 3, 3, 2, 1, 4};
    // Level 3 gives kStates[3], that is 2; 0, negatives and anything above 5 give 0.
    return level >= 1 && level <= 5 ? kStates[level] : 0;
}

} // namespace raidmon::monitor
