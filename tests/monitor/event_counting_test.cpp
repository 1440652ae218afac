/*
 * Checks how EventMonitor turns controller event records into an agent's error count, warning
 * count and state, and how warnings run out on timer ticks. It also checks how the main loop lists
 * events (newest first in the window, oldest first in the log), the time-format helpers, and the
 * dispatcher's level filter. Each test builds its own Engine fixture and lists agents that have no
 * controller. Tests that read counts at a fixed moment pass Engine::StillTimers(), while the decay
 * test keeps the default timers.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "monitor/event_monitor.h"

namespace raidmon::testing {
namespace {

using monitor::AgentState;

// Builds a record from the value-initialised struct, so every byte not set here is zero. Type and
// code are cut to 8 bits, and the name's characters are copied without a terminator, leaving the
// zeroed tail of objectName after them.
link::_EVENT_RECORD Record(int type, int code, const char* name = "OBJ") {
    link::_EVENT_RECORD r{};
    r.type = static_cast<std::uint8_t>(type);
    r.code = static_cast<std::uint8_t>(code);
    std::memcpy(r.objectName, name, std::strlen(name));
    return r;
}

/// An agent without a controller, listed so that the timers see it.
monitor::CAgentItem* ListedAgent(Engine& e, const char* address) {
    // EXPECT rather than ASSERT: a bad address is reported, but the agent is still made, with ip
    // 0.
    std::uint32_t ip = 0;
    EXPECT_TRUE(platform::ParseIpv4(address, &ip));
    // The agent list takes ownership and hands back a raw pointer; the agent lives as long as the
    // fixture's list.
    return e.m_Agents.Append(
        std::make_unique<monitor::CAgentItem>(e.m_Preferences, platform::Ipv4Endpoint{ip, 7890}));
}

// Each row feeds its records to a fresh agent in order and checks the totals. Failure and recovery
// pairs cancel to zero. A completion event with no earlier failure drives the error count to -1
// and adds 10 warnings. Warning outranks Error in the state: one error plus one warning record
// gives Warning.
TEST(EventCounting, ErrorAndWarningCountsOfControllerEvents) {
    struct Row {
        const char* name;
        std::vector<link::_EVENT_RECORD> records;
        std::int32_t errors;
        std::int32_t warnings;
        AgentState state;
    };
    const Row rows[] = {
        {"device failed", {Record(3, 7)}, 1, 0, AgentState::Error},
        {"test event", {Record(5, 39)}, 1, 0, AgentState::Error},
        {"host reset is information", {Record(4, 0)}, 0, 0, AgentState::Normal},
        {"raid set degraded is not counted", {Record(1, 4)}, 0, 0, AgentState::Normal},
        {"complete rebuild at 0", {Record(2, 5)}, -1, 10, AgentState::Warning},
        {"fan failed then recovered", {Record(5, 12), Record(5, 30)}, 0, 0, AgentState::Normal},
        {"volume failed then revived", {Record(2, 12), Record(2, 13)}, 0, 0, AgentState::Normal},
        {"named over temperature then recovered",
         {Record(6, 1), Record(6, 0)},
         0,
         0,
         AgentState::Normal},
        {"named log-in is not counted", {Record(6, 8)}, 0, 0, AgentState::Normal},
        {"two failures, one recovery",
         {Record(3, 7), Record(6, 2), Record(6, 0)},
         1,
         0,
         AgentState::Error},
        {"warning while errors stand", {Record(3, 7), Record(2, 8)}, 1, 10, AgentState::Warning},
        {"unknown hardware code is a warning", {Record(5, 41)}, 0, 10, AgentState::Warning},
        {"empty record does nothing", {Record(0, 7)}, 0, 0, AgentState::Normal},
    };
    // Still timers keep the warning count at 10 while the rows are checked.
    Engine e(Subsystems{}, Engine::StillTimers());
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string address = "127.0.41." + std::to_string(++n);
        monitor::CAgentItem* agent = ListedAgent(e, address.c_str());
        monitor::EventMonitor monitor(*agent, e.m_Services);
        for (const auto& record : row.records) {
            monitor.HandleEventRecord(record);
        }
        EXPECT_EQ(agent->ErrorCount(), row.errors);
        EXPECT_EQ(agent->WarningCount(), row.warnings);
        EXPECT_EQ(agent->State(), row.state);
        // The row shows the state the agent has.
        monitor::RunOnUiAndWait(e.m_Ui, [] {});
        // The empty task run on the user-interface thread just before this waits out the state
        // updates already posted there, so the window's record is complete.
        const auto shown = e.m_Window.States(agent);
        // A type-0 record counts as empty: it must leave neither a state row nor an event line.
        if (row.records.front().type != 0) {
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back(), row.state);
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_TRUE(e.m_Window.Texts(address).empty());
        }
    }
}

// Both agents get 10 warnings from one warning record. When the ticks run the count down to zero,
// the state falls back to whatever the error count says: Normal for the plain agent, Error for the
// one with a standing failure.
TEST(EventCounting, WarningRunsOutAfterTenTicks) {
    Engine e(Subsystems{}); // warning ticks of 20 ms
    monitor::CAgentItem* plain = ListedAgent(e, "127.0.42.1");
    monitor::CAgentItem* failing = ListedAgent(e, "127.0.42.2");
    // A temporary monitor is enough, since the counts live on the agent, not on the monitor.
    monitor::EventMonitor(*plain, e.m_Services).HandleEventRecord(Record(2, 8));
    monitor::EventMonitor failingMonitor(*failing, e.m_Services);
    failingMonitor.HandleEventRecord(Record(3, 7));
    failingMonitor.HandleEventRecord(Record(2, 8));
    EXPECT_EQ(plain->State(), AgentState::Warning);
    EXPECT_EQ(failing->State(), AgentState::Warning);
    ASSERT_TRUE(Engine::Eventually(
        [&] { return plain->WarningCount() == 0 && failing->WarningCount() == 0; }));
    EXPECT_EQ(plain->State(), AgentState::Normal);
    EXPECT_EQ(failing->State(), AgentState::Error);
    // Waits for the posted state changes to reach the window before its last state is read.
    monitor::RunOnUiAndWait(e.m_Ui, [] {});
    EXPECT_EQ(e.m_Window.States(plain).back(), AgentState::Normal);
    EXPECT_EQ(e.m_Window.States(failing).back(), AgentState::Error);
}

// The window lists events newest first; the log and the status line keep arrival order. Each event
// adds one status line.
TEST(EventCounting, EventsShowNewestFirstAndReachTheLog) {
    Engine e(Subsystems{}, Engine::StillTimers());
    monitor::CAgentItem* agent = ListedAgent(e, "127.0.42.3");
    e.m_MainLoop.AddEvent(*agent, "first");
    e.m_MainLoop.AddEvent(*agent, "second");
    std::vector<std::string> rows;
    // The event list is read on the user-interface thread, where the main loop keeps it.
    monitor::RunOnUiAndWait(e.m_Ui, [&] {
        for (const auto& row : e.m_MainLoop.Events().Rows()) {
            rows.push_back(row.source + " " + row.text);
        }
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"127.0.42.3 second", "127.0.42.3 first"}));
    EXPECT_EQ(e.LogLines(), (std::vector<std::string>{"127.0.42.3 first", "127.0.42.3 second"}));
    const auto status = e.m_Window.StatusLines();
    ASSERT_EQ(status.size(), 2U);
    EXPECT_NE(status.back().find("  127.0.42.3 second"), std::string::npos);
}

// tm_mon is zero-based, so 2 prints as March (3), and no field is zero-padded. The status format
// puts one space between date and time and two before the text.
TEST(EventCounting, TimeFormats) {
    std::tm t{};
    t.tm_year = 2012 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 4;
    EXPECT_EQ(monitor::FormatEventTime(t), "2012-3-5  9:7:4");
    EXPECT_EQ(monitor::FormatClock(t), "2012/3/5  9:7:4");
    EXPECT_EQ(monitor::FormatStatusMessage(t, "1.2.3.4 Device Down"),
              "2012/3/5 9:7:4  1.2.3.4 Device Down");
    const std::string longText(200, 'x');
    const std::string cut = monitor::FormatStatusMessage(t, longText);
    // A 200-character text is cut so that the whole message is 127 characters: the 16-character
    // time prefix plus 111 of the text.
    EXPECT_EQ(cut.size(), 127U);
    EXPECT_EQ(cut.substr(0, 16), "2012/3/5 9:7:4  ");
}

TEST(Dispatcher, LevelSettingKeepsTheListOrder) {
    // Setting 0 ("Urgent Error Notification") lets level 1 through; 3 ("Information Level")
    // every level.
    for (int setting = 0; setting <= 3; ++setting) {
        for (int level = 1; level <= 4; ++level) {
            // A level passes when it is at most setting + 1; e.g. setting 1 passes levels 1 and 2
            // and stops 3 and 4.
            EXPECT_EQ(notify::PassesLevel(level, setting), level <= setting + 1)
                << "setting " << setting << " level " << level;
        }
    }
}

TEST(Dispatcher, ControllerEventsAreFilteredStatusAlarmsAreNot) {
    Engine e(Subsystems{}, Engine::StillTimers());
    // Level 1 lets only controller events of levels 1 and 2 reach the notifier.
    e.m_Preferences.Update([](settings::Preferences& p) { p.Level = 1; });
    monitor::CAgentItem* agent = ListedAgent(e, "127.0.42.4");
    e.m_Dispatcher.HandleControllerEvent(*agent, "urgent", 1);
    e.m_Dispatcher.HandleControllerEvent(*agent, "serious", 2);
    e.m_Dispatcher.HandleControllerEvent(*agent, "warning", 3);
    e.m_Dispatcher.HandleControllerEvent(*agent, "information", 4);
    e.m_Dispatcher.HandleStatusAlarm(*agent, "Device Down");
    EXPECT_EQ(e.m_Notifier.Texts(), (std::vector<std::string>{"urgent", "serious", "Device Down"}));
    // Every event is shown and logged whatever the filter says.
    EXPECT_EQ(
        e.m_Window.Texts("127.0.42.4"),
        (std::vector<std::string>{"urgent", "serious", "warning", "information", "Device Down"}));
    // One log line for each of the five events, filtered or not.
    EXPECT_EQ(e.LogLines().size(), 5U);
}

} // namespace
} // namespace raidmon::testing
