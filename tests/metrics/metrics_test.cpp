#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "metrics/alert_push.h"
#include "metrics/label_text.h"
#include "metrics/metrics_store.h"
#include "metrics/page_response.h"
#include "metrics/status_components.h"

namespace raidmon::metrics {
namespace {

using namespace std::chrono_literals;

// The lines of a page, without their line feeds.
std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t end = page.find('\n', at);
        lines.push_back(page.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(MetricsStore, PageHoldsCumulativeBucketsEscapedLabelsAndOnlyKeptSubsystems) {
    MetricsStore store;
    store.RecordPoll("10.0.0.1", 3ms, true);
    store.RecordPoll("10.0.0.1", 200ms, true);
    store.RecordPoll("10.0.0.1", 20s, false);
    ComponentsReading components;
    components.volumeSets = {{0, "say \"hi\"\\", "Rebuilding", 0.25}, {1, "idle", "Normal", 0.0}};
    store.RecordComponents("10.0.0.1", components);
    store.RecordPoll("10.0.0.2", 1ms, true);
    store.Retain({"10.0.0.1"});
    store.CountFailure("mail");

    // The description comes from the ini or the window: quotes, backslashes and line feeds
    // are escaped; an empty one gives no label.
    const std::string page = store.Render(
        {{"10.0.0.1", "S1", "Rack \"7\"\\\nrow B", monitor::AgentState::Warning, 1, 30},
         {"10.0.0.2", "S2", "", monitor::AgentState::Down, 0, 0}});
    const std::string base =
        "subsystem=\"10.0.0.1\",serial=\"S1\",description=\"Rack \\\"7\\\"\\\\\\nrow B\"";
    for (const std::string& line : {
             "raidmon_poll_duration_seconds_bucket{" + base + ",le=\"0.005\"} 1",
             "raidmon_poll_duration_seconds_bucket{" + base + ",le=\"0.25\"} 2",
             "raidmon_poll_duration_seconds_bucket{" + base + ",le=\"10\"} 2",
             "raidmon_poll_duration_seconds_bucket{" + base + ",le=\"+Inf\"} 3",
             "raidmon_poll_duration_seconds_count{" + base + "} 3",
             "raidmon_volume_set_state{" + base +
                 ",volume_set=\"0\",name=\"say \\\"hi\\\"\\\\\"} 5",
             "raidmon_volume_set_progress_ratio{" + base +
                 ",volume_set=\"0\",name=\"say \\\"hi\\\"\\\\\"} 0.25",
             "raidmon_volume_set_state{" + base + ",volume_set=\"1\",name=\"idle\"} 1",
             std::string("raidmon_subsystem_up{subsystem=\"10.0.0.2\",serial=\"S2\"} 0"),
             std::string("raidmon_notifications_failed_total{channel=\"mail\"} 1"),
         }) {
        EXPECT_NE(page.find(line + "\n"), std::string::npos) << line << "\n" << page;
    }
    // Every sample of the subsystem, in every family, carries its description; no line is
    // broken by the line feed in it.
    std::size_t samples = 0;
    for (const std::string& line : Lines(page)) {
        if (line.starts_with("raidmon_") &&
            line.find("subsystem=\"10.0.0.1\"") != std::string::npos) {
            ++samples;
            EXPECT_NE(line.find(base), std::string::npos) << line;
        } else {
            EXPECT_TRUE(line.starts_with("raidmon_") || line.starts_with("# ")) << line;
        }
    }
    EXPECT_EQ(samples, 22U) << page;
    // No progress while no operation runs; nothing polled of a subsystem no longer kept.
    EXPECT_EQ(page.find("volume_set=\"1\",name=\"idle\"} 0"), std::string::npos);
    EXPECT_EQ(page.find("raidmon_poll_duration_seconds_count{subsystem=\"10.0.0.2\""),
              std::string::npos);
}

// The component lines are kept between pages: a new reading, another serial number or another
// description must show
// at once, and nothing of the reading before.
TEST(MetricsStore, PageFollowsNewReadingsAndSerials) {
    MetricsStore store;
    ComponentsReading first;
    first.devices = {{"1", "Raid Set 0"}, {"2", "Hot Spare"}};
    store.RecordComponents("10.0.0.1", first);
    const std::vector<AgentRow> rows{{"10.0.0.1", "S1", "", monitor::AgentState::Normal, 0, 0}};
    const std::string before = store.Render(rows);
    EXPECT_EQ(store.Render(rows), before);
    EXPECT_NE(before.find("raidmon_device_state{subsystem=\"10.0.0.1\",serial=\"S1\","
                          "device=\"2\"} 3\n"),
              std::string::npos)
        << before;

    ComponentsReading second;
    second.devices = {{"1", "Raid Set 0"}, {"2", "Failed"}};
    store.RecordComponents("10.0.0.1", second);
    const std::string after = store.Render(rows);
    EXPECT_NE(after.find("device=\"2\"} 6\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("device=\"2\"} 3\n"), std::string::npos) << after;

    // Another serial number, then a description: the kept lines follow, none stays as before.
    for (const auto& [serial, description, shown, gone] :
         {std::tuple{"S9", "", "serial=\"S9\",device=\"2\"} 6\n", "serial=\"S1\""},
          std::tuple{"S9", "Rack 2", "serial=\"S9\",description=\"Rack 2\",device=\"2\"} 6\n",
                     "serial=\"S9\",device="}}) {
        const std::string page =
            store.Render({{"10.0.0.1", serial, description, monitor::AgentState::Normal, 0, 0}});
        EXPECT_NE(page.find(std::string("raidmon_device_state{subsystem=\"10.0.0.1\",") + shown),
                  std::string::npos)
            << page;
        EXPECT_EQ(page.find(gone), std::string::npos) << page;
    }
}

// Label values from a controller, a file or the user, however hostile, give valid UTF-8 on one
// line each: bad bytes become U+FFFD, quotes, backslashes and line feeds are escaped as the
// format says, other control characters are written as the visible text \xNN.
TEST(MetricsStore, HostileLabelValuesStayValidUtf8OnOneLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain S1", "plain S1"},
        {"<b>S&N</b>\xb4\xfa\r\n", "<b>S&N</b>\xEF\xBF\xBD\xEF\xBF\xBD\\\\x0D\\n"},
        {"caf\xC3\xA9 \xE5\xA3\x9E", "caf\xC3\xA9 \xE5\xA3\x9E"}, // valid UTF-8 kept
        {"cut \xE5\xA3", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond \xF4\x90\x80\x80", "beyond \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("nul\0end", 7), "nul\\\\x00end"},
        {"esc\x1b[2J del\x7f", "esc\\\\x1B[2J del\\\\x7F"},
        {"quote\" back\\ lf\n", "quote\\\" back\\\\ lf\\n"},
        {"\"} 1\nraidmon_fake{x=\"", "\\\"} 1\\nraidmon_fake{x=\\\""},
    };
    for (const auto& [raw, shown] : cases) {
        MetricsStore store;
        ComponentsReading components;
        components.volumeSets = {{0, raw, "Normal", 0.0}};
        store.RecordComponents("10.0.0.1", components);
        const std::string page =
            store.Render({{"10.0.0.1", raw, raw, monitor::AgentState::Normal, 0, 0},
                          {"10.0.0.2", "S2", "", monitor::AgentState::Normal, 0, 0}});
        const std::string labels =
            "subsystem=\"10.0.0.1\",serial=\"" + shown + "\",description=\"" + shown + "\"";
        EXPECT_NE(page.find("raidmon_subsystem_up{" + labels + "} 1\n"), std::string::npos)
            << raw << "\n"
            << page;
        EXPECT_NE(page.find("raidmon_volume_set_state{" + labels + ",volume_set=\"0\",name=\"" +
                            shown + "\"} 1\n"),
                  std::string::npos)
            << raw << "\n"
            << page;
        EXPECT_NE(page.find("raidmon_subsystem_up{subsystem=\"10.0.0.2\",serial=\"S2\"} 1\n"),
                  std::string::npos);
        EXPECT_TRUE(ValidUtf8(page) == page) << "not UTF-8 for " << raw;
        // Every line is a comment or a sample: nothing a value holds starts a line of its own.
        for (const std::string& line : Lines(page)) {
            EXPECT_TRUE(line.empty() || line.starts_with("raidmon_") || line.starts_with("# "))
                << raw << ": " << line;
            EXPECT_EQ(line.find('\r'), std::string::npos) << raw;
        }
    }
}

// The sensors of a status document keep the alarm flags the document gives them: a series for
// every sensor that a rule judges, none for one without (a temperature of the classic monitor),
// no battery when none is installed, no charge of a failed one.
TEST(StatusComponents, SensorsKeepTheDocumentsAlarmFlags) {
    const auto document = nlohmann::ordered_json::parse(R"({
        "raidSets": [], "volumeSets": [], "devices": [],
        "hardwareMonitor": {
            "fans": [{"name": "Fan#1", "rpm": 0, "alarm": true}],
            "voltages": [{"name": "+12.00V", "nominalMillivolts": 12000, "millivolts": 12100,
                          "alarm": false}],
            "temperatures": [{"name": "Controller", "celsius": 41, "alarm": null}],
            "powerSupplies": [{"name": "Power#1", "status": 1, "alarm": false}],
            "batteries": [{"name": "Battery", "percent": 254, "alarm": true},
                          {"name": "Spare", "percent": 255, "alarm": null}]},
        "enclosures": [{"number": 1,
            "fans": [{"name": "Enclosure Fan 2", "rpm": 5100, "alarm": true}],
            "voltages": [], "powerSupplies": [{"name": "PSU B", "status": 0, "alarm": false}],
            "temperatures": [{"name": "Slot Temp", "celsius": null, "alarm": true}],
            "batteries": []}]})");
    MetricsStore store;
    store.RecordComponents("10.0.0.1", ComponentsOf(document));
    const std::string page =
        store.Render({{"10.0.0.1", "S1", "", monitor::AgentState::Error, 1, 0}});
    std::vector<std::string> lines;
    for (const std::string& line : Lines(page)) {
        for (const char* family :
             {"raidmon_sensor_alarm{", "raidmon_temperature_celsius{", "raidmon_fan_rpm{",
              "raidmon_voltage_volts{", "raidmon_battery_ratio{"}) {
            if (line.starts_with(family)) {
                lines.push_back(line.substr(line.find(",serial=\"S1\"") + 12));
            }
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         ",sensor=\"Controller\"} 41",
                         ",sensor=\"Fan#1\"} 0",
                         ",enclosure=\"1\",sensor=\"Enclosure Fan 2\"} 5100",
                         ",sensor=\"+12.00V\"} 12.1",
                         ",kind=\"fan\",sensor=\"Fan#1\"} 1",
                         ",kind=\"voltage\",sensor=\"+12.00V\"} 0",
                         ",kind=\"power\",sensor=\"Power#1\"} 0",
                         ",kind=\"battery\",sensor=\"Battery\"} 1",
                         ",enclosure=\"1\",kind=\"temperature\",sensor=\"Slot Temp\"} 1",
                         ",enclosure=\"1\",kind=\"fan\",sensor=\"Enclosure Fan 2\"} 1",
                         ",enclosure=\"1\",kind=\"power\",sensor=\"PSU B\"} 0",
                     }));
    // The alert follows the same flags.
    std::set<std::string> alarms;
    for (const Alert& alert : StateAlerts({"10.0.0.1", "S1", "", monitor::AgentState::Error, 1, 0},
                                          "10.0.0.1", store.Components("10.0.0.1").get())) {
        alarms.insert(alert.labels.at("alertname") + " " + alert.labels.at("sensor"));
    }
    EXPECT_EQ(alarms,
              (std::set<std::string>{"SensorAlarm Fan#1", "SensorAlarm Battery",
                                     "SensorAlarm Slot Temp", "SensorAlarm Enclosure Fan 2"}));
}

