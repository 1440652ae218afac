#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/qellib.h"
#include "monitor/agent_state.h"
#include "platform/udp_socket.h"
#include "settings/preferences.h"

namespace raidmon::monitor {

class FailedDeviceQueue;

/// A recursive lock that knows whether the calling thread holds it, so that code about to wait
/// for the user-interface thread can tell that it must not.
class AgentLock {
public:
    void lock();
    void unlock();
    bool try_lock();
    /// Whether the calling thread holds the lock (at any depth).
    [[nodiscard]] bool HeldByCurrentThread() const;

private:
    std::recursive_mutex m_Mutex;
    std::atomic<std::thread::id> m_Owner{};
    int m_Depth = 0; // guarded by m_Mutex
};

/// One monitored RAID controller (an agent): the controller link plus the agent's address,
/// state, counters, cached system information, description, monitor thread and lock.
///
/// Lock order: the agent-list lock (where one is held), then `m_Lock`, then the transport's lock.
/// `m_StateLock` comes last of all and is never held across an exchange.  `m_Lock` is held across
/// controller exchanges, so the user-interface thread never takes it; its timers take only
/// `m_StateLock`.  Nobody waits for the user-interface thread while holding either of them.
///
/// The fields set by discovery (`m_WebPort`, `m_bMultiController`, `m_ControllerIndex`) are set
/// before the monitor thread starts.  The description may change while the agent runs (edited in
/// the window, or by a reload of the saved list) and is read by any thread (a metrics scrape):
/// it is read and changed only through Description() and SetDescription().
class CAgentItem : public link::CQellibALL {
public:
    static constexpr std::size_t kDescriptionMax = 255; // characters

    /// An agent found by a discovery answer from `from`; its system information is read by
    /// AttachInterface.
    CAgentItem(const settings::CPreferences& preferences, platform::Ipv4Endpoint from);
    /// An agent of the saved list: its address (network byte order) and its saved system
    /// information; the port is 0.
    CAgentItem(const settings::CPreferences& preferences, std::uint32_t address,
               const link::_SYS_INFO& savedSysInfo);
    /// Stops the monitor thread (at most the exchange in progress runs on), drops the agent's
    /// failed-device queue items, then closes the link.
    ~CAgentItem() override;

    /// Attaches the transport (its own result is not consulted; a controller whose name read
    /// failed while the rest answered is asked again, up to PollRetries times, before the link
    /// is left restricted); then, unless `m_SysInfo` already holds a serial number, reads the
    /// system information into it with RetryGetSysInfo and returns that status.  Otherwise 0
    /// and no request is made.
    link::Status AttachInterface(std::unique_ptr<link::QelInterface> transport) override;

    /// Whether the controller did not answer in full when the transport was last attached: the
    /// link then knows neither its mode nor its event log, and refuses most commands (72).
    [[nodiscard]] bool IsAttachIncomplete() const { return m_AttachIncomplete.load(); }
    /// Attaches the controller again in full over the same transport, under m_Lock: its name
    /// and mode, its system information and the event buffers for its log size (asking again
    /// for a name read that failed, as AttachInterface does).  0 when the attach is complete,
    /// else the failure; `m_SysInfo` is not changed.
    link::Status Reattach();

    // Retried operations: each repeats the controller operation until it succeeds, at most
    // PollRetries + 1 times (read at each call), and returns the status of the last attempt.
    // Those that read a slot stop at once on 18 (no such raid set, volume set or device).
    // All but RetryVerifySubsystem hold m_Lock.  A stopping agent makes no further attempt.
    // Exchanges that went unanswered (on other threads) while the caller waited for m_Lock count
    // as its attempts: when they are PollRetries + 1 in a row, none is made and the status is 20.

    link::Status RetryVerifySubsystem();
    link::Status RetryGetSysInfo(link::_SYS_INFO* info);
    link::Status RetryGetRaidSetInfo(std::uint8_t index, link::_RAIDSET_INFO* info);
    link::Status RetryGetVolumeSetInfo(std::uint8_t index, link::_VOLUMESET_INFO* info);
    link::Status RetryGetDeviceInfo(std::uint8_t index, link::_DEVICE_INFO* info);
    /// The whole event log (mode 0) into the event cache.
    link::Status RetryReadEventLog();
    /// The events logged after the index `lastIndex`, oldest first (ReadEventsAfter).
    link::Status RetryReadEventsAfter(std::int32_t lastIndex,
                                      std::vector<link::_EVENT_RECORD>* events,
                                      std::int32_t* index);
    link::Status RetryPollEvent(std::int32_t* index);

    /// Whether the last PollRetries + 1 exchanges with the controller, on any thread, went
    /// unanswered: it is taken for silent until an exchange is answered again.
    [[nodiscard]] bool IsSilent() const;

    /// The dotted address, or "address:ControllerNN" (index + 1) for one controller of a
    /// multi-controller subsystem.
    [[nodiscard]] std::string DisplayName() const;
    /// The agent's IPv4 address in dotted form.
    [[nodiscard]] std::string AddressText() const;
    /// The same agent: equal addresses, serial numbers and controller names.
    [[nodiscard]] bool IsSameAgent(const CAgentItem& other) const;
    /// The serial number of the cached system information (up to 16 characters).
    [[nodiscard]] std::string SerialNumber() const;
    /// The controller name of the cached system information (up to 8 characters).
    [[nodiscard]] std::string ControllerName() const;
    /// The administrator's description of the agent (at most kDescriptionMax characters).
    [[nodiscard]] std::string Description() const;
    /// Sets the description; the caller has cut it to kDescriptionMax characters.
    void SetDescription(std::string description);

