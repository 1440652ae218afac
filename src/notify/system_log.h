#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/preferences.h"

namespace raidmon::notify {

/// The name under which the program's entries appear in the system log.
inline constexpr const char* kEventSource = "Monitoring Utility";

/// The kind of a system-log entry.
enum class EventLogType : std::uint16_t {
    Error = 1,
    Warning = 2,
    Information = 4,
};

/// Event ids of the program's entries, one per kind.
inline constexpr std::uint32_t kEventIdError = 0xC0000030;
inline constexpr std::uint32_t kEventIdWarning = 0x80000020;
inline constexpr std::uint32_t kEventIdInformation = 0x40000010;

struct SystemLogEntryKind {
    EventLogType type;
    std::uint32_t eventId;
};

/// The entry kind of an event of the given level (1 urgent, 2 serious, 3 warning, 4
/// information): errors for 1 and 2, a warning for 3 and information for anything else.
/// Status alarms are always errors.
[[nodiscard]] SystemLogEntryKind SystemLogEntryForLevel(int level);

/// The syslog priority of an entry kind: LOG_ERR, LOG_WARNING or LOG_INFO.
[[nodiscard]] int SyslogPriority(EventLogType type);

/// The message of an entry: the event id, then the insertion strings separated by blanks,
/// e.g. "[EventID 0xC0000030] Device Down".
[[nodiscard]] std::string SystemLogMessage(std::uint32_t eventId,
                                           const std::vector<std::string>& strings);

/// Writes one entry to the system log under kEventSource (user facility), when the
/// EnableSysLog setting is on.  Failures are ignored.  Callable from any thread.
void ReportSystemLog(const settings::CPreferences& preferences, EventLogType type,
                     std::uint32_t eventId, const std::vector<std::string>& strings);

} // namespace raidmon::notify