TEST(AlertRules, EachStateGivesItsAlertWithTheComponent) {
    ComponentsReading c;
    c.raidSets = {{0, "rs0", "Normal"},
                  {1, "rs1", "Degraded"},
                  {2, "rs2", "Incompleted"},
                  {3, "rs3", "Failed"},
                  {4, "rs4", "Rebuilding"}};
    c.volumeSets = {{0, "v0", "Normal", 0},
                    {1, "v1", "Failed", 0},
                    {2, "v2", "Rebuilding", 0.5},
                    {3, "v3", "Need Rebuild", 0},
                    {4, "v4", "Checking", 0.1}};
    c.devices = {{"1", "Raid Set 0"}, {"E1 S4", "Failed"}, {"3", "Hot Spare"}};
    c.sensors = {{SensorReading::Kind::Fan, "Fan#1", "", 0.0, true},
                 {SensorReading::Kind::Temperature, "Controller", "", 41.0, false},
                 {SensorReading::Kind::Power, "PSU 2", "1", std::nullopt, true}};
    const AgentRow down{"10.0.0.1", "S1", "Rack 1", monitor::AgentState::Down, 0, 0};

    std::multiset<std::string> got;
    std::set<std::string> summaries;
    for (const Alert& alert : StateAlerts(down, "10.0.0.1", &c)) {
        summaries.insert(alert.annotations.at("summary"));
        std::string text = alert.labels.at("alertname") + " " + alert.labels.at("severity");
        for (const char* component : {"raid_set", "volume_set", "device", "sensor", "enclosure"}) {
            if (alert.labels.contains(component)) {
                text += std::string(" ") + component + "=" + alert.labels.at(component);
            }
        }
        EXPECT_EQ(alert.labels.at("subsystem"), "10.0.0.1");
        EXPECT_EQ(alert.labels.at("serial"), "S1");
        EXPECT_EQ(alert.annotations.at("address"), "10.0.0.1");
        // Free text that may change while the alert fires: not part of its identity.
        EXPECT_EQ(alert.annotations.at("subsystem_description"), "Rack 1");
        EXPECT_FALSE(alert.labels.contains("description"));
        got.insert(text);
    }
    const std::multiset<std::string> want{
        "RaidSubsystemDown critical",
        "RaidSetDegraded error raid_set=1",
        "RaidSetDegraded error raid_set=2",
        "RaidSetFailed critical raid_set=3",
        "VolumeSetFailed critical volume_set=1",
        "VolumeSetDegraded error volume_set=2",
        "VolumeSetDegraded error volume_set=3",
        "DeviceFailed error device=E1 S4",
        "SensorAlarm warning sensor=Fan#1",
        "SensorAlarm warning sensor=PSU 2 enclosure=1",
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(summaries.contains("Raid set 3 (rs3) is failed"));
    EXPECT_TRUE(summaries.contains("Volume set 3 (v3) is need rebuild"));

    // Never read: only the subsystem's own state.
    const AgentRow normal{"10.0.0.1", "S1", "", monitor::AgentState::Normal, 0, 0};
    EXPECT_TRUE(StateAlerts(normal, "10.0.0.1", nullptr).empty());
}

TEST(MetricsPage, AcceptEncodingTable) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},         {"identity", false},     {"gzip", true},
        {"GZIP", true},      {"deflate, gzip", true}, {"br;q=1.0, gzip;q=0.5", true},
        {"gzip;q=0", false}, {"gzip; q=0.0", false},  {"*", true},
        {"x-gzip", true},    {"gzipped", false},      {"deflate, br", false},
    };
    for (const auto& [header, gzip] : cases) {
        EXPECT_EQ(AcceptsGzip(header), gzip) << "'" << header << "'";
    }
}

