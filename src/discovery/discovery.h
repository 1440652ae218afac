#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/data_files.h"
#include "discovery/discovery_front_end.h"
#include "discovery/subnet_item.h"
#include "link/broadcast_socket.h"
#include "link/qel_interface.h"
#include "monitor/agent_item.h"
#include "monitor/agent_list.h"
#include "monitor/event_monitor.h"
#include "monitor/ui_thread.h"
#include "progress/progress.h"
#include "settings/preferences.h"

namespace raidmon::discovery {

/// The UDP port discovery probes go to; the AgentPort setting does not change it.
inline constexpr std::uint16_t DISCOVERY_PORT = 7890;
/// The limited broadcast address 255.255.255.255.
inline constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
/// How much of each answer a sweep reads.
inline constexpr std::int32_t kAnswerCapacity = 128;

/// The text the scan's progress display shows (its title is the shared "Please wait..." string).
inline constexpr const char* kScanningText = "Scanning Subsystem...";

// String-table messages of the agent-list commands.
inline constexpr unsigned kMessageInvalidIpAddress = 163; // "Invalid IP Address"

/// How long the sweeps wait for answers; tests shorten them.
struct SweepTimes {
    std::chrono::milliseconds wait{5000};      // the single-controller sweep's wait per answer
    std::chrono::milliseconds settle{300};     // pause after an answer arrived, before reading
    std::chrono::milliseconds multiWait{5500}; // the multi-controller sweep's wait per answer
    std::chrono::milliseconds slice{100};      // how often a waiting sweep looks at the cancel
};

/// Makes the transport of a new agent, opened to the controller at address (network byte
/// order) and port.  The default is the UDP transport; its probe need not be answered.
/// `abortCheck` goes to the transport's SetAbortCheck before it is opened, so that the wait for
/// the probe's answer gives up with the attach.
using TransportFactory = std::function<std::unique_ptr<link::QelInterface>(
    std::uint32_t address, std::uint16_t port, const std::function<bool()>& abortCheck)>;

/// The answer to the multi-controller probe: the controller count and the bases of the web
/// ports and UDP ports (controller i uses base + i).
struct MultiControllerAnswer {
    std::uint8_t count = 0;
    std::uint16_t webPortBase = 0;
    std::uint16_t udpPortBase = 0;
};

/// Whether a discovery answer is one whole frame: magic, a datagram exactly as long as the
/// frame, and the checksum as its last byte.
[[nodiscard]] bool IsStrictAnswerFrame(const std::uint8_t* bytes, std::int32_t length);

/// Decodes a multi-controller answer (already frame-checked); false when it is too short.
[[nodiscard]] bool DecodeMultiControllerAnswer(const std::uint8_t* bytes, std::int32_t length,
                                               MultiControllerAnswer* out);

/// Whether a typed address may be probed: at least two of its four fields filled, and neither
/// of the first two octets 0.  `filled` counts the filled fields from the first.
[[nodiscard]] bool IsAcceptableManualAddress(const std::uint8_t octets[4], int filled);

/// The saved-list entry of an agent: flag, address, system information and description.
[[nodiscard]] AgentInfo MakeAgentInfo(const monitor::CAgentItem& agent);

/// Discovery and the agent list of the main window: finds subsystems by probes to the broadcast
/// address, the subnets and single addresses, adds the saved agents, drops agents that no
/// longer answer, keeps the agent-list rows, and saves the list at the end of the run.  Every
/// agent that enters the list gets its monitor thread at once (unless monitors are off).
///
/// Threads: ScanSubsystems and the sweeps run on the progress display's worker thread; every
/// other operation runs on the thread of the main window's commands.  The agent list has its
/// own lock; the subnet and saved-agent lists are changed only while no scan runs.  Agents are
/// destroyed on the user-interface thread (or here once it has stopped), so that nothing it runs
/// for an agent can meet it half destroyed.
class Discovery {
public:
    Discovery(const settings::CPreferences& preferences, monitor::AgentList& agents,
              monitor::IUiThread& ui, const monitor::MonitorServices& services,
              IDiscoveryFrontEnd& frontEnd, SweepTimes times = {},
              TransportFactory transports = {});
    /// Destroys the agents that SaveAgentList took out of the list.
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    /// Whether added agents get their monitor thread (off for a scan that only lists).
    void SetStartMonitors(bool start) { m_StartMonitors = start; }

