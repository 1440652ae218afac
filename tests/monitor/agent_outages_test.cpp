#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace raidmon::testing {
namespace {

using monitor::AgentState;
using nlohmann::json;

constexpr std::uint8_t kPollEventCommand = 0x19;
constexpr std::uint8_t kControllerNameCommand = 0x13;
constexpr std::uint8_t kDeviceInfoCommand = 0x22;

void WaitUntilPolling(Engine& e, const std::string& target) {
    ASSERT_TRUE(Engine::Eventually([&] { return e.RequestCount(target, kPollEventCommand) >= 2; }));
}

bool WaitForRows(Engine& e, const std::string& source, const std::string& text, std::size_t n) {
    return Engine::Eventually([&] { return e.m_Window.CountRows(source, text) >= n; });
}

/// A subsystem whose devices on ports 1 and 2 (of 4) are failed.
json TwoFailedDevices(const std::string& address) {
    return Subsystem(address, {{"sysInfo", {{"devicePorts", 4}}},
                               {"devices", json::array({{{"port", 0}, {"state", "free"}},
                                                        {{"port", 1}, {"state", "failed"}},
                                                        {{"port", 2}, {"state", "failed"}}})}});
}

// A warning that runs out while the subsystem is away must not make the agent look reachable:
// the outage is then never answered by "Device Revived", and the next one is never reported.
TEST(AgentOutages, WarningRunningOutWhileDownKeepsTheAgentDown) {
    const std::string address = "127.0.45.1";
    // Warning seconds of 100 ms: the warning lasts about a second.
    Engine e(Subsystems{Subsystem(address)}, {100ms, 100ms, 50ms});
    monitor::CAgentItem* agent = e.AddAgent(address);
    WaitUntilPolling(e, address);
    ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 1}, {"code", 0}, {"name", "RS1"}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "RS1 Create RaidSet"));
    ASSERT_TRUE(Engine::Eventually([&] { return agent->WarningCount() > 0; }));

    auto& faults = e.Faults(agent);
    faults.failResult = link::kXferNoAnswer;
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Down"));
    ASSERT_TRUE(Engine::Eventually([&] { return agent->WarningCount() == 0; }));
    monitor::RunOnUiAndWait(e.m_Ui, [] {}); // the rows' state updates have been shown
    EXPECT_EQ(agent->State(), AgentState::Down);
    EXPECT_EQ(e.m_Window.States(agent).back(), AgentState::Down);

    faults.failResult = 0;
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Revived"));
    faults.failResult = link::kXferNoAnswer;
    ASSERT_TRUE(WaitForRows(e, address, "Device Down", 2));
    faults.failResult = 0;
    ASSERT_TRUE(WaitForRows(e, address, "Device Revived", 2));
    EXPECT_EQ(e.m_Window.Texts(address),
              (std::vector<std::string>{"RS1 Create RaidSet", "Device Down", "Device Revived",
                                        "Device Down", "Device Revived"}));
}