// A scrape over HTTP: gzipped exactly once when asked (never again by the server), plain
// otherwise, and the body the page itself either way.
TEST(MetricsPage, ScrapeIsGzippedOnceOnlyWhenAsked) {
    MetricsStore store;
    std::vector<AgentRow> rows;
    for (int i = 0; i < 50; ++i) {
        const std::string name = "10.0.1." + std::to_string(i);
        store.RecordPoll(name, 2ms, true);
        rows.push_back({name, "S" + std::to_string(i), "", monitor::AgentState::Normal, 0, 0});
    }
    const std::string page = store.Render(rows);
    httplib::Server server;
    server.Get("/metrics", [&](const httplib::Request& request, httplib::Response& response) {
        SetPageResponse(request, response, page);
    });
    const int port = server.bind_to_any_port("127.0.92.35");
    std::thread serving([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.92.35", port);
    client.set_decompress(false);

    const auto gzipped = client.Get("/metrics", {{"Accept-Encoding", "gzip"}});
    const auto plain = client.Get("/metrics", {{"Accept-Encoding", "gzip;q=0, identity"}});
    httplib::Client decompressing("127.0.92.35", port);
    const auto inflated = decompressing.Get("/metrics", {{"Accept-Encoding", "gzip"}});
    server.stop();
    serving.join();

    ASSERT_TRUE(gzipped && plain && inflated);
    EXPECT_EQ(gzipped->get_header_value("Content-Encoding"), "gzip");
    EXPECT_LT(gzipped->body.size(), page.size() / 4);
    // One inflation gives the page back (compared whole: a mismatch is megabytes of bytes).
    EXPECT_TRUE(inflated->body == page) << "inflated once: " << inflated->body.substr(0, 40);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_TRUE(plain->body == page) << "plain: " << plain->body.substr(0, 40);
    EXPECT_EQ(plain->get_header_value("Content-Type"), kPageContentType);
}

// An Alertmanager stand-in on loopback that keeps every alert it is sent.
class AlertSink {
public:
    explicit AlertSink(const char* address) {
        m_Server.Post("/api/v2/alerts",
                      [this](const httplib::Request& request, httplib::Response& response) {
                          std::scoped_lock lock(m_Lock);
                          for (const auto& alert : nlohmann::json::parse(request.body)) {
                              m_Alerts.push_back(alert);
                          }
                          m_Wake.notify_all();
                          response.status = 200;
                      });
        m_Port = m_Server.bind_to_any_port(address);
        m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
    }
    ~AlertSink() {
        m_Server.stop();
        m_Thread.join();
    }
    [[nodiscard]] int Port() const { return m_Port; }
    // Waits (bounded) until `count` alerts came; returns them all.
    std::vector<nlohmann::json> WaitFor(std::size_t count) {
        std::unique_lock lock(m_Lock);
        m_Wake.wait_for(lock, 10s, [&] { return m_Alerts.size() >= count; });
        return m_Alerts;
    }

private:
    httplib::Server m_Server;
    int m_Port = 0;
    std::thread m_Thread;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::vector<nlohmann::json> m_Alerts;
};

Alert Named(const std::string& name) {
    Alert alert;
    alert.labels = {{"alertname", name}, {"subsystem", "10.0.0.1"}};
    return alert;
}

// Seconds from now to an RFC 3339 time of the pusher ("2026-12-17T01:02:03.456Z").
double SecondsFromNow(const std::string& text) {
    std::tm utc{};
    strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    return std::difftime(timegm(&utc), std::time(nullptr));
}

// The reports of a pusher, safe to read while it runs.
class Reports {
public:
    notify::DeliveryWorker::Report Sink() {
        return [this](const std::string& text) {
            std::scoped_lock lock(m_Lock);
            m_Texts.push_back(text);
            m_Wake.notify_all();
        };
    }
    // Waits (bounded) until `count` reports came; returns them all.
    std::vector<std::string> WaitFor(std::size_t count) {
        std::unique_lock lock(m_Lock);
        m_Wake.wait_for(lock, 20s, [&] { return m_Texts.size() >= count; });
        return m_Texts;
    }
    std::vector<std::string> All() {
        std::scoped_lock lock(m_Lock);
        return m_Texts;
    }
    // The failures told: all but the pushes a stop cut short, which may have been taken just
    // before it.
    std::vector<std::string> Failures() {
        std::vector<std::string> failures = All();
        std::erase_if(failures, [](const std::string& text) {
            return text.starts_with("Not delivered (the program is ending)");
        });
        return failures;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::vector<std::string> m_Texts;
};

std::vector<AlertmanagerUrl> Urls(const std::string& text) {
    std::vector<AlertmanagerUrl> urls;
    std::string error;
    EXPECT_TRUE(ParseAlertmanagerUrls(text, &urls, &error)) << error;
    return urls;
}

std::string At(const char* address, int port) {
    return std::string("http://") + address + ":" + std::to_string(port);
}

TEST(AlertPusher, FiresOnceResolvesWhenClearedAndSkipsADeadClusterMember) {
    AlertSink sink("127.0.92.31");
    // The first member refuses connections: the push still reaches the second.
    Reports reports;
    AlertPusher::Options options;
    options.timeout = 2s;
    AlertPusher pusher(Urls("http://127.0.92.32:1, " + At("127.0.92.31", sink.Port()) + "/"),
                       reports.Sink(), options);

    pusher.UpdateStates("10.0.0.1", {Named("RaidSubsystemDown")});
    // (A firing push still waiting when the state clears is dropped: only the resolve goes.)
    ASSERT_EQ(sink.WaitFor(1).size(), 1u);
    pusher.UpdateStates("10.0.0.1", {Named("RaidSubsystemDown")}); // unchanged: nothing sent
    pusher.UpdateStates("10.0.0.1", {});
    pusher.SendEvent(Named("ControllerEvent"));
    const std::vector<nlohmann::json> alerts = sink.WaitFor(3);
    pusher.Stop();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0]["labels"]["alertname"], "RaidSubsystemDown");
    EXPECT_GT(SecondsFromNow(alerts[0]["endsAt"]), 200); // firing
    EXPECT_EQ(alerts[1]["labels"]["alertname"], "RaidSubsystemDown");
    EXPECT_LT(SecondsFromNow(alerts[1]["endsAt"]), 2); // resolved
    EXPECT_EQ(alerts[1]["startsAt"], alerts[0]["startsAt"]);
    EXPECT_EQ(alerts[2]["labels"]["alertname"], "ControllerEvent");
    EXPECT_GT(SecondsFromNow(alerts[2]["endsAt"]), 200);
    // Only the dead member is reported: what it could not take.
    for (const std::string& report : reports.Failures()) {
        EXPECT_NE(report.find("127.0.92.32:1"), std::string::npos) << report;
        EXPECT_EQ(report.find("127.0.92.31"), std::string::npos) << report;
    }
}

TEST(AlertPusher, UnreachableMembersAreEachReportedByTheirUrl) {
    Reports reports;
    AlertPusher::Options options;
    options.retries = 0;
    AlertPusher pusher(Urls("http://127.0.92.33:1 http://127.0.92.34:1"), reports.Sink(), options);
    pusher.SendEvent(Named("ControllerEvent"));
    std::vector<std::string> texts = reports.WaitFor(2);
    ASSERT_EQ(texts.size(), 2u);
    std::sort(texts.begin(), texts.end());
    EXPECT_NE(texts[0].find("Failed to push alerts to Alertmanager: "
                            "http://127.0.92.33:1/api/v2/alerts: "),
              std::string::npos)
        << texts[0];
    EXPECT_NE(texts[1].find("Failed to push alerts to Alertmanager: "
                            "http://127.0.92.34:1/api/v2/alerts: "),
              std::string::npos)
        << texts[1];
    EXPECT_EQ(texts[0].find("127.0.92.34"), std::string::npos) << texts[0];
}

TEST(AlertPusher, EveryMemberGetsEveryPush) {
    AlertSink first("127.0.92.35");
    AlertSink second("127.0.92.36");
    Reports reports;
    AlertPusher pusher(
        Urls(At("127.0.92.35", first.Port()) + "," + At("127.0.92.36", second.Port())),
        reports.Sink(), AlertPusher::Options{});
    pusher.UpdateStates("10.0.0.1", {Named("RaidSubsystemDown")});
    pusher.SendEvent(Named("ControllerEvent"));
    EXPECT_EQ(first.WaitFor(2).size(), 2u);
    EXPECT_EQ(second.WaitFor(2).size(), 2u);
    pusher.Stop();
    EXPECT_EQ(reports.Failures(), std::vector<std::string>{});
}

// A member that accepts, reads the request and then answers one byte every 100 ms: its status
// line never ends.  It gives up after `life` so that a pusher that never lets go still ends.
class DripMember {
public:
    explicit DripMember(const char* address, std::chrono::seconds life = 20s) {
        m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &bound.sin_addr);
        socklen_t length = sizeof bound;
        if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
            ::listen(m_Listener, 8) != 0 ||
            ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            ADD_FAILURE() << "drip member cannot listen on " << address;
        }
        m_Port = ntohs(bound.sin_port);
        const auto end = std::chrono::steady_clock::now() + life;
        m_Thread = std::thread([this, end] { Serve(end); });
    }
    ~DripMember() {
        m_Stop = true;
        m_Thread.join();
        ::close(m_Listener);
    }
    [[nodiscard]] int Port() const { return m_Port; }
    [[nodiscard]] int Connections() const { return m_Connections; }