    /// One sweep with the single-controller probe to `target` (network byte order: the limited
    /// broadcast, a subnet's broadcast address or one host) and `port`; every controller that
    /// answers and is not listed yet is added.  `progress` may be null.
    void UpdateAgentList(std::uint32_t target, progress::IProgress* progress,
                         std::uint16_t port = DISCOVERY_PORT);
    /// One sweep with the multi-controller probe: one agent per controller of each subsystem
    /// that answers.
    void UpdateMultiAgentList(std::uint32_t target, progress::IProgress* progress);
    /// Subsystems named by address (and port), as on a command line: for each distinct address
    /// the multi-controller probe, then the single-controller probe to each of its ports.  Each
    /// controller of a multi-controller subsystem becomes an agent of its own, and a controller
    /// that answers both probes, or is named twice, is listed once.  With `listSilent`, a port
    /// that nothing answers on is listed as an agent of its own, which its monitor shows Down
    /// until it answers.  The addresses are probed
    /// at the same time, each probe ending as soon as its host answered; the agents are listed
    /// in the order of the targets.
    void AddSubsystemsByAddress(const std::vector<platform::Ipv4Endpoint>& targets,
                                bool listSilent = true);
    /// The scan worker: both sweeps to the limited broadcast, then to each subnet's broadcast
    /// address.  Stops at once, returning false, when a cancel was requested.
    bool ScanSubsystems(progress::IProgress& progress);
    /// The "Refresh" command: drops agents that no longer answer (unless SaveIpList is set),
    /// scans under a progress display, re-adds the saved agents and refreshes the list.
    void Rescan();
    /// The start of the main window: Rescan() when AutoScan is set, else the saved agents.
    void FillAgentList();

    /// Removes and destroys every listed agent that does not answer as a subsystem.
    void RemoveAbnormalAgent();
    /// Adds the saved entries (when SaveIpList is set), in file order: single-controller entries
    /// by address, the controllers of a multi-controller subsystem through the multi-controller
    /// probe to its address.  The agents are attached several at a time, then listed in order.
    void AddSavedAgents();
    /// Adds one saved entry, whether or not it answers; a listed agent only takes its
    /// description.
    void AddDisconnectionAgent(const AgentInfo& entry);
    /// The first listed agent that is the same agent as `agent`, or null; adds nothing.
    monitor::CAgentItem* AddAgentToAgentList(const monitor::CAgentItem& agent);
    /// Rebuilds the rows of the agent list and shows them.
    void UpdateAgentListCtrl();
    /// Sets the answer time-out of every agent that is not Down to PollTimeout seconds.
    void ApplyPollTimeout();
    /// The "Add" command once an address was typed: the single-controller probe to that one
    /// address (network byte order) and port.  An address that fails
    /// IsAcceptableManualAddress shows "Invalid IP Address" and returns false.
    bool AddAgentByAddress(const std::uint8_t octets[4], int filled,
                           std::uint16_t port = DISCOVERY_PORT);
    /// The "Delete" command: after "Are you sure?" is answered OK, removes and destroys the
    /// agent (null: no row selected).  The list is refreshed in every case.
    void DeleteAgent(const monitor::CAgentItem* selected);
    /// Writes AgentInfo.dat (`path`) from the agent list, emptying it; the agents stay alive
    /// with their threads until this object goes.  False when the file could not be written.
    bool SaveAgentList(const std::string& path = kAgentInfoFile, std::string* error = nullptr);
    /// Removes and destroys every listed agent of `address` (network byte order); returns how
    /// many went.
    std::size_t RemoveAgentsAt(std::uint32_t address);
    /// Empties the agent list as SaveAgentList does, without writing a file; returns the
    /// entries it would have written.
    std::vector<AgentInfo> RetireAgents();

    /// What ApplySavedList changed.
    struct SavedListChange {
        std::size_t added = 0;
        std::size_t removed = 0;
    };
    /// Makes `list` the saved list of a running monitor (an edited AgentInfo.dat read again):
    /// the listed agents of entries that are no longer saved are removed, and the new entries
    /// are added as at start-up (when SaveIpList is set).  An entry saved before and now with
    /// another description gives it to its listed agent.  Agents that were never saved stay.
    SavedListChange ApplySavedList(std::vector<AgentInfo> list);

    // The discovery settings' subnet list.

