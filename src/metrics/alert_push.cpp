#include "metrics/alert_push.h"

#include <ctime>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/str_format.h"

namespace raidmon::metrics {
namespace {

using platform::StrFormat;

std::string Rfc3339(AlertPusher::Clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return StrFormat("%s.%03dZ", text, static_cast<int>(ms.count() % 1000));
}

Alert Base(const AgentRow& agent, const std::string& address, const char* name,
           const char* severity, const std::string& summary) {
    Alert alert;
    alert.labels = {{"alertname", name},
                    {"subsystem", agent.subsystem},
                    {"serial", agent.serial},
                    {"severity", severity}};
    alert.annotations = {{"summary", summary}, {"address", address}};
    // A free text that may be edited while the alert fires: an annotation, so that the alert
    // keeps its identity (its labels).  Not "description", which alert templates take for a
    // longer text about the alert itself.
    if (!agent.description.empty()) {
        alert.annotations["subsystem_description"] = agent.description;
    }
    return alert;
}

const char* Lower(const std::string& text, std::string& out) {
    out.clear();
    for (const char c : text) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out.c_str();
}

constexpr const char* kSensorKinds[] = {"temperature", "fan", "voltage", "power supply", "battery"};

// What the alerts of a raid set or a volume set are called.
struct SetKind {
    const char* what;          // the summary's first words
    const char* failedAlert;   // alertname of a failed set
    const char* degradedAlert; // alertname of a set in any other bad state
    const char* label;         // the label holding the set's number
};
constexpr SetKind kRaidSetKind{"Raid set", "RaidSetFailed", "RaidSetDegraded", "raid_set"};
constexpr SetKind kVolumeSetKind{"Volume set", "VolumeSetFailed", "VolumeSetDegraded",
                                 "volume_set"};

Alert SetAlert(const AgentRow& agent, const std::string& address, const SetKind& kind, int number,
               const std::string& name, const std::string& state) {
    const bool failed = state == "Failed";
    std::string lower;
    Alert alert =
        Base(agent, address, failed ? kind.failedAlert : kind.degradedAlert,
             failed ? "critical" : "error",
             StrFormat("%s %d (%s) is %s", kind.what, number, name.c_str(), Lower(state, lower)));
    alert.labels[kind.label] = std::to_string(number);
    return alert;
}

} // namespace

bool ParseAlertmanagerUrls(const std::string& text, std::vector<AlertmanagerUrl>* urls,
                           std::string* error) {
    std::vector<AlertmanagerUrl> parsed;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(", \t", at);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = std::min(text.find_first_of(", \t", start), text.size());
        const std::string url = text.substr(start, end - start);
        at = end;
        const std::size_t scheme = url.find("://");
        const std::string name = scheme == std::string::npos ? "" : url.substr(0, scheme);
        if (name != "http" && name != "https") {
            *error = "Alertmanager URL '" + url + "' does not start with http:// or https://";
            return false;
        }
        const std::size_t slash = url.find('/', scheme + 3);
        AlertmanagerUrl entry;
        entry.schemeHostPort = url.substr(0, slash);
        if (entry.schemeHostPort.size() == scheme + 3) {
            *error = "Alertmanager URL '" + url + "' names no host";
            return false;
        }
        if (slash != std::string::npos) {
            entry.prefix = url.substr(slash);
            while (!entry.prefix.empty() && entry.prefix.back() == '/') {
                entry.prefix.pop_back();
            }
        }
        parsed.push_back(entry);
    }
    if (parsed.empty()) {
        *error = "no Alertmanager URL given";
        return false;
    }
    *urls = std::move(parsed);
    return true;
}

const char* SeverityOfLevel(int level) {
    switch (level) {
    case 1:
        return "critical";
    case 2:
        return "error";
    case 3:
        return "warning";
    default:
        return "info";
    }
}

