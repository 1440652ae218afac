#include "discovery/discovery.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <unistd.h>

#include "link/ethernet_interface.h"
#include "link/frame.h"
#include "platform/bytes.h"
#include "platform/str_format.h"
#include "platform/trace.h"
#include "platform/udp_socket.h"
#include "settings/strings.h"

namespace raidmon::discovery {

using monitor::CAgentItem;

namespace {

// Offsets of the multi-controller answer, from the frame's first byte.
constexpr std::int32_t kMultiCountOffset = 5;
constexpr std::int32_t kMultiWebPortOffset = 6;
constexpr std::int32_t kMultiUdpPortOffset = 8;
constexpr std::int32_t kMultiAnswerMin = 10;
// Both probes are 7 bytes long; a datagram of that length is a probe (or a bare refusal), never
// a multi-controller answer.
constexpr std::int32_t kProbeLength = 7;

std::uint16_t ReadLe16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// The local host's name, traced for the debug log.  Nothing of a sweep depends on it, so it is
// only read, never resolved: resolving it could ask a name server and fails on hosts without a
// name entry, and neither may stop a sweep.
void TraceLocalHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        platform::Trace("CKorvelDlg==>The local host name is unknown");
        return;
    }
    platform::Trace("CKorvelDlg==>Local host: %s", name);
}

// The start of a sweep: opens the socket and sends the probe; false (traced) when either fails.
bool SendProbe(link::BroadcastSocket& socket, const std::uint8_t* probe, std::int32_t length,
               std::uint32_t target, std::uint16_t port) {
    platform::Trace("CKorvelDlg::UpdateAgentList()");
    if (!socket.Open()) {
        platform::Trace("CKorvelDlg==>The discovery socket cannot be opened");
        return false;
    }
    if (socket.Send(probe, length, target, port) < 0) {
        platform::Trace("CKorvelDlg==>The probe to %s cannot be sent",
                        platform::FormatIpv4(target).c_str());
        return false;
    }
    TraceLocalHostName();
    return true;
}

bool Cancelled(const progress::IProgress* progress) {
    return progress != nullptr && progress->IsCancelled();
}

// Runs job(0) .. job(count - 1), each once, on at most `threads` threads at a time (the calling
// thread is one of them); returns when all are done.  The caller may be the user-interface
// thread, so no job may wait for it.
void RunConcurrently(std::size_t count, std::size_t threads,
                     const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            job(i);
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < std::min(count, threads); ++t) {
        helpers.emplace_back(worker);
    }
    worker();
}

// Whether a saved entry describes this agent: same address, serial number and controller name.
bool IsSavedAs(const CAgentItem& agent, const AgentInfo& entry) {
    const auto* saved = reinterpret_cast<const link::_SYS_INFO*>(entry.sysInfo);
    return ntohl(agent.m_Address.address) == entry.Address() &&
           std::memcmp(agent.m_SysInfo.serialNumber, saved->serialNumber,
                       sizeof saved->serialNumber) == 0 &&
           std::memcmp(agent.m_SysInfo.controllerName, saved->controllerName,
                       sizeof saved->controllerName) == 0;
}

} // namespace

bool IsStrictAnswerFrame(const std::uint8_t* bytes, std::int32_t length) {
    if (bytes == nullptr || length < link::kFrameOverhead ||
        std::memcmp(bytes, link::kFrameMagic, sizeof link::kFrameMagic) != 0) {
        return false;
    }
    const std::int32_t payload = ReadLe16(bytes + 3);
    return length == payload + link::kFrameOverhead &&
           link::FrameChecksum(bytes, length) == bytes[length - 1];
}

bool DecodeMultiControllerAnswer(const std::uint8_t* bytes, std::int32_t length,
                                 MultiControllerAnswer* out) {
    if (bytes == nullptr || out == nullptr || length < kMultiAnswerMin) {
        return false;
    }
    out->count = bytes[kMultiCountOffset];
    out->webPortBase = ReadLe16(bytes + kMultiWebPortOffset);
    out->udpPortBase = ReadLe16(bytes + kMultiUdpPortOffset);
    return true;
}

