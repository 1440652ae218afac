#pragma once

#include <optional>
#include <string>

#include "link/query_records.h"

namespace raidmon::monitor {

/// Types of controller event records.
inline constexpr int kEventRaidSet = 1;
inline constexpr int kEventVolumeSet = 2;
inline constexpr int kEventDevice = 3;
inline constexpr int kEventHost = 4;
inline constexpr int kEventHwMonitor = 5;
inline constexpr int NAMED_OBJECT = 6;

struct EventDescription {
    std::string text; // "prefix code-text"
    int level = 0;    // 1 urgent, 2 serious, 3 warning, 4 information
};

/// The text and level of a controller event record; none for a type outside 1 to 6 (0 is an
/// empty record).
[[nodiscard]] std::optional<EventDescription> DescribeEvent(const link::_EVENT_RECORD& record);

/// The agent state a polling check's level leads to: 1, 2 Error, 3 Warning, 4 Normal, 5 Down.
[[nodiscard]] int StateOfLevel(int level);

} // namespace raidmon::monitor
