#pragma once

#include <cstdint>

namespace raidmon::monitor {

/// The state of an agent as its row in the agent list shows it; also the row's state image.
enum class AgentState : std::int32_t {
    Normal = 1,
    Warning = 2,
    Error = 3,
    Down = 4,
};

/// The level of an event: 1 is the most severe.
enum class EventLevel : std::int32_t {
    Urgent = 1,
    Serious = 2,
    Warning = 3,
    Information = 4,
};

/// "Normal", "Warning", "Error" or "Down".
[[nodiscard]] const char* AgentStateName(AgentState state);

} // namespace raidmon::monitor