bool IsAcceptableManualAddress(const std::uint8_t octets[4], int filled) {
    return octets != nullptr && filled >= 2 && octets[0] != 0 && octets[1] != 0;
}

AgentInfo MakeAgentInfo(const CAgentItem& agent) {
    AgentInfo info{};
    info.multiController = platform::FromU32(agent.m_bMultiController != 0 ? 1 : 0);
    info.SetAddress(ntohl(agent.m_Address.address));
    static_assert(sizeof agent.m_SysInfo == AgentInfo::kSysInfoSize);
    std::memcpy(info.sysInfo, &agent.m_SysInfo, AgentInfo::kSysInfoSize);
    info.SetDescription(agent.Description());
    return info;
}

Discovery::Discovery(const settings::CPreferences& preferences, monitor::AgentList& agents,
                     monitor::IUiThread& ui, const monitor::MonitorServices& services,
                     IDiscoveryFrontEnd& frontEnd, SweepTimes times, TransportFactory transports)
    : m_Preferences(preferences), m_Agents(agents), m_Ui(ui), m_Services(services),
      m_FrontEnd(frontEnd), m_Times(times), m_Transports(std::move(transports)) {}

Discovery::~Discovery() {
    while (!m_Retired.empty()) {
        DestroyAgent(std::move(m_Retired.back()));
        m_Retired.pop_back();
    }
}

std::unique_ptr<link::QelInterface> Discovery::MakeTransport(std::uint32_t address,
                                                             std::uint16_t port) {
    // Until the attach is over, the transport's waits give up once the run is ending.
    const std::function<bool()> ending = [this] { return m_FrontEnd.IsEnding(); };
    if (m_Transports) {
        return m_Transports(address, port, ending);
    }
    auto transport = std::make_unique<link::EthernetInterface>();
    transport->SetAbortCheck(ending);
    // An unanswered probe leaves the transport usable: a subsystem that is down now is still
    // monitored and comes back as revived.
    (void)transport->Open(platform::FormatIpv4(address).c_str(), port);
    return transport;
}

link::Status Discovery::AttachAgent(CAgentItem& agent, std::uint32_t address, std::uint16_t port,
                                    bool wait) {
    std::unique_ptr<link::QelInterface> transport = MakeTransport(address, port);
    link::QelInterface* link = transport.get();
    if (link == nullptr) {
        return agent.AttachInterface(nullptr);
    }
    const std::int32_t timeout = link->timeoutSeconds.load();
    if (!wait) {
        link->timeoutSeconds = 0;
    }
    // The agent replaces the abort check with its own once attached: from then on its stop,
    // not this run's end, ends the link's waits.
    const link::Status status = agent.AttachInterface(std::move(transport));
    link->timeoutSeconds = timeout;
    return status;
}

void Discovery::DestroyAgent(std::unique_ptr<CAgentItem> agent) {
    if (!agent) {
        return;
    }
    // The user-interface thread may be running work for this agent (a state change, the
    // failed-device recheck): destroy it there, between two such calls.  Once that thread has
    // stopped nothing runs for the agent any more and it is destroyed here.
    auto* raw = agent.release();
    if (!monitor::RunOnUiAndWait(m_Ui, [raw] { delete raw; })) {
        delete raw;
    }
}

CAgentItem* Discovery::AddAgentToAgentList(const CAgentItem& agent) {
    platform::Trace("CKorvelDlg::AddAgentToAgentList()");
    return m_Agents.FindSame(agent);
}

CAgentItem* Discovery::AppendAgent(std::unique_ptr<CAgentItem> agent) {
    if (AddAgentToAgentList(*agent) != nullptr) {
        DestroyAgent(std::move(agent));
        return nullptr;
    }
    const std::string name = agent->DisplayName();
    CAgentItem* listed = m_Agents.Append(std::move(agent));
    platform::Trace("CKorvelDlg==>Agent [%s] Added", name.c_str());
    // Once the run is ending the agent is only listed, to be saved: a monitor started now
    // would hold up the end with its first exchanges.
    if (m_StartMonitors && !m_FrontEnd.IsEnding()) {
        monitor::StartEvtMonitor(*listed, m_Services);
        platform::Trace("CKorvelDlg==>Agent [%s] Evtmonitor() began", name.c_str());
    }
    return listed;
}

