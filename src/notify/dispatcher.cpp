/*
 * Fans each monitor event out to the system log, the main loop and the notifier. A status alarm
 * always notifies; a controller event notifies only when its level passes the Level setting.
 */
#include "notify/dispatcher.h"

#include <vector>

#include "notify/system_log.h"

namespace raidmon::notify {
namespace {

std::vector<std::string> InsertionStrings(const std::string& text) {
    // The system log gets at most the first kSystemLogTextMax bytes. The event row and
    // notifications get the full text.
    return {text.substr(0, kSystemLogTextMax)};
}

} // namespace

bool PassesLevel(int level, int levelSetting) {
    // A setting s passes levels up to s+1. Setting 0 passes only 1, setting 3 passes 1 to 4, and a
    // level of 0 or below always passes.
    return level <= levelSetting + 1;
}

CDispatcher::CDispatcher(const settings::CPreferences& preferences, monitor::MainLoop& mainLoop,
                         INotifier& notifier)
    : m_Preferences(preferences), m_MainLoop(mainLoop), m_Notifier(notifier) {}

void CDispatcher::HandleStatusAlarm(monitor::CAgentItem& agent, const std::string& text) {
    ReportSystemLog(m_Preferences, EventLogType::Error, kEventIdError, InsertionStrings(text));
    m_MainLoop.AddEvent(agent, text,
                        text == monitor::kDeviceRevivedText ? monitor::EventLevel::Information
                                                            : monitor::EventLevel::Urgent);
    m_Notifier.NotifyEvent(agent, text, nullptr);
}

void CDispatcher::HandleControllerEvent(monitor::CAgentItem& agent, const std::string& text,
                                        int level) {
    // An out-of-range level shows as Information in the main window. PassesLevel and the system
    // log still get the raw value.
    const bool known = level >= static_cast<int>(monitor::EventLevel::Urgent) &&
                       level <= static_cast<int>(monitor::EventLevel::Information);
    m_MainLoop.AddEvent(agent, text,
                        known ? static_cast<monitor::EventLevel>(level)
                              : monitor::EventLevel::Information);
    if (PassesLevel(level, m_Preferences.Get().Level)) {
        m_Notifier.NotifyEvent(agent, text, nullptr);
    }
    const SystemLogEntryKind kind = SystemLogEntryForLevel(level);
    ReportSystemLog(m_Preferences, kind.type, kind.eventId, InsertionStrings(text));
}

} // namespace raidmon::notify
