#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace raidmon::testing {
namespace {

using nlohmann::json;

// Several agents poll, dispatch events, go down and come back while the timers run, and agents
// are removed on the user-interface thread in the middle of it all.  Run under ThreadSanitizer
// this shows the engine's locking; anywhere it shows that nothing deadlocks.
TEST(EngineThreads, AgentsTimersAndRemovalsTogether) {
    std::vector<json> subsystems;
    std::vector<std::string> addresses;
    for (int i = 1; i <= 4; ++i) {
        addresses.push_back("127.0.44." + std::to_string(i));
        subsystems.push_back(Subsystem(
            addresses.back(), {{"sysInfo", {{"devicePorts", 3}, {"eventCapacity", 64}}},
                               {"devices", json::array({{{"port", 0}, {"state", "free"}},
                                                        {{"port", 1}, {"state", "failed"}}})}}));
    }
    Engine e(subsystems);
    std::vector<monitor::CAgentItem*> agents;
    for (const auto& address : addresses) {
        agents.push_back(e.AddAgent(address));
    }
    for (const auto& address : addresses) {
        ASSERT_TRUE(e.m_Window.WaitForRow(address, "IDE Channel # 2  Device Failed "));
        // Events count as new once the monitor polls after its start-up checks.
        ASSERT_TRUE(Engine::Eventually([&] { return e.RequestCount(address, 0x19) >= 2; }));
    }
    for (int round = 0; round < 3; ++round) {
        // Appended rather than `"V" + std::to_string(round)`, which g++ 12 misreads as an
        // overlapping copy (-Wrestrict) in optimised builds.
        std::string volume = "V";
        volume += std::to_string(round);
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            ASSERT_EQ(
                e.Inject(addresses[i],
                         {{"cmd", "event"}, {"type", 2}, {"code", 8 + round}, {"name", volume}}),
                "");
            ASSERT_EQ(e.Inject(addresses[i], {{"cmd", "event"}, {"type", 3}, {"code", 7}}), "");
        }
        e.Faults(agents[0]).failResult = round % 2 == 0 ? link::kXferNoAnswer : 0;
    }
    e.Faults(agents[0]).failResult = 0;
    ASSERT_EQ(e.Inject(addresses[1], {{"cmd", "replaceDevice"}, {"device", 1}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(addresses[3], "V2 Modify Volume"))
        << ::testing::PrintToString(e.m_Window.Texts(addresses[3]));
    // Remove two agents on the user-interface thread while the others keep going.
    ASSERT_TRUE(monitor::RunOnUiAndWait(e.m_Ui, [&] {
        e.m_Agents.Remove(agents[2]).reset();
        e.m_Agents.Remove(agents[3]).reset();
    }));
    ASSERT_TRUE(e.m_Window.WaitForRow(addresses[1], "V2 Modify Volume"));
    ASSERT_TRUE(Engine::Eventually([&] { return e.m_Queue.CountFor(agents[1]) == 0; }));
    EXPECT_EQ(e.m_Queue.CountFor(agents[2]), 0U); // removed agents took their items along
    EXPECT_EQ(e.m_Agents.Size(), 2U);
    EXPECT_GT(e.m_Window.ClockTicks(), 0U);
}

} // namespace
} // namespace raidmon::testing
