// raidmonctl agents: the saved agent list (AgentInfo.dat) that the monitor, and so the service,
// starts from.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/korvel_app.h"
#include "cli/commands.h"
#include "cli/headless_front_end.h"
#include "cli/subsystem_list.h"
#include "discovery/data_files.h"
#include "discovery/discovery.h"
#include "link/records.h"
#include "monitor/ui_loop.h"
#include "platform/bytes.h"
#include "platform/folder_lock.h"
#include "platform/journal.h"
#include "platform/str_format.h"
#include "platform/udp_socket.h"
#include "settings/ini.h"
#include "settings/locations.h"
#include "settings/preferences.h"

namespace raidmon::cli {
namespace {

using discovery::AgentInfo;

constexpr const char* kAgentsUsage =
    "usage: agents list | add ADDR[:PORT] [--description TEXT] [--force] | remove ADDR[:PORT]";

// A text field of the controller without its trailing blanks.
std::string FixedField(const char* field, std::size_t size) {
    std::string text = platform::ReadFixedText(field, size);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

const link::_SYS_INFO& SysInfoOf(const AgentInfo& entry) {
    return *reinterpret_cast<const link::_SYS_INFO*>(entry.sysInfo);
}

// The entry's controller number among the multi-controller entries of its address (0 based).
int ControllerIndexOf(const std::vector<AgentInfo>& list, std::size_t index) {
    int k = 0;
    for (std::size_t i = 0; i < index; ++i) {
        k += list[i].IsMultiController() && list[i].Address() == list[index].Address() ? 1 : 0;
    }
    return k;
}

std::string NameOf(const std::vector<AgentInfo>& list, std::size_t index) {
    const std::string address = discovery::DottedAddress(list[index].Address());
    if (!list[index].IsMultiController()) {
        return address;
    }
    return platform::StrFormat("%s:Controller%02d", address.c_str(),
                               ControllerIndexOf(list, index) + 1);
}

bool SaveList(const std::vector<AgentInfo>& list) {
    std::string error;
    if (!discovery::SaveAgentInfoFile(discovery::kAgentInfoFile, list, &error)) {
        Fail("cannot write " + error);
        return false;
    }
    return true;
}

// The saved list as it is on disk now; false (said) when the file exists but cannot be read.
bool LoadList(const GlobalOptions& global, std::vector<AgentInfo>& list) {
    const std::string path = settings::DataFilePath(global.dataDir, discovery::kAgentInfoFile);
    if (::access(discovery::kAgentInfoFile, F_OK) == 0 &&
        ::access(discovery::kAgentInfoFile, R_OK) != 0) {
        Fail("cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    list.clear();
    (void)discovery::LoadAgentInfoFile(discovery::kAgentInfoFile, list);
    return true;
}

// Takes the data folder for one read-modify-write of its files; false (said) when another
// writer keeps it longer than the wait.
bool LockDataFolder(platform::DataFolderLock& lock) {
    std::string error;
    if (!lock.Acquire(".", platform::DataFolderLock::kDefaultWait, &error)) {
        Fail(error);
        return false;
    }
    return true;
}

// The saved entries, then the subsystems of the text list beside the ini file that no saved
// entry has, each line ending in where it comes from.  An address in both is monitored as its
// saved entry says: its line names both.
int List(const GlobalOptions& global, const std::vector<AgentInfo>& list) {
    const std::string listPath = SubsystemListPath(global.iniPath);
    std::vector<std::string> problems;
    std::vector<ListedSubsystem> listed;
    (void)ReadSubsystemList(listPath, &listed, &problems);
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "raidmonctl: %s\n", problem.c_str());
    }
    const auto lineOf = [&](std::uint32_t address) {
        for (const ListedSubsystem& entry : listed) {
            if (ntohl(entry.address) == address) {
                return entry.line;
            }
        }
        return 0;
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const link::_SYS_INFO& info = SysInfoOf(list[i]);
        std::string serial = FixedField(info.serialNumber, sizeof info.serialNumber);
        std::string source = discovery::kAgentInfoFile;
        if (const int line = lineOf(list[i].Address()); line != 0) {
            source += ", also " + std::string(kSubsystemListFile) + ":" + std::to_string(line);
        }
        std::printf("%s\t%s\t%s\t%s\t%s\n", NameOf(list, i).c_str(),
                    serial.empty() ? "(did not answer when added)" : serial.c_str(),
                    FixedField(info.controllerName, sizeof info.controllerName).c_str(),
                    std::string(list[i].Description()).c_str(), source.c_str());
    }
    for (const ListedSubsystem& entry : listed) {
        const bool saved = std::any_of(list.begin(), list.end(), [&](const AgentInfo& info) {
            return info.Address() == ntohl(entry.address);
        });
        if (saved) {
            continue;
        }
        // The port is printed apart: GCC 12 misjudges `":" + std::to_string(...)` at -O2.
        const std::string address = platform::FormatIpv4(entry.address);
        const bool ownPort = entry.port != discovery::DISCOVERY_PORT;
        std::printf("%s%s%s\t(not probed)\t\t%s\t%s:%d\n", address.c_str(), ownPort ? ":" : "",
                    ownPort ? std::to_string(entry.port).c_str() : "", entry.description.c_str(),
                    kSubsystemListFile, entry.line);
    }
    return problems.empty() ? kExitSuccess : kExitFailure;
}

// Probes the address as `monitor --add` does; the answering controllers as saved entries.
std::vector<AgentInfo> Probe(const GlobalOptions& global, const ControllerAddress& target,
                             const std::string& description) {
    SignalWatch signals;
    monitor::UiLoop ui;
    HeadlessFrontEnd frontEnd;
    signals.Start([&](int /*signal*/) { frontEnd.Cancel(); });
    ui.Start();
    std::vector<AgentInfo> found;
    {
        app::CKorvelApp application(HeadlessAppOptions(global), ui, frontEnd, frontEnd);
        discovery::Discovery& discovery = application.Discovery();
        discovery.SetStartMonitors(false);
        discovery.AddSubsystemsByAddress({EndpointOf(target)}, /*listSilent=*/false);
        application.Agents().ForEach([&](monitor::CAgentItem& agent) {
            agent.SetDescription(description.empty() ? agent.ControllerName() : description);
            AgentInfo entry = discovery::MakeAgentInfo(agent);
            // A single controller is saved without its port: only the usual one comes back.
            if (agent.m_bMultiController == 0 && agent.m_Address.port != target.port) {
                return;
            }
            found.push_back(entry);
        });
    }
    ui.Stop();
    return found;
}

int Add(const GlobalOptions& global, const AgentsOptions& options,
        const std::vector<std::string>& addresses, platform::DataFolderLock& lock) {
    if (addresses.size() != 1) {
        return UsageError(addresses.empty()
                              ? "agents add needs the subsystem's ADDR[:PORT]"
                              : "agents add takes one ADDR[:PORT], not '" + addresses[1] + "'");
    }
    const std::string& description = options.description;
    const bool force = options.force;
    ControllerAddress target;
    std::string error;
    if (!ParseControllerAddress(addresses[0], &target, &error)) {
        return UsageError(error);
    }
    if (!ResolveControllerPort(&target, global.timeoutSeconds, &error)) {
        return Fail(error);
    }
    const std::string where =
        platform::StrFormat("%s:%u", target.address.c_str(), static_cast<unsigned>(target.port));
    std::vector<AgentInfo> found = Probe(global, target, description);
    if (found.empty()) {
        if (target.port != kDefaultControllerPort) {
            return Fail("no subsystem answers at " + where +
                        " as a multi-controller subsystem; AgentInfo.dat keeps no port, so a "
                        "single controller can be saved only at port 7890");
        }
        if (!force) {
            return Fail("no subsystem answers at " + where +
                        " (add --force to save it all the same; it is then monitored as down)");
        }
        AgentInfo silent{};
        std::uint32_t address = 0;
        (void)platform::ParseIpv4(target.address.c_str(), &address);
        silent.SetAddress(ntohl(address));
        silent.SetDescription(description);
        found.push_back(silent);
    }
    // The probe takes seconds and needs no lock; the list is read only once the folder is held,
    // so that each add applies to what the adds before it saved.
    std::vector<AgentInfo> list;
    if (!LockDataFolder(lock) || !LoadList(global, list)) {
        return kExitFailure;
    }
    std::size_t added = 0;
    for (const AgentInfo& entry : found) {
        const auto same = std::find_if(list.begin(), list.end(), [&](const AgentInfo& saved) {
            return saved.Address() == entry.Address() &&
                   saved.IsMultiController() == entry.IsMultiController() &&
                   (!entry.IsMultiController() ||
                    std::memcmp(SysInfoOf(saved).serialNumber, SysInfoOf(entry).serialNumber,
                                sizeof SysInfoOf(entry).serialNumber) == 0);
        });
        if (same != list.end()) {
            *same = entry; // saved already: the answer and description of now
        } else {
            list.push_back(entry);
            ++added;
        }
    }
    if (!SaveList(list)) {
        return kExitFailure;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].Address() == found.front().Address()) {
            std::printf("saved %s%s\n", NameOf(list, i).c_str(),
                        SysInfoOf(list[i]).serialNumber[0] == '\0' ? " (not answering now)" : "");
        }
    }
    std::printf("%zu new, %zu saved in all\n", added, list.size());
    return kExitSuccess;
}

int Remove(const GlobalOptions& global, const std::vector<std::string>& addresses,
           platform::DataFolderLock& lock) {
    if (addresses.size() != 1) {
        return UsageError(addresses.empty()
                              ? "agents remove needs the subsystem's ADDR[:PORT]"
                              : "agents remove takes one ADDR[:PORT], not '" + addresses[1] + "'");
    }
    const std::string& given = addresses[0];
    ControllerAddress target;
    std::string error;
    if (!ParseControllerAddress(given, &target, &error)) {
        return UsageError(error);
    }
    const bool portGiven = given.find(':') != std::string::npos;
    std::uint32_t address = 0;
    (void)platform::ParseIpv4(target.address.c_str(), &address);
    address = ntohl(address);
    std::vector<AgentInfo> list;
    if (!LockDataFolder(lock) || !LoadList(global, list)) {
        return kExitFailure;
    }
    std::vector<AgentInfo> kept;
    std::vector<std::string> removed;
    for (std::size_t i = 0; i < list.size(); ++i) {
        bool match = list[i].Address() == address;
        if (match && target.controller > 0) {
            match =
                list[i].IsMultiController() && ControllerIndexOf(list, i) + 1 == target.controller;
        } else if (match && portGiven) {
            // A saved single controller is at the usual port, the k-th controller of a
            // multi-controller subsystem at the usual port + k.
            const int port = kDefaultControllerPort +
                             (list[i].IsMultiController() ? ControllerIndexOf(list, i) : 0);
            match = port == target.port;
        }
        if (match) {
            removed.push_back(NameOf(list, i));
        } else {
            kept.push_back(list[i]);
        }
    }
    if (removed.empty()) {
        return Fail("no saved subsystem at " + given + " in " +
                    settings::DataFilePath(global.dataDir, discovery::kAgentInfoFile));
    }
    if (!SaveList(kept)) {
        return kExitFailure;
    }
    for (const std::string& name : removed) {
        std::printf("removed %s\n", name.c_str());
    }
    return kExitSuccess;
}

// The monitor starts from the saved list only with SaveIpList set: adding a subsystem to it
// asks for that, so the key (and nothing else) is set in the ini file when it is 0.
void EnableSavedList(const std::string& iniPath) {
    settings::CIni ini(iniPath);
    if (ini.GetInt("General", "SaveIpList", 0) != 0) {
        return;
    }
    const bool existed = ::access(iniPath.c_str(), F_OK) == 0;
    ini.WriteInt("General", "SaveIpList", 1);
    if (!ini.Flush()) {
        std::fprintf(stderr,
                     "%sraidmonctl: cannot set SaveIpList=1 in %s: %s; the monitor does not start "
                     "from the saved list until it is set under [General]\n",
                     platform::JournalPrefix(platform::kJournalWarning).c_str(), iniPath.c_str(),
                     std::strerror(errno));
        return;
    }
    // The service reads its ini file as a user of its own.
    if (!existed && iniPath.rfind(std::string(settings::kServiceConfigDir) + "/", 0) == 0) {
        ::chmod(iniPath.c_str(), 0644);
    }
    std::printf("SaveIpList=1 set in %s: the monitor starts from the saved list\n",
                iniPath.c_str());
}

} // namespace

