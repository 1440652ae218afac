#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "monitor/agent_list.h"
#include "monitor/ui_thread.h"

namespace raidmon::app {

/// The timer of the service manager's watch on the user-interface thread.
inline constexpr int SERVICE_TIMER = 16140;

/// Tells systemd how the monitor is doing, through $NOTIFY_SOCKET: READY=1 once the saved
/// agents are attached, STATUS= with the agents' states, RELOADING=1 / STOPPING=1, and, when
/// the unit sets WatchdogSec=, WATCHDOG=1 from a timer of the user-interface thread.  That
/// timer pings only while every monitor thread is alive and none has gone longer than the stall
/// limit without pausing or ending an exchange with its controller, so a wedged user-interface
/// thread or monitor thread stops the pings and systemd restarts the service.  A controller
/// that answers slowly or not at all never does: each exchange ends within its time-out, and
/// that subsystem is Down instead.  Without $NOTIFY_SOCKET nothing is sent.
class ServiceWatch {
public:
    struct Options {
        /// How long one monitor may go without pausing or ending an exchange before it counts
        /// as stuck: one exchange waits at most PollTimeout (60 s for a long configuration
        /// read), so only a thread that stopped getting anywhere comes near it.
        std::chrono::milliseconds stallLimit{std::chrono::minutes(5)};
        /// How often STATUS= is refreshed when there is no watchdog.
        std::chrono::milliseconds statusPeriod{std::chrono::seconds(5)};
        /// Receives one line when the pings stop and one when they start again.
        std::function<void(const std::string& line)> warn;
    };

    ServiceWatch(monitor::IUiThread& ui, const monitor::AgentList& agents, Options options);
    /// Stops the timer.
    ~ServiceWatch();
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    /// READY=1 with the first STATUS=, and starts the timer.
    void Ready();
    /// RELOADING=1 before the files are read again; Reloaded() sends READY=1 after.
    void Reloading();
    void Reloaded();
    /// STOPPING=1 and stops the timer.
    void Stopping();

    /// "N subsystems: a normal, b warning, c error, d down".
    [[nodiscard]] std::string StatusText() const;
    /// Whether every monitor thread runs and none is stuck; the reason when not.
    [[nodiscard]] bool MonitorsHealthy(std::string* why) const;
    /// The watchdog's ping period (half of WatchdogSec), zero when there is no watchdog.
    [[nodiscard]] std::chrono::microseconds PingPeriod() const { return m_PingPeriod; }

private:
    void Tick();
    void Send(const std::string& state) const;

    monitor::IUiThread& m_Ui;
    const monitor::AgentList& m_Agents;
    const Options m_Options;
    std::chrono::microseconds m_PingPeriod{0};
    // User-interface thread only (the timer), after Ready().
    std::string m_LastStatus;
    bool m_Pinging = true;
    std::mutex m_StopLock; // guards m_Stopped
    bool m_Stopped = false;
};

} // namespace raidmon::app
