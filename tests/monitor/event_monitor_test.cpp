/*
 * Exercises the event monitor end to end against simulated subsystems. It covers the start-up
 * checks that report failed hardware, volumes and devices, and one Device Down and one Device
 * Revived per outage, whether from transport faults or silence. It also covers reading the
 * controller's event ring across index wraps, bursts, absurd capacities, outages and failed reads.
 * Tests steer the simulator with Inject commands and the agent's transport with e.Faults(agent)
 * (failResult, failCommand, hook, hookCommand), then wait on Engine::Eventually or WaitForRow.
 * Holding agent->m_Lock keeps the monitor from polling, so several injected changes land before
 * its next poll.
 */
#include "monitor/event_monitor.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "link/ethernet_interface.h"

namespace raidmon::testing {
namespace {

using monitor::AgentState;
using nlohmann::json;

// The command byte whose requests the simulator counts to tell how many polls an agent has made.
constexpr std::uint8_t kPollEventCommand = 0x19;

/// Waits until the agent's monitor has finished its start-up and polled at least once more.
void WaitUntilPolling(Engine& e, const std::string& target) {
    // A count of two means the poll made during start-up plus one from the regular loop; only
    // events logged after that loop begins are treated as new.
    ASSERT_TRUE(Engine::Eventually([&] { return e.RequestCount(target, kPollEventCommand) >= 2; }));
}

/// An agent as the saved list makes it: its saved system information (with a serial number)
/// kept, attached to a transport opened on the controller's address; *status receives the
/// attach's result.  Not listed.
std::unique_ptr<monitor::CAgentItem> SavedAgent(Engine& e, const std::string& address,
                                                const link::_SYS_INFO& saved,
                                                link::Status* status) {
    // EXPECT, not ASSERT: on a bad address the agent is still built, with ip 0.
    std::uint32_t ip = 0;
    EXPECT_TRUE(platform::ParseIpv4(address.c_str(), &ip));
    // Keeps the saved system information as given, instead of what the controller would report.
    auto created = std::make_unique<monitor::CAgentItem>(e.m_Preferences, ip, saved);
    auto transport = std::make_unique<link::EthernetInterface>();
    // A one-second transport time-out lets exchanges with a silent subsystem fail quickly.
    transport->timeoutSeconds = 1;
    // Open's result is not checked here; the attach's status, written to *status, is what the
    // callers test.
    transport->Open(address.c_str(), 7890);
    *status = created->AttachInterface(std::move(transport));
    // The caller owns the agent and must Append it to the list before the timers see it.
    return created;
}

// Device states map to lines through one-based numbers: port 2 failed becomes "IDE Channel # 3".
// Volume numbers 1 and 2 become "# 02" and "# 03", shown as Failed and Degraded after their states
// 2 and 128. The hardware monitor reports the zero fan (Fan#1), the false power input (Power#2)
// and the first and third voltage pairs. The second pair and the temperature give no line.
TEST(EventMonitor, StartupChecksOfAPortAddressedController) {
    const std::string address = "127.0.40.1";
    Engine e(Subsystems{Subsystem(
        address,
        {{"sysInfo", {{"family", 1}, {"devicePorts", 4}, {"raidSetLimit", 2}}},
         {"devices", json::array({{{"port", 0}, {"state", "member"}},
                                  {{"port", 1}, {"state", "member"}},
                                  {{"port", 2}, {"state", "failed"}},
                                  {{"port", 3}, {"state", "free"}}})},
         {"raidSets", json::array({{{"number", 0}, {"name", "RS0"}, {"members", {0, 1}}}})},
         {"volumeSets",
          json::array({{{"number", 0}, {"name", "V0"}, {"raidSet", 0}, {"capacityGB", 10}},
                       {{"number", 1},
                        {"name", "V1"},
                        {"raidSet", 0},
                        {"capacityGB", 10},
                        {"degraded", 1},
                        {"state", 2}},
                       {{"number", 2},
                        {"name", "V2"},
                        {"raidSet", 0},
                        {"capacityGB", 10},
                        {"degraded", 1},
                        {"state", 128}}})},
         {"hwmon",
          {{"fans", {0, 3000}},
           {"voltages", json::array({{3300, 3700}, {3300, 3400}, {12000, 10700}})},
           {"power", {true, false}},
           {"temperatures", {40}}}}})});
    monitor::CAgentItem* agent = e.AddAgent(address);
    // Waits for the device line, which the expected list puts last, after the hardware and volume
    // lines.
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "IDE Channel # 3  Device Failed "));
    EXPECT_EQ(e.m_Window.Texts(address), (std::vector<std::string>{
                                             "H/W MONITOR Fan#1 Failed",
                                             "H/W MONITOR Power#2 Failed",
                                             "H/W MONITOR 3.3V Abnormal",
                                             "H/W MONITOR 12.0V Abnormal",
                                             "Volume Set # 02  Volume Failed ",
                                             "Volume Set # 03  Volume Degraded ",
                                             "IDE Channel # 3  Device Failed ",
                                         }));
    // Seven errors: one per status line shown.
    ASSERT_TRUE(Engine::Eventually([&] { return agent->ErrorCount() == 7; }));
    EXPECT_EQ(agent->State(), AgentState::Error);
    // The failed device is queued just after its line is shown.
    ASSERT_TRUE(Engine::Eventually([&] { return e.m_Queue.CountFor(agent) == 1U; }));
    // Status alarms are notified whatever the Level setting, and logged under the agent's name.
    EXPECT_EQ(e.m_Notifier.Texts().size(), 7U);
    // The log line is the agent's address, a space, then the event text.
    EXPECT_EQ(e.LogLines().front(), address + " H/W MONITOR Fan#1 Failed");
}

