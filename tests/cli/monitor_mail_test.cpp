// `raidmonctl monitor` end to end: a simulator process, the monitor process with its settings in
// an ini file and a mail book, and a real mail server receiving the alarm mails.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mail/exim_server.h"
#include "mail/tarpit.h"
#include "settings/temp_dir.h"

namespace raidmon::testing {
namespace {

using namespace std::chrono_literals;
using mail::testing::EximServer;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A child process started in `dir` with its standard output and error in files there; it is
/// ended by SIGTERM and reaped when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& args, const fs::path& dir, const std::string& name)
        : m_Out(dir / (name + ".out")), m_Err(dir / (name + ".err")) {
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_Pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { (void)End(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool Started() const { return m_Pid > 0; }
    /// Waits up to `limit` for `text` in the standard output.
    [[nodiscard]] bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    /// SIGTERM, then waits for the exit; the exit status, or -1.
    int End() {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGTERM);
        }
        return Wait();
    }
    /// SIGTERM, then waits up to `limit` for the exit; the exit status, -1 for an abnormal
    /// end, -2 when it did not end in time (it is then killed).
    int EndWithin(std::chrono::milliseconds limit) {
        if (m_Pid <= 0) {
            return -1;
        }
        ::kill(m_Pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(m_Pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(m_Pid, SIGKILL);
                (void)Wait();
                return -2;
            }
            std::this_thread::sleep_for(50ms);
        }
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    /// Waits for the exit; the exit status, or -1.
    int Wait() {
        if (m_Pid <= 0) {
            return -1;
        }
        int status = 0;
        const pid_t pid = m_Pid;
        m_Pid = -1;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    [[nodiscard]] std::string Output() const { return ReadFile(m_Out); }
    [[nodiscard]] std::string Errors() const { return ReadFile(m_Err); }

private:
    fs::path m_Out;
    fs::path m_Err;
    pid_t m_Pid = -1;
};

/// Runs a command in `dir` to its end; its exit status.
int RunToEnd(const std::vector<std::string>& args, const fs::path& dir,
             std::string* output = nullptr) {
    Child child(args, dir, "run");
    const int status = child.Wait();
    if (output != nullptr) {
        *output = child.Output();
    }
    return status;
}

// How many times the simulator has answered `command` for `target`.
std::size_t Requests(const std::string& control, const std::string& target, int command,
                     const fs::path& work) {
    std::string answer;
    (void)RunToEnd({RAIDSIM_PATH, "ctl", "--control", control, "requests", "target=" + target,
                    "command=" + std::to_string(command)},
                   work, &answer);
    std::size_t count = 0;
    for (auto at = answer.find("\"cmd\""); at != std::string::npos;
         at = answer.find("\"cmd\"", at + 1)) {
        ++count;
    }
    return count;
}

// Waits, 30 s at most, until the monitor has polled `target`'s event index a second time (by
// then it has read the index); the polls counted.
std::size_t WaitForSecondPoll(const std::string& control, const std::string& target,
                              const fs::path& work) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    std::size_t polls = Requests(control, target, 25, work);
    while (polls < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(200ms);
        polls = Requests(control, target, 25, work);
    }
    return polls;
}

// Fails device 1 of the simulated `target`; the simulator client's exit status.
int FailDevice(const std::string& control, const std::string& target, const fs::path& work) {
    return RunToEnd(
        {RAIDSIM_PATH, "ctl", "--control", control, "failDevice", "target=" + target, "device=1"},
        work);
}

// A simulated subsystem at `address` with two free devices, and the settings of a monitor that
// mails its events through 127.0.0.1:`smtpPort`.
void WriteRun(const fs::path& work, const std::string& address, int pollTimeout,
              std::uint16_t smtpPort) {
    std::ofstream scenario(work / "scenario.json");
    scenario << R"({"timeScale": 1, "broadcast": false, "subsystems": [{"address": ")" << address
             << R"(", "sysInfo": {"serial": "S1", "devicePorts": 2}, "devices": [
                 {"port": 0, "state": "free"}, {"port": 1, "state": "free"}]}]})";
    std::ofstream ini(work / "raidmon.ini");
    ini << "[General]\nSaveIpList=0\nLogfilepath=Log.log\n"
        << "[Network]\nPollInterval=1\nPollTimeout=" << pollTimeout << "\n"
        << "[EVENT]\nEnableNotify=yes\nNotifyType=1\nLevel=3\n"
        << "[SMTP]\nServer=127.0.0.1\nPort=" << smtpPort << "\nSenderAddr=raidmon@raidmon.test\n";
}

