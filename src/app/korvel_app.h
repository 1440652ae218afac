#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "books/address_book.h"
#include "discovery/discovery.h"
#include "monitor/agent_list.h"
#include "monitor/event_monitor.h"
#include "monitor/event_queue.h"
#include "monitor/main_loop.h"
#include "monitor/main_window.h"
#include "monitor/ui_thread.h"
#include "notify/dispatcher.h"
#include "notify/log_file.h"
#include "notify/message_board.h"
#include "notify/notifier.h"
#include "platform/debug.h"
#include "platform/secret_store.h"
#include "settings/preferences.h"

namespace raidmon::app {

// String-table messages of the start and the end of a run.
inline constexpr unsigned kMessageSocketsFailed = 103;   // "Network sockets failed"
inline constexpr unsigned kMessageApplicationExit = 160; // "Application exit"

/// How one run is set up.
struct AppOptions {
    std::string iniPath;   // empty: raidmon.ini beside the executable
    std::string tracePath; // empty: trace lines are discarded
    platform::SecretStore secrets;
    monitor::TimerPeriods timers;
    discovery::SweepTimes sweeps;
    std::chrono::milliseconds pollUnit{1000}; // one second of PollInterval; tests shorten it
    monitor::PingFn ping;                     // empty: the real ICMP echo
    discovery::TransportFactory transports;   // empty: UDP transports with their own time-out
    /// Receives every log-file line of an event as the log file shows it, without the line
    /// end, whether or not the log file is on (raidmonctl prints them).  Runs on the
    /// user-interface thread.
    std::function<void(const std::string& line)> echoLogLine;
    /// Whether the confirmed exit writes the settings back (the desktop program, whose dialogs
    /// change them).  Without it the ini file is written only when the run changed a value
    /// itself: a password still in the older form is rewritten protected at start-up.
    bool saveSettingsAtExit = true;
    /// Whether the confirmed exit writes the agent list back to AgentInfo.dat (the desktop
    /// program, whose list the user edits in its window).  Without it the run leaves the file
    /// to whoever keeps it: a monitor started by hand beside a service changes nothing of the
    /// service's list.
    bool saveAgentListAtExit = true;
    /// The agents the save at exit leaves out of AgentInfo.dat (those that another list brings
    /// in); may be empty.  Called on the thread of ExitInstance.
    std::function<bool(const monitor::CAgentItem& agent)> leaveOutOfSavedList;
    /// Hears of every poll and controller event of the monitor threads (may be null).
    monitor::IMonitorObserver* monitorObserver = nullptr;
    /// Besides the log file and the message board, told of each failure of a notification
    /// channel (the desktop's status bar); may be empty.  Called on any thread.
    std::function<void(const std::string& text)> tellChannelFailure;
    /// Hears of each failure of a notification channel, with its channel ("mail" or
    /// "messenger"); may be empty.  Called on any thread.
    std::function<void(const char* channel)> countChannelFailure;
};

/// One run of the program without its window: the settings, the log file, the data files, the
/// engine (the main window's event handling and timers, the dispatcher, the monitor threads),
/// discovery and the agent list, and the order in which they start and end.  The front-end
/// supplies the user-interface thread, the main window and where the messages of the
/// notification channels are shown; the desktop program and raidmonctl use the same core.
///
/// Start-up: the constructor reads the settings; InitInstance() selects the language, opens the
/// log file, loads the data files and starts the timers.  The front-end then fills the agent
/// list (Discovery().FillAgentList() and its own additions) and lets the run go on until the
/// user ends it; ExitInstance() is the confirmed exit: AgentInfo.dat saved, "Application exit"
/// logged, the settings written back, the log file closed.  A run that ends before
/// ExitInstance() writes no settings back.
///
/// The user-interface thread must outlive this object.
class CKorvelApp {
public:
    /// The notification channels (alarm mail, network message, the alarms of the main loop)
    /// run when `presenter` is given: it shows their messages (the message board).  Without
    /// it the run notifies nobody (a scan, a test).
    CKorvelApp(AppOptions options, monitor::IUiThread& ui, monitor::IMainWindow& window,
               discovery::IDiscoveryFrontEnd& frontEnd,
               notify::IMessagePresenter* presenter = nullptr);
    /// Destroys the agents on the user-interface thread (while it runs) and ends the run.
    ~CKorvelApp();
    CKorvelApp(const CKorvelApp&) = delete;
    CKorvelApp& operator=(const CKorvelApp&) = delete;