private:
    void Serve(std::chrono::steady_clock::time_point end) {
        std::vector<int> open;
        std::string answer = "HTTP/1.1 200 OK\r\nX-Drip: ";
        while (!m_Stop && std::chrono::steady_clock::now() < end) {
            pollfd listener{m_Listener, POLLIN, 0};
            if (::poll(&listener, 1, 100) > 0) {
                const int peer = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0) {
                    ++m_Connections;
                    open.push_back(peer);
                }
            }
            for (const int peer : open) {
                char request[4096];
                (void)::recv(peer, request, sizeof request, MSG_DONTWAIT);
                const char byte = answer[std::min<std::size_t>(m_Sent, answer.size() - 1)];
                (void)::send(peer, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            ++m_Sent;
        }
        for (const int peer : open) {
            ::close(peer);
        }
    }

    int m_Listener = -1;
    int m_Port = 0;
    std::size_t m_Sent = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    std::thread m_Thread;
};

TEST(AlertPusher, ADrippingMemberHoldsUpNoOtherAndNotTheStop) {
    DripMember drip("127.0.92.37");
    AlertSink healthy("127.0.92.38");
    Reports reports;
    AlertPusher::Options options;
    options.timeout = 2s;
    options.retries = 0;
    AlertPusher pusher(
        Urls(At("127.0.92.37", drip.Port()) + " " + At("127.0.92.38", healthy.Port())),
        reports.Sink(), options);
    for (int i = 0; i < 4; ++i) {
        pusher.SendEvent(Named("Event" + std::to_string(i)));
    }
    EXPECT_EQ(healthy.WaitFor(4).size(), 4u);
    // The drip member's request ends at its deadline, and is reported as such.
    const std::vector<std::string> texts = reports.WaitFor(1);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(
        texts[0].find(At("127.0.92.37", drip.Port()) + "/api/v2/alerts: no answer within 2 s"),
        std::string::npos)
        << texts[0];
    const auto start = std::chrono::steady_clock::now();
    pusher.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(AlertPusher, UserAndPasswordGoAsBasicAuthenticationAndAreNeverReported) {
    httplib::Server server;
    std::mutex lock;
    std::vector<std::string> authorizations;
    server.Post("/am/api/v2/alerts",
                [&](const httplib::Request& request, httplib::Response& response) {
                    std::scoped_lock held(lock);
                    authorizations.push_back(request.get_header_value("Authorization"));
                    response.status = 200;
                });
    const int port = server.bind_to_any_port("127.0.92.39");
    std::thread serving([&server] { server.listen_after_bind(); });
    Reports reports;
    AlertPusher::Options options;
    options.retries = 0;
    {
        AlertPusher pusher(Urls("http://admin:s3cret@127.0.92.39:" + std::to_string(port) +
                                "/am http://admin:s3cret@127.0.92.40:1"),
                           reports.Sink(), options);
        pusher.SendEvent(Named("ControllerEvent"));
        const std::vector<std::string> texts = reports.WaitFor(1);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find("http://127.0.92.40:1/api/v2/alerts"), std::string::npos)
            << texts[0];
        EXPECT_EQ(texts[0].find("s3cret"), std::string::npos) << texts[0];
        EXPECT_EQ(texts[0].find("admin"), std::string::npos) << texts[0];
    }
    server.stop();
    serving.join();
    std::scoped_lock held(lock);
    // "admin:s3cret" in base64.
    EXPECT_EQ(authorizations, std::vector<std::string>{"Basic YWRtaW46czNjcmV0"});
}