    /// Appends a subnet unless one with the same "address/netmask" text is listed; false then.
    bool AddSubnet(const CSubnetItem& subnet);
    /// Removes the subnet at `index`; false when there is none.
    bool DeleteSubnet(std::size_t index);
    /// Writes Subnet.dat (`path`) with the subnet list.
    [[nodiscard]] bool SaveSubnets(const std::string& path = kSubnetFile,
                                   std::string* error = nullptr) const;

    [[nodiscard]] std::vector<CSubnetItem>& Subnets() { return m_Subnets; }
    [[nodiscard]] std::vector<AgentInfo>& SavedAgents() { return m_SavedAgents; }
    /// The rows as last built by UpdateAgentListCtrl.
    [[nodiscard]] std::vector<AgentRow> Rows() const;
    /// The agents SaveAgentList took out of the list, in list order.
    [[nodiscard]] const std::vector<std::unique_ptr<monitor::CAgentItem>>& SavedAgentItems() const {
        return m_Retired;
    }

    /// How many subsystems are probed or attached at the same time.
    static constexpr std::size_t kProbeThreads = 32;

private:
    using FoundAgent = std::function<void(std::unique_ptr<monitor::CAgentItem>)>;
    /// The sweeps: each controller that answers the probe and attaches goes to `found`;
    /// the others are destroyed.  A sweep ends when no answer came within its wait, or, with
    /// `untilTargetAnswers` (a probe to one host), once that host has answered.
    void SweepSingle(std::uint32_t target, std::uint16_t port, progress::IProgress* progress,
                     const FoundAgent& found, bool untilTargetAnswers = false);
    void SweepMulti(std::uint32_t target, progress::IProgress* progress, const FoundAgent& found,
                    bool untilTargetAnswers = false);
    /// An agent for a subsystem named by address that answered no probe; its monitor shows it
    /// Down until it answers.
    std::unique_ptr<monitor::CAgentItem> MakeAbsentAgent(std::uint32_t address, std::uint16_t port);
    /// Attaches `agent` to a new transport to `port` of `address` (network byte order).  The
    /// attach, and the probe that opens the transport, give up as soon as the run is ending,
    /// leaving the link as the attach leaves a silent subsystem's.  Without `wait` it does not
    /// wait for answers at all.  The attach's status.
    link::Status AttachAgent(monitor::CAgentItem& agent, std::uint32_t address, std::uint16_t port,
                             bool wait = true);
    /// Whether an agent talking to this address and port is listed.
    [[nodiscard]] bool IsListedAt(const platform::Ipv4Endpoint& where) const;
    /// An agent made from a saved entry and attached to `port` of its address.
    std::unique_ptr<monitor::CAgentItem> MakeSavedAgent(const AgentInfo& entry, std::uint16_t port);
    /// Lists an agent made for a saved entry with the entry's description; when the same agent
    /// is listed already, that one only takes the description.
    void ListSavedAgent(const AgentInfo& entry, std::unique_ptr<monitor::CAgentItem> agent);
    /// Appends a new agent unless the same agent is listed; starts its monitor.  Returns the
    /// listed agent, or null when it was a duplicate (it is then destroyed).
    monitor::CAgentItem* AppendAgent(std::unique_ptr<monitor::CAgentItem> agent);
    /// Destroys an agent taken out of the list on the user-interface thread.
    void DestroyAgent(std::unique_ptr<monitor::CAgentItem> agent);
    std::unique_ptr<link::QelInterface> MakeTransport(std::uint32_t address, std::uint16_t port);
    /// Waits for the next answer of a sweep: its length, 0 when none came in time (or a cancel
    /// was requested, or the run is ending), -1 on an error.
    std::int32_t ReceiveAnswer(link::BroadcastSocket& socket, std::uint8_t* area,
                               std::uint32_t* from, std::chrono::milliseconds wait,
                               progress::IProgress* progress);

    const settings::CPreferences& m_Preferences;
    monitor::AgentList& m_Agents;
    monitor::IUiThread& m_Ui;
    const monitor::MonitorServices& m_Services;
    IDiscoveryFrontEnd& m_FrontEnd;
    const SweepTimes m_Times;
    const TransportFactory m_Transports;
    bool m_StartMonitors = true;

    std::vector<CSubnetItem> m_Subnets;
    std::vector<AgentInfo> m_SavedAgents;
    // Guards m_Rows, which a front-end may read from another thread.
    mutable std::mutex m_RowsLock;
    std::vector<AgentRow> m_Rows;
    std::vector<std::unique_ptr<monitor::CAgentItem>> m_Retired;
};

} // namespace raidmon::discovery
