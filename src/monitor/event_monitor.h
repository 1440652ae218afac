#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "link/query_records.h"
#include "monitor/agent_item.h"
#include "monitor/event_queue.h"
#include "monitor/main_loop.h"
#include "settings/preferences.h"

namespace raidmon::monitor {

/// Where the monitor threads send what they find: the notification dispatcher implements it.
/// Both are called on the agent's monitor thread without the agent's lock held; they return
/// once the event was shown, logged and notified.
class IEventSink {
public:
    virtual ~IEventSink() = default;
    /// An alarm found by polling ("Device Down", "Device Revived", a failed device, ...).
    virtual void HandleStatusAlarm(CAgentItem& agent, const std::string& text) = 0;
    /// A new entry of the controller's event log with its text and level (1 to 4).
    virtual void HandleControllerEvent(CAgentItem& agent, const std::string& text, int level) = 0;
};

/// What one poll of an agent came to, for an observer of the monitor threads.
struct PollOutcome {
    std::chrono::steady_clock::duration took{}; // the poll and the reads it led to
    bool answered = false;                      // the controller answered the poll
    /// The subsystem may have changed since the previous poll: its first poll, a revival, or
    /// new events read from its log.
    bool changed = false;
};

/// Hears of every poll and every controller event of the monitor threads, on the monitor
/// thread of the agent concerned, without the agent's lock held.  It may read the controller
/// (taking the agent's lock) but must not hold the thread up for long.
class IMonitorObserver {
public:
    virtual ~IMonitorObserver() = default;
    virtual void Polled(CAgentItem& agent, const PollOutcome& outcome) = 0;
    /// A new entry of the controller's event log with its text and level (1 to 4).
    virtual void ControllerEvent(CAgentItem& agent, const std::string& text, int level) = 0;
};

/// Sends one ICMP echo request to an address (network byte order): 1 answered, -1 not.
using PingFn = std::function<std::int32_t(std::uint32_t address)>;

/// What every monitor thread uses; outlives the agents.
struct MonitorServices {
    IEventSink& events;
    IAgentStates& states;
    FailedDeviceQueue& failedDevices;
    const settings::CPreferences& preferences;
    PingFn ping;                              // empty: the real ICMP echo
    std::chrono::milliseconds pollUnit{1000}; // one second of PollInterval; tests shorten it
    IMonitorObserver* observer = nullptr;     // may be null
};

/// The texts of the alarms found by polling.
inline constexpr const char* kDeviceDownText = "Device Down";
inline constexpr const char* kDeviceRevivedText = "Device Revived";

/// The monitor thread of one agent: finds out whether the subsystem answers, checks its
/// hardware monitor, volume sets and devices, then polls the controller's event index every
/// PollInterval seconds and turns new controller events into events; notices a subsystem that
/// stops answering ("Device Down") and one that answers again ("Device Revived").
class EventMonitor {
public:
    EventMonitor(CAgentItem& agent, const MonitorServices& services);

    /// The thread routine; returns when `stop` is set.  A fault that ends it early (an
    /// exception) is traced and shows the agent Down ("Device Down"), and the routine starts
    /// again after PollInterval seconds; the revival then attaches and checks the subsystem.
    void Run(std::stop_token stop);

    /// One run of the monitor: the start (unless a Down stands already) and the polling loop.
    void EvtMonitor(std::stop_token stop);

    /// The start-up checks: hardware monitor, volume sets, then the devices.
    void CheckSubsystem();
    void ParseHWMonData();
    void ParseEnclosureHWMonData();
    void CheckVolumeSets();
    /// The device ports of families 1 and 2 (`info`: the system information just read).
    void CheckDevices(const link::_SYS_INFO& info);
    void CheckEnclosureDevices();
    /// Reads the events logged after the event index `lastIndex` and dispatches them, oldest
    /// first; m_EventIndex then names the newest one read.  Returns the status of the read;
    /// nothing is dispatched and the index stays when it failed.
    link::Status ReadNewEvents(std::int32_t lastIndex);
    /// After a log read failed with a transport failure: Down when one poll fails too.
    void ConfirmSilence();
    /// Dispatches one controller event record and counts it.
    void HandleEventRecord(const link::_EVENT_RECORD& record);

private:
    /// Sets the Error state, raises the alarm and counts one more error.
    void PollingFailure(const std::string& text);
    void ReportDown();
    /// The revival of a Down agent whose controller answers again: attaches it in full, and
    /// when it is the same subsystem, raises "Device Revived", takes the event index, resets the
    /// counters and runs the start-up checks.  False (still Down) otherwise.
    bool Revive(std::int32_t* index);
    /// Whether the system information just read is of the agent's own subsystem.
    bool IsSameSubsystem(const link::_SYS_INFO& info);
    /// Traces a fault that ended the run and shows the agent Down.
    void RunFailed(const char* what);
    /// Pauses PollInterval seconds; false when the agent is stopped meanwhile.
    bool PauseInterval();
    [[nodiscard]] bool Stopping() const { return m_Agent.IsStopping(); }

    CAgentItem& m_Agent;
    const MonitorServices& m_Services;
    bool m_DownReported = false;   // a "Device Down" stands that no "Device Revived" answered
    bool m_HaveEventIndex = false; // m_EventIndex holds an index the controller answered
    // The first serial-number byte of the subsystem that answered first, for an agent listed
    // before its subsystem ever answered (its m_SysInfo stays empty).
    char m_LearntSerial = 0;
    bool m_CapacityTraced = false; // a log too large to read whole was traced
};

/// Starts the agent's monitor thread running EventMonitor::EvtMonitor.
void StartEvtMonitor(CAgentItem& agent, const MonitorServices& services);

} // namespace raidmon::monitor