std::vector<Alert> StateAlerts(const AgentRow& agent, const std::string& address,
                               const ComponentsReading* components) {
    std::vector<Alert> alerts;
    if (agent.state == monitor::AgentState::Down) {
        alerts.push_back(Base(agent, address, "RaidSubsystemDown", "critical",
                              "Subsystem " + agent.subsystem + " does not answer"));
    }
    if (components == nullptr) {
        return alerts;
    }
    for (const RaidSetReading& r : components->raidSets) {
        if (r.state == "Failed" || r.state == "Degraded" || r.state == "Incompleted") {
            alerts.push_back(SetAlert(agent, address, kRaidSetKind, r.number, r.name, r.state));
        }
    }
    for (const VolumeSetReading& v : components->volumeSets) {
        if (v.state == "Failed" || v.state == "Degraded" || v.state == "Rebuilding" ||
            v.state == "Need Rebuild") {
            alerts.push_back(SetAlert(agent, address, kVolumeSetKind, v.number, v.name, v.state));
        }
    }
    for (const DeviceReading& d : components->devices) {
        if (d.state == "Failed") {
            Alert alert =
                Base(agent, address, "DeviceFailed", "error", "Device " + d.device + " failed");
            alert.labels["device"] = d.device;
            alerts.push_back(alert);
        }
    }
    for (const SensorReading& s : components->sensors) {
        if (s.alarm.value_or(false)) {
            const char* kind = kSensorKinds[static_cast<int>(s.kind)];
            Alert alert = Base(
                agent, address, "SensorAlarm", "warning",
                StrFormat("%s %s%s in alarm", kind, s.name.c_str(),
                          s.enclosure.empty() ? "" : (" of enclosure " + s.enclosure).c_str()));
            alert.labels["kind"] = kind;
            alert.labels["sensor"] = s.name;
            if (!s.enclosure.empty()) {
                alert.labels["enclosure"] = s.enclosure;
            }
            alerts.push_back(alert);
        }
    }
    return alerts;
}

Alert EventAlert(const AgentRow& agent, const std::string& address, const std::string& text,
                 int level) {
    Alert alert = Base(agent, address, "ControllerEvent", SeverityOfLevel(level), text);
    alert.labels["event"] = text;
    return alert;
}

// One push: the alerts as they were when it was handed over, less those a later push replaced.
class AlertPusher::Push : public notify::IDelivery {
public:
    Push(AlertPusher& owner, std::vector<Item> items) : m_Owner(owner), m_Items(std::move(items)) {}

    [[nodiscard]] std::string Describe() const override {
        return StrFormat("%zu alert(s) for Alertmanager", m_Items.size());
    }

    notify::DeliveryAttempt Attempt(const mail::SmtpCancel& cancel) override {
        std::string body = "[";
        {
            std::scoped_lock lock(m_Owner.m_Lock);
            for (const Item& item : m_Items) {
                if (m_Owner.IsCurrent(item)) {
                    body += body.size() > 1 ? "," : "";
                    body += item.json;
                }
            }
        }
        if (body.size() == 1) {
            return {};
        }
        body += "]";
        std::string failures;
        for (const AlertmanagerUrl& url : m_Owner.m_Urls) {
            if (cancel.IsCancelled()) {
                return {notify::DeliveryAttempt::Outcome::Cancelled, "", false};
            }
            httplib::Client client(url.schemeHostPort);
            const auto timeout = m_Owner.m_Options.timeout;
            client.set_connection_timeout(timeout);
            client.set_read_timeout(timeout);
            client.set_write_timeout(timeout);
            const std::string where = url.schemeHostPort + url.prefix + "/api/v2/alerts";
            const httplib::Result result =
                client.Post(url.prefix + "/api/v2/alerts", body, "application/json");
            if (result && result->status / 100 == 2) {
                return {notify::DeliveryAttempt::Outcome::Done, "", true};
            }
            failures += failures.empty() ? "" : "; ";
            failures += result ? StrFormat("%s answered %d", where.c_str(), result->status)
                               : where + ": " + httplib::to_string(result.error());
        }
        return {notify::DeliveryAttempt::Outcome::Transient,
                "Failed to push alerts to Alertmanager: " + failures, false};
    }

private:
    AlertPusher& m_Owner;
    const std::vector<Item> m_Items;
};