// Each revival finds the failed devices again; each stays queued once, so that replacing one of
// two failed devices takes exactly one error off the agent.
TEST(AgentOutages, FailedDevicesAreQueuedOnceThroughRevivals) {
    const std::string address = "127.0.45.2";
    const std::string lastFailed = "IDE Channel # 3  Device Failed ";
    Engine e(Subsystems{TwoFailedDevices(address)});
    monitor::CAgentItem* agent = e.AddAgent(address);
    ASSERT_TRUE(e.m_Window.WaitForRow(address, lastFailed));
    auto& faults = e.Faults(agent);
    for (std::size_t outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        faults.failResult = link::kXferNoAnswer;
        ASSERT_TRUE(WaitForRows(e, address, "Device Down", outage));
        faults.failResult = 0;
        // The revival's checks report both devices again, port 3 last.
        ASSERT_TRUE(WaitForRows(e, address, lastFailed, outage + 1));
    }
    ASSERT_TRUE(Engine::Eventually([&] { return agent->ErrorCount() == 2; }));
    EXPECT_EQ(e.m_Queue.CountFor(agent), 2U);

    ASSERT_EQ(e.Inject(address, {{"cmd", "replaceDevice"}, {"device", 1}}), "");
    ASSERT_TRUE(Engine::Eventually([&] { return e.m_Queue.CountFor(agent) == 1; }));
    // The device still failed keeps its error: several rechecks later the agent shows Error
    // once the "Device Inserted" warning has run out.
    ASSERT_TRUE(Engine::Eventually(
        [&] { return agent->WarningCount() == 0 && agent->State() == AgentState::Error; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(agent->ErrorCount(), 1);
    EXPECT_EQ(e.m_Queue.CountFor(agent), 1U);
    EXPECT_EQ(agent->State(), AgentState::Error);
}

// While one agent's exchange does not end (its subsystem is silent and the retries run), the
// other agents' events are shown, the clock runs and the warning count-down goes on.
TEST(AgentOutages, NoAgentWaitsForAnotherAgentsExchange) {
    const std::string stuck = "127.0.45.3";
    const std::string other = "127.0.45.4";
    Engine e(Subsystems{TwoFailedDevices(stuck), Subsystem(other)});
    monitor::CAgentItem* agent = e.AddAgent(stuck);
    e.AddAgent(other);
    ASSERT_TRUE(e.m_Window.WaitForRow(stuck, "IDE Channel # 3  Device Failed "));
    WaitUntilPolling(e, other);
    // Both failed devices are queued (rechecked every 50 ms).
    ASSERT_TRUE(Engine::Eventually([&] { return e.m_Queue.CountFor(agent) == 2U; }));
    {
        std::scoped_lock state(agent->m_StateLock);
        agent->m_WarningCount.store(1000);
    }
    std::scoped_lock exchange(agent->m_Lock); // held as a retried exchange holds it
    const std::size_t ticks = e.m_Window.ClockTicks();
    ASSERT_EQ(e.Inject(other, {{"cmd", "event"}, {"type", 4}, {"code", 0}}), "");
    EXPECT_TRUE(e.m_Window.WaitForRow(other, "HOST SCSI Bus Reset", 10s));
    EXPECT_TRUE(Engine::Eventually([&] { return e.m_Window.ClockTicks() >= ticks + 3; }, 10s));
    EXPECT_TRUE(Engine::Eventually([&] { return agent->WarningCount() < 990; }, 10s));
}

// A subsystem that falls silent while the failed-device recheck is asking it: the poll waiting
// behind the recheck's unanswered requests counts them as its own tries, so "Device Down" comes
// without the poll's retries on top, and the recheck asks nothing more of a silent subsystem.
// The poll while Down still asks, and the return is seen.
TEST(AgentOutages, SilenceMetByTheRecheckIsDownWithoutThePollsOwnRetries) {
    const std::string address = "127.0.45.7";
    Engine e(Subsystems{TwoFailedDevices(address)}); // rechecked every 50 ms
    e.m_Services.pollUnit = 1h; // the monitor polls when its pause is ended, and only then
    monitor::CAgentItem* agent = e.AddAgent(address);
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "IDE Channel # 3  Device Failed "));
    WaitUntilPolling(e, address); // the start-up checks are over
    auto& faults = e.Faults(agent);
    faults.hook = [&] {
        // On the recheck thread, holding the link: the subsystem falls silent, and the poll now
        // waits behind this request and its retry (one second each).
        e.m_Sim.ClearRequests(address);
        EXPECT_EQ(e.Inject(address, {{"cmd", "silent"}}), "");
        agent->EndPause();
    };
    faults.hookCommand = kDeviceInfoCommand;
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Down"));
    EXPECT_EQ(e.RequestCount(address, kPollEventCommand), 0U);
    EXPECT_EQ(e.RequestCount(address, kDeviceInfoCommand), 2U); // the other failed one: not asked
    EXPECT_EQ(e.Inject(address, {{"cmd", "back"}}), "");
    agent->EndPause();
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Revived"));
    EXPECT_EQ(e.m_Window.CountRows(address, "Device Down"), 1U);
}

// A fault that ends the monitor's run (here an exception out of the transport) is reported as
// the agent being Down; the run starts again, revives it and goes on reading its events.
TEST(AgentOutages, MonitorFaultShowsDownAndStartsAgain) {
    const std::string address = "127.0.45.5";
    Engine e(Subsystems{Subsystem(address)});
    // Shared with the sink, which a monitor thread may still be running when it is removed.
    struct Recorded {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    auto traces = std::make_shared<Recorded>();
    struct SinkGuard {
        ~SinkGuard() { platform::SetTraceSink({}); }
    } sinkGuard;
    platform::SetTraceSink([traces](const std::string& line) {
        std::scoped_lock lock(traces->lock);
        traces->lines.push_back(line);
    });
    monitor::CAgentItem* agent = e.AddAgent(address, 7890, -1, /*start=*/false);
    auto& faults = e.Faults(agent);
    faults.hook = [] { throw std::runtime_error("injected transport fault"); };
    faults.hookCommand = kPollEventCommand;
    monitor::StartEvtMonitor(*agent, e.m_Services);
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Down"));
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Revived"));
    e.m_Sim.ClearRequests(address);
    WaitUntilPolling(e, address); // the revival's own poll and a regular one
    ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 4}, {"code", 1}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "HOST SCSI Bus Parity"));
    EXPECT_TRUE(agent->IsMonitorRunning());
    EXPECT_EQ(agent->State(), AgentState::Normal);
    std::scoped_lock lock(traces->lock);
    EXPECT_TRUE(std::any_of(traces->lines.begin(), traces->lines.end(), [](const auto& line) {
        return line.find("injected transport fault") != std::string::npos &&
               line.find("127.0.45.5") != std::string::npos;
    }));
}