int RunAgents(const GlobalOptions& global, const AgentsOptions& options) {
    const std::string action = options.words.empty() ? "" : options.words[0];
    const std::vector<std::string> addresses(options.words.begin() + (action.empty() ? 0 : 1),
                                             options.words.end());
    if (action.empty()) {
        return UsageError(kAgentsUsage);
    }
    if (action != "list" && action != "add" && action != "remove") {
        return UsageError("unknown agents action '" + action + "' (" + kAgentsUsage + ")");
    }
    if (action == "list" && !addresses.empty()) {
        return UsageError("agents list takes no further arguments, not '" + addresses[0] + "'");
    }
    if (action != "add" && (options.descriptionGiven || options.force)) {
        return UsageError(std::string(options.force ? "--force" : "--description") +
                          ": only agents add takes it");
    }
    if (!EnterDataFolder(global)) {
        return kExitFailure;
    }
    if (action == "list") {
        std::vector<AgentInfo> list;
        return LoadList(global, list) ? List(global, list) : kExitFailure;
    }
    // One writer at a time on the folder, from reading the list to setting SaveIpList: parallel
    // adds each keep what the others saved.  Held only for that, never while a service runs.
    platform::DataFolderLock lock(std::string("raidmonctl agents ") + action);
    const int status =
        action == "add" ? Add(global, options, addresses, lock) : Remove(global, addresses, lock);
    if (status == kExitSuccess && action == "add") {
        EnableSavedList(global.iniPath);
    }
    lock.Release();
    if (status == kExitSuccess) {
        std::printf("a running service reads the list again on SIGHUP "
                    "(systemctl reload raidmonctl)\n");
    }
    return status;
}

} // namespace raidmon::cli
