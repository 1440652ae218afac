#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "discovery/discovery.h"
#include "monitor/engine_fixture.h"
#include "progress/up_dialog.h"

namespace raidmon::testing {

/// Records the messages and rows discovery shows, answers "Are you sure?" as told and runs
/// the scan under a real progress runner whose display records its texts.
class RecordingFrontEnd : public discovery::IDiscoveryFrontEnd, public progress::IProgressView {
public:
    void ShowMessage(unsigned stringId) override {
        std::scoped_lock lock(m_Lock);
        m_Messages.push_back(std::to_string(stringId));
    }
    void ShowMessageText(const std::string& text) override {
        std::scoped_lock lock(m_Lock);
        m_Messages.push_back(text);
    }
    bool AskOkCancel(unsigned stringId) override {
        ShowMessage(stringId);
        return m_Answer;
    }
    int RunWithProgress(const std::string& caption, bool allowCancel,
                        const Worker& worker) override {
        progress::CUPDialog dialog(*this, worker, caption, allowCancel);
        {
            std::scoped_lock lock(m_Lock);
            m_Dialog = &dialog;
        }
        const int result = dialog.Show();
        std::scoped_lock lock(m_Lock);
        m_Dialog = nullptr;
        return result;
    }
    void ShowAgentRows(const std::vector<discovery::AgentRow>& rows) override {
        std::scoped_lock lock(m_Lock);
        m_Rows = rows;
    }

    // The progress display.
    void Open(const std::string& caption) override { AddText("caption:" + caption); }
    void LockClose() override {}
    void SetText(const std::string& text) override {
        AddText(text);
        if (m_CancelOnText == text) {
            std::scoped_lock lock(m_Lock);
            m_Dialog->Cancel();
        }
    }
    void SetRange(int /*low*/, int /*high*/) override {}
    void SetPos(int /*position*/) override {}
    void Close(int /*result*/) override {}

    std::vector<std::string> Messages() {
        std::scoped_lock lock(m_Lock);
        return m_Messages;
    }
    std::vector<std::string> Texts() {
        std::scoped_lock lock(m_Lock);
        return m_Texts;
    }
    std::vector<discovery::AgentRow> Rows() {
        std::scoped_lock lock(m_Lock);
        return m_Rows;
    }

    bool m_Answer = true;       // what "Are you sure?" gets
    std::string m_CancelOnText; // a progress text at which the user cancels

private:
    void AddText(std::string text) {
        std::scoped_lock lock(m_Lock);
        m_Texts.push_back(std::move(text));
    }

    std::mutex m_Lock;
    progress::CUPDialog* m_Dialog = nullptr;
    std::vector<std::string> m_Messages;
    std::vector<std::string> m_Texts;
    std::vector<discovery::AgentRow> m_Rows;
};

/// Sweeps short enough for tests: a sweep ends 300 ms after the last answer.
inline discovery::SweepTimes FastSweeps() {
    using namespace std::chrono_literals;
    return {300ms, 20ms, 300ms, 50ms};
}

/// The engine of Engine plus discovery over it.  `broadcast` gives the simulated subsystems
/// their discovery sockets: only inside a network namespace of its own.
class DiscoveryEngine : public Engine {
public:
    explicit DiscoveryEngine(const Subsystems& subsystems, bool broadcast = false)
        : Engine({}), m_Discovery(m_Preferences, m_Agents, m_Ui, m_Services, m_FrontEnd,
                                  FastSweeps(), ShortTimeOutTransports) {
        if (!subsystems.empty()) {
            nlohmann::json scenario = {{"timeScale", 1.0}, {"broadcast", broadcast}};
            scenario["subsystems"] = subsystems;
            std::string error;
            EXPECT_TRUE(m_Sim.Load(scenario.dump(), error)) << error;
            EXPECT_TRUE(m_Sim.Start(error)) << error;
        }
    }
    ~DiscoveryEngine() {
        // Agents go before the user-interface thread and the simulator.
        while (auto agent = m_Agents.TakeFront()) {
            EXPECT_TRUE(monitor::RunOnUiAndWait(m_Ui, [&] { agent.reset(); }));
        }
    }

    void SetPreferences(int saveIpList, int autoScan = 0) {
        m_Preferences.Update([&](settings::Preferences& p) {
            p.SaveIpList = saveIpList;
            p.AutoScan = autoScan;
        });
    }

    /// The display names of the listed agents, in list order.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        m_Agents.ForEach([&](monitor::CAgentItem& agent) { names.push_back(agent.DisplayName()); });
        return names;
    }

    monitor::CAgentItem* Find(const std::string& displayName) {
        monitor::CAgentItem* found = nullptr;
        m_Agents.ForEach([&](monitor::CAgentItem& agent) {
            if (agent.DisplayName() == displayName) {
                found = &agent;
            }
        });
        return found;
    }

    /// UDP transports that give up on a silent controller after one second.
    static std::unique_ptr<link::QelInterface>
    ShortTimeOutTransports(std::uint32_t address, std::uint16_t port,
                           const std::function<bool()>& abortCheck) {
        auto transport = std::make_unique<link::EthernetInterface>();
        transport->timeoutSeconds = 1;
        transport->SetAbortCheck(abortCheck);
        (void)transport->Open(platform::FormatIpv4(address).c_str(), port);
        return transport;
    }

    static std::uint32_t Ip(const std::string& dotted) {
        std::uint32_t address = 0;
        EXPECT_TRUE(platform::ParseIpv4(dotted.c_str(), &address));
        return address;
    }

    RecordingFrontEnd m_FrontEnd;
    discovery::Discovery m_Discovery;
};

/// A subsystem of `count` controllers (distinct serial numbers), controller 0 on `port`.
inline nlohmann::json MultiSubsystem(const std::string& address, int count, int port, int webPort) {
    nlohmann::json controllers = nlohmann::json::array();
    for (int k = 0; k < count; ++k) {
        controllers.push_back(
            {{"sysInfo", {{"serial", "MC" + std::to_string(k)}, {"controllerName", "CTRL"}}}});
    }
    return Subsystem(address, {{"port", port}, {"webPort", webPort}, {"controllers", controllers}});
}

} // namespace raidmon::testing