    /// The start-up sequence; false when the run must end at once (no network sockets).
    bool InitInstance();
    /// Reads Mail.dat, Msg.dat, Subnet.dat and AgentInfo.dat of the working directory, each
    /// into a list that is still empty.
    void LoadDataFiles();
    /// The confirmed exit; false when AgentInfo.dat or the ini file could not be written.
    /// An AgentInfo.dat that changed on disk since it was read is kept as it is, and a run
    /// set up without saveAgentListAtExit never writes it.
    bool ExitInstance();
    /// What Reload() did: its log line, and "path: reason" of each file it could not use.
    struct ReloadResult {
        std::string line;
        std::vector<std::string> problems;
    };
    /// Reads the ini file and the data files again and applies them to the running engine: the
    /// poll and notification settings at once (every monitor polls now), the subsystems added
    /// to or removed from AgentInfo.dat.  A file that cannot be read, or ends in an incomplete
    /// record, is not applied: what it held before stays in use.  Writes one log line saying
    /// what changed (and how many files could not be read).
    ReloadResult Reload();
    /// "path: reason" of every data file that could not be read (LoadDataFiles) or written
    /// (ExitInstance), in the order they happened.
    [[nodiscard]] const std::vector<std::string>& FileProblems() const { return m_FileProblems; }

    [[nodiscard]] settings::CPreferences& Preferences() { return *m_Preferences; }
    [[nodiscard]] notify::LogFile& Log() { return m_LogFile; }
    [[nodiscard]] monitor::FailedDeviceQueue& FailedDevices() { return m_FailedDevices; }
    [[nodiscard]] monitor::AgentList& Agents() { return m_Agents; }
    /// The engine's event handling and timers behind the main window.
    [[nodiscard]] monitor::MainLoop& MainLoop() { return m_MainLoop; }
    /// The message board of the notification channels; null when the run notifies nobody.
    [[nodiscard]] notify::MessageBoard* Messages() { return m_Messages.get(); }
    [[nodiscard]] discovery::Discovery& Discovery() { return m_Discovery; }
    [[nodiscard]] books::MailBook& MailBook() { return m_MailBook; }
    [[nodiscard]] books::MsgBook& MsgBook() { return m_MsgBook; }
    [[nodiscard]] monitor::IUiThread& Ui() { return m_Ui; }

private:
    void WriteLogLine(std::string_view line);
    static std::unique_ptr<platform::CDebug> MakeDebug(const std::string& path);
    std::unique_ptr<notify::INotifier> MakeNotifier();

    const AppOptions m_Options;
    monitor::IUiThread& m_Ui;
    monitor::IMainWindow& m_Window;
    // The trace object comes first and goes last, so that it receives every line of the run.
    std::unique_ptr<platform::CDebug> m_Debug;
    std::unique_ptr<settings::CPreferences> m_Preferences;
    notify::LogFile m_LogFile;
    books::MailBook m_MailBook;
    books::MsgBook m_MsgBook;
    monitor::FailedDeviceQueue m_FailedDevices;
    monitor::AgentList m_Agents;
    monitor::MainLoop m_MainLoop;
    std::unique_ptr<notify::MessageBoard> m_Messages;
    notify::MainLoopAlarms m_Alarms;
    std::unique_ptr<notify::INotifier> m_Notifier;
    notify::CDispatcher m_Dispatcher;
    monitor::MonitorServices m_Services;
    // Declared last: its agents (and their monitor threads) go before what they use.
    discovery::Discovery m_Discovery;
    bool m_Running = false; // between InitInstance and ExitInstance
    // AgentInfo.dat as last read (nullopt: there was none), to notice an edit made meanwhile.
    std::optional<std::string> m_AgentFileRead;
    std::vector<std::string> m_FileProblems;
};

} // namespace raidmon::app
