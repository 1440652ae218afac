/*
 * Reports the monitor's state to systemd through sd_notify and, when the unit has a watchdog,
 * pings it from a user-interface timer. The constructor finds the ping period, Ready() sends the
 * first status and starts the timer, and each Tick() refreshes STATUS= and pings only while
 * MonitorsHealthy() finds no ended or stuck monitor thread. Stopping() stops the timer and sends
 * STOPPING=1 once, even when it is called again by the destructor.
 */
#include "app/service_watch.h"

#include <systemd/sd-daemon.h>

#include "monitor/agent_item.h"
#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::app {

ServiceWatch::ServiceWatch(monitor::IUiThread& ui, const monitor::AgentList& agents,
                           Options options)
    : m_Ui(ui), m_Agents(agents), m_Options(std::move(options)) {
    std::uint64_t usec = 0;
    // Pinging at half the watchdog interval leaves one missed tick of slack; WatchdogSec=30 gives
    // 30000000 µs, so the period is 15000000 µs and the timer runs every 15000 ms.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        m_PingPeriod = std::chrono::microseconds(usec / 2);
    }
}

// Sends STOPPING=1 here only when Stopping() was not called before.
ServiceWatch::~ServiceWatch() {
    Stopping();
}

void ServiceWatch::Send(const std::string& state) const {
    if (sd_notify(0, state.c_str()) < 0) {
        platform::Trace("ServiceWatch==> cannot tell the service manager '%s'", state.c_str());
    }
}

void ServiceWatch::Ready() {
    m_LastStatus = StatusText();
    Send("READY=1\nSTATUS=" + m_LastStatus);
    // Without a watchdog the timer still runs at statusPeriod, so STATUS= keeps being refreshed;
    // the 10 ms floor keeps a tiny WatchdogSec from giving a zero-length timer.
    const auto period = m_PingPeriod.count() > 0
                            ? std::chrono::duration_cast<std::chrono::milliseconds>(m_PingPeriod)
                            : m_Options.statusPeriod;
    m_Ui.StartTimer(SERVICE_TIMER, std::max(period, std::chrono::milliseconds(10)),
                    [this] { Tick(); });
}

void ServiceWatch::Reloading() {
    Send("RELOADING=1");
}

void ServiceWatch::Reloaded() {
    Send("READY=1\nSTATUS=" + StatusText());
}

void ServiceWatch::Stopping() {
    // The lock and flag make a second call do nothing, so the timer is stopped and STOPPING=1 sent
    // only once.
    std::scoped_lock lock(m_StopLock);
    if (m_Stopped) {
        return;
    }
    m_Stopped = true;
    m_Ui.StopTimer(SERVICE_TIMER);
    Send("STOPPING=1");
}

std::string ServiceWatch::StatusText() const {
    int counts[4] = {};
    int total = 0;
    m_Agents.ForEach([&](monitor::CAgentItem& agent) {
        const int state = static_cast<int>(agent.State());
        // States outside 1 to 4 count toward the total but toward no column; states 1, 1 and 3
        // give "3 subsystems: 2 normal, 0 warning, 1 error, 0 down".
        if (state >= 1 && state <= 4) {
            ++counts[state - 1];
        }
        ++total;
    });
    return platform::StrFormat("%d subsystems: %d normal, %d warning, %d error, %d down", total,
                               counts[0], counts[1], counts[2], counts[3]);
}

bool ServiceWatch::MonitorsHealthy(std::string* why) const {
    bool healthy = true;
    m_Agents.ForEach([&](monitor::CAgentItem& agent) {
        // Only the first failing agent sets *why; agents whose monitor is not running or is
        // stopping are skipped.
        if (!healthy || !agent.IsMonitorRunning() || agent.IsStopping()) {
            return;
        }
        std::chrono::milliseconds busy{0};
        switch (agent.MonitorActivity(&busy)) {
        case monitor::CAgentItem::Activity::Ended:
            healthy = false;
            *why = "the monitor thread of " + agent.DisplayName() + " has ended";
            break;
        case monitor::CAgentItem::Activity::Busy:
            // With the default limit of 300000 ms, a busy time of 301000 ms fails and reports
            // "stuck for 301 s".
            if (busy > m_Options.stallLimit) {
                healthy = false;
                *why = platform::StrFormat("the monitor thread of %s has been stuck for %lld s",
                                           agent.DisplayName().c_str(),
                                           static_cast<long long>(busy.count() / 1000));
            }
            break;
        case monitor::CAgentItem::Activity::Idle:
            break;
        }
    });
    return healthy;
}

void ServiceWatch::Tick() {
    std::string status = StatusText();
    std::string why;
    const bool healthy = MonitorsHealthy(&why);
    if (!healthy) {
        status += "; " + why;
    }
    // STATUS= is sent only when the text changes, so an unchanged state costs no message.
    if (status != m_LastStatus) {
        Send("STATUS=" + status);
        m_LastStatus = status;
    }
    if (m_PingPeriod.count() == 0) {
        return;
    }
    // An unhealthy tick just withholds WATCHDOG=1, so systemd's own timeout then restarts the
    // service.
    if (healthy) {
        Send("WATCHDOG=1");
    }
    // m_Pinging starts true, so the first unhealthy tick warns, and later only the changes between
    // healthy and unhealthy warn.
    if (healthy != m_Pinging && m_Options.warn) {
        m_Options.warn(healthy ? "The monitor threads run again: watchdog pings resume"
                               : "Watchdog pings stop: " + why);
    }
    m_Pinging = healthy;
}

} // namespace raidmon::app