std::int32_t Discovery::ReceiveAnswer(link::BroadcastSocket& socket, std::uint8_t* area,
                                      std::uint32_t* from, std::chrono::milliseconds wait,
                                      progress::IProgress* progress) {
    // The wait is cut into slices so that a cancel request ends a sweep within one slice.
    const auto slice = std::max(m_Times.slice, std::chrono::milliseconds(1));
    for (auto waited = std::chrono::milliseconds(0); waited < wait; waited += slice) {
        if (Cancelled(progress) || m_FrontEnd.IsEnding()) {
            return 0;
        }
        const auto step = std::min(slice, wait - waited);
        const std::int32_t length =
            socket.Receive(area, kAnswerCapacity, from, static_cast<int>(step.count()),
                           static_cast<int>(m_Times.settle.count()));
        if (length != 0) {
            return length;
        }
    }
    return 0;
}

void Discovery::SweepSingle(std::uint32_t target, std::uint16_t port, progress::IProgress* progress,
                            const FoundAgent& found, bool untilTargetAnswers) {
    link::BroadcastSocket socket;
    if (!SendProbe(socket, link::kProbeFrame, sizeof link::kProbeFrame, target, port)) {
        return;
    }
    std::uint8_t answer[kAnswerCapacity];
    for (;;) {
        std::uint32_t from = 0;
        const std::int32_t length = ReceiveAnswer(socket, answer, &from, m_Times.wait, progress);
        if (length <= 0) {
            break;
        }
        if (!IsStrictAnswerFrame(answer, length)) {
            continue;
        }
        auto agent =
            std::make_unique<CAgentItem>(m_Preferences, platform::Ipv4Endpoint{from, port});
        if (AttachAgent(*agent, from, port) != 0) {
            // Never listed nor monitored, so nothing runs for it elsewhere: it goes here, on
            // whatever thread sweeps (which may be one the user-interface thread waits for).
            agent.reset();
        } else {
            found(std::move(agent));
        }
        if (untilTargetAnswers && from == target) {
            break;
        }
    }
}

void Discovery::SweepMulti(std::uint32_t target, progress::IProgress* progress,
                           const FoundAgent& found, bool untilTargetAnswers) {
    link::BroadcastSocket socket;
    if (!SendProbe(socket, link::kMultiControllerProbeFrame,
                   sizeof link::kMultiControllerProbeFrame, target, DISCOVERY_PORT)) {
        return;
    }
    std::uint8_t answer[kAnswerCapacity];
    for (;;) {
        std::uint32_t from = 0;
        const std::int32_t length =
            ReceiveAnswer(socket, answer, &from, m_Times.multiWait, progress);
        if (length <= 0) {
            break; // nothing more arrived, or the socket failed
        }
        // A refusal from the probed host itself tells that it has a single controller.
        const bool fromTarget =
            untilTargetAnswers && from == target && IsStrictAnswerFrame(answer, length);
        MultiControllerAnswer multi;
        if (length == kProbeLength || !IsStrictAnswerFrame(answer, length) ||
            !DecodeMultiControllerAnswer(answer, length, &multi)) {
            if (fromTarget) {
                break;
            }
            continue;
        }
        for (int i = 0; i < multi.count; ++i) {
            const auto udpPort = static_cast<std::uint16_t>(multi.udpPortBase + i);
            auto agent =
                std::make_unique<CAgentItem>(m_Preferences, platform::Ipv4Endpoint{from, udpPort});
            agent->m_WebPort = static_cast<std::uint16_t>(multi.webPortBase + i);
            const link::Status status = AttachAgent(*agent, from, udpPort);
            agent->m_bMultiController = 1;
            agent->m_ControllerIndex = i;
            if (status != 0) {
                agent.reset(); // never listed: as in SweepSingle
                continue;
            }
            found(std::move(agent));
        }
        if (fromTarget) {
            break;
        }
    }
}