// A device of a simulated subsystem fails while `raidmonctl monitor` watches it: the controller
// event goes out as one alarm mail per event to the enabled recipient, with the event as its
// subject and the alarm text as its body, and the log file has the event's line.
TEST(MonitorMail, AFailingDeviceSendsTheAlarmMail) {
    std::string whyNot;
    const std::unique_ptr<EximServer> server = EximServer::Start(whyNot);
    if (!server) {
        GTEST_SKIP() << "no local mail server for this test: " << whyNot;
    }
    TempDir dir;
    const fs::path work = dir.Path();
    WriteRun(work, "127.0.87.1", 2, server->PlainPort());
    ASSERT_EQ(RunToEnd({RAIDMONCTL_PATH, "book", "mail", "add", "admin@raidmon.test"}, work), 0);
    ASSERT_EQ(
        RunToEnd({RAIDMONCTL_PATH, "book", "mail", "add", "off@raidmon.test", "--disabled"}, work),
        0);

    const std::string control = (work / "ctl.sock").string();
    Child sim({RAIDSIM_PATH, "--scenario", "scenario.json", "--control", control}, work, "sim");
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.WaitForOutput("raidsim ready", 10s)) << sim.Errors();

    Child monitor(
        {RAIDMONCTL_PATH, "--ini", "raidmon.ini", "monitor", "--add", "127.0.87.1", "--for", "120"},
        work, "monitor");
    ASSERT_TRUE(monitor.Started());
    ASSERT_GE(WaitForSecondPoll(control, "127.0.87.1", work), 2U)
        << monitor.Output() << monitor.Errors();

    ASSERT_EQ(FailDevice(control, "127.0.87.1", work), 0);
    const std::string event = "Device Channel #2 Device Failed";
    const std::string mail = server->WaitForMessage("Subject: " + event + "\n", 30s);
    ASSERT_FALSE(mail.empty()) << server->MainLog() << monitor.Output() << monitor.Errors();
    EXPECT_NE(mail.find("Envelope-to: admin@raidmon.test\n"), std::string::npos) << mail;
    EXPECT_EQ(mail.find("off@raidmon.test"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\nFrom: raidmon@raidmon.test\nTo: admin@raidmon.test\n"),
              std::string::npos)
        << mail;
    EXPECT_NE(
        mail.find("[SYSTEM ALARM]\n\n\t\t\t\t\tEvent: " + event + "\n\t\t\t\t\tIP: 127.0.87.1\n"),
        std::string::npos)
        << mail;

    EXPECT_EQ(monitor.End(), 0) << monitor.Errors();
    EXPECT_TRUE(std::regex_search(
        ReadFile(work / "Log.log"),
        std::regex(R"(\n\d{4}/\d{1,2}/\d{1,2}  \d{1,2}:\d{1,2}:\d{1,2} 127\.0\.87\.1 )" + event +
                   "\r\n")))
        << ReadFile(work / "Log.log");
    EXPECT_NE(monitor.Output().find("agent 127.0.87.1 state="), std::string::npos);
    // One mail per dispatched event: only this one was sent.
    std::size_t mails = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(server->Dir()) / "Maildir" / "new")) {
        (void)entry;
        ++mails;
    }
    EXPECT_EQ(mails, 1U) << server->MainLog();
}

