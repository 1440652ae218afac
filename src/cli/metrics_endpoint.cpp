#include "cli/metrics_endpoint.h"

#include <arpa/inet.h>

#include <httplib.h>

#include "cli/status_document.h"
#include "metrics/page_response.h"
#include "monitor/agent_item.h"
#include "notify/dispatcher.h"
#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::cli {
namespace {

using metrics::SensorReading;
using nlohmann::ordered_json;

// The sensors of one hardware-monitor section of a status document.
void AddSensors(const ordered_json& monitor, const std::string& enclosure,
                std::vector<SensorReading>& sensors) {
    auto each = [&](const char* list, SensorReading::Kind kind, const char* key, auto judge) {
        if (!monitor.contains(list)) {
            return;
        }
        for (const auto& item : monitor[list]) {
            SensorReading sensor;
            sensor.kind = kind;
            sensor.name = item["name"].get<std::string>();
            sensor.enclosure = enclosure;
            if (item.contains(key) && !item[key].is_null()) {
                if (!judge(item, item[key].template get<double>(), sensor)) {
                    continue;
                }
            }
            sensors.push_back(sensor);
        }
    };
    each("temperatures", SensorReading::Kind::Temperature, "celsius",
         [](const ordered_json&, double value, SensorReading& s) {
             s.value = value;
             return true;
         });
    // A fan at 0 RPM has stopped; the same rule raises its event.
    each("fans", SensorReading::Kind::Fan, "rpm",
         [](const ordered_json&, double value, SensorReading& s) {
             s.value = value;
             s.alarm = value == 0;
             return true;
         });
    // More than 10 % off the nominal voltage, as the monitor judges it.
    each("voltages", SensorReading::Kind::Voltage, "millivolts",
         [](const ordered_json& item, double value, SensorReading& s) {
             s.value = value / 1000.0;
             if (item.contains("nominalMillivolts")) {
                 const double nominal = item["nominalMillivolts"].get<double>();
                 s.alarm = value > nominal * 1.1 || value < nominal * 0.9;
             }
             return true;
         });
    each("powerSupplies", SensorReading::Kind::Power, "status",
         [](const ordered_json&, double value, SensorReading& s) {
             s.alarm = value == 0;
             return true;
         });
    // 255: no battery installed; 254: the battery failed.
    each("batteries", SensorReading::Kind::Battery, "percent",
         [](const ordered_json&, double value, SensorReading& s) {
             if (value == 255) {
                 return false;
             }
             if (value == 254) {
                 s.alarm = true;
             } else {
                 s.value = value / 100.0;
             }
             return true;
         });
}

} // namespace

metrics::AgentRow RowOf(const monitor::CAgentItem& agent) {
    return {agent.DisplayName(), agent.SerialNumber(), agent.Description(),
            agent.State(),       agent.ErrorCount(),   agent.WarningCount()};
}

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
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535) {
        *error = "metrics address '" + text + "': the port must be 1 to 65535";
        return false;
    }
    result.port = std::stoi(port);
    *listen = result;
    return true;
}

std::vector<metrics::AgentRow> AgentRows(const monitor::AgentList& agents) {
    std::vector<metrics::AgentRow> rows;
    agents.ForEach([&rows](monitor::CAgentItem& agent) { rows.push_back(RowOf(agent)); });
    return rows;
}

MetricsEndpoint::MetricsEndpoint(const monitor::AgentList& agents,
                                 const metrics::MetricsStore& store)
    : m_Agents(agents), m_Store(store) {}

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
    m_Server->Get("/metrics", [this](const httplib::Request& request, httplib::Response& response) {
        metrics::SetPageResponse(request, response, m_Store.Render(AgentRows(m_Agents)));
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

metrics::ComponentsReading ComponentsOf(const ordered_json& doc) {
    metrics::ComponentsReading c;
    for (const auto& r : doc.value("raidSets", ordered_json::array())) {
        c.raidSets.push_back(
            {r["number"].get<int>(), r["name"].get<std::string>(), r["state"].get<std::string>()});
    }
    for (const auto& v : doc.value("volumeSets", ordered_json::array())) {
        c.volumeSets.push_back(
            {v["number"].get<int>(), v["name"].get<std::string>(), v["state"].get<std::string>(),
             v["progressPercent"].is_number() ? v["progressPercent"].get<double>() / 100.0 : 0.0});
    }
    for (const auto& d : doc.value("devices", ordered_json::array())) {
        const std::string where =
            d.contains("enclosure")
                ? platform::StrFormat("E%d S%d", d["enclosure"].get<int>(), d["slot"].get<int>())
                : std::to_string(d["port"].get<int>());
        c.devices.push_back({where, d["state"].get<std::string>()});
    }
    if (doc.contains("hardwareMonitor")) {
        AddSensors(doc["hardwareMonitor"], "", c.sensors);
    }
    for (const auto& e : doc.value("enclosures", ordered_json::array())) {
        AddSensors(e, std::to_string(e["number"].get<int>()), c.sensors);
    }
    return c;
}

void MonitorMetrics::Refresh(monitor::CAgentItem& agent, const std::string& key, bool changed) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::scoped_lock lock(m_Lock);
        const auto found = m_LastRead.find(key);
        if (!changed && found != m_LastRead.end()) {
            bool busy = false;
            if (const auto components = m_Store.Components(key)) {
                for (const auto& v : components->volumeSets) {
                    busy = busy || metrics::HasProgress(v.state);
                }
            }
            if (now - found->second < (busy ? kBusyRefresh : kIdleRefresh)) {
                return;
            }
        }
        m_LastRead[key] = now;
    }
    // The reads are exchanges of this agent: under its lock, as its other operations.
    std::scoped_lock lock(agent.m_Lock);
    link::_CONTROLLER_NAME name{};
    link::_SYS_INFO info{};
    ordered_json document;
    std::string error;
    if (agent.GetControllerName(&name) != link::kStatusSuccess ||
        agent.GetSysInfo(&info) != link::kStatusSuccess ||
        !CollectStatus(agent, name, info, &document, &error)) {
        // Kept as last read; the next poll tries again.
        platform::Trace("metrics==> Agent %s: the components could not be read: %s",
                        agent.AddressText().c_str(), error.c_str());
        std::scoped_lock again(m_Lock);
        m_LastRead.erase(key);
        return;
    }
    try {
        m_Store.RecordComponents(key, ComponentsOf(document));
    } catch (const nlohmann::json::exception& failure) {
        platform::Trace("metrics==> Agent %s: the components read cannot be kept: %s",
                        agent.AddressText().c_str(), failure.what());
    }
}

void MonitorMetrics::Polled(monitor::CAgentItem& agent, const monitor::PollOutcome& outcome) {
    const std::string key = agent.DisplayName();
    if (outcome.answered) {
        Refresh(agent, key, outcome.changed);
    }
    m_Store.RecordPoll(key, outcome.took, outcome.answered);
    if (m_Pusher != nullptr) {
        const metrics::AgentRow row = RowOf(agent);
        const auto components = m_Store.Components(key);
        m_Pusher->UpdateStates(key,
                               metrics::StateAlerts(row, agent.AddressText(), components.get()));
    }
}

void MonitorMetrics::ControllerEvent(monitor::CAgentItem& agent, const std::string& text,
                                     int level) {
    // The same Level setting as the other notification channels.
    if (m_Pusher == nullptr || !notify::PassesLevel(level, m_Preferences.Get().Level)) {
        return;
    }
    m_Pusher->SendEvent(metrics::EventAlert(RowOf(agent), agent.AddressText(), text, level));
}

} // namespace raidmon::cli
