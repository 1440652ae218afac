#pragma once

#include <string>

#include "monitor/event_monitor.h"
#include "monitor/main_loop.h"
#include "settings/preferences.h"

namespace raidmon::mail {
class CSMTPAttachment;
}

namespace raidmon::notify {

/// The notification channels of one event: messenger message, alarm mail, beeper and flashing,
/// under the EVENT settings.  Called on a monitor thread, which it must not hold up; a failing
/// channel does not stop the later ones.
class INotifier {
public:
    virtual ~INotifier() = default;
    /// `attachment` may be null (the event paths pass none).
    virtual void NotifyEvent(monitor::CAgentItem& agent, const std::string& text,
                             const mail::CSMTPAttachment* attachment) = 0;
    /// Ends the deliveries still under way (the program is ending); what they had not
    /// delivered is logged as such.
    virtual void Stop() {}
};

/// Notifies nobody: a run without notification channels (a scan, a test).
class NoNotifier : public INotifier {
public:
    void NotifyEvent(monitor::CAgentItem& /*agent*/, const std::string& /*text*/,
                     const mail::CSMTPAttachment* /*attachment*/) override {}
};

/// Whether a controller event of `level` (1 urgent .. 4 information) is notified under the Level
/// setting (0 "Urgent Error Notification" .. 3 "Information Level"): the chosen entry and every
/// more severe level pass, so a later entry never lets fewer events through.
[[nodiscard]] bool PassesLevel(int level, int levelSetting);

/// The longest insertion string of a system-log entry, in bytes.
inline constexpr std::size_t kSystemLogTextMax = 127;

/// Fans one event out: the main window (event row, status bar, log-file line), the notification
/// channels and the system log.  Called on the monitor thread of the agent concerned; several
/// agents may dispatch at once.
class CDispatcher : public monitor::IEventSink {
public:
    CDispatcher(const settings::CPreferences& preferences, monitor::MainLoop& mainLoop,
                INotifier& notifier);

    /// System log (error), main window, then the channels whatever the Level setting.
    void HandleStatusAlarm(monitor::CAgentItem& agent, const std::string& text) override;
    /// Main window, the channels when the level passes the Level setting, then the system log
    /// entry of the level.
    void HandleControllerEvent(monitor::CAgentItem& agent, const std::string& text,
                               int level) override;

private:
    const settings::CPreferences& m_Preferences;
    monitor::MainLoop& m_MainLoop;
    INotifier& m_Notifier;
};

} // namespace raidmon::notify