// Only the controller enclosure's items that carry a status are reported; "Ok Temp" and the first
// enclosure's items give no line. The lines come as fans, power, temperatures and then voltages,
// not in the JSON order. Enclosure 0 slot 1 prints one-based as "Enclosure#1 SLOT 02".
TEST(EventMonitor, StartupChecksOfAnEnclosureController) {
    const std::string address = "127.0.40.2";
    Engine e(Subsystems{Subsystem(
        address,
        {{"sysInfo", {{"family", 3}, {"devicePorts", 0}}},
         {"enclosures",
          json::array(
              {{{"slots", 4},
                {"voltages", json::array({{{"name", "E 12V"}, {"value", 12000}}})},
                {"fans", json::array({{{"name", "E Fan"}, {"value", 5000}}})},
                {"powerSupplies", json::array({{{"name", "E PSU"}, {"value", 1}}})},
                {"temperatures", json::array({{{"name", "E Temp"}, {"value", 30}}})}},
               {{"type", 0},
                {"voltages",
                 json::array({{{"name", "CPU 1.0V"}, {"value", 1300}, {"status", 0x202}},
                              {{"name", "DDR 1.2V"}, {"value", 900}, {"status", 0x102}},
                              {{"name", "AUX 3.3V"}, {"value", 0}, {"status", 0x2}}})},
                {"fans",
                 json::array({{{"name", "CPU Fan"}, {"value", 0}, {"status", 0x40000002}}})},
                {"powerSupplies",
                 json::array({{{"name", "Ctrl PSU"}, {"value", 0}, {"status", 0x2}}})},
                {"temperatures",
                 json::array({{{"name", "Ctrl Temp"}, {"value", 80}, {"status", 0x08000002}},
                              {{"name", "Ok Temp"}, {"value", 40}}})}}})},
         {"devices",
          json::array({{{"enclosure", 0}, {"slot", 0}, {"number", 0}, {"state", "member"}},
                       {{"enclosure", 0}, {"slot", 1}, {"number", 1}, {"state", "failed"}}})}})});
    monitor::CAgentItem* agent = e.AddAgent(address);
    // Waits for the device line, which comes after the six enclosure lines.
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Enclosure#1 SLOT 02  Device Failed "));
    EXPECT_EQ(e.m_Window.Texts(address), (std::vector<std::string>{
                                             "CPU Fan Failed",
                                             "Ctrl PSU Unknown Error",
                                             "Ctrl Temp Over Temperature",
                                             "CPU 1.0V Over Voltage",
                                             "DDR 1.2V Under Voltage",
                                             "AUX 3.3V Unknown Error",
                                             "Enclosure#1 SLOT 02  Device Failed ",
                                         }));
    // Seven errors: one per line shown.
    ASSERT_TRUE(Engine::Eventually([&] { return agent->ErrorCount() == 7; }));
    // The device queries of this family are refused, so its failed device stays queued through
    // any number of rechecks.
    ASSERT_TRUE(Engine::Eventually([&] { return e.m_Queue.CountFor(agent) == 1U; }));
    // Long enough for several rechecks; the queue and error counts must not change across them.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(e.m_Queue.CountFor(agent), 1U);
    EXPECT_EQ(agent->ErrorCount(), 7);
}