void Discovery::UpdateAgentList(std::uint32_t target, progress::IProgress* progress,
                                std::uint16_t port) {
    SweepSingle(target, port, progress, [&](std::unique_ptr<CAgentItem> agent) {
        if (AddAgentToAgentList(*agent) != nullptr) {
            DestroyAgent(std::move(agent));
            return;
        }
        const std::string text = platform::StrFormat("[ %s ] added", agent->AddressText().c_str());
        if (progress != nullptr) {
            progress->Step(text, 0);
        }
        if (AppendAgent(std::move(agent)) != nullptr && progress != nullptr) {
            progress->Step(text, 100);
        }
    });
    platform::Trace("CKorvelDlg==>Total Subsystem Count = %d", static_cast<int>(m_Agents.Size()));
}

void Discovery::UpdateMultiAgentList(std::uint32_t target, progress::IProgress* progress) {
    SweepMulti(target, progress, [&](std::unique_ptr<CAgentItem> agent) {
        const std::string text =
            platform::StrFormat("[ %s:Controller#%02d ] added", agent->AddressText().c_str(),
                                agent->m_ControllerIndex + 1);
        if (AppendAgent(std::move(agent)) != nullptr && progress != nullptr) {
            progress->Step(text, 100);
        }
    });
    platform::Trace("CKorvelDlg==>Total AgentList Count = %d", static_cast<int>(m_Agents.Size()));
}

void Discovery::AddSubsystemsByAddress(const std::vector<platform::Ipv4Endpoint>& targets,
                                       bool listSilent) {
    // One group per distinct address, in the order the addresses first appear.
    struct Group {
        std::uint32_t address = 0;
        std::vector<std::uint16_t> ports;
        std::vector<std::unique_ptr<CAgentItem>> found;
        bool multiAnswered = false; // the address answered the multi-controller probe
        std::vector<std::unique_ptr<CAgentItem>> absent; // ports that nothing answered on
    };
    std::vector<Group> groups;
    for (const platform::Ipv4Endpoint& target : targets) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& group) { return group.address == target.address; });
        if (it == groups.end()) {
            groups.push_back(Group{target.address, {}, {}, false, {}});
            it = groups.end() - 1;
        }
        it->ports.push_back(target.port);
    }
    // The multi-controller probe first, so that each controller of such a subsystem is found as
    // the controller it is; the same controller answering the single-controller probe on its
    // own port is then a duplicate.  The addresses are probed at the same time.
    RunConcurrently(groups.size(), kProbeThreads, [&](std::size_t g) {
        Group& group = groups[g];
        const auto keep = [&group](std::unique_ptr<CAgentItem> agent) {
            const bool twice =
                std::any_of(group.found.begin(), group.found.end(),
                            [&](const auto& other) { return other->IsSameAgent(*agent); });
            if (!twice) {
                group.found.push_back(std::move(agent));
            } // else it goes here: never listed
        };
        SweepMulti(group.address, nullptr, keep, /*untilTargetAnswers=*/true);
        group.multiAnswered = !group.found.empty();
        for (const std::uint16_t port : group.ports) {
            SweepSingle(group.address, port, nullptr, keep, /*untilTargetAnswers=*/true);
        }
        // A subsystem named by address that does not answer now is listed all the same, Down
        // until it answers, as a saved one is.  The port the multi-controller probe went to is
        // no controller's own once that probe was answered.
        for (const std::uint16_t port : group.ports) {
            const bool answered =
                (group.multiAnswered && port == DISCOVERY_PORT) ||
                std::any_of(group.found.begin(), group.found.end(),
                            [&](const auto& agent) { return agent->m_Address.port == port; });
            const bool named =
                std::any_of(group.absent.begin(), group.absent.end(),
                            [&](const auto& agent) { return agent->m_Address.port == port; });
            if (listSilent && !answered && !named) {
                group.absent.push_back(MakeAbsentAgent(group.address, port));
            }
        }
    });
    for (Group& group : groups) {
        for (auto& agent : group.found) {
            (void)AppendAgent(std::move(agent));
        }
        for (auto& agent : group.absent) {
            // Listed already (a saved agent, or named before): that agent is retried.
            if (!IsListedAt(agent->m_Address)) {
                (void)AppendAgent(std::move(agent));
            }
        }
    }
    platform::Trace("CKorvelDlg==>Total Subsystem Count = %d", static_cast<int>(m_Agents.Size()));
}