TEST(AlertPusher, AHugeAnswerIsReadNoFurtherThanItsBound) {
    constexpr std::size_t kHuge = 200u << 20;
    httplib::Server server;
    std::atomic<std::size_t> written{0};
    std::atomic<int> requests{0};
    server.Post("/api/v2/alerts", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content_provider(
            kHuge, "text/plain",
            [&written](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'x');
                if (!sink.write(chunk.data(), chunk.size())) {
                    return false;
                }
                written = offset + chunk.size();
                return true;
            });
    });
    const int port = server.bind_to_any_port("127.0.92.41");
    std::thread serving([&server] { server.listen_after_bind(); });
    AlertSink next("127.0.92.42");
    Reports reports;
    {
        AlertPusher pusher(Urls(At("127.0.92.41", port) + " " + At("127.0.92.42", next.Port())),
                           reports.Sink(), AlertPusher::Options{});
        pusher.SendEvent(Named("First"));
        pusher.SendEvent(Named("Second"));
        EXPECT_EQ(next.WaitFor(2).size(), 2u);
        // The second push reaches the huge member too: the first one was over with.
        for (int i = 0; i < 1000 && requests < 2; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(requests, 2);
    }
    server.stop();
    serving.join();
    // What the sockets' buffers held beyond the bound, not the whole answer twice.
    EXPECT_LT(written.load(), 2 * 32u << 20);
    EXPECT_EQ(reports.Failures(), std::vector<std::string>{});
}

