#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/korvel_app.h"
#include "app/service_watch.h"
#include "cli/commands.h"
#include "cli/headless_front_end.h"
#include "cli/metrics_endpoint.h"
#include "cli/subsystem_list.h"
#include "discovery/discovery.h"
#include "link/ethernet_interface.h"
#include "monitor/ui_loop.h"
#include "notify/message_board.h"
#include "platform/folder_lock.h"
#include "platform/journal.h"
#include "platform/str_format.h"
#include "platform/text_escape.h"
#include "platform/trace.h"
#include "platform/udp_socket.h"
#include "progress/progress.h"
#include "settings/preferences.h"
#include "settings/settings_check.h"
#include "settings/strings.h"

namespace raidmon::cli {
namespace {

// The names of the event levels in --json-lines, by level (1 Urgent to 4 Information).
constexpr const char* kLevelNames[] = {"", "urgent", "serious", "warning", "information"};

// The local time now in ISO 8601 with the offset from UTC: "2026-12-17T01:40:05+01:00".
std::string IsoTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    if (length < 5) {
        return std::string(text, length);
    }
    // +0100 -> +01:00
    const int head = static_cast<int>(length - 2);
    return platform::StrFormat("%.*s:%s", head, text, text + head);
}

// One event line of the log file ("Y/M/D  h:m:s <source> <text>") as one JSON object for
// scripts and the journal: ISO 8601 time, level, source (null for the program's own lines),
// text.  The controller's 8-bit texts are decoded in the configured language's code page.
std::string EventJson(const std::string& line, monitor::EventLevel level, std::string_view source,
                      platform::CodePage codePage) {
    // The text after the date, the two blanks and the time.
    std::string text;
    const auto gap = line.find("  ");
    const auto afterTime = gap == std::string::npos ? gap : line.find(' ', gap + 2);
    if (afterTime != std::string::npos) {
        text = line.substr(afterTime + 1);
    }
    const std::string prefix = std::string(source) + " ";
    if (!source.empty() && text.rfind(prefix, 0) == 0) {
        text.erase(0, prefix.size());
    }
    const int code = static_cast<int>(level);
    nlohmann::ordered_json event;
    event["time"] = IsoTimeNow();
    event["level"] = code >= 1 && code <= 4 ? kLevelNames[code] : "information";
    event["levelCode"] = code;
    event["source"] = source.empty()
                          ? nlohmann::ordered_json()
                          : nlohmann::ordered_json(platform::ToUtf8(std::string(source), codePage));
    event["text"] = platform::ToUtf8(text, codePage);
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct ManualAddress {
    std::uint8_t octets[4] = {};
    std::uint16_t port = discovery::DISCOVERY_PORT;
};

// ADDR[:PORT] of --add: one host's dotted address.  Unlike the desktop's address dialog, which
// refuses a second octet of 0 (a half-typed field), a command line holds the whole address, so
// loopback subsystems such as 127.0.0.21 can be added; a first octet of 0 and the limited
// broadcast are refused.
bool ParseManualAddress(const std::string& text, int timeoutSeconds, ManualAddress* out,
                        std::string* error) {
    ControllerAddress parsed;
    if (!ParseControllerAddress(text, &parsed, error) ||
        !ResolveControllerPort(&parsed, timeoutSeconds, error)) {
        return false;
    }
    std::uint32_t address = 0;
    if (!platform::ParseIpv4(parsed.address.c_str(), &address)) {
        *error = "'" + text + "' is not an IPv4 address";
        return false;
    }
    std::memcpy(out->octets, &address, sizeof out->octets); // network byte order: first octet first
    out->port = parsed.port;
    if (out->octets[0] == 0 || address == discovery::kLimitedBroadcast) {
        *error =
            "'" + text + "': " + settings::LoadString(discovery::kMessageInvalidIpAddress, true);
        return false;
    }
    return true;
}

// ADDR/MASK of --subnet, both dotted.
bool ParseSubnet(const std::string& text, discovery::CSubnetItem* out) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    if (!platform::ParseIpv4(text.substr(0, slash).c_str(), &address) ||
        !platform::ParseIpv4(text.substr(slash + 1).c_str(), &netmask)) {
        return false;
    }
    *out = discovery::CSubnetItem(ntohl(address), ntohl(netmask));
    return true;
}

} // namespace

