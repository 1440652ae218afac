#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "link/ethernet_interface.h"
#include "link/frame.h"
#include "monitor/agent_item.h"
#include "monitor/agent_list.h"
#include "monitor/event_monitor.h"
#include "monitor/event_queue.h"
#include "monitor/main_loop.h"
#include "monitor/ui_loop.h"
#include "notify/dispatcher.h"
#include "platform/trace.h"
#include "settings/preferences.h"
#include "settings/temp_dir.h"
#include "sim/simulator.h"

namespace raidmon::testing {

using namespace std::chrono_literals;

/// A main window that records what it is asked to show, for tests to wait on.
class RecordingWindow : public monitor::IMainWindow {
public:
    void ShowEventRow(const monitor::EventRow& row) override {
        Record([&] { m_Rows.push_back(row); });
    }
    void ShowStatusMessage(const std::string& line) override {
        Record([&] { m_Status.push_back(line); });
    }
    void ShowClock(const std::string& text) override {
        Record([&] { m_Clock.push_back(text); });
    }
    void ShowAgentState(const monitor::CAgentItem& agent, monitor::AgentState state) override {
        Record([&] { m_States[&agent].push_back(state); });
    }
    void StartBeeper() override {}
    void StartFlashing() override {}
    void StopAlarm() override {}
    void ShowMessage(unsigned stringId) override {
        Record([&] { m_Messages.push_back(stringId); });
    }
    void ShowMessageText(const std::string& text) override {
        Record([&] { m_MessageTexts.push_back(text); });
    }

    /// Waits until `ready` holds (checked under the recorder's lock) or 20 s passed.
    bool WaitFor(const std::function<bool()>& ready,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(m_Lock);
        return m_Changed.wait_for(lock, limit, ready);
    }
    /// Waits until a row with this source and text was shown.
    bool WaitForRow(const std::string& source, const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return WaitFor([&] { return CountRowsLocked(source, text) > 0; }, limit);
    }
    std::size_t CountRows(const std::string& source, const std::string& text) {
        std::scoped_lock lock(m_Lock);
        return CountRowsLocked(source, text);
    }
    /// The texts of the rows of one source, oldest first.
    std::vector<std::string> Texts(const std::string& source) {
        std::scoped_lock lock(m_Lock);
        std::vector<std::string> texts;
        for (const auto& row : m_Rows) {
            if (row.source == source) {
                texts.push_back(row.text);
            }
        }
        return texts;
    }
    std::vector<monitor::AgentState> States(const monitor::CAgentItem* agent) {
        std::scoped_lock lock(m_Lock);
        return m_States[agent];
    }
    std::vector<std::string> StatusLines() {
        std::scoped_lock lock(m_Lock);
        return m_Status;
    }
    std::size_t ClockTicks() {
        std::scoped_lock lock(m_Lock);
        return m_Clock.size();
    }
    /// The texts given to ShowMessageText, in order.
    std::vector<std::string> MessageTexts() {
        std::scoped_lock lock(m_Lock);
        return m_MessageTexts;
    }

private:
    template <typename F> void Record(F change) {
        {
            std::scoped_lock lock(m_Lock);
            change();
        }
        m_Changed.notify_all();
    }
    std::size_t CountRowsLocked(const std::string& source, const std::string& text) const {
        std::size_t n = 0;
        for (const auto& row : m_Rows) {
            n += row.source == source && row.text == text ? 1 : 0;
        }
        return n;
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<monitor::EventRow> m_Rows;
    std::vector<std::string> m_Status;
    std::vector<std::string> m_Clock;
    std::map<const monitor::CAgentItem*, std::vector<monitor::AgentState>> m_States;
    std::vector<unsigned> m_Messages;
    std::vector<std::string> m_MessageTexts;
};

/// Texts recorded from any thread, in the order they came.
class RecordedTexts {
public:
    void Add(const std::string& text) {
        std::scoped_lock lock(m_Lock);
        m_Texts.push_back(text);
    }
    std::vector<std::string> Texts() {
        std::scoped_lock lock(m_Lock);
        return m_Texts;
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Texts;
};

/// Records the events handed to the notification channels.
class RecordingNotifier : public notify::INotifier, public RecordedTexts {
public:
    void NotifyEvent(monitor::CAgentItem& /*agent*/, const std::string& text,
                     const mail::CSMTPAttachment* /*attachment*/) override {
        Add(text);
    }
};

/// A real UDP transport to the simulator that a test can make fail on demand: while
/// `failResult` is negative, exchanges of `failCommand` (or of every command when it is -1)
/// end at once with that transport result.
class FaultyTransport : public link::QelInterface {
public:
    struct Faults {
        std::atomic<std::int32_t> failResult{0};
        std::atomic<std::int32_t> failCommand{-1};
        std::atomic<std::int32_t> failTimes{-1}; // how many more exchanges fail; -1: no limit
        std::atomic<std::int32_t> failed{0};     // exchanges failed so far
        /// Runs once, on the exchanging thread, just before the first exchange of `hookCommand`
        /// (set both before the agent's monitor starts).
        std::atomic<std::int32_t> hookCommand{-1};
        std::function<void()> hook;
    };

