/*
 * Turns subsystem and component states into Alertmanager alerts and pushes them to each configured
 * Alertmanager through a DeliveryWorker of its own. UpdateStates compares each poll's alerts with
 * those firing for the subsystem: new ones are queued with an endsAt in the future, vanished ones
 * with endsAt now, and every resendEvery all firing ones are queued again. Each batch is shared by
 * one Push per member; when it runs, the Push keeps, under m_Lock, only the items whose generation
 * is still the latest for their fingerprint. A Push posts with a RequestWatch thread that shuts
 * the request's sockets down through a RequestCutter on cancel or deadline. m_Lock guards the
 * members, the firing state and the generations.
 */
#include "metrics/alert_push.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::metrics {
namespace {

using platform::StrFormat;

std::string Rfc3339(AlertPusher::Clock::time_point at) {
    // Milliseconds since the epoch are split into whole seconds for gmtime_r and a remainder: 1500
    // ms gives "1970-01-01T00:00:01.500Z".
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
    // The labels make up the alert's identity (Fingerprint is built from them); summary and
    // address are annotations and can change without making a new alert.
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

// ASCII letters only; the returned pointer stays valid while `out` lives unchanged.
const char* Lower(const std::string& text, std::string& out) {
    out.clear();
    for (const char c : text) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out.c_str();
}

// Indexed by the integer value of a sensor's kind, so this order is what maps each kind to its
// word.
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
    // Only "Failed" is critical and takes the failed alertname; every other state is an error
    // under the degraded name. Volume set 2 "Data" in "Need Rebuild" gives "Volume set 2 (Data) is
    // need rebuild" with label volume_set = 2.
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
    // The down alert is raised even without a components reading; with none, it is the only alert
    // returned.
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
        // An unknown alarm state counts as no alarm.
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
    // The text is a label, so events with different texts are different alerts.
    alert.labels["event"] = text;
    return alert;
}

namespace {

// Ends a request from another thread: shutting the request's sockets down wakes whatever step
// it waits in (connecting, the TLS handshake, a send, a read), so that the request ends at once
// when the worker stops or its deadline has passed.  It holds duplicates of the sockets: the
// numbers it shuts down stay those of the request's sockets even after the client closed its
// own, and are never those of a file another thread opened meanwhile.
class RequestCutter {
public:
    RequestCutter() = default;
    ~RequestCutter() {
        // Only the duplicates are closed; the client's own sockets are left to the client.
        for (const int fd : m_Fds) {
            ::close(fd);
        }
    }
    RequestCutter(const RequestCutter&) = delete;
    RequestCutter& operator=(const RequestCutter&) = delete;

    // Called with each socket the client makes, before it connects.
    void Add(int socket) {
        std::scoped_lock lock(m_Lock);
        // The duplicate gets the lowest free number and is closed on exec.
        const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            // Without a copy the socket cannot be cut later: it is cut now rather than let run
            // past the deadline.
            ::shutdown(socket, SHUT_RDWR);
            return;
        }
        m_Fds.push_back(copy);
        // A socket made after Cut is shut down at once, so a connection started after the stop
        // cannot run on.
        if (m_Cut) {
            ::shutdown(copy, SHUT_RDWR);
        }
    }
    void Cut() {
        // m_Cut is set under the same lock as Add, so a socket is cut either here or when it is
        // added.
        std::scoped_lock lock(m_Lock);
        m_Cut = true;
        for (const int fd : m_Fds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }

private:
    std::mutex m_Lock;
    std::vector<int> m_Fds;
    bool m_Cut = false;
};

// Watches a request on a thread of its own: cuts it when `cancel` is raised or `deadline` has
// passed, whichever comes first, unless it ended before.
class RequestWatch {
public:
    enum class Ending { Finished, Cancelled, TimedOut };

    RequestWatch(RequestCutter& cutter, const mail::SmtpCancel& cancel,
                 std::chrono::steady_clock::time_point deadline)
        : m_Done(::eventfd(0, EFD_CLOEXEC)) {
        // The thread holds `cutter` and `cancel` by reference, so both must outlive the watch;
        // Finish joins it before the watch goes.
        m_Thread = std::thread([this, &cutter, &cancel, deadline] {
            const Ending ending = Wait(cancel, deadline);
            if (ending != Ending::Finished) {
                cutter.Cut();
            }
            // Written before the thread ends and read in Finish only after join, which orders the
            // two.
            m_Ending = ending;
        });
    }
    // Joining here means the thread never outlives the references it holds.
    ~RequestWatch() { (void)Finish(); }
    RequestWatch(const RequestWatch&) = delete;
    RequestWatch& operator=(const RequestWatch&) = delete;

