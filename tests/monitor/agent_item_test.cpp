/*
 * Checks CAgentItem on its own and inside the Engine fixture, where a simulated controller answers
 * over UDP. One test covers how an agent names itself and which fields decide that two agents are
 * the same. Others cover how many times a failing exchange is retried, and how saved system
 * information cuts the reads made at attach. Two tests check that removing an agent finishes even
 * when its monitor thread is blocked in an exchange or waiting on the user-interface thread. The
 * last test checks that ApplyPollTimeout leaves agents in the Down state unchanged.
 */
#include "monitor/agent_item.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace raidmon::testing {
namespace {

using nlohmann::json;

// Request command bytes that RequestCount compares against the requests the simulator recorded.
constexpr std::uint8_t kSysInfoCommand = 0x23;
constexpr std::uint8_t kPollEventCommand = 0x19;
constexpr std::uint8_t kDeviceInfoCommand = 0x22;

// The struct is zeroed first, so each copied text (its terminator is not copied) ends in zeros;
// the texts must be shorter than their fields.
link::_SYS_INFO SysInfo(const char* serial, const char* name) {
    link::_SYS_INFO info{};
    std::memcpy(info.serialNumber, serial, std::strlen(serial));
    std::memcpy(info.controllerName, name, std::strlen(name));
    return info;
}

// A string that does not parse fails the current test and yields 0.
std::uint32_t Ip(const char* text) {
    std::uint32_t ip = 0;
    EXPECT_TRUE(platform::ParseIpv4(text, &ip));
    return ip;
}

TEST(AgentItem, DisplayNamesAndIdentity) {
    TempDir dir;
    settings::CPreferences preferences(dir.File("raidmon.ini"),
                                       platform::SecretStore(dir.File("key")));
    preferences.SetSaveOnDestroy(false);
    monitor::CAgentItem single(preferences, Ip("192.168.1.5"), SysInfo("S1", "CTRL"));
    EXPECT_EQ(single.DisplayName(), "192.168.1.5");
    monitor::CAgentItem third(preferences, platform::Ipv4Endpoint{Ip("192.168.1.5"), 7893});
    // With the multi-controller flag set, the name adds the controller number in two digits
    // counting from one, so index 2 appears as "Controller03".
    third.m_bMultiController = 1;
    third.m_ControllerIndex = 2;
    EXPECT_EQ(third.DisplayName(), "192.168.1.5:Controller03");

    struct Row {
        const char* name;
        const char* address;
        const char* serial;
        const char* controller;
        bool same;
    };
    // Each row changes one field of `single`, so only the first row may compare equal.
    const Row rows[] = {
        {"all equal", "192.168.1.5", "S1", "CTRL", true},
        {"other address", "192.168.1.6", "S1", "CTRL", false},
        {"other serial", "192.168.1.5", "S2", "CTRL", false},
        {"other controller name", "192.168.1.5", "S1", "CTRL2", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        monitor::CAgentItem other(preferences, Ip(row.address),
                                  SysInfo(row.serial, row.controller));
        EXPECT_EQ(single.IsSameAgent(other), row.same);
    }
    EXPECT_EQ(single.State(), monitor::AgentState::Normal);
    EXPECT_EQ(single.ErrorCount(), 0);
    // An agent built from an address alone has port 0.
    EXPECT_EQ(single.m_Address.port, 0);
}

TEST(AgentItem, RetriedOperationsRepeatUpToPollRetries) {
    const std::string address = "127.0.43.1";
    Engine e(Subsystems{
        Subsystem(address, {{"devices", json::array({{{"port", 0}, {"state", "free"}}})}})});
    monitor::CAgentItem* agent = e.AddAgent(address, 7890, -1, false);
    auto& faults = e.Faults(agent);
    // A count beyond the settings' range (set by hand) is held to it rather than overflowing.
    for (int retries : {1, 3, INT32_MAX}) {
        SCOPED_TRACE(retries);
        e.m_Preferences.Update([&](settings::Preferences& p) { p.PollRetries = retries; });
        faults.failResult = link::kXferNoAnswer;
        // The fault counter is reset so each pass counts only its own exchanges.
        faults.failed = 0;
        std::int32_t index = 0;
        EXPECT_EQ(agent->RetryPollEvent(&index), link::kStatusNoAnswer);
        EXPECT_EQ(faults.failed.load(), std::min(retries, 10) + 1);
        // The fault is lifted so the next pass, and the device reads below, reach the simulator.
        faults.failResult = 0;
    }
    // An empty slot is an answer, asked once.
    e.m_Sim.ClearRequests(address);
    link::_DEVICE_INFO info{};
    // Only port 0 holds a device, so slot 5 answers as empty, and that answer is not retried.
    EXPECT_EQ(agent->RetryGetDeviceInfo(5, &info), link::kStatusEmptySlot);
    EXPECT_EQ(e.RequestCount(address, kDeviceInfoCommand), 1U);
    EXPECT_EQ(agent->RetryGetDeviceInfo(0, &info), link::kStatusSuccess);
}

TEST(AgentItem, SavedSystemInformationSparesTheAgentsOwnRead) {
    const std::string address = "127.0.43.2";
    Engine e(Subsystems{Subsystem(address, {{"sysInfo", {{"serial", "SAVED-1"}}}})});
    // A discovered agent reads the system information itself after the link's attach.
    e.m_Sim.ClearRequests(address);
    monitor::CAgentItem* found = e.AddAgent(address, 7890, -1, false);
    // The number of reads a discovered agent makes, used below as the baseline.
    const std::size_t discoveredReads = e.RequestCount(address, kSysInfoCommand);
    EXPECT_EQ(found->SerialNumber(), "SAVED-1");

    e.m_Sim.ClearRequests(address);
    // The agent is built from the discovered agent's system information, as if it had been loaded
    // from saved settings; it has no port.
    auto saved = std::make_unique<monitor::CAgentItem>(e.m_Preferences, Ip(address.c_str()),
                                                       found->m_SysInfo);
    auto transport = std::make_unique<link::EthernetInterface>();
    transport->timeoutSeconds = 1;
    transport->Open(address.c_str(), 7890);
    // Requests are cleared after the transport is opened, so only the attach's own requests are
    // counted.
    e.m_Sim.ClearRequests(address);
    EXPECT_EQ(saved->AttachInterface(std::move(transport)), link::kStatusSuccess);
    EXPECT_EQ(e.RequestCount(address, kSysInfoCommand), discoveredReads - 1);
    EXPECT_EQ(saved->SerialNumber(), "SAVED-1");
    EXPECT_TRUE(saved->IsSameAgent(*found)); // the port plays no part in identity
}

TEST(AgentItem, DestructionStopsAMonitorBlockedInAnExchange) {
    const std::string address = "127.0.43.3";
    Engine e(Subsystems{Subsystem(address)});
    monitor::CAgentItem* agent = e.AddAgent(address);
    // Two polls show that the monitor has reached its regular loop.
    ASSERT_TRUE(
        Engine::Eventually([&] { return e.RequestCount(address, kPollEventCommand) >= 2; }));
    // From here the simulator stops answering, and Inject returns an empty string on success.
    ASSERT_EQ(e.Inject(address, {{"cmd", "silent"}}), "");
    // Let the monitor enter an exchange that gets no answer.
    const std::size_t asked = e.RequestCount(address, kPollEventCommand);
    ASSERT_TRUE(
        Engine::Eventually([&] { return e.RequestCount(address, kPollEventCommand) > asked; }));
    // Remove hands the agent back to the test, so destroying it happens here, on the test thread.
    auto removed = e.m_Agents.Remove(agent);
    ASSERT_TRUE(removed);
    removed.reset(); // returns once the exchange in progress is over
    EXPECT_EQ(e.m_Agents.Size(), 0U);
}

TEST(AgentItem, RemovalOnTheUiThreadWhileTheMonitorWaitsForIt) {
    const std::string address = "127.0.43.4";
    Engine e(Subsystems{Subsystem(address)});
    monitor::CAgentItem* agent = e.AddAgent(address);
    ASSERT_TRUE(
        Engine::Eventually([&] { return e.RequestCount(address, kPollEventCommand) >= 2; }));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> removed;
    // The user-interface thread is held, then removes the agent while the monitor waits for it
    // to show an event: the removal must not wait for a monitor that waits for this thread.
    e.m_Ui.Post([&, released] {
        released.wait();
        auto taken = e.m_Agents.Remove(agent);
        taken.reset();
        removed.set_value();
    });
    e.m_Sim.ClearRequests(address);
    ASSERT_EQ(e.Inject(address, {{"cmd", "event"}, {"type", 4}, {"code", 0}}), "");
    // The log's newest block is read (then the index once more) before the event is shown.
    ASSERT_TRUE(Engine::Eventually([&] { return e.RequestCount(address, 0x1A) >= 1; }));
    // The pause gives the monitor time to reach its wait on the held user-interface thread.
    std::this_thread::sleep_for(300ms);
    release.set_value();
    // A deadlock between the removal and the monitor would show here as a timeout.
    EXPECT_EQ(removed.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(e.m_Agents.Size(), 0U);
    // Any user-interface work still queued runs before the rows are counted; the event must not be
    // shown for the removed agent.
    monitor::RunOnUiAndWait(e.m_Ui, [] {});
    EXPECT_EQ(e.m_Window.CountRows(address, "HOST SCSI Bus Reset"), 0U);
}

TEST(AgentItem, SameControllerListedOnce) {
    const std::string address = "127.0.43.5";
    Engine e(Subsystems{Subsystem(address)});
    monitor::CAgentItem* first = e.AddAgent(address, 7890, -1, false);
    monitor::CAgentItem probe(e.m_Preferences, Ip(address.c_str()), first->m_SysInfo);
    // The probe has port 0 and the listed agent has port 7890, yet FindSame matches them.
    EXPECT_EQ(e.m_Agents.FindSame(probe), first);
}

} // namespace
} // namespace raidmon::testing

namespace raidmon::testing {
namespace {

TEST(AgentList, ApplyPollTimeoutSkipsDownAgents) {
    const std::string address = "127.0.43.6";
    // Both agents share one address and differ only in port and serial, so they are two separate
    // listed agents.
    Engine e(Subsystems{Subsystem(address),
                        Subsystem(address, {{"port", 7891}, {"sysInfo", {{"serial", "OTHER"}}}})});
    monitor::CAgentItem* up = e.AddAgent(address, 7890, -1, false);
    monitor::CAgentItem* down = e.AddAgent(address, 7891, -1, false);
    e.m_MainLoop.SetAgentState(*down, monitor::AgentState::Down);
    e.m_Preferences.Update([](settings::Preferences& p) { p.PollTimeout = 3; });
    monitor::ApplyPollTimeout(e.m_Agents, e.m_Preferences);
    EXPECT_EQ(up->GetInterface()->timeoutSeconds.load(), 3);
    // The Down agent keeps the 1-second timeout that AddAgent set.
    EXPECT_EQ(down->GetInterface()->timeoutSeconds.load(), 1);
}

} // namespace
} // namespace raidmon::testing
