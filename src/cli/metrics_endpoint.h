#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "monitor/agent_list.h"

namespace httplib {
class Server;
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

/// Serves GET /metrics in the Prometheus text format on a thread of its own.  A scrape reads
/// what the monitor threads last recorded on each agent (its state and counts) and the event
/// counts kept here; it never talks to a controller.
class MetricsEndpoint {
public:
    explicit MetricsEndpoint(const monitor::AgentList& agents);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    /// Binds and starts serving; false with a reason naming the address when it cannot bind.
    [[nodiscard]] bool Start(const MetricsListen& listen, std::string* error);
    /// Counts one dispatched event of `level` (1 urgent .. 4 information).
    void CountEvent(int level);
    /// The page of one scrape.
    [[nodiscard]] std::string Render() const;

private:
    const monitor::AgentList& m_Agents;
    std::array<std::atomic<std::uint64_t>, 4> m_Events{};
    std::unique_ptr<httplib::Server> m_Server;
    std::thread m_Thread;
};

} // namespace raidmon::cli