bool Discovery::ScanSubsystems(progress::IProgress& progress) {
    progress.SetRange(0, 100);
    progress.Step(kScanningText, 0);
    if (progress.IsCancelled()) {
        return false;
    }
    UpdateAgentList(kLimitedBroadcast, &progress);
    if (progress.IsCancelled()) {
        return false;
    }
    UpdateMultiAgentList(kLimitedBroadcast, &progress);
    progress.SetPos(100);
    for (const CSubnetItem& subnet : m_Subnets) {
        if (progress.IsCancelled()) {
            return false;
        }
        progress.Step(platform::StrFormat("%s[%s/%s]", kScanningText, subnet.AddressText().c_str(),
                                          subnet.NetmaskText().c_str()),
                      0);
        const std::uint32_t broadcast = htonl(subnet.BroadcastAddress());
        UpdateAgentList(broadcast, &progress);
        if (progress.IsCancelled()) {
            return false;
        }
        UpdateMultiAgentList(broadcast, &progress);
        progress.SetPos(100);
    }
    return !progress.IsCancelled();
}

void Discovery::Rescan() {
    if (m_Preferences.Get().SaveIpList == 0) {
        RemoveAbnormalAgent();
    }
    const int result = m_FrontEnd.RunWithProgress(
        settings::LoadString(settings::kTextPleaseWait), /*allowCancel=*/true,
        [this](progress::IProgress& progress) { return ScanSubsystems(progress); });
    if (result != progress::kProgressDone && result != progress::kProgressCancelled) {
        m_FrontEnd.ShowMessageText(settings::LoadString(settings::kMessageOperationCancelled));
    }
    AddSavedAgents();
    UpdateAgentListCtrl();
    ApplyPollTimeout();
}

void Discovery::FillAgentList() {
    if (m_Preferences.Get().AutoScan != 0) {
        Rescan();
        return;
    }
    AddSavedAgents();
    UpdateAgentListCtrl();
    ApplyPollTimeout();
}

void Discovery::RemoveAbnormalAgent() {
    platform::Trace("Discovery::RemoveAbnormalAgent()");
    std::vector<CAgentItem*> abnormal;
    // The check queries each controller: collect first, so that the list lock is not held
    // across the exchanges.
    std::vector<CAgentItem*> listed;
    m_Agents.ForEach([&](CAgentItem& agent) { listed.push_back(&agent); });
    for (CAgentItem* agent : listed) {
        if (agent->RetryVerifySubsystem() != 0) {
            abnormal.push_back(agent);
        }
    }
    for (CAgentItem* agent : abnormal) {
        platform::Trace("Discovery::RemoveAbnormalAgent()==>Agent [%s] removed.",
                        agent->DisplayName().c_str());
        DestroyAgent(m_Agents.Remove(agent));
    }
}

bool Discovery::IsListedAt(const platform::Ipv4Endpoint& where) const {
    // Saved agents keep port 0 and talk to the discovery port.
    const auto portOf = [](std::uint16_t port) { return port == 0 ? DISCOVERY_PORT : port; };
    bool listed = false;
    m_Agents.ForEach([&](const CAgentItem& agent) {
        listed = listed || (agent.m_Address.address == where.address &&
                            portOf(agent.m_Address.port) == portOf(where.port));
    });
    return listed;
}

std::unique_ptr<CAgentItem> Discovery::MakeAbsentAgent(std::uint32_t address, std::uint16_t port) {
    platform::Trace("CKorvelDlg==>Agent [%s:%u] does not answer; listed as Down",
                    platform::FormatIpv4(address).c_str(), static_cast<unsigned>(port));
    auto agent = std::make_unique<CAgentItem>(m_Preferences, platform::Ipv4Endpoint{address, port});
    // It has just left the probes unanswered: the attach does not wait for it again.  The
    // monitor attaches it in full once it answers.
    (void)AttachAgent(*agent, address, port, /*wait=*/false);
    return agent;
}

