#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "link/scripted_peer.h"

namespace raidmon::testing {
namespace {

using nlohmann::json;

constexpr std::uint8_t kPollEventCommand = 0x19;

/// A healthy subsystem with fans, supplies, voltages, a raid set, a volume set and devices.
json HealthySubsystem(const std::string& address) {
    return Subsystem(
        address,
        {{"sysInfo", {{"vendorModel", "Tavro QEL-8360"}, {"devicePorts", 4}}},
         {"devices", json::array({{{"port", 0}, {"state", "member"}, {"serial", "S0"}},
                                  {{"port", 1}, {"state", "member"}, {"serial", "S1"}},
                                  {{"port", 2}, {"state", "hotspare"}, {"serial", "S2"}}})},
         {"raidSets", json::array({{{"number", 0}, {"name", "RS"}, {"members", {0, 1}}}})},
         {"volumeSets", json::array({{{"number", 0},
                                      {"name", "DATA"},
                                      {"raidSet", 0},
                                      {"capacityGB", 100},
                                      {"level", 1}}})},
         {"hwmon",
          {{"fans", {3200, 3150, 3100}},
           {"voltages", {{12000, 12100}, {5000, 5050}}},
           {"temperatures", {41, 36}},
           {"power", {true, true}}}}});
}

/// What the peer in front of the simulated controller does with a request.
enum class PeerMode { Relay, Drip, PreviousAnswer };

/// A peer at `address` in front of the simulated controller at `controller`: it relays each
/// request and its answer, drips a long answer, or answers each request with the answer to the
/// request before it.
class HostilePeer {
public:
    HostilePeer(const char* address, std::string controller)
        : m_Controller(std::move(controller)), m_Peer(address, 7890) {
        m_Peer.SetHandler([this](const Bytes& request) { return Answer(request); });
    }
    void SetMode(PeerMode mode) { m_Mode.store(mode); }

private:
    std::vector<Reply> Answer(const Bytes& request) {
        switch (m_Mode.load()) {
        case PeerMode::Relay:
            m_Previous = AskController(m_Controller.c_str(), 7890, request);
            return {{m_Previous}};
        case PeerMode::PreviousAnswer: {
            Bytes stale =
                std::exchange(m_Previous, AskController(m_Controller.c_str(), 7890, request));
            return {{stale}};
        }
        case PeerMode::Drip:
            break;
        }
        // A header announcing a 60,000-byte frame, then one byte every 0.8 s: the peer is
        // busy with it for longer than any test runs.
        std::vector<Reply> drip{{Bytes{0x5E, 0x01, 0x61, 0x5A, 0xEA, 0x00}}};
        for (int i = 0; i < 200; ++i) {
            drip.push_back({Bytes{0x00}, std::chrono::milliseconds(800)});
        }
        return drip;
    }

    std::string m_Controller;
    std::atomic<PeerMode> m_Mode{PeerMode::Relay};
    Bytes m_Previous; // used on the peer's thread only
    // Declared last: its thread, which uses the members above, stops before they go.
    ScriptedPeer m_Peer;
};

// A controller that drips an endless answer is that subsystem's Down: each exchange ends within
// its time-out, so the monitor thread never looks stuck to the service's watchdog, and a stop
// ends the exchange it is in instead of waiting for the drip.
TEST(HostilePeer, DrippingControllerIsDownWithoutStallingTheMonitor) {
    const std::string controller = "127.0.47.1";
    Engine e(Subsystems{HealthySubsystem(controller)});
    HostilePeer peer("127.0.47.101", controller);
    monitor::CAgentItem* agent = e.AddAgent("127.0.47.101");
    ASSERT_TRUE(
        Engine::Eventually([&] { return e.RequestCount(controller, kPollEventCommand) >= 2; }));

    peer.SetMode(PeerMode::Drip);
    std::chrono::milliseconds longestBusy{0};
    auto watch = [&] {
        std::chrono::milliseconds busy{0};
        if (agent->MonitorActivity(&busy) == monitor::CAgentItem::Activity::Busy) {
            longestBusy = std::max(longestBusy, busy);
        }
    };
    EXPECT_TRUE(Engine::Eventually([&] {
        watch();
        return e.m_Window.CountRows("127.0.47.101", "Device Down") > 0;
    }));
    // The monitor keeps polling the dripping controller meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    Engine::Eventually([&] {
        watch();
        return std::chrono::steady_clock::now() > until;
    });
    // The stall limit of the service's watchdog is minutes; with a time-out of 1 s no
    // exchange, and so no stretch without one, comes near it.
    EXPECT_LT(longestBusy, std::chrono::seconds(4));

    auto stopped = std::async(std::launch::async, [agent] { agent->StopMonitor(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the stop waits for the dripping answer";
    const auto rows = e.m_Window.Texts("127.0.47.101");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Device Down"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Device Revived"), 0);
}

// A controller that answers each request with the answer to the one before must not raise
// sensor or device alarms on a healthy subsystem: an answer that cannot be the one asked for is
// refused.  At worst the subsystem is Down.
TEST(HostilePeer, AnswersOfThePreviousRequestRaiseNoAlarm) {
    const std::string controller = "127.0.47.2";
    Engine e(Subsystems{HealthySubsystem(controller)});
    HostilePeer peer("127.0.47.102", controller);
    monitor::CAgentItem* agent = e.AddAgent("127.0.47.102", 7890, -1, /*start=*/false);
    peer.SetMode(PeerMode::PreviousAnswer);
    monitor::StartEvtMonitor(*agent, e.m_Services);
    // The start-up checks ran and the polling went on for a while.
    ASSERT_TRUE(
        Engine::Eventually([&] { return e.RequestCount(controller, kPollEventCommand) >= 10; }));
    agent->StopMonitor();
    for (const std::string& text : e.m_Window.Texts("127.0.47.102")) {
        EXPECT_TRUE(text == "Device Down" || text == "Device Revived") << text;
    }
}

} // namespace
} // namespace raidmon::testing