    FaultyTransport(std::unique_ptr<link::EthernetInterface> inner, std::shared_ptr<Faults> faults)
        : m_Inner(std::move(inner)), m_Faults(std::move(faults)) {
        timeoutSeconds = 1;
    }

    std::int32_t Send(link::_XFER_DESC* xfer) override { return m_Inner->Send(xfer); }
    std::int32_t Receive(link::_XFER_DESC* xfer) override { return m_Inner->Receive(xfer); }
    std::int32_t Exchange(link::_XFER_DESC* xfer) override {
        const std::int32_t sent = xfer->requestLength > link::kFramePayloadOffset
                                      ? xfer->request[link::kFramePayloadOffset]
                                      : -1;
        std::int32_t hookCommand = m_Faults->hookCommand.load();
        if (hookCommand >= 0 && sent == hookCommand &&
            m_Faults->hookCommand.compare_exchange_strong(hookCommand, -1)) {
            m_Faults->hook();
        }
        const std::int32_t result = m_Faults->failResult.load();
        const std::int32_t command = m_Faults->failCommand.load();
        if (result < 0 && (command < 0 || sent == command) && m_Faults->failTimes.load() != 0) {
            if (m_Faults->failTimes.load() > 0) {
                m_Faults->failTimes.fetch_sub(1);
            }
            m_Faults->failed.fetch_add(1);
            return result;
        }
        m_Inner->timeoutSeconds = timeoutSeconds.load();
        return m_Inner->Exchange(xfer);
    }
    std::int32_t MaxDatagram() override { return m_Inner->MaxDatagram(); }
    int GetHandle() override { return m_Inner->GetHandle(); }
    void Lock() override { m_Inner->Lock(); }
    void Unlock() override { m_Inner->Unlock(); }

private:
    std::unique_ptr<link::EthernetInterface> m_Inner;
    std::shared_ptr<Faults> m_Faults;
};

/// One subsystem for a scenario: a controller at `address` with the given extra fields.
inline nlohmann::json Subsystem(const std::string& address, nlohmann::json fields = {}) {
    nlohmann::json s = {{"address", address}};
    for (auto& [key, value] : fields.items()) {
        s[key] = value;
    }
    return s;
}

using Subsystems = std::vector<nlohmann::json>;

/// The whole engine of one test: preferences, the simulator, the headless user-interface loop,
/// the main window's engine, the dispatcher and the agents with their monitor threads.
class Engine {
public:
    explicit Engine(const Subsystems& subsystems, monitor::TimerPeriods periods = FastTimers())
        : m_Preferences(m_Dir.File("raidmon.ini"), platform::SecretStore(m_Dir.File("key"))),
          m_MainLoop(
              m_Ui, m_Window, m_Agents, m_Queue,
              [this](std::string_view line) {
                  std::scoped_lock lock(m_LogLock);
                  m_LogLines.emplace_back(line);
              },
              monitor::LocalTimeNow, periods),
          m_Dispatcher(m_Preferences, m_MainLoop, m_Notifier),
          m_Services{m_Dispatcher,
                     m_MainLoop,
                     m_Queue,
                     m_Preferences,
                     [this](std::uint32_t) { return m_PingAnswer.load(); },
                     20ms} {
        m_Preferences.SetSaveOnDestroy(false);
        if (std::getenv("RAIDMON_TEST_TRACE") != nullptr) {
            platform::SetTraceSink(
                [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        }
        if (!subsystems.empty()) {
            nlohmann::json scenario = {{"timeScale", 1.0}, {"broadcast", false}};
            scenario["subsystems"] = subsystems;
            std::string error;
            EXPECT_TRUE(m_Sim.Load(scenario.dump(), error)) << error;
            EXPECT_TRUE(m_Sim.Start(error)) << error;
        }
        m_Ui.Start();
        m_MainLoop.StartTimers();
    }

    ~Engine() {
        // The user-interface thread goes first: agents are then destroyed on this thread with
        // nothing left that could run for them there.
        m_MainLoop.StopTimers();
        m_Ui.Stop();
        m_Agents.RequestStopAll();
        while (auto agent = m_Agents.TakeFront()) {
            agent.reset();
        }
        m_Sim.Stop();
    }

    /// Timers fast enough for tests: warning seconds of 20 ms, a recheck every 50 ms.
    static monitor::TimerPeriods FastTimers() { return {100ms, 20ms, 50ms}; }
    /// Timers that never tick during a test.
    static monitor::TimerPeriods StillTimers() { return {1h, 1h, 1h}; }

    /// Creates, attaches and lists an agent for the controller at address:port, then starts its
    /// monitor (unless asked not to).  `faults` (may be null) are in force from the attach on.
    monitor::CAgentItem* AddAgent(const std::string& address, std::uint16_t port = 7890,
                                  int controllerIndex = -1, bool start = true,
                                  std::shared_ptr<FaultyTransport::Faults> faults = nullptr) {
        auto inner = std::make_unique<link::EthernetInterface>();
        inner->timeoutSeconds = 1;
        inner->Open(address.c_str(), port);
        if (!faults) {
            faults = std::make_shared<FaultyTransport::Faults>();
        }
        auto transport = std::make_unique<FaultyTransport>(std::move(inner), faults);
        std::uint32_t ip = 0;
        EXPECT_TRUE(platform::ParseIpv4(address.c_str(), &ip));
        auto agent =
            std::make_unique<monitor::CAgentItem>(m_Preferences, platform::Ipv4Endpoint{ip, port});
        const link::Status status = agent->AttachInterface(std::move(transport));
        EXPECT_EQ(status, 0) << address;
        if (controllerIndex >= 0) {
            agent->m_bMultiController = 1;
            agent->m_ControllerIndex = controllerIndex;
        }
        monitor::CAgentItem* listed = m_Agents.Append(std::move(agent));
        m_Faults[listed] = faults;
        if (start) {
            monitor::StartEvtMonitor(*listed, m_Services);
        }
        return listed;
    }

    /// Requests of one command that the controller at `target` received.
    std::size_t RequestCount(const std::string& target, std::uint8_t command) {
        std::size_t n = 0;
        for (const auto& request : m_Sim.Requests(target)) {
            n += request.command == command ? 1 : 0;
        }
        return n;
    }

    FaultyTransport::Faults& Faults(monitor::CAgentItem* agent) { return *m_Faults.at(agent); }

    std::string Inject(const std::string& target, nlohmann::json action) {
        return m_Sim.Inject(target, std::move(action));
    }

    /// Waits until `ready` holds (polled every 5 ms) or 20 s passed.
    static bool Eventually(const std::function<bool()>& ready,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::vector<std::string> LogLines() {
        std::scoped_lock lock(m_LogLock);
        return m_LogLines;
    }

    TempDir m_Dir;
    settings::CPreferences m_Preferences;
    raidsim::Simulator m_Sim;
    monitor::UiLoop m_Ui;
    RecordingWindow m_Window;
    monitor::FailedDeviceQueue m_Queue;
    monitor::AgentList m_Agents;
    std::mutex m_LogLock;
    std::vector<std::string> m_LogLines;
    monitor::MainLoop m_MainLoop;
    RecordingNotifier m_Notifier;
    notify::CDispatcher m_Dispatcher;
    monitor::MonitorServices m_Services;
    std::atomic<std::int32_t> m_PingAnswer{1};
    std::map<monitor::CAgentItem*, std::shared_ptr<FaultyTransport::Faults>> m_Faults;
};

} // namespace raidmon::testing
