#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "metrics/alert_push.h"
#include "metrics/metrics_store.h"
#include "monitor/agent_list.h"
#include "monitor/event_monitor.h"
#include "platform/text_escape.h"
#include "settings/preferences.h"

namespace raidmon::metrics {
class PageServer;
}

namespace raidmon::cli {

/// Where the metrics are served: "[ADDR:]PORT", the address 127.0.0.1 when left out.
struct MetricsListen {
    std::string address = "127.0.0.1";
    int port = 0;
};

/// Parses "[ADDR:]PORT"; false with a reason naming the text.
[[nodiscard]] bool ParseMetricsListen(const std::string& text, MetricsListen* listen,
                                      std::string* error);

/// The code page a controller's 8-bit texts are read in: the configured language's.
[[nodiscard]] platform::CodePage ControllerCodePage(const settings::Preferences& preferences);

/// One agent as a metrics page and its alerts show it: the serial number, a controller's text,
/// read in `codePage`; the description as UTF-8 (kept when it is, else read in `codePage`: it
/// may be the controller's name).
[[nodiscard]] metrics::AgentRow RowOf(const monitor::CAgentItem& agent,
                                      platform::CodePage codePage);
/// The rows of the agent list as a metrics page shows them.
[[nodiscard]] std::vector<metrics::AgentRow> AgentRows(const monitor::AgentList& agents,
                                                       platform::CodePage codePage);

/// Serves GET /metrics in the Prometheus text format on a thread of its own.  A scrape reads
/// the agents' state and counts and what the monitor threads recorded in the store; it never
/// talks to a controller.  Any local user can reach the port: it is served by a
/// metrics::PageServer with its default limits, so that no client can take the descriptors,
/// memory or time the alarms need, nor hold the end of the service.
class MetricsEndpoint {
public:
    MetricsEndpoint(const monitor::AgentList& agents, const metrics::MetricsStore& store,
                    const settings::CPreferences& preferences);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    /// Binds and starts serving; false with a reason naming the address when it cannot bind.
    [[nodiscard]] bool Start(const MetricsListen& listen, std::string* error);

private:
    const monitor::AgentList& m_Agents;
    const metrics::MetricsStore& m_Store;
    const settings::CPreferences& m_Preferences;
    std::unique_ptr<metrics::PageServer> m_Server;
    std::thread m_Thread;
};

/// What the monitor threads learn, kept for the metrics page and turned into Alertmanager
/// alerts.  After a poll that the controller answered, the subsystem's raid sets, volume sets,
/// devices and hardware monitor are read again when it may have changed (its first poll, a
/// revival, new events in its log), while an operation with a progress runs (at most every
/// kBusyRefresh) and otherwise every kIdleRefresh, so that slowly moving readings stay fresh.
class MonitorMetrics : public monitor::IMonitorObserver {
public:
    static constexpr std::chrono::seconds kBusyRefresh{10};
    static constexpr std::chrono::seconds kIdleRefresh{60};

    /// `pusher` may be null (no Alertmanager).
    MonitorMetrics(metrics::MetricsStore& store, const settings::CPreferences& preferences,
                   metrics::AlertPusher* pusher)
        : m_Store(store), m_Preferences(preferences), m_Pusher(pusher) {}

    void Polled(monitor::CAgentItem& agent, const monitor::PollOutcome& outcome) override;
    void ControllerEvent(monitor::CAgentItem& agent, const std::string& text, int level) override;

private:
    // Reads the components of `agent` into the store, if it is time; true when read.
    void Refresh(monitor::CAgentItem& agent, const std::string& key, bool changed);

    metrics::MetricsStore& m_Store;
    const settings::CPreferences& m_Preferences;
    metrics::AlertPusher* const m_Pusher;
    std::mutex m_Lock; // guards m_LastRead
    std::map<std::string, std::chrono::steady_clock::time_point> m_LastRead;
};

/// Passes the monitor threads' news on to an observer set later (none: dropped).
class MonitorObserverSlot : public monitor::IMonitorObserver {
public:
    void Set(monitor::IMonitorObserver* observer) { m_Observer.store(observer); }
    void Polled(monitor::CAgentItem& agent, const monitor::PollOutcome& outcome) override {
        if (monitor::IMonitorObserver* observer = m_Observer.load()) {
            observer->Polled(agent, outcome);
        }
    }
    void ControllerEvent(monitor::CAgentItem& agent, const std::string& text, int level) override {
        if (monitor::IMonitorObserver* observer = m_Observer.load()) {
            observer->ControllerEvent(agent, text, level);
        }
    }

private:
    std::atomic<monitor::IMonitorObserver*> m_Observer{nullptr};
};

} // namespace raidmon::cli
