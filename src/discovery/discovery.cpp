#include "discovery/discovery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <unistd.h>

#include "link/ethernet_interface.h"
#include "link/frame.h"
#include "platform/str_format.h"
#include "platform/trace.h"
#include "platform/udp_socket.h"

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

bool Cancelled(const progress::IProgress* progress) {
    return progress != nullptr && progress->IsCancelled();
}

// The description field holds at most this many bytes, cut without splitting a character.
std::string CutDescription(std::string text) {
    if (text.size() <= CAgentItem::kDescriptionMax) {
        return text;
    }
    std::size_t end = CAgentItem::kDescriptionMax;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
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
    info.multiController = FromU32(agent.m_bMultiController != 0 ? 1 : 0);
    info.SetAddress(ntohl(agent.m_Address.address));
    static_assert(sizeof agent.m_SysInfo == AgentInfo::kSysInfoSize);
    std::memcpy(info.sysInfo, &agent.m_SysInfo, AgentInfo::kSysInfoSize);
    info.SetDescription(agent.m_Description);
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
    if (m_Transports) {
        return m_Transports(address, port);
    }
    auto transport = std::make_unique<link::EthernetInterface>();
    // An unanswered probe leaves the transport usable: a subsystem that is down now is still
    // monitored and comes back as revived.
    (void)transport->Open(platform::FormatIpv4(address).c_str(), port);
    return transport;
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
    if (m_StartMonitors) {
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
        if (Cancelled(progress)) {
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

void Discovery::UpdateAgentList(std::uint32_t target, progress::IProgress* progress,
                                std::uint16_t port) {
    platform::Trace("CKorvelDlg::UpdateAgentList()");
    link::BroadcastSocket socket;
    if (!socket.Open()) {
        platform::Trace("CKorvelDlg==>The discovery socket cannot be opened");
        return;
    }
    if (socket.Send(link::kProbeFrame, sizeof link::kProbeFrame, target, port) < 0) {
        platform::Trace("CKorvelDlg==>The probe to %s cannot be sent",
                        platform::FormatIpv4(target).c_str());
        return;
    }
    TraceLocalHostName();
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
        if (agent->AttachInterface(MakeTransport(from, port)) != 0 ||
            AddAgentToAgentList(*agent) != nullptr) {
            DestroyAgent(std::move(agent));
            continue;
        }
        const std::string text = platform::StrFormat("[ %s ] added", agent->AddressText().c_str());
        if (progress != nullptr) {
            progress->Step(text, 0);
        }
        if (AppendAgent(std::move(agent)) != nullptr && progress != nullptr) {
            progress->Step(text, 100);
        }
    }
    platform::Trace("CKorvelDlg==>Total Subsystem Count = %d", static_cast<int>(m_Agents.Size()));
}

void Discovery::UpdateMultiAgentList(std::uint32_t target, progress::IProgress* progress) {
    platform::Trace("CKorvelDlg::UpdateAgentList()");
    link::BroadcastSocket socket;
    if (!socket.Open()) {
        platform::Trace("CKorvelDlg==>The discovery socket cannot be opened");
        return;
    }
    if (socket.Send(link::kMultiControllerProbeFrame, sizeof link::kMultiControllerProbeFrame,
                    target, DISCOVERY_PORT) < 0) {
        platform::Trace("CKorvelDlg==>The probe to %s cannot be sent",
                        platform::FormatIpv4(target).c_str());
        return;
    }
    TraceLocalHostName();
    std::uint8_t answer[kAnswerCapacity];
    for (;;) {
        std::uint32_t from = 0;
        const std::int32_t length =
            ReceiveAnswer(socket, answer, &from, m_Times.multiWait, progress);
        if (length <= 0) {
            break; // nothing more arrived, or the socket failed
        }
        MultiControllerAnswer multi;
        if (length == kProbeLength || !IsStrictAnswerFrame(answer, length) ||
            !DecodeMultiControllerAnswer(answer, length, &multi)) {
            continue;
        }
        for (int i = 0; i < multi.count; ++i) {
            const auto udpPort = static_cast<std::uint16_t>(multi.udpPortBase + i);
            auto agent =
                std::make_unique<CAgentItem>(m_Preferences, platform::Ipv4Endpoint{from, udpPort});
            agent->m_WebPort = static_cast<std::uint16_t>(multi.webPortBase + i);
            const link::Status status = agent->AttachInterface(MakeTransport(from, udpPort));
            agent->m_bMultiController = 1;
            agent->m_ControllerIndex = i;
            if (status != 0) {
                DestroyAgent(std::move(agent));
                continue;
            }
            const std::string address = agent->AddressText();
            if (AppendAgent(std::move(agent)) != nullptr && progress != nullptr) {
                progress->Step(
                    platform::StrFormat("[ %s:Controller#%02d ] added", address.c_str(), i + 1),
                    100);
            }
        }
    }
    platform::Trace("CKorvelDlg==>Total AgentList Count = %d", static_cast<int>(m_Agents.Size()));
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
        kScanCaption, /*allowCancel=*/true,
        [this](progress::IProgress& progress) { return ScanSubsystems(progress); });
    if (result != progress::kProgressDone && result != progress::kProgressCancelled) {
        m_FrontEnd.ShowMessageText(kOperationCancelledText);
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
    platform::Trace("CKorvelDlg::RemoveAbnormalAgent()");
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
        platform::Trace("CKorvelDlg::RemoveAbnormalAgent()==>Agent [%s] removed.",
                        agent->DisplayName().c_str());
        DestroyAgent(m_Agents.Remove(agent));
    }
}

void Discovery::AddSavedAgents() {
    if (m_Preferences.Get().SaveIpList == 0) {
        return;
    }
    for (const AgentInfo& entry : m_SavedAgents) {
        if (!entry.IsMultiController()) {
            AddDisconnectionAgent(entry);
        }
    }
}

void Discovery::AddDisconnectionAgent(const AgentInfo& entry) {
    platform::Trace("CKorvelDlg==>AddDisconnectionAgent()");
    const std::uint32_t address = htonl(entry.Address());
    link::_SYS_INFO saved{};
    std::memcpy(&saved, entry.sysInfo, sizeof saved);
    auto agent = std::make_unique<CAgentItem>(m_Preferences, address, saved);
    (void)agent->AttachInterface(MakeTransport(address, DISCOVERY_PORT));
    if (CAgentItem* listed = AddAgentToAgentList(*agent)) {
        listed->m_Description = CutDescription(std::string(entry.Description()));
        platform::Trace("CKorvelDlg==>Agent [%s] Existed.", listed->DisplayName().c_str());
        DestroyAgent(std::move(agent));
        return;
    }
    agent->m_Description = CutDescription(std::string(entry.Description()));
    (void)AppendAgent(std::move(agent));
}

void Discovery::UpdateAgentListCtrl() {
    platform::Trace("CKorvelDlg::UpdateAgentListCtrl()");
    std::vector<AgentRow> rows;
    int i = 0;
    m_Agents.ForEach([&](CAgentItem& agent) {
        if (agent.m_Description.empty()) {
            agent.m_Description = agent.ControllerName();
        }
        rows.push_back(AgentRow{platform::StrFormat("%03d", i++), agent.State(), &agent,
                                agent.DisplayName(), agent.SerialNumber(), agent.m_Description});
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
    if (selected != nullptr && m_FrontEnd.AskOkCancel(kMessageAreYouSure)) {
        DestroyAgent(m_Agents.Remove(selected));
    }
    UpdateAgentListCtrl();
}

bool Discovery::SaveAgentList(const std::string& path) {
    std::vector<AgentInfo> records;
    while (std::unique_ptr<CAgentItem> agent = m_Agents.TakeFront()) {
        platform::Trace("KorvelDlg==> Killing agent items [%s] in AgentList",
                        agent->DisplayName().c_str());
        records.push_back(MakeAgentInfo(*agent));
        m_Retired.push_back(std::move(agent));
    }
    return SaveAgentInfoFile(path, records);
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

bool Discovery::SaveSubnets(const std::string& path) const {
    return SaveSubnetFile(path, m_Subnets);
}

} // namespace raidmon::discovery
