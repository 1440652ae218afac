#include "app/korvel_app.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "discovery/data_files.h"
#include "platform/folder_lock.h"
#include "platform/str_format.h"
#include "platform/safe_file.h"
#include "platform/trace.h"
#include "platform/udp_socket.h"
#include "settings/strings.h"

namespace raidmon::app {

namespace {

// The whole file, or nullopt when it cannot be read (a FIFO is never waited for).
std::optional<std::string> ReadWholeFile(const char* path) {
    return platform::ReadDataFile(path);
}

} // namespace

std::unique_ptr<platform::CDebug> CKorvelApp::MakeDebug(const std::string& path) {
    std::unique_ptr<platform::CDebug> debug;
    if (!path.empty()) {
        debug = std::make_unique<platform::CDebug>(path);
    }
    platform::Trace("\r\n\r\n");
    platform::Trace("Application Starting up...");
    return debug;
}

std::unique_ptr<notify::INotifier> CKorvelApp::MakeNotifier() {
    if (!m_Messages) {
        return std::make_unique<notify::NoNotifier>();
    }
    notify::NotifierOptions options;
    options.log = [this](std::string_view text) {
        m_LogFile.WriteLogFile(text);
        if (m_Options.tellChannelFailure) {
            m_Options.tellChannelFailure(std::string(text));
        }
    };
    options.failed = m_Options.countChannelFailure;
    return std::make_unique<notify::CNotifier>(*m_Preferences, m_MailBook, m_MsgBook, m_Alarms,
                                               *m_Messages, notify::NetMessenger(),
                                               std::move(options));
}

CKorvelApp::CKorvelApp(AppOptions options, monitor::IUiThread& ui, monitor::IMainWindow& window,
                       discovery::IDiscoveryFrontEnd& frontEnd,
                       notify::IMessagePresenter* presenter)
    : m_Options(std::move(options)), m_Ui(ui), m_Window(window),
      m_Debug(MakeDebug(m_Options.tracePath)),
      m_Preferences(std::make_unique<settings::CPreferences>(m_Options.iniPath, m_Options.secrets)),
      m_LogFile(*m_Preferences, window), m_MainLoop(
                                             ui, window, m_Agents, m_FailedDevices,
                                             [this](std::string_view line) { WriteLogLine(line); },
                                             monitor::LocalTimeNow, m_Options.timers),
      m_Messages(presenter ? std::make_unique<notify::MessageBoard>(*presenter) : nullptr),
      m_Alarms(m_MainLoop), m_Notifier(MakeNotifier()),
      m_Dispatcher(*m_Preferences, m_MainLoop, *m_Notifier),
      m_Services{m_Dispatcher,   m_MainLoop,         m_FailedDevices,          *m_Preferences,
                 m_Options.ping, m_Options.pollUnit, m_Options.monitorObserver},
      m_Discovery(*m_Preferences, m_Agents, ui, m_Services, frontEnd, m_Options.sweeps,
                  m_Options.transports) {
    // Only the confirmed exit writes the settings back.
    m_Preferences->SetSaveOnDestroy(false);
}

CKorvelApp::~CKorvelApp() {
    m_MainLoop.StopTimers();
    // Agents still listed go on the user-interface thread, where nothing can be running for
    // them at that moment; once that thread has stopped, here.
    while (std::unique_ptr<monitor::CAgentItem> agent = m_Agents.TakeFront()) {
        auto* raw = agent.release();
        if (!monitor::RunOnUiAndWait(m_Ui, [raw] { delete raw; })) {
            delete raw;
        }
    }
    m_LogFile.Close();
    platform::Trace("End Application");
}

void CKorvelApp::WriteLogLine(std::string_view line) {
    if (m_Options.echoLogLine) {
        std::string stamped = notify::FormatLogLine(notify::CurrentLocalTime(), line);
        while (!stamped.empty() && (stamped.back() == '\n' || stamped.back() == '\r')) {
            stamped.pop_back();
        }
        m_Options.echoLogLine(stamped);
    }
    m_LogFile.WriteLogFile(line);
}

bool CKorvelApp::InitInstance() {
    settings::SetUILanguage(m_Preferences->Get().Language != 0);
    // No login gate: the headless program is run by the host's administrator like any service.
    if (!m_LogFile.OpenLogFile()) {
        m_Window.ShowMessageText(settings::LoadString(settings::kMessageLogFileOpenFailed) + " " +
                                 m_LogFile.OpenError());
    }
    m_LogFile.WriteLogString(settings::kMessageStarted);
    {
        platform::UdpSocket probe;
        if (!probe.Open()) {
            m_Window.ShowMessage(kMessageSocketsFailed);
            return false;
        }
    }
    m_Running = true;
    if (!m_Options.saveSettingsAtExit && m_Preferences->HoldsOlderPasswordForm() &&
        !m_Preferences->Save()) {
        WriteLogLine("Cannot rewrite the SMTP password of " + m_Preferences->IniPath() +
                     " in its protected form (the file is not writable); it is used as it stands");
    }
    // The system log needs no registration: entries carry their source name themselves.
    std::error_code ignored;
    platform::Trace("CKorvelApp==>Path: %s", std::filesystem::current_path(ignored).c_str());
    if (const std::string error = m_Preferences->LoadError(); !error.empty()) {
        m_FileProblems.push_back("cannot read the settings file " + error +
                                 "; the defaults apply and the file is left as it is");
    }
    if (const std::string problem = m_Preferences->SmtpAuthProblem(); !problem.empty()) {
        m_FileProblems.push_back(problem);
    }
    LoadDataFiles();
    m_MainLoop.StartTimers();
    return true;
}

void CKorvelApp::LoadDataFiles() {
    // Temporary files of saves that a kill or a power cut interrupted.
    platform::RemoveStaleTempFiles(".");
    // A file cut short is read up to its last whole record, and said too.
    std::string problem;
    std::string cutShort;
    const auto note = [&] {
        for (std::string* text : {&problem, &cutShort}) {
            if (!text->empty()) {
                m_FileProblems.push_back(*text);
                text->clear();
            }
        }
    };
    (void)m_MailBook.Load(books::kMailFile, &problem, &cutShort);
    note();
    (void)m_MsgBook.Load(books::kMsgFile, &problem, &cutShort);
    note();
    (void)discovery::LoadSubnetFile(discovery::kSubnetFile, m_Discovery.Subnets(), &problem,
                                    &cutShort);
    note();
    (void)discovery::LoadAgentInfoFile(discovery::kAgentInfoFile, m_Discovery.SavedAgents(),
                                       &problem, &cutShort);
    note();
    m_AgentFileRead = ReadWholeFile(discovery::kAgentInfoFile);
}

CKorvelApp::ReloadResult CKorvelApp::Reload() {
    ReloadResult result;
    std::string problem;
    const auto note = [&] {
        if (!problem.empty()) {
            result.problems.push_back(problem);
            problem.clear();
        }
    };
    // A file that cannot be read (or is cut short) changes nothing that runs: a moment of a bad
    // mode or a half-copied file must not switch notifications off or drop subsystems.
    if (!platform::ReadRegularFile(m_Preferences->IniPath(), &problem) && !problem.empty()) {
        note();
    } else {
        problem.clear();
        m_Preferences->Load();
        settings::SetUILanguage(m_Preferences->Get().Language != 0);
        if (const std::string refused = m_Preferences->SmtpAuthProblem(); !refused.empty()) {
            WriteLogLine(refused); // read again, but part of it is refused
        }
    }
    m_MailBook.Reload(books::kMailFile, &problem);
    note();
    m_MsgBook.Reload(books::kMsgFile, &problem);
    note();
    std::vector<discovery::CSubnetItem> subnets;
    (void)discovery::LoadSubnetFile(discovery::kSubnetFile, subnets, &problem, &problem);
    if (problem.empty()) {
        m_Discovery.Subnets() = std::move(subnets);
    }
    note();
    std::vector<discovery::AgentInfo> saved;
    (void)discovery::LoadAgentInfoFile(discovery::kAgentInfoFile, saved, &problem, &problem);
    discovery::Discovery::SavedListChange change{};
    if (problem.empty()) {
        m_AgentFileRead = ReadWholeFile(discovery::kAgentInfoFile);
        change = m_Discovery.ApplySavedList(std::move(saved));
    }
    note();
    // A monitor in its pause polls now and then pauses for the new PollInterval.
    m_Agents.ForEach([](monitor::CAgentItem& agent) { agent.EndPause(); });
    result.line =
        platform::StrFormat("Settings and data files read again: %zu subsystems added, %zu removed",
                            change.added, change.removed);
    if (!result.problems.empty()) {
        result.line += platform::StrFormat(
            "; %zu file%s could not be read and what it held before stays in use",
            result.problems.size(), result.problems.size() == 1 ? "" : "s");
    }
    WriteLogLine(result.line);
    return result;
}

bool CKorvelApp::ExitInstance() {
    // The main window's close: timers stop, the agent list is saved, the queue is freed.
    m_MainLoop.StopTimers();
    // Deliveries under way end now; what they had not delivered is logged before the exit line.
    m_Notifier->Stop();
    bool listSaved = true;
    std::string problem;
    // The look at the file and the save are one step: `raidmonctl agents add` writing between
    // them would be lost.  The folder is held only for that.
    platform::DataFolderLock lock(std::string(program_invocation_short_name) +
                                  " saving the agent list at exit");
    if (!m_Options.saveAgentListAtExit) {
        // The agents end as a save would end them, and the file stays as it is.
        (void)m_Discovery.RetireAgents();
    } else if (!lock.Acquire(".", platform::DataFolderLock::kDefaultWait, &problem)) {
        listSaved = false;
        m_FileProblems.push_back(problem);
        (void)m_Discovery.RetireAgents();
    } else if (ReadWholeFile(discovery::kAgentInfoFile) != m_AgentFileRead) {
        // Someone edited the list while the program ran (raidmonctl agents): theirs wins.
        (void)m_Discovery.RetireAgents();
        WriteLogLine("AgentInfo.dat was changed while the program ran: it is kept as it is");
    } else {
        const std::size_t first = m_Discovery.SavedAgentItems().size();
        std::vector<discovery::AgentInfo> records = m_Discovery.RetireAgents();
        if (m_Options.leaveOutOfSavedList) {
            std::vector<discovery::AgentInfo> kept;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (!m_Options.leaveOutOfSavedList(*m_Discovery.SavedAgentItems()[first + i])) {
                    kept.push_back(records[i]);
                }
            }
            records = std::move(kept);
        }
        listSaved = discovery::SaveAgentInfoFile(discovery::kAgentInfoFile, records, &problem);
        if (!listSaved) {
            m_FileProblems.push_back(problem);
        }
    }
    m_FailedDevices.Clear();
    m_LogFile.WriteLogString(kMessageApplicationExit);
    const bool settingsSaved = !m_Options.saveSettingsAtExit || m_Preferences->Save();
    if (!settingsSaved) {
        m_FileProblems.push_back(m_Preferences->SaveError());
    }
    lock.Release();
    m_LogFile.Close();
    m_Running = false;
    return listSaved && settingsSaved;
}

} // namespace raidmon::app