AlertPusher::AlertPusher(std::vector<AlertmanagerUrl> urls, notify::DeliveryWorker::Report report,
                         Options options)
    : m_Urls(std::move(urls)), m_Options(options),
      m_Worker(
          std::move(report), [retries = options.retries] { return retries; }, options.delivery) {}

AlertPusher::~AlertPusher() {
    Stop();
}

void AlertPusher::Stop() {
    m_Worker.Stop();
}

std::string AlertPusher::Fingerprint(const Alert& alert) {
    std::string key;
    for (const auto& [name, value] : alert.labels) {
        key += name;
        key += '\0';
        key += value;
        key += '\0';
    }
    return key;
}

std::string AlertPusher::Json(const Alert& alert, Clock::time_point startsAt,
                              Clock::time_point endsAt) const {
    nlohmann::json json{{"labels", alert.labels},
                        {"annotations", alert.annotations},
                        {"startsAt", Rfc3339(startsAt)},
                        {"endsAt", Rfc3339(endsAt)}};
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool AlertPusher::IsCurrent(const Item& item) const {
    if (item.generation == 0) {
        return true;
    }
    const auto found = m_Generations.find(item.fingerprint);
    return found == m_Generations.end() || found->second == item.generation;
}

void AlertPusher::EnqueueLocked(std::vector<Item> items) {
    if (!items.empty()) {
        m_Worker.Enqueue(std::make_shared<Push>(*this, std::move(items)));
    }
}

void AlertPusher::UpdateStates(const std::string& subsystem, const std::vector<Alert>& alerts) {
    const Clock::time_point now = Clock::now();
    std::scoped_lock lock(m_Lock);
    std::vector<Item> items;
    std::vector<std::string>& held = m_ByAgent[subsystem];
    std::vector<std::string> current;
    for (const Alert& alert : alerts) {
        std::string key = Fingerprint(alert);
        current.push_back(key);
        if (m_Firing.contains(key)) {
            continue;
        }
        const std::uint64_t generation = m_NextGeneration++;
        m_Firing[key] = Firing{alert, now, generation};
        m_Generations[key] = generation;
        items.push_back({key, generation, Json(alert, now, now + m_Options.firingFor)});
    }
    for (const std::string& key : held) {
        if (std::find(current.begin(), current.end(), key) != current.end()) {
            continue;
        }
        const auto found = m_Firing.find(key);
        if (found == m_Firing.end()) {
            continue;
        }
        const std::uint64_t generation = m_NextGeneration++;
        m_Generations[key] = generation;
        items.push_back({key, generation, Json(found->second.alert, found->second.startsAt, now)});
        m_Firing.erase(found);
    }
    held = std::move(current);
    m_LastUpdate[subsystem] = now;
    if (now - m_LastResend >= m_Options.resendEvery) {
        m_LastResend = now;
        // A subsystem that no poll reports any more (a reload removed it) keeps no alert.
        for (auto stale = m_LastUpdate.begin(); stale != m_LastUpdate.end();) {
            if (now - stale->second <= 2 * m_Options.resendEvery + std::chrono::seconds(120)) {
                ++stale;
                continue;
            }
            for (const std::string& key : m_ByAgent[stale->first]) {
                m_Firing.erase(key);
            }
            m_ByAgent.erase(stale->first);
            stale = m_LastUpdate.erase(stale);
        }
        for (const auto& [key, firing] : m_Firing) {
            const bool queued = std::any_of(items.begin(), items.end(), [&key](const Item& item) {
                return item.fingerprint == key;
            });
            if (!queued) {
                items.push_back({key, firing.generation,
                                 Json(firing.alert, firing.startsAt, now + m_Options.firingFor)});
            }
        }
    }
    EnqueueLocked(std::move(items));
}

void AlertPusher::SendEvent(const Alert& alert) {
    const Clock::time_point now = Clock::now();
    std::scoped_lock lock(m_Lock);
    EnqueueLocked({Item{Fingerprint(alert), 0, Json(alert, now, now + m_Options.eventFor)}});
}

} // namespace raidmon::metrics