std::unique_ptr<CAgentItem> Discovery::MakeSavedAgent(const AgentInfo& entry, std::uint16_t port) {
    const std::uint32_t address = htonl(entry.Address());
    link::_SYS_INFO saved{};
    std::memcpy(&saved, entry.sysInfo, sizeof saved);
    auto agent = std::make_unique<CAgentItem>(m_Preferences, address, saved);
    // Once the run is ending (before this attach or during it) the entry is kept listed, as
    // the attach leaves a silent subsystem's, without waiting out its time-outs: the agent
    // list is saved as it stands.
    (void)AttachAgent(*agent, address, port, /*wait=*/!m_FrontEnd.IsEnding());
    return agent;
}

void Discovery::ListSavedAgent(const AgentInfo& entry, std::unique_ptr<CAgentItem> agent) {
    platform::Trace("CKorvelDlg==>AddDisconnectionAgent()");
    if (CAgentItem* listed = AddAgentToAgentList(*agent)) {
        listed->SetDescription(
            std::string(platform::CutText(entry.Description(), CAgentItem::kDescriptionMax)));
        platform::Trace("CKorvelDlg==>Agent [%s] Existed.", listed->DisplayName().c_str());
        DestroyAgent(std::move(agent));
        return;
    }
    agent->SetDescription(
        std::string(platform::CutText(entry.Description(), CAgentItem::kDescriptionMax)));
    (void)AppendAgent(std::move(agent));
}

void Discovery::AddSavedAgents() {
    if (m_Preferences.Get().SaveIpList == 0) {
        return;
    }
    // The agents are made and attached first, several at a time (a silent subsystem holds its
    // attach for the whole answer time-out), then listed one by one in file order.
    //
    // A single-controller entry is its subsystem at port 7890.  The entries of a multi-controller
    // subsystem are found again by the multi-controller probe to their address, sent once per
    // address: each takes the controller with its identity, and a controller that is not saved
    // is listed after them.  The file keeps no port, so an entry whose controller does not
    // answer is listed as the k-th controller of its address (k counted among that address's
    // entries) at port 7890 + k, and its monitor shows it Down.
    struct Slot {
        std::unique_ptr<CAgentItem> agent;              // the entry's own agent
        std::vector<std::unique_ptr<CAgentItem>> extra; // controllers found beside it
    };
    std::vector<Slot> slots(m_SavedAgents.size());
    std::vector<std::vector<std::size_t>> jobs; // entry indices: one single entry, or one address
    for (std::size_t i = 0; i < m_SavedAgents.size(); ++i) {
        const AgentInfo& entry = m_SavedAgents[i];
        const auto same = std::find_if(jobs.begin(), jobs.end(), [&](const auto& job) {
            const AgentInfo& first = m_SavedAgents[job.front()];
            return entry.IsMultiController() && first.IsMultiController() &&
                   first.Address() == entry.Address();
        });
        if (same == jobs.end()) {
            jobs.push_back({i});
        } else {
            same->push_back(i);
        }
    }
    RunConcurrently(jobs.size(), kProbeThreads, [&](std::size_t j) {
        const std::vector<std::size_t>& job = jobs[j];
        const AgentInfo& first = m_SavedAgents[job.front()];
        if (!first.IsMultiController()) {
            slots[job.front()].agent = MakeSavedAgent(first, DISCOVERY_PORT);
            return;
        }
        std::vector<std::unique_ptr<CAgentItem>> found;
        if (!m_FrontEnd.IsEnding()) {
            SweepMulti(
                htonl(first.Address()), nullptr,
                [&](std::unique_ptr<CAgentItem> agent) { found.push_back(std::move(agent)); },
                /*untilTargetAnswers=*/true);
        }
        for (std::size_t k = 0; k < job.size(); ++k) {
            const AgentInfo& entry = m_SavedAgents[job[k]];
            auto match = std::find_if(found.begin(), found.end(), [&](const auto& agent) {
                return agent && IsSavedAs(*agent, entry);
            });
            if (match != found.end()) {
                slots[job[k]].agent = std::move(*match);
                continue;
            }
            auto agent = MakeSavedAgent(entry, static_cast<std::uint16_t>(DISCOVERY_PORT + k));
            agent->m_bMultiController = 1;
            agent->m_ControllerIndex = static_cast<std::int32_t>(k);
            slots[job[k]].agent = std::move(agent);
        }
        for (auto& agent : found) {
            if (agent) {
                slots[job.back()].extra.push_back(std::move(agent));
            }
        }
    });
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ListSavedAgent(m_SavedAgents[i], std::move(slots[i].agent));
        for (auto& agent : slots[i].extra) {
            (void)AppendAgent(std::move(agent));
        }
    }
}

