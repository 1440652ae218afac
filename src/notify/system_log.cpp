#include "notify/system_log.h"

#include <mutex>

#include <syslog.h>

#include "platform/str_format.h"
#include "platform/text_escape.h"

namespace raidmon::notify {
namespace {

// openlog() keeps the ident for the whole process and closelog() forgets it, so the three
// calls of one entry must not interleave with another thread's.
std::mutex g_SyslogLock;

} // namespace

SystemLogEntryKind SystemLogEntryForLevel(int level) {
    switch (level) {
    case 1:
    case 2:
        return {EventLogType::Error, kEventIdError};
    case 3:
        return {EventLogType::Warning, kEventIdWarning};
    default:
        return {EventLogType::Information, kEventIdInformation};
    }
}

int SyslogPriority(EventLogType type) {
    switch (type) {
    case EventLogType::Error:
        return LOG_ERR;
    case EventLogType::Warning:
        return LOG_WARNING;
    case EventLogType::Information:
        break;
    }
    return LOG_INFO;
}

std::string SystemLogMessage(std::uint32_t eventId, const std::vector<std::string>& strings) {
    std::string message = platform::StrFormat("[EventID 0x%08X]", eventId);
    for (const std::string& text : strings) {
        message += ' ';
        message += platform::VisibleControls(text);
    }
    return message;
}

void ReportSystemLog(const settings::CPreferences& preferences, EventLogType type,
                     std::uint32_t eventId, const std::vector<std::string>& strings) {
    if (!preferences.Get().EnableSysLog) {
        return;
    }
    const std::string message = SystemLogMessage(eventId, strings);
    std::scoped_lock lock(g_SyslogLock);
    ::openlog(kEventSource, LOG_PID, LOG_USER);
    // The texts come from the controllers: they are data, never a format.
    ::syslog(SyslogPriority(type), "%s", message.c_str());
    ::closelog();
}

} // namespace raidmon::notify