    [[nodiscard]] AgentState State() const { return m_State.load(); }
    [[nodiscard]] std::int32_t ErrorCount() const { return m_ErrorCount.load(); }
    [[nodiscard]] std::int32_t WarningCount() const { return m_WarningCount.load(); }
    [[nodiscard]] std::int32_t EventIndex() const { return m_EventIndex.load(); }

    /// Starts the monitor thread with `routine`; the stop token it is given ends it.  `queue` (may
    /// be null) holds failed devices of this agent that are dropped when it is destroyed.
    void StartMonitor(std::function<void(std::stop_token)> routine, FailedDeviceQueue* queue);
    /// Asks the monitor thread to stop without waiting for it (so that many agents can be
    /// stopped at once); nothing when none runs.
    void RequestStop();
    /// Asks the monitor thread to stop and waits until it has ended; nothing when none runs.
    void StopMonitor();
    [[nodiscard]] bool IsMonitorRunning() const { return m_pMonitorThread.joinable(); }
    /// Whether the agent is being stopped (its monitor thread should end).
    [[nodiscard]] bool IsStopping() const { return m_Stopping.load(); }
    /// The monitor thread's stop token (never set while no thread runs).
    [[nodiscard]] std::stop_token StopToken() const { return m_StopSource.get_token(); }
    /// Waits `duration` unless the agent is stopped or EndPause() is called first; false when
    /// stopped.
    bool Pause(std::chrono::milliseconds duration);
    /// Ends the pause in progress (or the next one) at once: the monitor polls again now, and
    /// then pauses with the settings as they are now.
    void EndPause();

    /// How the monitor thread is doing, for a watchdog: Idle while it pauses (or before it
    /// starts), Busy since the end of its last pause, Ended once its routine has returned.
    enum class Activity { Idle, Busy, Ended };
    /// The activity now and, when Busy, for how long it has gone without a pause or the end of
    /// an exchange over the agent's link.
    [[nodiscard]] Activity MonitorActivity(std::chrono::milliseconds* busyFor = nullptr) const;

    /// Expires when the agent is destroyed: work posted to the user-interface thread checks it
    /// there before it touches the agent.
    [[nodiscard]] std::weak_ptr<const bool> Liveness() const { return m_Alive; }

    /// The preferences the agent reads its retry count from.
    [[nodiscard]] const settings::CPreferences& Preferences() const { return m_Preferences; }

    // The link's event cache, for the monitor's copy under m_Lock.
    using CQellib::HasEventBuffers;

    platform::Ipv4Endpoint m_Address;          // where the agent was found (address: network order)
    std::atomic<std::int32_t> m_EventIndex{0}; // last controller event index seen
    // Counters and state: changed only while m_StateLock is held; read by anyone.
    std::atomic<std::int32_t> m_ErrorCount{0};   // outstanding error conditions; may go below 0
    std::atomic<std::int32_t> m_WarningCount{0}; // seconds left in the warning state
    std::atomic<AgentState> m_State{AgentState::Normal};
    std::uint16_t m_WebPort = 0; // web-interface TCP port, multi-controller agents only
    link::_SYS_INFO m_SysInfo{}; // cached system information; identifies the agent
    std::int32_t m_bMultiController = 0;
    std::int32_t m_ControllerIndex = 0; // 0-based controller number within its subsystem

    /// Serialises the retried operations, the attach and the use of the event cache; held across
    /// controller exchanges.  Recursive: a holder may take it again.
    AgentLock m_Lock;
    /// Guards the counters and the state so that they change together.  Held only for those
    /// changes (never across an exchange), so the user-interface thread may take it.
    AgentLock m_StateLock;

private:
    /// Runs `operation` as a retried operation (see above); `unansweredBefore` is the link's
    /// UnansweredInARow() from before the caller waited for the link.
    template <typename Operation>
    link::Status Retry(std::int32_t unansweredBefore, bool stopOnEmpty, Operation operation);
    /// Retry under m_Lock.
    template <typename Operation> link::Status RetryLocked(bool stopOnEmpty, Operation operation);
    /// Repeats the controller detection while the name read fails but the rest answers, and
    /// records whether the attach is complete; `status` is that of the detection just run.
    link::Status FinishDetection(link::Status status);
    [[nodiscard]] std::int32_t Attempts() const;

    const settings::CPreferences& m_Preferences;
    mutable std::mutex m_DescriptionLock; // guards m_Description; held for a copy, no lock inside
    std::string m_Description;
    std::shared_ptr<const bool> m_Alive = std::make_shared<const bool>(true);
    FailedDeviceQueue* m_FailedDevices = nullptr;
    std::atomic<bool> m_Stopping{false};
    std::atomic<bool> m_AttachIncomplete{false};
    // Replaced only while no monitor thread runs; its operations are thread-safe.
    std::stop_source m_StopSource;
    // Lets a stop request end the monitor's pause at once.
    std::mutex m_PauseMutex;
    bool m_PauseEnded = false; // guarded by m_PauseMutex
    // Steady-clock milliseconds since the monitor thread is busy; 0 idle, -1 ended.
    std::atomic<std::int64_t> m_BusySince{0};
    std::condition_variable_any m_PauseWake;
    // Declared last: stopped and joined before the members it uses are destroyed.
    std::jthread m_pMonitorThread;
};

} // namespace raidmon::monitor