// With the fixture's ping answer at -1 the agent first shows Device Down; the first poll cycle
// then revives it.
TEST(EventMonitor, DownAtStartThenRevivedInTheFirstCycle) {
    const std::string address = "127.0.40.3";
    Engine e(Subsystems{Subsystem(address)});
    e.m_PingAnswer = -1;
    monitor::CAgentItem* agent = e.AddAgent(address);
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Revived"));
    EXPECT_EQ(e.m_Window.Texts(address),
              (std::vector<std::string>{"Device Down", "Device Revived"}));
    ASSERT_TRUE(Engine::Eventually([&] {
        const auto states = e.m_Window.States(agent);
        return !states.empty() && states.back() == AgentState::Normal;
    }));
    const auto states = e.m_Window.States(agent);
    // The first state the window shows is Down, and the last, awaited above, is Normal.
    EXPECT_EQ(states.front(), AgentState::Down);
    EXPECT_EQ(agent->State(), AgentState::Normal);
}

// A missing answer or a receive error is an outage, but a send time-out is not. However many polls
// fail, an outage shows Device Down only once, and the revival clears the error and warning
// counts.
TEST(EventMonitor, TransportFailuresGiveOneDeviceDownAndRevival) {
    struct Row {
        const char* name;
        std::string address;
        std::int32_t failure; // transport result of every exchange
        bool down;
    };
    const Row rows[] = {
        {"no answer (status 20)", "127.0.40.4", link::kXferNoAnswer, true},
        {"receive error (status 5)", "127.0.40.5", link::kXferReceiveError, true},
        {"send time-out (status 19)", "127.0.40.6", link::kXferSendTimeout, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Engine e(Subsystems{Subsystem(row.address)});
        monitor::CAgentItem* agent = e.AddAgent(row.address);
        // Faults are set only after polling starts, so the start-up checks are not affected.
        WaitUntilPolling(e, row.address);
        auto& faults = e.Faults(agent);
        faults.failResult = row.failure;
        // Ten failing polls of two attempts each.
        ASSERT_TRUE(Engine::Eventually([&] { return faults.failed.load() >= 20; }));
        EXPECT_EQ(e.m_Window.CountRows(row.address, "Device Down"), row.down ? 1U : 0U);
        EXPECT_EQ(agent->State(), row.down ? AgentState::Down : AgentState::Normal);
        // Lifting the fault lets the next poll answer, which brings the revival.
        faults.failResult = 0;
        if (row.down) {
            ASSERT_TRUE(e.m_Window.WaitForRow(row.address, "Device Revived"));
            ASSERT_TRUE(Engine::Eventually([&] { return agent->State() == AgentState::Normal; }));
            EXPECT_EQ(agent->ErrorCount(), 0);
            EXPECT_EQ(agent->WarningCount(), 0);
        }
        // The revival adds no second Down line.
        EXPECT_EQ(e.m_Window.CountRows(row.address, "Device Down"), row.down ? 1U : 0U);
    }
}

// A subsystem that stops answering goes Down; when it answers again it is revived, with one Down
// line in all.
TEST(EventMonitor, SilentSubsystemGoesDownAndComesBack) {
    const std::string address = "127.0.40.7";
    Engine e(Subsystems{Subsystem(address)});
    monitor::CAgentItem* agent = e.AddAgent(address);
    WaitUntilPolling(e, address);
    ASSERT_EQ(e.Inject(address, {{"cmd", "silent"}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Down"));
    EXPECT_EQ(agent->State(), AgentState::Down);
    ASSERT_EQ(e.Inject(address, {{"cmd", "back"}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Revived"));
    EXPECT_EQ(e.m_Window.CountRows(address, "Device Down"), 1U);
}

// A log of `count` old events, each named "old<i>".
json OldEvents(int count) {
    // Type 6 code 8 events; they show as "<name> HTTP Log In" once dispatched.
    json events = json::array();
    for (int i = 0; i < count; ++i) {
        events.push_back({{"type", 6}, {"code", 8}, {"name", "old" + std::to_string(i)}});
    }
    return events;
}

// With the index at 250, nine new events wrap it to (250 + 9) mod 256 = 3. The 512-entry log wraps
// at the same place, because the index is one byte.
TEST(EventMonitor, RingWrapDispatchesNineEventsOldestFirst) {
    // The index is one byte whatever the log's size: nine new events are nine lines, also in a
    // full log larger than the index's range.
    struct Row {
        const char* address;
        int capacity;
    };
    for (const Row& row : {Row{"127.0.40.8", 256}, Row{"127.0.40.14", 512}}) {
        SCOPED_TRACE(row.capacity);
        const std::string address = row.address;
        Engine e(Subsystems{Subsystem(address, {{"sysInfo", {{"eventCapacity", row.capacity}}},
                                                {"events", OldEvents(row.capacity)},
                                                {"eventIndex", 250}})});
        monitor::CAgentItem* agent = e.AddAgent(address);
        WaitUntilPolling(e, address);
        ASSERT_EQ(agent->EventIndex(), 250);
        {
            // The monitor polls only under the agent's lock: all nine land before its next poll.
            std::scoped_lock hold(agent->m_Lock);
            ASSERT_EQ(
                e.Inject(
                    address,
                    {{"cmd", "event"}, {"type", 6}, {"code", 8}, {"name", "user"}, {"count", 9}}),
                "");
        }
        ASSERT_TRUE(Engine::Eventually([&] { return e.m_Window.Texts(address).size() >= 9; }));
        // Gives any extra, duplicated or replayed line time to show before the exact list is
        // compared.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(e.m_Window.Texts(address), std::vector<std::string>(9, "user HTTP Log In"));
        EXPECT_EQ(agent->EventIndex(), 3);
    }
}

// Each injected event must show exactly once, in the order injected. The index ends at 30 old + 20
// new = 50.
TEST(EventMonitor, BurstOfEventsDispatchesEachOnceInOrder) {
    // Events arrive faster than a block of the log can be read between two polls.
    const std::string address = "127.0.40.15";
    Engine e(Subsystems{Subsystem(address, {{"events", OldEvents(30)}})});
    monitor::CAgentItem* agent = e.AddAgent(address);
    WaitUntilPolling(e, address);
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "burst" + std::to_string(i);
        ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 6}, {"code", 8}, {"name", name}}),
                  "");
        expected.push_back(name + " HTTP Log In");
        // Spacing the events 80 ms apart makes them arrive while earlier blocks are still being
        // read.
        std::this_thread::sleep_for(80ms);
    }
    ASSERT_TRUE(Engine::Eventually([&] { return e.m_Window.Texts(address).size() >= 20; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(e.m_Window.Texts(address), expected);
    EXPECT_EQ(agent->EventIndex(), 50);
}

// The log starts with its index at 255, so the first new event wraps the index to 0, as awaited
// after the Parity line.
TEST(EventMonitor, AbsurdCapacityNeverDrivesTheRead) {
    // From the controller's answer or from the saved system information: either way one new
    // event across the index's wrap is one line, and the monitor goes on.
    struct Row {
        const char* name;
        const char* address;
        std::uint32_t controllerCapacity;
        std::uint32_t savedCapacity; // 0: a discovered agent
    };
    const Row rows[] = {
        {"from the controller", "127.0.40.16", 0x80000000u, 0},
        {"from the saved agent", "127.0.40.17", 256, 0x7FFFFFF0u},
    };
    // The sink is called from the monitor's threads, so the shared vector is guarded by this lock.
    std::mutex traceLock;
    std::vector<std::string> traced;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string address = row.address;
        // Keeps only the lines that announce an event log's size; other trace lines are ignored.
        platform::SetTraceSink([&](const std::string& line) {
            std::scoped_lock lock(traceLock);
            if (line.find("announces an event log") != std::string::npos) {
                traced.push_back(line);
            }
        });
        Engine e(Subsystems{Subsystem(
            address,
            {{"sysInfo", {{"eventCapacity", row.controllerCapacity}, {"serial", "ABSURD"}}},
             {"events", OldEvents(20)},
             {"eventIndex", 255}})});
        monitor::CAgentItem* agent = nullptr;
        // A saved capacity of 0 marks a discovered agent, added the usual way.
        if (row.savedCapacity == 0) {
            agent = e.AddAgent(address);
        } else {
            link::_SYS_INFO saved{};
            std::memcpy(saved.serialNumber, "ABSURD", 6);
            saved.eventLogCapacity = platform::FromU32(row.savedCapacity);
            link::Status status = link::kStatusFailure;
            // A saved agent is listed first and its monitor started by hand, as the saved list
            // would do.
            agent = e.m_Agents.Append(SavedAgent(e, address, saved, &status));
            ASSERT_EQ(status, link::kStatusSuccess);
            monitor::StartEvtMonitor(*agent, e.m_Services);
        }
        WaitUntilPolling(e, address);
        ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 4}, {"code", 1}}), "");
        ASSERT_TRUE(e.m_Window.WaitForRow(address, "HOST SCSI Bus Parity"));
        ASSERT_TRUE(Engine::Eventually([&] { return agent->EventIndex() == 0; }));
        ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 4}, {"code", 0}}), "");
        ASSERT_TRUE(e.m_Window.WaitForRow(address, "HOST SCSI Bus Reset"));
        EXPECT_EQ(e.m_Window.Texts(address),
                  (std::vector<std::string>{"HOST SCSI Bus Parity", "HOST SCSI Bus Reset"}));
    }
    // The sink captures this test's locals and must be cleared before they go out of scope.
    platform::SetTraceSink(nullptr);
    // The controller's absurd figure is named once; the saved one is never used.
    EXPECT_EQ(traced, (std::vector<std::string>{
                          "EvtMonitor==> Agent 127.0.40.16 announces an event log of 2147483648 "
                          "entries; only the newest 4096 can be read"}));
}

