/*
 * Links the monitor threads to the metrics page and the Alertmanager alerts. MetricsEndpoint
 * serves /metrics from a thread of its own; each scrape turns the agent list into rows and has the
 * store render them with what it recorded. MonitorMetrics receives each poll and controller event:
 * after an answered poll, Refresh decides whether the components are due and reads them under the
 * agent's lock, then the poll is recorded and state alerts are pushed. m_LastRead, guarded by
 * m_Lock, keeps each display name's last read time; a failed read drops its entry.
 */
#include "cli/metrics_endpoint.h"

#include <arpa/inet.h>

#include "cli/status_document.h"
#include "metrics/label_text.h"
#include "metrics/page_server.h"
#include "metrics/page_response.h"
#include "metrics/status_components.h"
#include "monitor/agent_item.h"
#include "notify/dispatcher.h"
#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::cli {

using nlohmann::ordered_json;

namespace {

// Every text of a status document read in `codePage`, as `status --json` shows them.
void DecodeTexts(ordered_json& value, platform::CodePage codePage) {
    // Strings are replaced in place, and arrays and objects are walked down to their values, so
    // object keys stay as read; numbers, booleans and null are untouched.
    if (value.is_string()) {
        value = platform::ToUtf8(value.get<std::string>(), codePage);
    } else if (value.is_structured()) {
        for (auto& item : value) {
            DecodeTexts(item, codePage);
        }
    }
}

} // namespace

platform::CodePage ControllerCodePage(const settings::Preferences& preferences) {
    // Language 0 selects Big5; every other value selects Latin1.
    return preferences.Language == 0 ? platform::CodePage::Big5 : platform::CodePage::Latin1;
}

metrics::AgentRow RowOf(const monitor::CAgentItem& agent, platform::CodePage codePage) {
    // A description typed in the window or the ini file is UTF-8 already; one taken from the
    // controller's name is the controller's 8-bit text.
    std::string description = agent.Description();
    // A description that ValidUtf8 leaves unchanged is kept as it is; otherwise it is read as the
    // controller's 8-bit text.
    if (metrics::ValidUtf8(description) != description) {
        description = platform::ToUtf8(description, codePage);
    }
    return {agent.DisplayName(),    platform::ToUtf8(agent.SerialNumber(), codePage),
            std::move(description), agent.State(),
            agent.ErrorCount(),     agent.WarningCount()};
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

std::vector<metrics::AgentRow> AgentRows(const monitor::AgentList& agents,
                                         platform::CodePage codePage) {
    std::vector<metrics::AgentRow> rows;
    // Rows follow the order in which ForEach visits the agents.
    agents.ForEach(
        [&rows, codePage](monitor::CAgentItem& agent) { rows.push_back(RowOf(agent, codePage)); });
    return rows;
}

MetricsEndpoint::MetricsEndpoint(const monitor::AgentList& agents,
                                 const metrics::MetricsStore& store,
                                 const settings::CPreferences& preferences)
    : m_Agents(agents), m_Store(store), m_Preferences(preferences) {}

MetricsEndpoint::~MetricsEndpoint() {
    // Cuts every open connection at once, whatever its client does, so the end never waits
    // for a client.
    if (m_Thread.joinable()) {
        // Stop must come before join: otherwise Serve keeps running and join never returns. A
        // thread is joinable only after a successful Start.
        m_Server->Stop();
        m_Thread.join();
    }
}

bool MetricsEndpoint::Start(const MetricsListen& listen, std::string* error) {
    m_Server = std::make_unique<metrics::PageServer>();
    // The handler runs on the server thread at each scrape and reads the language then, so a
    // changed setting applies to the next scrape.
    m_Server->Get("/metrics", [this](const httplib::Request& request, httplib::Response& response) {
        metrics::SetPageResponse(
            request, response,
            m_Store.Render(AgentRows(m_Agents, ControllerCodePage(m_Preferences.Get()))));
    });
    // When the bind fails, no thread is started, so the destructor has nothing to stop.
    if (!m_Server->bind_to_port(listen.address, listen.port)) {
        *error = platform::StrFormat("cannot serve metrics on %s:%d: the address is in use or "
                                     "not this host's",
                                     listen.address.c_str(), listen.port);
        return false;
    }
    m_Thread = std::thread([this] { (void)m_Server->Serve(); });
    return true;
}

void MonitorMetrics::Refresh(monitor::CAgentItem& agent, const std::string& key, bool changed) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::scoped_lock lock(m_Lock);
        const auto found = m_LastRead.find(key);
        // Example: for an idle agent read at t=0, an unchanged answered poll at t=30 is skipped
        // and one at t=65 reads; a volume set with progress shortens the wait to 10 s.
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
        // The time is set before the read, so a second poll of the same key within the interval
        // skips. m_Lock is released before the slow exchange with the controller.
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
        // Dropping the entry makes the next answered poll read again, whatever the interval.
        m_LastRead.erase(key);
        return;
    }
    // The names of raid sets, volume sets and sensors are the controller's 8-bit texts.
    DecodeTexts(document, ControllerCodePage(m_Preferences.Get()));
    try {
        // An unexpected document shape throws here; the components recorded before stay in the
        // store.
        m_Store.RecordComponents(key, metrics::ComponentsOf(document));
    } catch (const nlohmann::json::exception& failure) {
        platform::Trace("metrics==> Agent %s: the components read cannot be kept: %s",
                        agent.AddressText().c_str(), failure.what());
    }
}

void MonitorMetrics::Polled(monitor::CAgentItem& agent, const monitor::PollOutcome& outcome) {
    const std::string key = agent.DisplayName();
    if (outcome.answered) {
        // Components are refreshed only when the controller answered, but every poll is recorded
        // with its time and outcome.
        Refresh(agent, key, outcome.changed);
    }
    m_Store.RecordPoll(key, outcome.took, outcome.answered);
    if (m_Pusher != nullptr) {
        const metrics::AgentRow row = RowOf(agent, ControllerCodePage(m_Preferences.Get()));
        // Null until the components have been read once.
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
    m_Pusher->SendEvent(metrics::EventAlert(RowOf(agent, ControllerCodePage(m_Preferences.Get())),
                                            agent.AddressText(), text, level));
}

} // namespace raidmon::cli