    // The request has returned: why it ended.
    Ending Finish() {
        if (m_Thread.joinable()) {
            // Seen at the watch's next look when it cannot wait on the descriptor (nor be woken
            // through it).
            m_Stop = true;
            const std::uint64_t one = 1;
            // Writing 1 to the eventfd makes it readable, which wakes the poll below.
            const bool woken = m_Done >= 0 && ::write(m_Done, &one, sizeof one) == sizeof one;
            if (!woken) {
                platform::Trace("AlertPusher==> the request watch ends at its next look");
            }
            m_Thread.join();
            if (m_Done >= 0) {
                ::close(m_Done);
            }
        }
        // A second call skips the join and returns the stored ending.
        return m_Ending;
    }

private:
    Ending Wait(const mail::SmtpCancel& cancel,
                std::chrono::steady_clock::time_point deadline) const {
        for (;;) {
            // The checks run in this order on every pass: finished, then cancelled, then past the
            // deadline.
            if (m_Stop) {
                return Ending::Finished;
            }
            if (cancel.IsCancelled()) {
                return Ending::Cancelled;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return Ending::TimedOut;
            }
            pollfd fds[2] = {{m_Done, POLLIN, 0}, {cancel.Fd(), POLLIN, 0}};
            // Without a descriptor to wait on, the watch looks again every 50 ms.
            const bool polled = m_Done >= 0 && cancel.Fd() >= 0;
            // The poll waits at most 60 s at a time and the deadline is checked again after each
            // wake: with 90 s left it waits 60 s, then 30 s.
            const int wait = polled ? static_cast<int>(std::min<long long>(left.count(), 60'000))
                                    : static_cast<int>(std::min<long long>(left.count(), 50));
            if (polled) {
                (void)::poll(fds, 2, wait);
                // Only the done descriptor ends the wait directly; any other wake loops back to
                // the checks.
                if ((fds[0].revents & POLLIN) != 0) {
                    return Ending::Finished;
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            }
        }
    }

    const int m_Done;
    std::atomic<bool> m_Stop{false};
    Ending m_Ending = Ending::Finished;
    std::thread m_Thread;
};

} // namespace

// One push to one member: the alerts as they were when it was handed over, less those a later
// push replaced.
class AlertPusher::Push : public notify::IDelivery {
public:
    Push(AlertPusher& owner, AlertmanagerUrl url, std::shared_ptr<const std::vector<Item>> items)
        : m_Owner(owner), m_Url(std::move(url)), m_Items(std::move(items)),
          m_Where(m_Url.schemeHostPort + m_Url.prefix + "/api/v2/alerts") {}

    // The URL shown leaves out the user and password.
    [[nodiscard]] std::string Describe() const override {
        return StrFormat("%zu alert(s) for Alertmanager %s", m_Items->size(),
                         (m_Url.schemeHostPort + m_Url.prefix).c_str());
    }

    notify::DeliveryAttempt Attempt(const mail::SmtpCancel& cancel) override {
        std::string body = "[";
        {
            // The items are filtered under the owner's lock, so a push replaced meanwhile is not
            // sent.
            std::scoped_lock lock(m_Owner.m_Lock);
            for (const Item& item : *m_Items) {
                if (m_Owner.IsCurrent(item)) {
                    // A comma goes before every item but the first.
                    body += body.size() > 1 ? "," : "";
                    body += item.json;
                }
            }
        }
        // With nothing current left, no request is made.
        if (body.size() == 1) {
            return {};
        }
        body += "]";
        // Checked once the body is built, so a stop that came meanwhile sends nothing.
        if (cancel.IsCancelled()) {
            return {notify::DeliveryAttempt::Outcome::Cancelled, "", false};
        }
        int status = 0;
        std::string failure;
        const RequestWatch::Ending ending = Post(body, cancel, &status, &failure);
        // An answer of success counts even when the deadline or the stop came as it ended.
        if (status / 100 == 2) {
            return {notify::DeliveryAttempt::Outcome::Done, "", true};
        }
        if (ending == RequestWatch::Ending::Cancelled) {
            return {notify::DeliveryAttempt::Outcome::Cancelled, "", false};
        }
        if (ending == RequestWatch::Ending::TimedOut) {
            failure = StrFormat("no answer within %lld s",
                                static_cast<long long>(m_Owner.m_Options.timeout.count()));
        } else if (status != 0) {
            failure = StrFormat("answered %d", status);
        }
        // A status answer gets a space before "answered N"; a timeout or a library error gets ": "
        // before its text.
        return {notify::DeliveryAttempt::Outcome::Transient,
                "Failed to push alerts to Alertmanager: " + m_Where +
                    (status != 0 && ending == RequestWatch::Ending::Finished ? " " : ": ") +
                    failure,
                false};
    }

private:
    // One request, bounded as a whole by the deadline; `status` 0 when no answer came.
    RequestWatch::Ending Post(const std::string& body, const mail::SmtpCancel& cancel, int* status,
                              std::string* failure) const {
        std::unique_ptr<httplib::ClientImpl> client;
        // An https URL takes the TLS client; the client lives for this one request only.
        if (m_Url.https) {
            client = std::make_unique<httplib::SSLClient>(m_Url.host, m_Url.port);
        } else {
            client = std::make_unique<httplib::ClientImpl>(m_Url.host, m_Url.port);
        }
        const auto timeout = m_Owner.m_Options.timeout;
        client->set_connection_timeout(timeout);
        client->set_read_timeout(timeout);
        client->set_write_timeout(timeout);
        client->set_keep_alive(false);
        client->set_decompress(false);
        if (!m_Url.user.empty()) {
            client->set_basic_auth(m_Url.user, m_Url.password);
        }
        RequestCutter cutter;
        // The cutter sees each socket the client makes through this callback.
        client->set_socket_options([&cutter](socket_t socket) { cutter.Add(socket); });

        httplib::Request request;
        request.method = "POST";
        request.path = m_Url.prefix + "/api/v2/alerts";
        // Given here: the library would write an IPv6 host without its brackets.
        request.set_header("Host", m_Url.hostHeader);
        request.set_header("Content-Type", "application/json");
        request.body = body;
        // The pointer is captured by value; the status is set as soon as an answer arrives, so it
        // can be nonzero even when send reports failure later.
        request.response_handler = [status](const httplib::Response& response) {
            *status = response.status;
            return true;
        };
        // The answer's body says nothing the push needs: it is read up to a bound, no further.
        std::size_t received = 0;
        // Returning false once more than kMaxAnswer bytes have come stops the read.
        request.content_receiver = [&received](const char*, std::size_t length, std::uint64_t,
                                               std::uint64_t) {
            received += length;
            return received <= kMaxAnswer;
        };
        httplib::Response response;
        httplib::Error error = httplib::Error::Success;
        // Started just before send, so the deadline bounds the whole request; `cutter` is declared
        // earlier and outlives the watch.
        RequestWatch watch(cutter, cancel,
                           std::chrono::steady_clock::now() + m_Owner.m_Options.timeout);
        const bool sent = client->send(request, response, error);
        // Finish joins the watch before its ending is read.
        const RequestWatch::Ending ending = watch.Finish();
        // The library's error text is kept only when no status came.
        if (!sent && *status == 0) {
            *failure = httplib::to_string(error);
        }
        return ending;
    }

    AlertPusher& m_Owner;
    const AlertmanagerUrl m_Url;
    const std::shared_ptr<const std::vector<Item>> m_Items;
    const std::string m_Where; // the URL pushed to, without user or password
};

AlertPusher::AlertPusher(std::vector<AlertmanagerUrl> urls, notify::DeliveryWorker::Report report,
                         Options options)
    : m_Report(std::move(report)), m_Options(options) {
    // One member per URL, each with its own worker and queue.
    for (AlertmanagerUrl& url : urls) {
        m_Members.push_back(NewMember(std::move(url)));
    }
}

AlertPusher::~AlertPusher() {
    Stop();
}

std::shared_ptr<AlertPusher::Member> AlertPusher::NewMember(AlertmanagerUrl url) const {
    auto member = std::make_shared<Member>();
    member->url = std::move(url);
    member->worker = std::make_unique<notify::DeliveryWorker>(
        m_Report, [retries = m_Options.retries] { return retries; }, m_Options.delivery);
    return member;
}

void AlertPusher::SetUrls(std::vector<AlertmanagerUrl> urls) {
    std::vector<std::shared_ptr<Member>> removed;
    {
        std::scoped_lock lock(m_Lock);
        std::vector<std::shared_ptr<Member>> members;
        for (AlertmanagerUrl& url : urls) {
            // A kept member is moved out and leaves a null pointer, so a URL listed twice finds no
            // second match and gets a new member.
            const auto kept =
                std::find_if(m_Members.begin(), m_Members.end(),
                             [&url](const auto& member) { return member && member->url == url; });
            if (kept != m_Members.end()) {
                members.push_back(std::move(*kept));
            } else {
                members.push_back(NewMember(std::move(url)));
            }
        }
        // The non-null members left are those whose URL is no longer listed.
        for (auto& member : m_Members) {
            if (member) {
                removed.push_back(std::move(member));
            }
        }
        m_Members = std::move(members);
    }
    // Outside the lock: an attempt in flight takes it to read its alerts.
    for (const auto& member : removed) {
        member->worker->Stop("its URL was removed from the settings");
    }
}

void AlertPusher::Stop() {
    std::vector<std::shared_ptr<Member>> members;
    {
        std::scoped_lock lock(m_Lock);
        // Copied under the lock and stopped outside it, as SetUrls does.
        members = m_Members;
    }
    for (const auto& member : members) {
        member->worker->Stop();
    }
}

std::string AlertPusher::Fingerprint(const Alert& alert) {
    std::string key;
    // Name and value pairs each end in a zero byte, so labels "ab"="c" and "a"="bc" give different
    // keys.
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
    // Invalid UTF-8 is replaced instead of making dump throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool AlertPusher::IsCurrent(const Item& item) const {
    // Generation 0 (events) is always current.
    if (item.generation == 0) {
        return true;
    }
    const auto found = m_Generations.find(item.fingerprint);
    // A fingerprint with no recorded generation counts as current; otherwise only the latest
    // generation does.
    return found == m_Generations.end() || found->second == item.generation;
}

void AlertPusher::EnqueueLocked(std::vector<Item> items) {
    if (items.empty()) {
        return;
    }
    // One vector shared by the pushes of all members.
    const auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
    for (const auto& member : m_Members) {
        member->worker->Enqueue(std::make_shared<Push>(*this, member->url, shared));
    }
}

void AlertPusher::UpdateStates(const std::string& subsystem, const std::vector<Alert>& alerts) {
    const Clock::time_point now = Clock::now();
    std::scoped_lock lock(m_Lock);
    std::vector<Item> items;
    // operator[] creates an empty list for a subsystem seen for the first time.
    std::vector<std::string>& held = m_ByAgent[subsystem];
    std::vector<std::string> current;
    for (const Alert& alert : alerts) {
        std::string key = Fingerprint(alert);
        current.push_back(key);
        // An alert already firing is not queued here; the resend below keeps it alive.
        if (m_Firing.contains(key)) {
            continue;
        }
        // A new generation supersedes every queued item with the same fingerprint.
        const std::uint64_t generation = m_NextGeneration++;
        m_Firing[key] = Firing{alert, now, generation};
        m_Generations[key] = generation;
        // endsAt lies firingFor ahead, so the alert ends in Alertmanager unless it is sent again.
        items.push_back({key, generation, Json(alert, now, now + m_Options.firingFor)});
    }
    // A held alert that this poll no longer reports is resolved: sent with its original startsAt
    // and endsAt now.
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
    // All subsystems share one resend clock, so a full resend happens at most once per
    // resendEvery.
    if (now - m_LastResend >= m_Options.resendEvery) {
        m_LastResend = now;
        // A subsystem that no poll reports any more (a reload removed it) keeps no alert.
        for (auto stale = m_LastUpdate.begin(); stale != m_LastUpdate.end();) {
            // With resendEvery at 60 s, a subsystem is dropped after 240 s without an update; its
            // alerts are forgotten without a resolving item.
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
            // Alerts already queued by this call are not added twice.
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
    // Events get generation 0 and no entry in m_Firing: they are never superseded or resent and
    // end after eventFor.
    EnqueueLocked({Item{Fingerprint(alert), 0, Json(alert, now, now + m_Options.eventFor)}});
}

} // namespace raidmon::metrics
