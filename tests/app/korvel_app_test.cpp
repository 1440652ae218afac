#include "app/korvel_app.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/discovery_fixture.h"
#include "discovery/data_files.h"
#include "settings/temp_dir.h"

namespace raidmon::testing {
namespace {

using namespace std::chrono_literals;

// Runs the test in a fresh working directory, where the data files and the log file live.
class WorkingDirectory {
public:
    WorkingDirectory() : m_Previous(std::filesystem::current_path()) {
        std::filesystem::current_path(m_Dir.Path());
    }
    ~WorkingDirectory() { std::filesystem::current_path(m_Previous); }
    [[nodiscard]] std::string File(const std::string& name) const { return m_Dir.File(name); }

private:
    TempDir m_Dir;
    std::filesystem::path m_Previous;
};

// The application with a simulator, a headless user-interface loop and recording front-ends.
class AppRun {
public:
    AppRun(const WorkingDirectory& dir, const Subsystems& subsystems) {
        nlohmann::json scenario = {{"timeScale", 1.0}, {"broadcast", false}};
        scenario["subsystems"] = subsystems;
        std::string error;
        EXPECT_TRUE(m_Sim.Load(scenario.dump(), error)) << error;
        EXPECT_TRUE(m_Sim.Start(error)) << error;
        m_Options.iniPath = dir.File("raidmon.ini");
        m_Options.secrets = platform::SecretStore(dir.File("key"));
        m_Options.timers = Engine::FastTimers();
        m_Options.sweeps = FastSweeps();
        m_Options.pollUnit = 20ms;
        m_Options.ping = [](std::uint32_t) { return 1; };
        m_Options.echoLogLine = [this](const std::string& line) {
            std::scoped_lock lock(m_Lock);
            m_Echoed.push_back(line);
        };
        if (std::getenv("RAIDMON_TEST_TRACE") != nullptr) {
            platform::SetTraceSink(
                [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        }
        m_Ui.Start();
    }
    ~AppRun() {
        m_Ui.Stop();
        m_Sim.Stop();
    }

    std::vector<std::string> Echoed() {
        std::scoped_lock lock(m_Lock);
        return m_Echoed;
    }
    bool EchoedLineEndingWith(const std::string& tail) {
        return Engine::Eventually([&] {
            for (const std::string& line : Echoed()) {
                if (line.size() >= tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
                    return true;
                }
            }
            return false;
        });
    }

    raidsim::Simulator m_Sim;
    monitor::UiLoop m_Ui;
    RecordingWindow m_Window;
    RecordingFrontEnd m_FrontEnd;
    app::AppOptions m_Options;
    std::mutex m_Lock;
    std::vector<std::string> m_Echoed;
};

TEST(KorvelApp, RunsFromTheSavedListToTheConfirmedExit) {
    WorkingDirectory dir;
    WriteFile(dir.File("raidmon.ini"), "[General]\nSaveIpList=1\n[Custom]\nKept=1\n");
    // A saved list whose last record was cut short: the whole record before it still loads.
    discovery::AgentInfo saved{};
    saved.SetAddress(0x7F004101); // 127.0.65.1
    saved.SetDescription("Rack 65");
    std::string bytes(reinterpret_cast<const char*>(&saved), sizeof saved);
    WriteFile(dir.File("AgentInfo.dat"), bytes + bytes.substr(0, 100));
    WriteFile(dir.File("Subnet.dat"), std::string("\x00\x05\xA8\xC0\x00\xFF\xFF\xFF\x01", 9));

    AppRun run(dir, {Subsystem("127.0.65.1", {{"sysInfo", {{"serial", "S651"}}}})});
    app::CKorvelApp app(run.m_Options, run.m_Ui, run.m_Window, run.m_FrontEnd);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.Discovery().SavedAgents().size(), 1U);
    EXPECT_EQ(app.Discovery().Subnets().size(), 1U);
    app.Discovery().FillAgentList();
    ASSERT_EQ(app.Agents().Size(), 1U);
    // The saved record had no system information: the controller was asked for it.
    monitor::CAgentItem* agent = nullptr;
    app.Agents().ForEach([&](monitor::CAgentItem& a) { agent = &a; });
    EXPECT_EQ(agent->SerialNumber(), "S651");
    EXPECT_EQ(agent->m_Description, "Rack 65");

    // Events count as new once the monitor polls after its start-up checks.
    ASSERT_TRUE(Engine::Eventually([&] {
        int polls = 0;
        for (const auto& request : run.m_Sim.Requests("127.0.65.1")) {
            polls += request.command == 0x19 ? 1 : 0;
        }
        return polls >= 2;
    }));
    ASSERT_EQ(run.m_Sim.Inject("127.0.65.1",
                               {{"cmd", "event"}, {"type", 2}, {"code", 8}, {"name", "VOL65"}}),
              "");
    ASSERT_TRUE(run.EchoedLineEndingWith(" 127.0.65.1 VOL65 Create Volume"))
        << ::testing::PrintToString(run.Echoed());

    ASSERT_TRUE(app.ExitInstance());
    const std::string log = ReadFile(dir.File("Log.log"));
    const auto started = log.find(" Application started successfully!!\r\n");
    const auto event = log.find(" 127.0.65.1 VOL65 Create Volume\r\n");
    const auto exit = log.find(" Application exit\r\n");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(event, std::string::npos) << log;
    ASSERT_NE(exit, std::string::npos) << log;
    EXPECT_LT(started, event);
    EXPECT_LT(event, exit);
    // The echoed line is the log line without its line end.
    const std::string line = run.Echoed().back();
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos);

    std::vector<discovery::AgentInfo> written;
    ASSERT_EQ(discovery::LoadAgentInfoFile(dir.File("AgentInfo.dat"), written), 1U);
    EXPECT_EQ(written[0].Description(), "Rack 65");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written[0].sysInfo) + 40, 4), "S651");
    const std::string ini = ReadFile(dir.File("raidmon.ini"));
    EXPECT_NE(ini.find("DefaultLoginPassword=7069"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Custom]"), std::string::npos);
    EXPECT_EQ(app.Discovery().SavedAgentItems().size(), 1U);
}

TEST(KorvelApp, RunWithoutConfirmedExitWritesNothingBack) {
    WorkingDirectory dir;
    const std::string ini = "[General]\nLogfilepath=\n";
    WriteFile(dir.File("raidmon.ini"), ini);
    AppRun run(dir, {Subsystem("127.65.0.2")});
    {
        app::CKorvelApp app(run.m_Options, run.m_Ui, run.m_Window, run.m_FrontEnd);
        ASSERT_TRUE(app.InitInstance());
        const std::uint8_t address[4] = {127, 65, 0, 2};
        ASSERT_TRUE(app.Discovery().AddAgentByAddress(address, 4));
        ASSERT_TRUE(Engine::Eventually([&] { return run.m_Window.ClockTicks() > 0; }));
    }
    EXPECT_EQ(ReadFile(dir.File("raidmon.ini")), ini);
    EXPECT_FALSE(std::filesystem::exists(dir.File("AgentInfo.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Log.log"))); // no log file path: no file
}

} // namespace
} // namespace raidmon::testing