TEST(EventMonitor, UnansweredFirstPollTakesTheFirstAnswerAsTheStart) {
    // The subsystem answers its ping but not the first poll: its old log is not replayed.
    const std::string address = "127.0.40.18";
    Engine e(Subsystems{Subsystem(address, {{"events", OldEvents(21)}})});
    // The agent is added without starting its monitor, so the fault is in place before the first
    // poll.
    monitor::CAgentItem* agent = e.AddAgent(address, 7890, -1, /*start=*/false);
    auto& faults = e.Faults(agent);
    faults.failCommand = kPollEventCommand;
    faults.failResult = link::kXferNoAnswer;
    monitor::StartEvtMonitor(*agent, e.m_Services);
    // Both attempts of the first poll fail; the start-up checks that follow take long enough
    // for the next poll to be answered.
    ASSERT_TRUE(Engine::Eventually([&] { return faults.failed.load() >= 2; }, 20s));
    faults.failResult = 0;
    // Clears the request log so that WaitUntilPolling counts only polls made after the fault is
    // lifted.
    e.m_Sim.ClearRequests(address);
    WaitUntilPolling(e, address);
    ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 4}, {"code", 1}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "HOST SCSI Bus Parity"));
    // Only the new event shows; none of the 21 old ones are replayed as new.
    EXPECT_EQ(e.m_Window.Texts(address), (std::vector<std::string>{"HOST SCSI Bus Parity"}));
}