void Discovery::AddDisconnectionAgent(const AgentInfo& entry) {
    ListSavedAgent(entry, MakeSavedAgent(entry, DISCOVERY_PORT));
}

void Discovery::UpdateAgentListCtrl() {
    platform::Trace("CKorvelDlg::UpdateAgentListCtrl()");
    std::vector<AgentRow> rows;
    int i = 0;
    m_Agents.ForEach([&](CAgentItem& agent) {
        std::string description = agent.Description();
        if (description.empty()) {
            description = agent.ControllerName();
            agent.SetDescription(description);
        }
        rows.push_back(AgentRow{platform::StrFormat("%03d", i++), agent.State(), &agent,
                                agent.DisplayName(), agent.SerialNumber(), description});
    });
    {
        std::scoped_lock lock(m_RowsLock);
        m_Rows = rows;
    }
    m_FrontEnd.ShowAgentRows(rows);
}

std::vector<AgentRow> Discovery::Rows() const {
    std::scoped_lock lock(m_RowsLock);
    return m_Rows;
}

void Discovery::ApplyPollTimeout() {
    const std::int32_t timeout = m_Preferences.Get().PollTimeout;
    m_Agents.ForEach([&](CAgentItem& agent) {
        if (agent.State() == monitor::AgentState::Down) {
            return;
        }
        if (link::QelInterface* transport = agent.GetInterface()) {
            transport->timeoutSeconds = timeout;
        }
    });
}

bool Discovery::AddAgentByAddress(const std::uint8_t octets[4], int filled, std::uint16_t port) {
    if (!IsAcceptableManualAddress(octets, filled)) {
        m_FrontEnd.ShowMessage(kMessageInvalidIpAddress);
        return false;
    }
    std::uint32_t address = 0;
    std::memcpy(&address, octets, sizeof address); // first octet first: network byte order
    UpdateAgentList(address, nullptr, port);
    UpdateAgentListCtrl();
    return true;
}

void Discovery::DeleteAgent(const CAgentItem* selected) {
    if (selected != nullptr && m_FrontEnd.AskOkCancel(settings::kMessageAreYouSure)) {
        DestroyAgent(m_Agents.Remove(selected));
    }
    UpdateAgentListCtrl();
}

bool Discovery::SaveAgentList(const std::string& path, std::string* error) {
    return SaveAgentInfoFile(path, RetireAgents(), error);
}

std::size_t Discovery::RemoveAgentsAt(std::uint32_t address) {
    std::vector<const CAgentItem*> found;
    m_Agents.ForEach([&](const CAgentItem& agent) {
        if (agent.m_Address.address == address) {
            found.push_back(&agent);
        }
    });
    for (const CAgentItem* agent : found) {
        DestroyAgent(m_Agents.Remove(agent));
    }
    if (!found.empty()) {
        UpdateAgentListCtrl();
    }
    return found.size();
}

std::vector<AgentInfo> Discovery::RetireAgents() {
    std::vector<AgentInfo> records;
    while (std::unique_ptr<CAgentItem> agent = m_Agents.TakeFront()) {
        platform::Trace("KorvelDlg==> Killing agent items [%s] in AgentList",
                        agent->DisplayName().c_str());
        records.push_back(MakeAgentInfo(*agent));
        m_Retired.push_back(std::move(agent));
    }
    return records;
}