app::AppOptions HeadlessAppOptions(const GlobalOptions& global) {
    app::AppOptions options;
    options.iniPath = global.iniPath;
    // The trace file is installed by main() for the whole command.  A subsystem found or added
    // answers within --timeout until the PollTimeout setting is applied.
    const int timeout = global.timeoutSeconds;
    if (timeout > 0) {
        // A probe waits --timeout for an answer (5 s by default, as the sweeps always did).
        options.sweeps.wait = std::chrono::seconds(timeout);
        options.sweeps.multiWait = std::chrono::seconds(timeout) + std::chrono::milliseconds(500);
    }
    options.transports = [timeout](std::uint32_t address, std::uint16_t port,
                                   const std::function<bool()>& abortCheck) {
        auto transport = std::make_unique<link::EthernetInterface>();
        transport->timeoutSeconds = timeout;
        transport->SetAbortCheck(abortCheck);
        (void)transport->Open(platform::FormatIpv4(address).c_str(), port);
        return std::unique_ptr<link::QelInterface>(std::move(transport));
    };
    return options;
}

namespace {

// The line of a run that has nothing to monitor: how to give it a subsystem.
std::string NoAgentText(app::CKorvelApp& application) {
    const settings::Preferences record = application.Preferences().Get();
    const std::string ini = application.Preferences().IniPath();
    if (record.SaveIpList == 0 && !application.Discovery().SavedAgents().empty()) {
        return "no subsystem to monitor: AgentInfo.dat lists subsystems, but SaveIpList=0 in " +
               ini + " leaves them out (set SaveIpList=1 under [General])";
    }
    return "no subsystem to monitor (settings " + ini +
           "): add one with 'raidmonctl agents add ADDR[:PORT]', name one with 'monitor --add "
           "ADDR[:PORT]' or scan with 'monitor --scan'";
}

// The problems of the ini file, as config check prints them, each a warning line: the run goes
// on with what the program uses instead.  A missing file is no problem (every key its default).
void WarnOfSettingsProblems(const std::string& iniPath, std::mutex& outputLock) {
    if (::access(iniPath.c_str(), F_OK) != 0) {
        return;
    }
    std::string error;
    const auto problems = settings::CheckSettingsFile(iniPath, &error);
    std::scoped_lock lock(outputLock);
    const std::string prefix = platform::JournalPrefix(platform::kJournalWarning);
    if (!problems) {
        std::fprintf(stderr, "%sraidmonctl: cannot check the settings: %s\n", prefix.c_str(),
                     error.c_str());
        return;
    }
    for (const settings::SettingsProblem& problem : *problems) {
        std::fprintf(stderr, "%sraidmonctl: %s\n", prefix.c_str(),
                     settings::DescribeProblem(iniPath, problem).c_str());
    }
}

// Applies the [Alertmanager] URL= setting read again by a reload; `inUse` is the setting in use
// and becomes the new one once applied.  Returns the line to tell, if any.  A bad setting
// changes nothing that runs: a typo must not silence the alerts of a running service.
std::optional<std::string> ReloadAlertmanager(const std::string& text, const std::string& iniPath,
                                              metrics::AlertPusher* pusher, std::string* inUse) {
    if (text == *inUse) {
        return std::nullopt;
    }
    const std::string setting = iniPath + ": [Alertmanager] URL: ";
    std::vector<metrics::AlertmanagerUrl> urls;
    std::string error;
    if (!text.empty() && !metrics::ParseAlertmanagerUrls(text, &urls, &error)) {
        return setting + error + "; the pushing in use stays as it was";
    }
    *inUse = text;
    if (pusher == nullptr) {
        // What the alerts are made from is set up at the start of a run only.
        return setting + "set while the monitor runs: alerts are pushed from its next start on";
    }
    pusher->SetUrls(std::move(urls));
    if (text.empty()) {
        return setting + "now empty: alerts are no longer pushed";
    }
    return std::nullopt;
}

// Raises the soft limit of open descriptors to the hard one.  The alarm mail, the subsystems'
// sockets and the metrics port's connections all draw on it, and a service's default soft
// limit is far below what the system allows.  Under the systemd unit both are set already.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
        return;
    }
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        platform::Trace("monitor: the descriptor limit stays at %llu: %s",
                        static_cast<unsigned long long>(before), std::strerror(errno));
    }
}

// The subsystems of the text list beside the ini file, kept up with it at the start and on each
// reload.  An address that an agent already watches (saved in AgentInfo.dat, or named by --add)
// is left to that agent and its description; a line dropped from the list takes its agents
// away again unless AgentInfo.dat saves the address.
class ListedSubsystems {
public:
    explicit ListedSubsystems(std::string path) : m_Path(std::move(path)) {}