// Events logged while the subsystem is silent are read after the revival, in order, following the
// Down and Revived lines.
TEST(EventMonitor, EventsLoggedDuringAnOutageAreReadOnRevival) {
    const std::string address = "127.0.40.19";
    Engine e(Subsystems{Subsystem(address, {{"events", OldEvents(5)}})});
    e.AddAgent(address);
    WaitUntilPolling(e, address);
    ASSERT_EQ(e.Inject(address, {{"cmd", "silent"}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Down"));
    for (const char* name : {"gone1", "gone2", "gone3"}) {
        ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 6}, {"code", 8}, {"name", name}}),
                  "");
    }
    ASSERT_EQ(e.Inject(address, {{"cmd", "back"}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "gone3 HTTP Log In"));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(e.m_Window.Texts(address),
              (std::vector<std::string>{"Device Down", "Device Revived", "gone1 HTTP Log In",
                                        "gone2 HTTP Log In", "gone3 HTTP Log In"}));
}

// The start-up checks take seconds on a large subsystem; an event the controller logs while
// they run is newer than the log's starting point and reaches the event list.
TEST(EventMonitor, EventLoggedDuringTheStartupChecksIsRead) {
    // The hook runs when the transport meets its hook command, while the start-up checks are under
    // way.
    const std::string address = "127.0.40.13";
    Engine e(Subsystems{Subsystem(address)});
    monitor::CAgentItem* agent = e.AddAgent(address, 7890, -1, /*start=*/false);
    auto& faults = e.Faults(agent);
    std::atomic<bool> fired{false};
    faults.hook = [&] {
        fired = true;
        EXPECT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 1}, {"code", 0}, {"name", "RS7"}}),
                  "");
    };
    // The hook's Inject runs during the exchange, before the monitor has read the log's position
    // as its starting point.
    faults.hookCommand = 0x1B; // the hardware monitor read of the start-up checks
    monitor::StartEvtMonitor(*agent, e.m_Services);
    WaitUntilPolling(e, address);
    // Shows that the hook really ran during start-up before the event line is expected.
    ASSERT_TRUE(fired.load());
    EXPECT_TRUE(e.m_Window.WaitForRow(address, "RS7 Create RaidSet"));
}