// A mail server that never completes the TCP handshake holds up neither the alarms nor the end
// of the run: while the mail of a failed device hangs in its connect, the same subsystem going
// silent is still reported as "Device Down", and SIGTERM ends the run at once, the mails that
// were not delivered logged as such.
TEST(MonitorMail, TarpitMailServerHoldsNeitherAlarmsNorTheExit) {
    mail::testing::Tarpit tarpit;
    if (!tarpit.Full()) {
        GTEST_SKIP() << "the accept queue of a loopback listener could not be filled here";
    }
    TempDir dir;
    const fs::path work = dir.Path();
    WriteRun(work, "127.0.87.2", 1, tarpit.Port());
    ASSERT_EQ(RunToEnd({RAIDMONCTL_PATH, "book", "mail", "add", "admin@raidmon.test"}, work), 0);
    const std::string control = (work / "ctl.sock").string();
    Child sim({RAIDSIM_PATH, "--scenario", "scenario.json", "--control", control}, work, "sim");
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.WaitForOutput("raidsim ready", 10s)) << sim.Errors();
    Child monitor(
        {RAIDMONCTL_PATH, "--ini", "raidmon.ini", "monitor", "--add", "127.0.87.2", "--for", "300"},
        work, "monitor");
    ASSERT_TRUE(monitor.Started());
    (void)WaitForSecondPoll(control, "127.0.87.2", work);
    ASSERT_EQ(FailDevice(control, "127.0.87.2", work), 0);
    const std::string failed = "127.0.87.2 Device Channel #2 Device Failed";
    ASSERT_TRUE(monitor.WaitForOutput(failed, 30s)) << monitor.Output() << monitor.Errors();

    // Its mail now hangs in the connect; the subsystem falls silent.
    ASSERT_EQ(
        RunToEnd({RAIDSIM_PATH, "ctl", "--control", control, "silent", "target=127.0.87.2"}, work),
        0);
    // Seconds with a free monitor thread; a thread held by the mail would need minutes.
    EXPECT_TRUE(monitor.WaitForOutput("127.0.87.2 Device Down", 30s))
        << monitor.Output() << monitor.Errors();

    const auto stop = std::chrono::steady_clock::now();
    EXPECT_EQ(monitor.End(), 0) << monitor.Errors();
    // The unit allows 30 s; the run ends well within 5 s (measured by hand), the margin is for
    // a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - stop, 20s);
    const std::string log = ReadFile(work / "Log.log");
    EXPECT_NE(log.find("Not delivered (the program is ending): alarm mail \"Device Channel #2 "
                       "Device Failed\""),
              std::string::npos)
        << log;
    EXPECT_NE(monitor.Errors().find("Not delivered (the program is ending): alarm mail"),
              std::string::npos)
        << monitor.Errors();
    EXPECT_NE(monitor.Output().find("agent 127.0.87.2 state=Down"), std::string::npos)
        << monitor.Output();
}