TEST(AlertPusher, AnIpv4MappedIpv6LiteralIsPushedTo) {
    AlertSink sink("127.0.92.43");
    Reports reports;
    // ::ffff:7f00:5c2b is 127.0.92.43.
    AlertPusher pusher(Urls("http://[::ffff:7f00:5c2b]:" + std::to_string(sink.Port())),
                       reports.Sink(), AlertPusher::Options{});
    pusher.SendEvent(Named("ControllerEvent"));
    EXPECT_EQ(sink.WaitFor(1).size(), 1u);
    pusher.Stop();
    EXPECT_EQ(reports.Failures(), std::vector<std::string>{});
}

TEST(AlertmanagerUrls, BadUrlsAreRefusedNamingThem) {
    const struct {
        std::string text;
        const char* error; // empty: accepted
    } cases[] = {
        {"http://am1:9093,https://am2/prefix/", ""},
        {"HTTP://am1.example.org.:1/", ""},
        {"http://127.0.0.1:65535", ""},
        {"http://[::1]:9093", ""},
        {"http://[::ffff:7f00:1]", ""},
        {"http://admin:s3cret@am1:9093/a%20b", ""},
        {"http://am1:9093/", ""},
        {"am1:9093", "'am1:9093' does not start with http:// or https://"},
        {"ftp://am1", "does not start with http:// or https://"},
        {"http://", "'http://' names no host"},
        {"http://:9093", "names no host"},
        {"http://user@", "names no host"},
        {" , ", "no Alertmanager URL given"},
        {"http://127.0.0.1:90930000000", "port '90930000000', not a number from 1 to 65535"},
        {"http://127.0.0.1:84629", "port '84629'"},
        {"http://127.0.0.1:0", "port '0'"},
        {"http://127.0.0.1:", "port ''"},
        {"http://127.0.0.1:+80", "port '+80'"},
        {"http://127.0.0.1:80x", "port '80x'"},
        {"http://300.1.2.3", "neither a host name nor an IPv4 address"},
        {"http://am_1!:80", "neither a host name nor an IPv4 address"},
        {"http://a..b", "neither a host name nor an IPv4 address"},
        {"http://[::1", "without its closing ']'"},
        {"http://[zz::1]:80", "not an IPv6 address"},
        {"http://[::1]9093", "after the host"},
        {"http://am1:9093/?x=1", "query or a fragment"},
        {"http://am1#top", "query or a fragment"},
        {"http://:s3cret@am1", "names a password but no user"},
        {"http://admin:s3cret@am1:99999", "port '99999'"},
        {"http://admin:s%zzcret@am1", "broken percent escape"},
        {"http://am1/a\"b", "path with a character"},
        {std::string("http://am1/a\r\nX: y"), "'http://am1/a??X:' holds a blank, control"},
        {std::string("http://[::1\0]:9", 15), "holds a blank, control or non-ASCII character"},
        {"http://\xc3\xa9t\xc3\xa9", "holds a blank, control or non-ASCII character"},
    };
    for (const auto& c : cases) {
        std::vector<AlertmanagerUrl> urls;
        std::string error;
        EXPECT_EQ(ParseAlertmanagerUrls(c.text, &urls, &error), *c.error == 0) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        // A password is never shown.
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

TEST(AlertmanagerUrls, PartsAreTakenApart) {
    const struct {
        const char* text;
        const char* schemeHostPort;
        const char* prefix;
        const char* host;
        int port;
        const char* hostHeader;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://am1:9093", "http://am1:9093", "", "am1", 9093, "am1:9093", "", ""},
        {"https://am2/prefix//", "https://am2", "/prefix", "am2", 443, "am2:443", "", ""},
        {"HTTP://Am3", "http://Am3", "", "Am3", 80, "Am3:80", "", ""},
        {"http://[::ffff:7f00:1]:9093/am/", "http://[::ffff:7f00:1]:9093", "/am", "::ffff:7f00:1",
         9093, "[::ffff:7f00:1]:9093", "", ""},
        {"http://admin:s3cret@10.0.0.1:9093", "http://10.0.0.1:9093", "", "10.0.0.1", 9093,
         "10.0.0.1:9093", "admin", "s3cret"},
        {"http://a%40b:p%3Aw:x@am1", "http://am1", "", "am1", 80, "am1:80", "a@b", "p:w:x"},
        {"http://admin@am1:1", "http://am1:1", "", "am1", 1, "am1:1", "admin", ""},
    };
    for (const auto& c : cases) {
        AlertmanagerUrl url;
        std::string error;
        ASSERT_TRUE(ParseAlertmanagerUrl(c.text, &url, &error)) << c.text << ": " << error;
        EXPECT_EQ(url.schemeHostPort, c.schemeHostPort) << c.text;
        EXPECT_EQ(url.prefix, c.prefix) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
        EXPECT_EQ(url.hostHeader, c.hostHeader) << c.text;
        EXPECT_EQ(url.user, c.user) << c.text;
        EXPECT_EQ(url.password, c.password) << c.text;
    }
}

} // namespace
} // namespace raidmon::metrics