// A block read that fails leaves the index where it was, so the next poll reads the same event
// again. Because the polls themselves answer, it is no outage. Once the fault is lifted the event
// shows exactly once and the index moves by one.
TEST(EventMonitor, FailedLogReadIsRetriedByTheNextPoll) {
    const std::string address = "127.0.40.9";
    Engine e(Subsystems{Subsystem(address)});
    monitor::CAgentItem* agent = e.AddAgent(address);
    WaitUntilPolling(e, address);
    const std::int32_t before = agent->EventIndex();
    auto& faults = e.Faults(agent);
    faults.failCommand = 0x1A; // the event-log block reads
    faults.failResult = link::kXferNoAnswer;
    ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 1}, {"code", 0}, {"name", "RS9"}}), "");
    // Both attempts of at least two polls fail.
    ASSERT_TRUE(Engine::Eventually([&] { return faults.failed.load() >= 4; }));
    EXPECT_EQ(e.m_Window.CountRows(address, "RS9 Create RaidSet"), 0U);
    EXPECT_EQ(agent->EventIndex(), before);
    // The polls still answer: a failing read alone is no outage.
    EXPECT_EQ(e.m_Window.CountRows(address, "Device Down"), 0U);
    faults.failResult = 0;
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "RS9 Create RaidSet"));
    ASSERT_TRUE(Engine::Eventually([&] { return agent->EventIndex() == before + 1; }));
    // Lets a further poll run, to show the event is not dispatched twice.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(e.m_Window.CountRows(address, "RS9 Create RaidSet"), 1U);
}