    // Reads the list and applies it; each line it cannot use is told through `tell`.
    void Apply(app::CKorvelApp& application, const std::function<void(const std::string&)>& tell) {
        std::vector<std::string> problems;
        std::vector<ListedSubsystem> list;
        const bool read = ReadSubsystemList(m_Path, &list, &problems);
        for (const std::string& problem : problems) {
            tell(problem);
        }
        if (!read) {
            return; // a moment of a bad mode must not drop subsystems: what runs stays
        }
        discovery::Discovery& discovery = application.Discovery();
        const bool savedInUse = application.Preferences().Get().SaveIpList != 0;
        std::size_t removed = 0;
        for (auto it = m_Brought.begin(); it != m_Brought.end();) {
            const std::uint32_t address = *it;
            const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& entry) {
                return entry.address == address;
            });
            const bool saved =
                savedInUse &&
                std::any_of(discovery.SavedAgents().begin(), discovery.SavedAgents().end(),
                            [&](const auto& entry) { return htonl(entry.Address()) == address; });
            if (listed && !saved) {
                ++it;
                continue;
            }
            if (!saved) {
                removed += discovery.RemoveAgentsAt(address);
            } // else the saved list watches it from now on, and a save at exit keeps it
            it = m_Brought.erase(it);
        }
        std::set<monitor::CAgentItem*> before;
        application.Agents().ForEach([&](monitor::CAgentItem& agent) { before.insert(&agent); });
        std::vector<platform::Ipv4Endpoint> targets;
        for (const ListedSubsystem& entry : list) {
            bool watched = false;
            application.Agents().ForEach([&](const monitor::CAgentItem& agent) {
                watched = watched || agent.m_Address.address == entry.address;
            });
            const bool twice = std::any_of(targets.begin(), targets.end(), [&](const auto& t) {
                return t.address == entry.address && t.port == entry.port;
            });
            if (!watched && !twice) {
                targets.push_back(platform::Ipv4Endpoint{entry.address, entry.port});
            }
        }
        std::size_t added = 0;
        if (!targets.empty()) {
            discovery.AddSubsystemsByAddress(targets);
            application.Agents().ForEach([&](monitor::CAgentItem& agent) {
                if (before.count(&agent) != 0) {
                    return;
                }
                ++added;
                m_Brought.insert(agent.m_Address.address);
                for (const ListedSubsystem& entry : list) {
                    if (entry.address == agent.m_Address.address && !entry.description.empty()) {
                        agent.SetDescription(entry.description);
                        break;
                    }
                }
            });
            discovery.UpdateAgentListCtrl();
            discovery.ApplyPollTimeout();
        }
        if (m_Applied && (added != 0 || removed != 0)) {
            tell(platform::StrFormat("%s read again: %zu subsystems added, %zu removed",
                                     m_Path.c_str(), added, removed));
        }
        m_Applied = true;
    }

    // Whether the list brought in the agents of `address` (network byte order).
    [[nodiscard]] bool Brought(std::uint32_t address) const {
        return m_Brought.count(address) != 0;
    }

private:
    std::string m_Path;
    std::set<std::uint32_t> m_Brought; // the addresses whose agents the list brought in
    bool m_Applied = false;
};

} // namespace