// The controller-name read decides the link's mode; while it fails the link is restricted as
// for a JBOD enclosure and refuses the checks and the polls.  A name answer lost once is asked
// for again at the attach; a name that stays unreadable keeps the agent Down until the revival
// attaches it in full and runs the start-up checks.
TEST(AgentOutages, NameReadFailingAtAttach) {
    struct Row {
        const char* name;
        std::string address;
        std::int32_t failTimes; // name reads that fail; -1: until the test lifts the fault
        bool down;
    };
    const Row rows[] = {
        {"one lost name answer", "127.0.45.6", 1, false},
        {"name unreadable until later", "127.0.45.7", -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Engine e(Subsystems{TwoFailedDevices(row.address)});
        auto faults = std::make_shared<FaultyTransport::Faults>();
        faults->failCommand = kControllerNameCommand;
        faults->failTimes = row.failTimes;
        faults->failResult = link::kXferNoAnswer;
        monitor::CAgentItem* agent = e.AddAgent(row.address, 7890, -1, true, faults);
        if (row.down) {
            ASSERT_TRUE(e.m_Window.WaitForRow(row.address, "Device Down"));
            EXPECT_EQ(e.m_Window.CountRows(row.address, "IDE Channel # 3  Device Failed "), 0U);
            faults->failResult = 0;
            ASSERT_TRUE(e.m_Window.WaitForRow(row.address, "Device Revived"));
            e.m_Sim.ClearRequests(row.address);
        }
        ASSERT_TRUE(e.m_Window.WaitForRow(row.address, "IDE Channel # 3  Device Failed "));
        EXPECT_FALSE(agent->IsAttachIncomplete());
        WaitUntilPolling(e, row.address);
        ASSERT_EQ(e.Inject(row.address, {{"cmd", "event"}, {"type", 4}, {"code", 0}}), "");
        ASSERT_TRUE(e.m_Window.WaitForRow(row.address, "HOST SCSI Bus Reset"));
        EXPECT_EQ(e.m_Window.CountRows(row.address, "Device Down"), row.down ? 1U : 0U);
        ASSERT_TRUE(Engine::Eventually([&] { return agent->ErrorCount() == 2; }));
    }
}

} // namespace
} // namespace raidmon::testing