// A subsystem that falls silent while its log is read is Down as soon as one more poll fails,
// not after the pause and another poll with all its retries.
TEST(EventMonitor, SilenceDuringALogReadIsDownBeforeThePause) {
    // With pollUnit at one second, the interval of 120 set in the hook gives a pause longer than
    // the test.
    const std::string address = "127.0.40.14";
    Engine e(Subsystems{Subsystem(address)});
    e.m_Services.pollUnit = 1s;
    monitor::CAgentItem* agent = e.AddAgent(address);
    WaitUntilPolling(e, address);
    auto& faults = e.Faults(agent);
    faults.hook = [&] {
        // From here on the pause before the next poll outlasts the test.
        e.m_Preferences.Update([](settings::Preferences& p) { p.PollInterval = 120; });
        EXPECT_EQ(e.Inject(address, {{"cmd", "silent"}}), "");
    };
    // The hook fires during the log read that the new event sets off.
    faults.hookCommand = 0x1A; // the first block read of the log
    ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 1}, {"code", 0}, {"name", "RS14"}}),
              "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Down"));
    EXPECT_EQ(agent->State(), AgentState::Down);
    // The subsystem fell silent during the read, so the event is never shown.
    EXPECT_EQ(e.m_Window.CountRows(address, "RS14 Create RaidSet"), 0U);
}

// Both failed devices are replaced under the agent's lock, so the next recheck finds both
// replaced. The queue then empties, the error count drops to zero, and the Device Inserted
// warnings run down until the agent is Normal.
TEST(EventMonitor, ReplacedDevicesLeaveTheQueueTogether) {
    const std::string address = "127.0.40.10";
    Engine e(Subsystems{
        Subsystem(address, {{"sysInfo", {{"devicePorts", 4}}},
                            {"devices", json::array({{{"port", 0}, {"state", "free"}},
                                                     {{"port", 1}, {"state", "failed"}},
                                                     {{"port", 2}, {"state", "failed"}}})}})});
    monitor::CAgentItem* agent = e.AddAgent(address);
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "IDE Channel # 3  Device Failed "));
    ASSERT_TRUE(Engine::Eventually([&] { return agent->ErrorCount() == 2; }));
    // One queued entry per failed device.
    ASSERT_TRUE(Engine::Eventually([&] { return e.m_Queue.CountFor(agent) == 2U; }));
    {
        // Both are replaced before the next recheck can ask about either.
        std::scoped_lock hold(agent->m_Lock);
        ASSERT_EQ(e.Inject(address, {{"cmd", "replaceDevice"}, {"device", 1}}), "");
        ASSERT_EQ(e.Inject(address, {{"cmd", "replaceDevice"}, {"device", 2}}), "");
    }
    ASSERT_TRUE(Engine::Eventually([&] { return e.m_Queue.CountFor(agent) == 0; }));
    EXPECT_EQ(agent->ErrorCount(), 0);
    // "Device Inserted" events show Warning for a while; then the agent is Normal again.
    ASSERT_TRUE(Engine::Eventually(
        [&] { return agent->State() == AgentState::Normal && agent->WarningCount() == 0; }));
}