Discovery::SavedListChange Discovery::ApplySavedList(std::vector<AgentInfo> list) {
    // Two entries are the same saved agent when address, kind and identity agree.
    const auto sameEntry = [](const AgentInfo& a, const AgentInfo& b) {
        const auto* infoA = reinterpret_cast<const link::_SYS_INFO*>(a.sysInfo);
        const auto* infoB = reinterpret_cast<const link::_SYS_INFO*>(b.sysInfo);
        return a.Address() == b.Address() && a.IsMultiController() == b.IsMultiController() &&
               std::memcmp(infoA->serialNumber, infoB->serialNumber, sizeof infoA->serialNumber) ==
                   0;
    };
    const auto contains = [&](const std::vector<AgentInfo>& in, const AgentInfo& entry) {
        return std::any_of(in.begin(), in.end(),
                           [&](const AgentInfo& other) { return sameEntry(other, entry); });
    };
    // The listed agents of a saved entry: a single-controller entry is the one agent of its
    // address at the default port (port 0 when it was listed from the saved list); a
    // multi-controller one is the controller with the saved identity.
    const auto agentsOf = [this](const AgentInfo& entry) {
        std::vector<CAgentItem*> found;
        m_Agents.ForEach([&](CAgentItem& agent) {
            const bool multi = agent.m_bMultiController != 0;
            if (ntohl(agent.m_Address.address) != entry.Address() ||
                multi != entry.IsMultiController()) {
                return;
            }
            const bool usualPort =
                agent.m_Address.port == DISCOVERY_PORT || agent.m_Address.port == 0;
            if (!multi ? usualPort : IsSavedAs(agent, entry)) {
                found.push_back(&agent);
            }
        });
        return found;
    };
    SavedListChange change;
    for (const AgentInfo& entry : m_SavedAgents) {
        const auto kept = std::find_if(list.begin(), list.end(), [&](const AgentInfo& other) {
            return sameEntry(other, entry);
        });
        if (kept != list.end()) {
            // Saved again with another description (agents add): the running agent takes it.
            if (kept->Description() != entry.Description()) {
                const std::string description(
                    platform::CutText(kept->Description(), CAgentItem::kDescriptionMax));
                for (CAgentItem* agent : agentsOf(entry)) {
                    agent->SetDescription(description);
                }
            }
            continue;
        }
        for (const CAgentItem* agent : agentsOf(entry)) {
            platform::Trace("Discovery==> Agent [%s] is no longer saved: removed",
                            agent->DisplayName().c_str());
            DestroyAgent(m_Agents.Remove(agent));
            ++change.removed;
        }
    }
    std::vector<AgentInfo> added;
    for (const AgentInfo& entry : list) {
        if (!contains(m_SavedAgents, entry)) {
            added.push_back(entry);
        }
    }
    const auto listed = [this] {
        std::size_t count = 0;
        m_Agents.ForEach([&count](CAgentItem&) { ++count; });
        return count;
    };
    const std::size_t before = listed();
    m_SavedAgents = std::move(added);
    AddSavedAgents();
    change.added = listed() - before;
    m_SavedAgents = std::move(list);
    UpdateAgentListCtrl();
    ApplyPollTimeout();
    return change;
}

bool Discovery::AddSubnet(const CSubnetItem& subnet) {
    const std::string text = subnet.Text();
    if (std::any_of(m_Subnets.begin(), m_Subnets.end(),
                    [&](const CSubnetItem& item) { return item.Text() == text; })) {
        return false;
    }
    m_Subnets.push_back(subnet);
    return true;
}

bool Discovery::DeleteSubnet(std::size_t index) {
    if (index >= m_Subnets.size()) {
        return false;
    }
    m_Subnets.erase(m_Subnets.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool Discovery::SaveSubnets(const std::string& path, std::string* error) const {
    return SaveSubnetFile(path, m_Subnets, error);
}

} // namespace raidmon::discovery
