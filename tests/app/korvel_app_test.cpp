/*
 * Drives the whole application against a raid simulator inside a fresh temporary working
 * directory. Each test creates a WorkingDirectory, then an AppRun (simulator, UI loop, recording
 * window and front-end, options), then the CKorvelApp, so they are destroyed in the reverse order.
 * The tests cover a run from a saved agent list through to a confirmed exit, channel failures
 * reported in three places, log files that cannot be opened, a reload that meets unusable files, a
 * run that writes nothing without ExitInstance, and the service-manager notifications and watchdog
 * pings.
 */
#include "app/korvel_app.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/service_watch.h"
#include "discovery/discovery_fixture.h"
#include "discovery/data_files.h"
#include "settings/temp_dir.h"

namespace raidmon::testing {
namespace {

using namespace std::chrono_literals;

// Runs the test in a fresh working directory, where the data files and the log file live.
class WorkingDirectory {
public:
    // m_Dir is declared before m_Previous, so the temporary folder exists before the working
    // directory moves into it.
    WorkingDirectory() : m_Previous(std::filesystem::current_path()) {
        std::filesystem::current_path(m_Dir.Path());
    }
    // Moves back out before the members are destroyed, so the temporary folder is never the
    // working directory while it is removed.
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
        // Every address counts as reachable, so no real network is needed; some tests replace this
        // before creating the application.
        m_Options.ping = [](std::uint32_t) { return 1; };
        // Shares m_Lock with Echoed(), so the test can read the recorded lines while the
        // application is still adding to them.
        m_Options.echoLogLine = [this](const std::string& line) {
            std::scoped_lock lock(m_Lock);
            m_Echoed.push_back(line);
        };
        // Tracing goes to stderr only when RAIDMON_TEST_TRACE is set, which keeps normal runs
        // quiet.
        if (std::getenv("RAIDMON_TEST_TRACE") != nullptr) {
            platform::SetTraceSink(
                [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        }
        m_Ui.Start();
    }
    // Stops the UI loop before the simulator, the reverse of the start order.
    ~AppRun() {
        m_Ui.Stop();
        m_Sim.Stop();
    }

    /// Waits until the monitor of `address` polled twice: past its start-up checks, events
    /// count as new.
    bool PolledTwice(const std::string& address) {
        // Counts the recorded requests to the address whose command is 0x19; Eventually retries
        // until at least two are seen or it gives up.
        return Engine::Eventually([&] {
            int polls = 0;
            for (const auto& request : m_Sim.Requests(address)) {
                polls += request.command == 0x19 ? 1 : 0;
            }
            return polls >= 2;
        });
    }
    // Returns a copy taken under the lock, so callers can iterate without holding it.
    std::vector<std::string> Echoed() {
        std::scoped_lock lock(m_Lock);
        return m_Echoed;
    }
    bool EchoedLineEndingWith(const std::string& tail) {
        return Engine::Eventually([&] {
            for (const std::string& line : Echoed()) {
                // The size check keeps the start offset of compare from underflowing for lines
                // shorter than the tail.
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
    // Filled by the constructor; tests may change fields after that, but only before the
    // application is constructed from them.
    app::AppOptions m_Options;
    std::mutex m_Lock;
    std::vector<std::string> m_Echoed;
};

TEST(KorvelApp, RunsFromTheSavedListToTheConfirmedExit) {
    WorkingDirectory dir;
    // The [Custom] section is checked at the end to show that writing the settings keeps sections
    // it does not know.
    WriteFile(dir.File("raidmon.ini"), "[General]\nSaveIpList=1\n[Custom]\nKept=1\n");
    // A saved list whose last record was cut short: the whole record before it still loads.
    discovery::AgentInfo saved{};
    saved.SetAddress(0x7F004101); // 127.0.65.1
    saved.SetDescription("Rack 65");
    std::string bytes(reinterpret_cast<const char*>(&saved), sizeof saved);
    // One whole record followed by the first 100 bytes of a copy, so the file ends in an
    // incomplete record.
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
    // Keeps the last agent visited; with exactly one agent, that is the only one.
    app.Agents().ForEach([&](monitor::CAgentItem& a) { agent = &a; });
    EXPECT_EQ(agent->SerialNumber(), "S651");
    EXPECT_EQ(agent->Description(), "Rack 65");

    // Events count as new once the monitor polls after its start-up checks.
    ASSERT_TRUE(run.PolledTwice("127.0.65.1"));
    // Inject returns an empty string when the event was accepted.
    ASSERT_EQ(run.m_Sim.Inject("127.0.65.1",
                               {{"cmd", "event"}, {"type", 2}, {"code", 8}, {"name", "VOL65"}}),
              "");
    ASSERT_TRUE(run.EchoedLineEndingWith(" 127.0.65.1 VOL65 Create Volume"))
        << ::testing::PrintToString(run.Echoed());

    // Only the confirmed exit writes the log lines, the agent file and the ini back, and every
    // check below relies on that.
    ASSERT_TRUE(app.ExitInstance());
    const std::string log = ReadFile(dir.File("Log.log"));
    const auto started = log.find(" Application started successfully!!\r\n");
    const auto event = log.find(" 127.0.65.1 VOL65 Create Volume\r\n");
    const auto exit = log.find(" Application exit\r\n");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(event, std::string::npos) << log;
    ASSERT_NE(exit, std::string::npos) << log;
    // The log lines must appear in run order: the start, then the event, then the exit.
    EXPECT_LT(started, event);
    EXPECT_LT(event, exit);
    // The echoed line is the log line without its line end.
    const std::string line = run.Echoed().back();
    EXPECT_NE(log.find(line + "\r\n"), std::string::npos);

    std::vector<discovery::AgentInfo> written;
    // The rewritten file holds one record: the cut-off tail was not carried over.
    ASSERT_EQ(discovery::LoadAgentInfoFile(dir.File("AgentInfo.dat"), written), 1U);
    EXPECT_EQ(written[0].Description(), "Rack 65");
    // The four bytes at offset 40 of sysInfo hold the serial number that the controller reported.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written[0].sysInfo) + 40, 4), "S651");
    const std::string ini = ReadFile(dir.File("raidmon.ini"));
    EXPECT_NE(ini.find("DefaultLoginPassword=7069"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Custom]"), std::string::npos);
    EXPECT_EQ(app.Discovery().SavedAgentItems().size(), 1U);
}

// Shows each text at once and records it.
class RecordingPresenter : public notify::IMessagePresenter, public RecordedTexts {
public:
    // Calls dismissed at once, so a queue of messages is never held up waiting for a user.
    void Present(const std::string& text, std::function<void()> dismissed) override {
        Add(text);
        dismissed();
    }
};

TEST(KorvelApp, ChannelFailuresReachTheMessageBoardTheLogAndTheFrontEnd) {
    WorkingDirectory dir;
    // Alarm mail on, but no SMTP server set: each notified event fails at once.
    WriteFile(dir.File("raidmon.ini"), "[EVENT]\nEnableNotify=1\nNotifyType=1\nLevel=3\n");
    AppRun run(dir, {Subsystem("127.65.0.31")});
    RecordedTexts told;
    // Set after AppRun fills the options and before the application copies them in its
    // constructor.
    run.m_Options.tellChannelFailure = [&](const std::string& text) { told.Add(text); };
    RecordingPresenter presenter;
    app::CKorvelApp app(run.m_Options, run.m_Ui, run.m_Window, run.m_FrontEnd, &presenter);
    ASSERT_NE(app.Messages(), nullptr);
    ASSERT_TRUE(app.InitInstance());
    const std::uint8_t address[4] = {127, 65, 0, 31};
    ASSERT_TRUE(app.Discovery().AddAgentByAddress(address, 4));
    ASSERT_TRUE(run.PolledTwice("127.65.0.31"));
    ASSERT_EQ(run.m_Sim.Inject("127.65.0.31",
                               {{"cmd", "event"}, {"type", 2}, {"code", 8}, {"name", "VOL31"}}),
              "");
    // Waits for the failure report, which arrives asynchronously after the injected event.
    ASSERT_TRUE(Engine::Eventually([&] { return !told.Texts().empty(); }));
    ASSERT_TRUE(app.ExitInstance());

    EXPECT_EQ(presenter.Texts(), std::vector<std::string>{"No SMTP Server Found!!"});
    const std::vector<std::string> texts = told.Texts();
    ASSERT_EQ(texts.size(), 1U);
    // rfind at position 0 is a starts-with test: the front-end text begins with the presenter's
    // text and may add more after it.
    EXPECT_EQ(texts[0].rfind("No SMTP Server Found!!", 0), 0U) << texts[0];
    EXPECT_NE(ReadFile(dir.File("Log.log")).find(texts[0]), std::string::npos);
}

// A log file that cannot be opened is said once at the start, with its path and the reason;
// the run goes on without it.
TEST(KorvelApp, LogFileThatCannotBeOpenedIsNamedWithTheReason) {
    struct Row {
        const char* name;
        std::string file;
        bool held; // another run holds the file
        std::string reason;
    };
    const Row rows[] = {
        {"folder missing", "no-such-folder/Log.log", false, "No such file or directory"},
        {"a folder", "logs", false, "Is a directory"},
        {"held by another run", "Log.log", true, "in use by another program"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkingDirectory dir;
        // Created in every row, but only the "a folder" row points the log path at it.
        std::filesystem::create_directory(dir.File("logs"));
        WriteFile(dir.File("raidmon.ini"), "[General]\nLogfilepath=" + dir.File(row.file) + "\n");
        // The exclusive, non-blocking flock stands for another run holding the log file, so the
        // application's own lock attempt fails.
        const int holder =
            row.held ? ::open(dir.File(row.file).c_str(), O_RDWR | O_CREAT, 0600) : -1;
        ASSERT_TRUE(!row.held || ::flock(holder, LOCK_EX | LOCK_NB) == 0);
        AppRun run(dir, {Subsystem("127.65.0.41")});
        {
            app::CKorvelApp app(run.m_Options, run.m_Ui, run.m_Window, run.m_FrontEnd);
            ASSERT_TRUE(app.InitInstance());
            EXPECT_FALSE(app.Log().IsOpen());
            // Exactly one message, with the full path and the reason.
            EXPECT_EQ(run.m_Window.MessageTexts(),
                      std::vector<std::string>{"Failed to open log file " + dir.File(row.file) +
                                               ": " + row.reason});
        }
        if (holder >= 0) {
            ::close(holder);
        }
    }
}

// A reload that meets files it cannot use names them and keeps what runs: the settings, the
// address book and the monitored subsystems stay as they were.
TEST(KorvelApp, ReloadKeepsWhatRunsWhenAFileCannotBeUsed) {
    WorkingDirectory dir;
    WriteFile(dir.File("raidmon.ini"), "[General]\nSaveIpList=1\n[EVENT]\nEnableNotify=1\n");
    discovery::AgentInfo saved{};
    saved.SetAddress(0x7F410033); // 127.65.0.51
    WriteFile(dir.File("AgentInfo.dat"),
              std::string(reinterpret_cast<const char*>(&saved), sizeof saved));
    {
        // The scope saves and releases the book before the application reads the mail file.
        books::MailBook book;
        ASSERT_EQ(book.Add(books::CMailItem("ops@example.org", "Ops", true)),
                  books::AddResult::Added);
        ASSERT_TRUE(book.Save(dir.File(books::kMailFile)));
    }
    AppRun run(dir, {Subsystem("127.65.0.51")});
    app::CKorvelApp app(run.m_Options, run.m_Ui, run.m_Window, run.m_FrontEnd);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.FileProblems().empty());
    app.Discovery().FillAgentList();
    ASSERT_EQ(app.Agents().Size(), 1U);
    ASSERT_EQ(app.MailBook().Size(), 1U);

    std::filesystem::remove(dir.File("raidmon.ini"));
    std::filesystem::remove(dir.File(books::kMailFile));
    // FIFOs take the place of the files. Opening a FIFO for reading would block, so the reload has
    // to reject them by type instead of reading them.
    ASSERT_EQ(::mkfifo(dir.File("raidmon.ini").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File(books::kMailFile).c_str(), 0600), 0);
    // The 5 bytes of "short" become the incomplete record named in the expected problem.
    WriteFile(dir.File("AgentInfo.dat"), "short");
    const app::CKorvelApp::ReloadResult result = app.Reload();
    // The problems keep the order ini, mail, agents; only the ini is named by its full path.
    EXPECT_EQ(result.problems,
              (std::vector<std::string>{
                  dir.File("raidmon.ini") + ": not a regular file; not read",
                  "Mail.dat: not a regular file; not read",
                  "AgentInfo.dat: ends with 5 bytes of an incomplete record (a record is 520 "
                  "bytes); they were left out"}));
    EXPECT_EQ(result.line, "Settings and data files read again: 0 subsystems added, 0 removed; 3 "
                           "files could not be read and what it held before stays in use");
    // The settings from before the failed reload remain, so notification stays on.
    EXPECT_TRUE(app.Preferences().Get().EnableNotify);
    EXPECT_EQ(app.MailBook().Size(), 1U);
    EXPECT_EQ(app.Agents().Size(), 1U);

    // Readable again: the files apply.
    std::filesystem::remove(dir.File("raidmon.ini"));
    std::filesystem::remove(dir.File(books::kMailFile));
    // The FIFOs are gone and the mail file is simply missing. The reload takes that as an empty
    // book without reporting a problem.
    WriteFile(dir.File("raidmon.ini"), "[General]\nSaveIpList=1\n");
    WriteFile(dir.File("AgentInfo.dat"), "");
    const app::CKorvelApp::ReloadResult again = app.Reload();
    EXPECT_TRUE(again.problems.empty());
    EXPECT_FALSE(app.Preferences().Get().EnableNotify);
    EXPECT_EQ(app.MailBook().Size(), 0U);
}

TEST(KorvelApp, RunWithoutConfirmedExitWritesNothingBack) {
    WorkingDirectory dir;
    // An empty log file path means no log file is created at all.
    const std::string ini = "[General]\nLogfilepath=\n";
    WriteFile(dir.File("raidmon.ini"), ini);
    AppRun run(dir, {Subsystem("127.65.0.2")});
    {
        app::CKorvelApp app(run.m_Options, run.m_Ui, run.m_Window, run.m_FrontEnd);
        ASSERT_TRUE(app.InitInstance());
        const std::uint8_t address[4] = {127, 65, 0, 2};
        ASSERT_TRUE(app.Discovery().AddAgentByAddress(address, 4));
        // Waits for the first clock tick, so the application really ran before its destructor.
        ASSERT_TRUE(Engine::Eventually([&] { return run.m_Window.ClockTicks() > 0; }));
    }
    EXPECT_EQ(ReadFile(dir.File("raidmon.ini")), ini);
    EXPECT_FALSE(std::filesystem::exists(dir.File("AgentInfo.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Log.log"))); // no log file path: no file
}

// The service manager's end of $NOTIFY_SOCKET: a datagram socket in a temporary folder.
class FakeNotifySocket {
public:
    // Binds a datagram socket at the given path and points NOTIFY_SOCKET at it for the
    // application's notifier.
    explicit FakeNotifySocket(const std::string& path) : m_Path(path) {
        m_Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The 100 ms receive timeout makes recv return regularly, so Receive can check its end
        // time.
        const timeval wait{0, 100'000};
        ::setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
        ::setenv("WATCHDOG_USEC", "100000", 1); // a ping every 50 ms
        ::unsetenv("WATCHDOG_PID");
    }
    ~FakeNotifySocket() {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        ::close(m_Fd);
    }
    FakeNotifySocket(const FakeNotifySocket&) = delete;
    FakeNotifySocket& operator=(const FakeNotifySocket&) = delete;

    /// Every datagram that arrives within `period`.
    std::vector<std::string> Receive(std::chrono::milliseconds period) {
        std::vector<std::string> got;
        const auto end = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < end) {
            char buffer[512];
            // A timeout returns -1 and is skipped; the loop keeps going until the period ends.
            const ssize_t length = ::recv(m_Fd, buffer, sizeof buffer, 0);
            if (length > 0) {
                got.emplace_back(buffer, static_cast<std::size_t>(length));
            }
        }
        return got;
    }

private:
    std::string m_Path;
    int m_Fd = -1;
};

// Counts messages that contain the part at least once; each message adds at most one.
std::size_t CountContaining(const std::vector<std::string>& messages, const std::string& part) {
    std::size_t count = 0;
    for (const std::string& message : messages) {
        count += message.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST(ServiceWatch, TellsReadinessStatusAndPingsOnlyWhileNoMonitorIsStuck) {
    WorkingDirectory dir;
    FakeNotifySocket manager(dir.File("notify"));
    AppRun run(dir, {Subsystem("127.65.0.21", {{"sysInfo", {{"serial", "S6521"}}}}),
                     Subsystem("127.65.0.22", {{"sysInfo", {{"serial", "S6522"}}}})});
    // The second subsystem's monitor thread hangs in its first step until released: a wedge
    // that no time-out of the code ends.
    std::mutex wedgeLock;
    std::condition_variable wedgeWake;
    bool released = false;
    // The ping hook receives addresses in network byte order, hence the htonl.
    const std::uint32_t wedged = htonl(0x7F410016); // 127.65.0.22
    // For the wedged address the hook blocks until release() runs and then reports it reachable
    // like any other.
    run.m_Options.ping = [&](std::uint32_t address) {
        if (address == wedged) {
            std::unique_lock lock(wedgeLock);
            wedgeWake.wait(lock, [&] { return released; });
        }
        return 1;
    };
    const auto release = [&] {
        {
            std::scoped_lock lock(wedgeLock);
            released = true;
        }
        wedgeWake.notify_all();
    };
    app::CKorvelApp app(run.m_Options, run.m_Ui, run.m_Window, run.m_FrontEnd);
    // Released before the application goes, also when an assertion ends the test early.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { release(); });
    ASSERT_TRUE(app.InitInstance());
    std::vector<std::string> warnings;
    app::ServiceWatch::Options options;
    options.stallLimit = 3s; // generous: a loaded machine slows honest rounds
    options.warn = [&](const std::string& line) { warnings.push_back(line); };
    app::ServiceWatch watch(run.m_Ui, app.Agents(), options);
    // The ping period is half of WATCHDOG_USEC: 100000 µs gives 50000 µs.
    EXPECT_EQ(watch.PingPeriod(), std::chrono::microseconds(50'000));

    const std::uint8_t first[4] = {127, 65, 0, 21};
    ASSERT_TRUE(app.Discovery().AddAgentByAddress(first, 4));
    // Past its start-up checks, the monitor polls and pauses.
    ASSERT_TRUE(run.PolledTwice("127.65.0.21"));
    // Ready sends READY together with the first status line in a single datagram.
    watch.Ready();
    std::vector<std::string> got = manager.Receive(500ms);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "READY=1\nSTATUS=1 subsystems: 1 normal, 0 warning, 0 error, 0 down");
    // At one ping every 50 ms, a 500 ms window should hold about ten pings; at least five are
    // required.
    EXPECT_GE(CountContaining(got, "WATCHDOG=1"), 5U) << ::testing::PrintToString(got);

    const std::uint8_t second[4] = {127, 65, 0, 22};
    ASSERT_TRUE(app.Discovery().AddAgentByAddress(second, 4));
    (void)manager.Receive(4s); // the stall limit passes
    got = manager.Receive(1s);
    // No pings while a monitor is stuck; the warning goes to the warn callback and to the manager
    // as well.
    EXPECT_EQ(CountContaining(got, "WATCHDOG=1"), 0U) << ::testing::PrintToString(got);
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.back().find("127.65.0.22 has been stuck"), std::string::npos)
        << ::testing::PrintToString(warnings);
    EXPECT_GE(CountContaining(got, "127.65.0.22 has been stuck"), 1U)
        << ::testing::PrintToString(got);

    // Released, the monitor finishes its first round (its start-up checks) and pauses.
    release();
    got.clear();
    // Up to 100 windows of 100 ms each, stopping as soon as three pings have arrived.
    for (int i = 0; i < 100 && CountContaining(got, "WATCHDOG=1") < 3; ++i) {
        const std::vector<std::string> more = manager.Receive(100ms);
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_GE(CountContaining(got, "WATCHDOG=1"), 3U) << ::testing::PrintToString(got);
    // Pinging has resumed, so the last datagram is a ping.
    EXPECT_EQ(got.back(), "WATCHDOG=1");
    EXPECT_GE(CountContaining(got, "STATUS=2 subsystems: 2 normal, 0 warning, 0 error, 0 down"), 1U)
        << ::testing::PrintToString(got);
    watch.Stopping();
    // Stopping sends STOPPING=1 and nothing after it within 200 ms.
    EXPECT_EQ(manager.Receive(200ms), std::vector<std::string>{"STOPPING=1"});
    ASSERT_TRUE(app.ExitInstance());
}

} // namespace
} // namespace raidmon::testing