// Two agents share an address but differ in port and controller index. Their names are numbered
// one-based from the index, and IsSameAgent tells them apart.
TEST(EventMonitor, MultiControllerAgentsShowTheirControllerNames) {
    const std::string address = "127.0.40.11";
    Engine e(Subsystems{
        Subsystem(address, {{"controllers", json::array({{{"sysInfo", {{"serial", "MC-A"}}}},
                                                         {{"sysInfo", {{"serial", "MC-B"}}}}})}})});
    monitor::CAgentItem* first = e.AddAgent(address, 7890, 0);
    monitor::CAgentItem* second = e.AddAgent(address, 7891, 1);
    EXPECT_EQ(first->DisplayName(), address + ":Controller01");
    EXPECT_EQ(second->DisplayName(), address + ":Controller02");
    EXPECT_FALSE(first->IsSameAgent(*second));
    // The simulator addresses the second controller as "address:port".
    WaitUntilPolling(e, address + ":7891");
    ASSERT_EQ(e.Inject(address + ":7891", {{"cmd", "event"}, {"type", 4}, {"code", 0}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address + ":Controller02", "HOST SCSI Bus Reset"));
    // The event on the second controller shows only under its own name.
    EXPECT_EQ(e.m_Window.CountRows(address + ":Controller01", "HOST SCSI Bus Reset"), 0U);
    // The log line follows the row within the same call on the user-interface thread.
    monitor::RunOnUiAndWait(e.m_Ui, [] {});
    const auto lines = e.LogLines();
    // The log line uses the display name, not the bare address.
    EXPECT_NE(std::find(lines.begin(), lines.end(), address + ":Controller02 HOST SCSI Bus Reset"),
              lines.end());
}

} // namespace
} // namespace raidmon::testing

namespace raidmon::testing {
namespace {

// The subsystem is silent before the attach, so the attach succeeds but stays incomplete and the
// agent is listed anyway. The revival completes the attach, after which the log is read as usual
// and only one Down line is ever shown.
TEST(EventMonitor, SavedAgentSilentAtAttachIsRevivedAndReadsItsLog) {
    const std::string address = "127.0.40.12";
    Engine e(Subsystems{Subsystem(address, {{"sysInfo", {{"serial", "SAVED-2"}}}})});
    ASSERT_EQ(e.Inject(address, {{"cmd", "silent"}}), "");
    link::_SYS_INFO saved{};
    std::memcpy(saved.serialNumber, "SAVED-2", 7);
    link::Status status = link::kStatusFailure;
    auto created = SavedAgent(e, address, saved, &status);
    // Listed whatever the attach gives; the saved system information is kept.
    EXPECT_EQ(status, link::kStatusSuccess);
    EXPECT_TRUE(created->IsAttachIncomplete());
    monitor::CAgentItem* agent = e.m_Agents.Append(std::move(created));
    // With the ping answer at -1 as well, the first check sees the agent Down.
    e.m_PingAnswer = -1;
    monitor::StartEvtMonitor(*agent, e.m_Services);
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Down"));
    ASSERT_EQ(e.Inject(address, {{"cmd", "back"}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "Device Revived"));
    // Completing the attach is part of the revival.
    EXPECT_FALSE(agent->IsAttachIncomplete());
    // Clears the request log so only polls after the revival are counted.
    e.m_Sim.ClearRequests(address);
    WaitUntilPolling(e, address); // the revival's own poll and a regular one
    ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 4}, {"code", 1}}), "");
    ASSERT_TRUE(e.m_Window.WaitForRow(address, "HOST SCSI Bus Parity"));
    EXPECT_EQ(e.m_Window.CountRows(address, "Device Down"), 1U);
}

} // namespace
} // namespace raidmon::testing
