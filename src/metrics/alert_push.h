#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "metrics/alertmanager_url.h"
#include "metrics/metrics_store.h"
#include "notify/delivery_worker.h"

namespace raidmon::metrics {

/// One alert as Alertmanager takes it.
struct Alert {
    std::map<std::string, std::string> labels;      // alertname, subsystem, serial, severity, ...
    std::map<std::string, std::string> annotations; // summary, address, subsystem_description
};

/// The alerts of the states a subsystem is in: down, raid sets degraded, incomplete or failed,
/// volume sets degraded (also while they rebuild) or failed, failed devices, sensors in alarm
/// (`components` may be null: never read).  Labels need nothing of the monitor that saw them, so
/// that two monitors of the same subsystem send the same alerts.
[[nodiscard]] std::vector<Alert> StateAlerts(const AgentRow& agent, const std::string& address,
                                             const ComponentsReading* components);

/// The one-off alert of a controller event of `level` (1 urgent .. 4 information).
[[nodiscard]] Alert EventAlert(const AgentRow& agent, const std::string& address,
                               const std::string& text, int level);

/// "critical", "error", "warning" or "info" for an event level 1 to 4.
[[nodiscard]] const char* SeverityOfLevel(int level);

/// Pushes alerts to Alertmanager's /api/v2/alerts through delivery workers, so that the
/// monitor threads that report states and events never wait on the network.  An alert that has
/// a state fires from the first report of it until a report no longer holds it, when it is
/// sent resolved (endsAt now); the firing ones are sent again at least every `resendEvery`
/// with an endsAt well after the next sending; those of a subsystem no longer reported (removed
/// from the list) are no longer sent, and Alertmanager ends them at their endsAt.  A one-off event
/// is sent once with a short endsAt.  Each push goes to every URL (member) independently: each
/// member has a worker and a queue of its own, each request a deadline of its own, so a slow or
/// dead member never holds up another; a push counts as delivered per member, and failures are
/// told per member, naming its URL without user or password.  Thread-safe.
class AlertPusher {
public:
    using Clock = std::chrono::system_clock;
    struct Options {
        std::chrono::seconds resendEvery{60};
        std::chrono::seconds firingFor{300}; // endsAt of a firing alert, from its sending
        std::chrono::seconds eventFor{300};  // endsAt of a one-off event
        std::chrono::seconds timeout{5};     // one request, from connecting to its answer
        int retries = 2;
        notify::DeliveryOptions delivery{};
    };

    /// `report` receives every failure told ("Failed to push alerts to ...").
    AlertPusher(std::vector<AlertmanagerUrl> urls, notify::DeliveryWorker::Report report,
                Options options);
    ~AlertPusher();
    AlertPusher(const AlertPusher&) = delete;
    AlertPusher& operator=(const AlertPusher&) = delete;

    /// The alerts `subsystem` is in now: new ones are sent firing, those it left resolved, and
    /// all firing ones again when the resend is due.
    void UpdateStates(const std::string& subsystem, const std::vector<Alert>& alerts);
    /// Sends a one-off alert.
    void SendEvent(const Alert& alert);
    /// Pushes from now on to `urls` (a reload of the settings): members kept keep their queue;
    /// what was waiting for a member no longer listed is reported undelivered.
    void SetUrls(std::vector<AlertmanagerUrl> urls);
    /// Stops the workers: what was not pushed is reported.
    void Stop();

    /// Answer bodies are read up to this size and no further.
    static constexpr std::size_t kMaxAnswer = 64 * 1024;

private:
    class Push;
    struct Member {
        AlertmanagerUrl url;
        std::unique_ptr<notify::DeliveryWorker> worker;
    };
    struct Firing {
        Alert alert;
        Clock::time_point startsAt;
        std::uint64_t generation = 0;
    };
    struct Item {
        std::string fingerprint;
        std::uint64_t generation = 0; // 0: a one-off event, never superseded
        std::string json;
    };

    [[nodiscard]] static std::string Fingerprint(const Alert& alert);
    [[nodiscard]] std::string Json(const Alert& alert, Clock::time_point startsAt,
                                   Clock::time_point endsAt) const;
    // Both called with m_Lock held.
    void EnqueueLocked(std::vector<Item> items);
    [[nodiscard]] bool IsCurrent(const Item& item) const;

    [[nodiscard]] std::shared_ptr<Member> NewMember(AlertmanagerUrl url) const;

    const notify::DeliveryWorker::Report m_Report;
    const Options m_Options;
    mutable std::mutex m_Lock;                                 // guards the members below
    std::map<std::string, Firing> m_Firing;                    // by fingerprint
    std::map<std::string, std::vector<std::string>> m_ByAgent; // fingerprints by subsystem
    std::map<std::string, Clock::time_point> m_LastUpdate;     // by subsystem
    std::map<std::string, std::uint64_t> m_Generations;        // the latest sent, by fingerprint
    std::uint64_t m_NextGeneration = 1;
    Clock::time_point m_LastResend{};
    // The members' workers are stopped in the destructor, before what their deliveries use goes.
    std::vector<std::shared_ptr<Member>> m_Members;
};

} // namespace raidmon::metrics
