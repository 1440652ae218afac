#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/temp_dir.h"

extern char** environ;

namespace raidmon::notify::testing {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// A syslog daemon owned by the test: rsyslogd with one Unix socket in the test's folder and
// every entry it receives written to out.log as "severity|facility|raw message".
class SyslogDaemon {
public:
    explicit SyslogDaemon(const TempDir& dir) : m_Dir(dir) {}
    ~SyslogDaemon() {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGTERM);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    SyslogDaemon(const SyslogDaemon&) = delete;
    SyslogDaemon& operator=(const SyslogDaemon&) = delete;

    /// Empty when the daemon listens, else why it does not.
    std::string Start() {
        std::string program;
        for (const char* candidate : {"/usr/sbin/rsyslogd", "/sbin/rsyslogd"}) {
            if (::access(candidate, X_OK) == 0) {
                program = candidate;
                break;
            }
        }
        if (program.empty()) {
            return "rsyslogd is not installed (scripts/deps.sh test installs rsyslog)";
        }
        const std::string dir = m_Dir.Path().string();
        const std::string conf = m_Dir.File("rsyslog.conf");
        WriteFile(conf, "global(workDirectory=\"" + dir +
                            "\")\n"
                            "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
                            "input(type=\"imuxsock\" Socket=\"" +
                            Socket() +
                            "\" RateLimit.Interval=\"0\")\n"
                            "template(name=\"raw\" type=\"string\" "
                            "string=\"%syslogseverity%|%syslogfacility%|%rawmsg%\\n\")\n"
                            "*.* action(type=\"omfile\" file=\"" +
                            Output() + "\" template=\"raw\")\n");
        const std::string pidFile = m_Dir.File("rsyslogd.pid");
        const std::string errors = m_Dir.File("rsyslogd.err");
        std::vector<std::string> args = {program, "-n", "-f", conf, "-i", pidFile};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, errors.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned =
            ::posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_Pid = 0;
            return "rsyslogd cannot be started";
        }
        // Wait for the socket; the daemon needs a moment to read its configuration.
        for (int i = 0; i < 500; ++i) {
            struct stat st {};
            if (::stat(Socket().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
                return {};
            }
            if (::waitpid(m_Pid, nullptr, WNOHANG) == m_Pid) {
                m_Pid = 0;
                return "rsyslogd stopped at start: " + ReadFile(errors);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "rsyslogd made no socket: " + ReadFile(errors);
    }

    /// What the daemon wrote, once it holds every one of `texts` (or after ten seconds).
    std::string WaitFor(const std::vector<std::string>& texts) const {
        std::string output;
        for (int i = 0; i < 500; ++i) {
            output = ReadFile(Output());
            bool all = true;
            for (const std::string& text : texts) {
                all = all && output.find(text) != std::string::npos;
            }
            if (all) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return output;
    }

    std::string Socket() const { return m_Dir.File("log"); }
    std::string Output() const { return m_Dir.File("out.log"); }

private:
    const TempDir& m_Dir;
    pid_t m_Pid = 0;
};

inline constexpr int kNoNamespace = 77;

// Runs `body` in a child process whose /dev is the test's folder, inside a private mount
// namespace, so the program's syslog(3) calls reach the test's daemon through "/dev/log".  The
// host's /dev and its /dev/log (if any) are never touched.  Returns the child's exit code.
inline int RunWithPrivateDevLog(const TempDir& dir, const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir.Path().c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(kNoNamespace);
        }
        body();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace raidmon::notify::testing