int RunMonitor(const GlobalOptions& global, const MonitorOptions& commandLine) {
    RaiseDescriptorLimit();
    std::vector<ManualAddress> additions;
    for (const std::string& text : commandLine.add) {
        ManualAddress address;
        std::string error;
        if (!ParseManualAddress(text, global.timeoutSeconds, &address, &error)) {
            return UsageError("--add: " + error);
        }
        additions.push_back(address);
    }
    std::optional<MetricsListen> metricsListen;
    if (!commandLine.metrics.empty()) {
        MetricsListen listen;
        std::string error;
        if (!ParseMetricsListen(commandLine.metrics, &listen, &error)) {
            return UsageError("--metrics: " + error);
        }
        metricsListen = listen;
    }
    const bool scan = commandLine.scan;
    const bool jsonLines = commandLine.jsonLines;
    const long runSeconds = commandLine.runSeconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runSeconds);
    if (!EnterDataFolder(global)) {
        return kExitFailure;
    }
    // A run that writes its list at the end holds the folder for the whole run: a second one
    // would overwrite the first one's list, or have its own overwritten.  Runs that save
    // nothing (the service) need no such hold, and `agents add` takes its turns beside them.
    platform::DataFolderLock runLock("raidmonctl monitor --save, started " + IsoTimeNow(),
                                     platform::DataFolderLock::kRunFileName);
    if (commandLine.save) {
        std::string error;
        if (!runLock.Acquire(".", std::chrono::milliseconds(0), &error)) {
            return Fail(error + "; one monitor --save at a time writes a data folder's list");
        }
    }

    // Before any thread starts, so that every thread has the signals blocked.
    SignalWatch signals(/*watchHangUp=*/true);
    monitor::UiLoop ui;
    notify::TerminalAlarms terminalAlarms(ui);
    HeadlessFrontEnd frontEnd;
    frontEnd.AttachAlarms(terminalAlarms);
    std::mutex endLock;
    std::condition_variable endWake;
    bool ending = false; // guarded by endLock
    bool reload = false; // guarded by endLock: SIGHUP asks to read the files again

    std::mutex outputLock;
    // What the monitor threads learn, for the metrics page and the Alertmanager alerts.
    metrics::MetricsStore metricsStore;
    std::unique_ptr<metrics::AlertPusher> alertPusher;
    std::unique_ptr<MonitorMetrics> monitorMetrics;
    app::AppOptions options = HeadlessAppOptions(global);
    // The administrator's edits of the ini file win: nothing writes it back at the end.
    options.saveSettingsAtExit = false;
    // The saved list is the service's, written by `agents add`: a run keeps its own list only
    // when asked.
    options.saveAgentListAtExit = commandLine.save;
    // The text list is configuration: its subsystems never become saved entries.
    ListedSubsystems listed(SubsystemListPath(global.iniPath));
    options.leaveOutOfSavedList = [&listed](const monitor::CAgentItem& agent) {
        return listed.Brought(agent.m_Address.address);
    };
    platform::CodePage codePage = platform::CodePage::Latin1;
    if (jsonLines) {
        settings::CPreferences preferences(global.iniPath);
        preferences.SetSaveOnDestroy(false);
        codePage =
            preferences.Get().Language == 0 ? platform::CodePage::Big5 : platform::CodePage::Latin1;
    }
    options.echoLogLine = [&outputLock, &metricsStore, jsonLines,
                           codePage](const std::string& line) {
        const monitor::EventLevel level = monitor::LevelOfLogLine();
        metricsStore.CountEvent(static_cast<int>(level));
        const std::string prefix = platform::JournalPrefix(
            level <= monitor::EventLevel::Serious   ? platform::kJournalError
            : level == monitor::EventLevel::Warning ? platform::kJournalWarning
                                                    : platform::kJournalInfo);
        const std::string shown =
            jsonLines ? EventJson(line, level, monitor::SourceOfLogLine(), codePage) : line;
        std::scoped_lock lock(outputLock);
        std::fputs(prefix.c_str(), stdout);
        std::fputs(shown.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    signals.Start(
        [&](int /*signal*/) {
            {
                std::scoped_lock lock(endLock);
                ending = true;
            }
            endWake.notify_all();
            frontEnd.Cancel(); // a scan in progress ends at once
        },
        [&] {
            {
                std::scoped_lock lock(endLock);
                reload = true;
            }
            endWake.notify_all();
        });
    const auto isEnding = [&] {
        std::scoped_lock lock(endLock);
        return ending;
    };
    ui.Start();

    // The messages of the notification channels are lines on stderr.
    notify::ConsoleMessagePresenter presenter;
    options.countChannelFailure = [&metricsStore](const char* channel) {
        metricsStore.CountFailure(channel);
    };
    // Set before any monitor thread starts; what it passes on is chosen once the settings are
    // read.
    MonitorObserverSlot observer;
    options.monitorObserver = &observer;
    app::CKorvelApp application(options, ui, frontEnd, frontEnd, &presenter);
    // Settings that exist but cannot be read would run the service on the defaults: no mail,
    // no saved list.  The file is checked before the command runs too; this covers a change
    // in between.
    if (const std::string error = application.Preferences().LoadError(); !error.empty()) {
        ui.Stop();
        return Fail("cannot read the settings file " + error);
    }
    if (!application.InitInstance()) {
        ui.Stop();
        return kExitFailure;
    }
    WarnOfSettingsProblems(global.iniPath, outputLock);
    // The URL= setting in use: a reload that brings a bad one keeps it.
    std::string alertmanager = application.Preferences().Get().AlertmanagerUrl;
    if (!alertmanager.empty()) {
        std::vector<metrics::AlertmanagerUrl> urls;
        std::string error;
        if (!metrics::ParseAlertmanagerUrls(alertmanager, &urls, &error)) {
            ui.Stop();
            return Fail(global.iniPath + ": [Alertmanager] URL: " + error);
        }
        alertPusher = std::make_unique<metrics::AlertPusher>(
            std::move(urls),
            [&outputLock, &metricsStore](const std::string& text) {
                metricsStore.CountFailure("alertmanager");
                std::scoped_lock lock(outputLock);
                std::fprintf(stderr, "%sraidmonctl: %s\n",
                             platform::JournalPrefix(platform::kJournalError).c_str(),
                             text.c_str());
            },
            metrics::AlertPusher::Options{});
    }
    std::unique_ptr<MetricsEndpoint> metrics;
    const std::string configuredListen = application.Preferences().Get().MetricsListen;
    if (!metricsListen && !configuredListen.empty()) {
        MetricsListen listen;
        std::string error;
        if (!ParseMetricsListen(configuredListen, &listen, &error)) {
            ui.Stop();
            return Fail(global.iniPath + ": [Metrics] Listen: " + error);
        }
        metricsListen = listen;
    }
    if (metricsListen) {
        metrics = std::make_unique<MetricsEndpoint>(application.Agents(), metricsStore,
                                                    application.Preferences());
        std::string error;
        if (!metrics->Start(*metricsListen, &error)) {
            ui.Stop();
            return Fail(error);
        }
    }
    // Without metrics or alerts nothing more than the polls is asked of the controllers.
    if (metricsListen || alertPusher) {
        monitorMetrics = std::make_unique<MonitorMetrics>(metricsStore, application.Preferences(),
                                                          alertPusher.get());
        observer.Set(monitorMetrics.get());
    }
    // A data file that could not be read is said once; the run goes on without it.
    const std::size_t loadProblems = application.FileProblems().size();
    for (const std::string& problem : application.FileProblems()) {
        std::fprintf(stderr, "raidmonctl: %s\n", problem.c_str());
    }
    discovery::Discovery& discovery = application.Discovery();
    if (!isEnding()) {
        if (scan) {
            discovery.Rescan();
        } else {
            discovery.FillAgentList();
        }
    }
    if (!additions.empty() && !isEnding()) {
        std::vector<platform::Ipv4Endpoint> targets;
        for (const ManualAddress& address : additions) {
            platform::Ipv4Endpoint target{0, address.port};
            std::memcpy(&target.address, address.octets, sizeof target.address);
            targets.push_back(target);
        }
        discovery.AddSubsystemsByAddress(targets);
        discovery.UpdateAgentListCtrl();
    }
    // The poll time-out reaches the agents added by address too: nothing later would apply it.
    discovery.ApplyPollTimeout();
    const auto tellListed = [&outputLock](const std::string& line) {
        std::scoped_lock lock(outputLock);
        std::fprintf(stderr, "raidmonctl: %s\n", line.c_str());
    };
    if (!isEnding()) {
        listed.Apply(application, tellListed);
    }

    // The service manager hears of the run from here on (nothing without $NOTIFY_SOCKET).
    app::ServiceWatch::Options watchOptions;
    watchOptions.warn = [&outputLock](const std::string& line) {
        std::scoped_lock lock(outputLock);
        std::fprintf(stderr, "%sraidmonctl: %s\n",
                     platform::JournalPrefix(platform::kJournalWarning).c_str(), line.c_str());
    };
    app::ServiceWatch watch(ui, application.Agents(), watchOptions);

    std::size_t agentCount = 0;
    application.Agents().ForEach([&agentCount](monitor::CAgentItem&) { ++agentCount; });
    if (agentCount == 0 && !scan && application.Preferences().Get().AutoScan == 0 && !isEnding()) {
        // Nothing to watch and nothing to find: end before anything is written.
        ui.Stop();
        return Fail(NoAgentText(application));
    }
    if (agentCount == 0 && !isEnding()) {
        // A scan found nothing: the run goes on (SIGHUP may bring saved agents), but says so.
        watchOptions.warn("warning: no subsystem to monitor: the scan found none");
    }
    watch.Ready();

    for (;;) {
        std::unique_lock lock(endLock);
        const auto woken = [&] { return ending || reload; };
        if (runSeconds >= 0) {
            if (!endWake.wait_until(lock, deadline, woken)) {
                break;
            }
        } else {
            endWake.wait(lock, woken);
        }
        if (ending) {
            break;
        }
        reload = false;
        lock.unlock();
        watch.Reloading();
        // Each file that could not be read again is said as at the start.
        for (const std::string& problem : application.Reload().problems) {
            std::scoped_lock output(outputLock);
            std::fprintf(stderr, "raidmonctl: %s\n", problem.c_str());
        }
        WarnOfSettingsProblems(global.iniPath, outputLock);
        listed.Apply(application, tellListed);
        if (const std::optional<std::string> line =
                ReloadAlertmanager(application.Preferences().Get().AlertmanagerUrl, global.iniPath,
                                   alertPusher.get(), &alertmanager)) {
            std::scoped_lock output(outputLock);
            std::fprintf(stderr, "raidmonctl: %s\n", line->c_str());
        }
        watch.Reloaded();
    }
    watch.Stopping();

    const bool saved = application.ExitInstance();
    observer.Set(nullptr);
    if (alertPusher) {
        alertPusher->Stop();
    }
    // No event line may come after the summary.
    ui.Stop();
    {
        std::scoped_lock lock(outputLock);
        for (const auto& agent : discovery.SavedAgentItems()) {
            if (jsonLines) {
                nlohmann::ordered_json summary{{"agent", agent->DisplayName()},
                                               {"state", monitor::AgentStateName(agent->State())},
                                               {"errors", agent->ErrorCount()},
                                               {"warnings", agent->WarningCount()}};
                std::printf("%s%s\n", platform::JournalPrefix(platform::kJournalInfo).c_str(),
                            summary.dump().c_str());
                continue;
            }
            std::printf("%sagent %s state=%s errors=%d warnings=%d\n",
                        platform::JournalPrefix(platform::kJournalInfo).c_str(),
                        agent->DisplayName().c_str(), monitor::AgentStateName(agent->State()),
                        agent->ErrorCount(), agent->WarningCount());
        }
        std::fflush(stdout);
    }
    if (!saved) {
        std::string problems;
        const std::vector<std::string>& all = application.FileProblems();
        for (std::size_t i = loadProblems; i < all.size(); ++i) {
            problems += (problems.empty() ? "" : "; ") + all[i];
        }
        return Fail("the agent list or the settings could not be saved: " + problems);
    }
    return kExitSuccess;
}

int RunDiscover(const GlobalOptions& global, const DiscoverOptions& options) {
    std::vector<discovery::CSubnetItem> subnets;
    for (const std::string& text : options.subnets) {
        discovery::CSubnetItem subnet;
        if (!ParseSubnet(text, &subnet)) {
            return UsageError("--subnet: needs ADDR/MASK such as 192.168.5.0/255.255.255.0, not '" +
                              text + "'");
        }
        subnets.push_back(subnet);
    }
    if (!EnterDataFolder(global)) {
        return kExitFailure;
    }

    SignalWatch signals;
    monitor::UiLoop ui;
    HeadlessFrontEnd frontEnd;
    signals.Start([&](int /*signal*/) { frontEnd.Cancel(); });
    ui.Start();
    app::CKorvelApp application(HeadlessAppOptions(global), ui, frontEnd, frontEnd);
    application.LoadDataFiles();
    discovery::Discovery& discovery = application.Discovery();
    for (const discovery::CSubnetItem& subnet : subnets) {
        (void)discovery.AddSubnet(subnet);
    }
    discovery.SetStartMonitors(false);
    const int result = frontEnd.RunWithProgress(
        settings::LoadString(settings::kTextPleaseWait), /*allowCancel=*/true,
        [&](progress::IProgress& progress) { return discovery.ScanSubsystems(progress); });
    application.Agents().ForEach([](monitor::CAgentItem& agent) {
        std::printf("%s\t%s\t%s\n", agent.DisplayName().c_str(),
                    platform::VisibleControls(agent.SerialNumber()).c_str(),
                    platform::VisibleControls(agent.ControllerName()).c_str());
    });
    std::fflush(stdout);
    ui.Stop();
    if (result != progress::kProgressDone) {
        return Fail("the scan was cancelled");
    }
    return kExitSuccess;
}

} // namespace raidmon::cli