// A FIFO at the log file's path whose pipe is already full, as a reader that stopped reading
// leaves it: the run says the log cannot be used, and the alarm mail still goes out and SIGTERM
// still ends the run.
TEST(MonitorMail, AFifoAtTheLogFileHoldsNeitherAlarmsNorTheExit) {
    std::string whyNot;
    const std::unique_ptr<EximServer> server = EximServer::Start(whyNot);
    if (!server) {
        GTEST_SKIP() << "no local mail server for this test: " << whyNot;
    }
    TempDir dir;
    const fs::path work = dir.Path();
    WriteRun(work, "127.0.87.3", 2, server->PlainPort());
    ASSERT_EQ(RunToEnd({RAIDMONCTL_PATH, "book", "mail", "add", "admin@raidmon.test"}, work), 0);
    const std::string fifo = (work / "Log.log").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int filled = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(filled, 0);
    const std::string block(4096, 'x');
    while (::write(filled, block.data(), block.size()) > 0) {
    }

    const std::string control = (work / "ctl.sock").string();
    Child sim({RAIDSIM_PATH, "--scenario", "scenario.json", "--control", control}, work, "sim");
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(sim.WaitForOutput("raidsim ready", 10s)) << sim.Errors();
    Child monitor(
        {RAIDMONCTL_PATH, "--ini", "raidmon.ini", "monitor", "--add", "127.0.87.3", "--for", "120"},
        work, "monitor");
    ASSERT_TRUE(monitor.Started());
    (void)WaitForSecondPoll(control, "127.0.87.3", work);
    ASSERT_EQ(FailDevice(control, "127.0.87.3", work), 0);
    const std::string event = "Device Channel #2 Device Failed";
    EXPECT_FALSE(server->WaitForMessage("Subject: " + event + "\n", 30s).empty())
        << server->MainLog() << monitor.Output() << monitor.Errors();
    EXPECT_TRUE(monitor.WaitForOutput("127.0.87.3 " + event, 5s)) << monitor.Output();
    // Generous: a run that hangs never ends; one that works ends in well under a second.
    EXPECT_EQ(monitor.EndWithin(20s), 0) << monitor.Errors();
    EXPECT_NE((monitor.Output() + monitor.Errors())
                  .find("Failed to open log file Log.log: a FIFO, not a regular file"),
              std::string::npos)
        << monitor.Output() << monitor.Errors();
    ::close(filled);
}

// An account longer than 31 bytes and an 80-character password from the service manager's
// credential reach the server whole: the test mail authenticates and is delivered.  An account
// longer than the settings file holds is refused by mail-test with the limit.
TEST(MonitorMail, LongAccountAndCredentialPasswordAreUsedWhole) {
    std::string whyNot;
    const std::unique_ptr<EximServer> server = EximServer::Start(whyNot);
    if (!server) {
        GTEST_SKIP() << "no local mail server for this test: " << whyNot;
    }
    TempDir dir;
    const fs::path work = dir.Path();
    fs::create_directory(work / "credentials");
    std::ofstream(work / "credentials" / "smtp-password") << EximServer::kLongPassword << "\n";
    const auto writeIni = [&](const std::string& account) {
        std::ofstream(work / "raidmon.ini")
            << "[SMTP]\nServer=127.0.0.1\nPort=" << server->StartTlsPort()
            << "\nCAFile=" << server->CaFile() << "\nSecurity=starttls\nAccount=" << account
            << "\nSenderAddr=raidmon@raidmon.test\n";
    };
    writeIni(EximServer::kLongUser);
    ::setenv("CREDENTIALS_DIRECTORY", (work / "credentials").c_str(), 1);
    std::string output;
    const int status = RunToEnd(
        {RAIDMONCTL_PATH, "--ini", "raidmon.ini", "mail-test", "--to", "admin@raidmon.test"}, work,
        &output);
    EXPECT_EQ(status, 0) << output << ReadFile(work / "run.err") << server->MainLog();
    EXPECT_NE(output.find("< 235"), std::string::npos) << output;
    EXPECT_FALSE(server->WaitForMessage("Mail test from raidmonctl", 10s).empty())
        << server->MainLog();

    writeIni(std::string(300, 'a'));
    EXPECT_EQ(RunToEnd({RAIDMONCTL_PATH, "--ini", "raidmon.ini", "mail-test", "--to",
                        "admin@raidmon.test"},
                       work),
              1);
    ::unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_NE(ReadFile(work / "run.err")
                  .find((work / "raidmon.ini").string() +
                        ": [SMTP] Account is 300 bytes; a value of the file holds at most 299"),
              std::string::npos)
        << ReadFile(work / "run.err");
}

} // namespace
} // namespace raidmon::testing
