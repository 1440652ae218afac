#include "cli/metrics_endpoint.h"

#include <arpa/inet.h>

#include <httplib.h>

#include "monitor/agent_item.h"
#include "platform/str_format.h"

namespace raidmon::cli {
namespace {

// A label value with backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

constexpr const char* kLevelNames[] = {"urgent", "serious", "warning", "information"};

} // namespace

bool ParseMetricsListen(const std::string& text, MetricsListen* listen, std::string* error) {
    MetricsListen result;
    std::string port = text;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        result.address = text.substr(0, colon);
        port = text.substr(colon + 1);
        in_addr parsed{};
        if (::inet_pton(AF_INET, result.address.c_str(), &parsed) != 1) {
            *error = "metrics address '" + text + "': '" + result.address +
                     "' is not a dotted IPv4 address";
            return false;
        }
    }
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) < 1 || std::stoi(port) > 65535) {
        *error = "metrics address '" + text + "': the port must be 1 to 65535";
        return false;
    }
    result.port = std::stoi(port);
    *listen = result;
    return true;
}

MetricsEndpoint::MetricsEndpoint(const monitor::AgentList& agents) : m_Agents(agents) {}

MetricsEndpoint::~MetricsEndpoint() {
    if (m_Server) {
        m_Server->stop();
    }
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

bool MetricsEndpoint::Start(const MetricsListen& listen, std::string* error) {
    m_Server = std::make_unique<httplib::Server>();
    m_Server->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(Render(), "text/plain; version=0.0.4; charset=utf-8");
    });
    if (!m_Server->bind_to_port(listen.address, listen.port)) {
        *error = platform::StrFormat("cannot serve metrics on %s:%d: the address is in use or "
                                     "not this host's",
                                     listen.address.c_str(), listen.port);
        return false;
    }
    m_Thread = std::thread([this] { m_Server->listen_after_bind(); });
    return true;
}

void MetricsEndpoint::CountEvent(int level) {
    if (level >= 1 && level <= 4) {
        m_Events[static_cast<std::size_t>(level - 1)].fetch_add(1);
    }
}

std::string MetricsEndpoint::Render() const {
    std::string up = "# HELP raidmon_subsystem_up Whether the subsystem answers (0 while it is "
                     "down).\n# TYPE raidmon_subsystem_up gauge\n";
    std::string state =
        "# HELP raidmon_subsystem_state The subsystem's state: 1 normal, 2 warning, 3 error, "
        "4 down.\n# TYPE raidmon_subsystem_state gauge\n";
    std::string errors = "# HELP raidmon_subsystem_errors Outstanding error conditions of the "
                         "subsystem.\n# TYPE raidmon_subsystem_errors gauge\n";
    std::string warnings = "# HELP raidmon_subsystem_warning_seconds Seconds the subsystem "
                           "stays in the warning state.\n"
                           "# TYPE raidmon_subsystem_warning_seconds gauge\n";
    m_Agents.ForEach([&](monitor::CAgentItem& agent) {
        const std::string labels =
            platform::StrFormat("{subsystem=\"%s\",serial=\"%s\"}",
                                LabelValue(agent.DisplayName()).c_str(),
                                LabelValue(agent.SerialNumber()).c_str());
        const int code = static_cast<int>(agent.State());
        up += platform::StrFormat("raidmon_subsystem_up%s %d\n", labels.c_str(),
                                  agent.State() == monitor::AgentState::Down ? 0 : 1);
        state += platform::StrFormat("raidmon_subsystem_state%s %d\n", labels.c_str(), code);
        errors += platform::StrFormat("raidmon_subsystem_errors%s %d\n", labels.c_str(),
                                      agent.ErrorCount());
        warnings += platform::StrFormat("raidmon_subsystem_warning_seconds%s %d\n",
                                        labels.c_str(), agent.WarningCount());
    });
    std::string events = "# HELP raidmon_events_dispatched_total Events dispatched, by level.\n"
                         "# TYPE raidmon_events_dispatched_total counter\n";
    for (std::size_t i = 0; i < 4; ++i) {
        events += platform::StrFormat("raidmon_events_dispatched_total{level=\"%s\"} %llu\n",
                                      kLevelNames[i],
                                      static_cast<unsigned long long>(m_Events[i].load()));
    }
    return up + state + errors + warnings + events;
}

} // namespace raidmon::cli
