/*
 * Sends one popup message by running the messenger program as a child process, without a shell.
 * Send creates two pipes, one for the child's standard input and one for its combined standard
 * output and error, and starts the child in a process group of its own. It then feeds the message
 * through a non-blocking write end and keeps at most 16 KiB of the output, all within the time
 * limit and stopping early on a cancel descriptor. A child still running at the deadline or on
 * cancel is killed together with its group and reaped. The exit status, or else the last non-blank
 * line of output, is turned into a NetSendResult.
 */
#include "notify/net_messenger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/str_format.h"
#include "platform/trace.h"

// Handed to posix_spawnp so the child gets this process's environment as it is.
extern char** environ;

namespace raidmon::notify {
namespace {

using Clock = std::chrono::steady_clock;

// The most output of the child kept for the failure reason; the rest is read and dropped.
constexpr std::size_t kMaxOutput = 16 * 1024;

// Owns one descriptor (-1 for none) and closes it when destroyed, so every early return from Send
// releases the pipes it opened.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_Fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Any descriptor held already is closed before the new one is taken.
    void Reset(int fd) {
        Close();
        m_Fd = fd;
    }
    void Close() {
        if (m_Fd >= 0) {
            ::close(m_Fd);
            m_Fd = -1;
        }
    }
    [[nodiscard]] int Get() const { return m_Fd; }

private:
    int m_Fd = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 copies made for its standard streams do
    // not carry the flag, so they alone survive the exec. A copy of the input's write end left in
    // the child would keep the child from ever seeing the end of its input.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return true;
}

// Writes to a pipe whose reader may be gone without the process-wide SIGPIPE killing us: the
// signal is blocked on this thread for the call, and one raised by it is taken off again.
ssize_t WriteNoSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    // Only a SIGPIPE raised by this write may be consumed; one already pending from elsewhere is
    // left for its normal delivery.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    // Takes the SIGPIPE raised by the failed write while it is still blocked, with a zero wait.
    // Restoring the mask with it still pending would deliver it.
    if (written < 0 && error == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        ::sigtimedwait(&pipeSet, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // sigtimedwait and pthread_sigmask may overwrite errno, and the caller tests it for EAGAIN and
    // EINTR.
    errno = error;
    return written;
}

// The last line of the child's output that holds more than blanks, without its line break.
std::string LastLine(const std::string& output) {
    // Walks back one line at a time. For "error: host down\r\n\n" the last two lines are empty and
    // skipped, and the trailing CR is trimmed from the line before them, giving "error: host
    // down".
    std::size_t end = output.size();
    while (end > 0) {
        const std::size_t start = output.rfind('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = output.substr(from, end - from);
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") != std::string::npos) {
            return line;
        }
        if (start == std::string::npos) {
            break;
        }
        end = start;
    }
    return {};
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Each poll waits at most one second and never a negative time; the loop checks the deadline
    // itself on every pass. 2500 ms left gives 1000, and a passed deadline gives 0.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

} // namespace

std::vector<std::string> NetMessageArguments(const std::string& program,
                                             const std::string& computer) {
    return {program, "-M", computer, "-N"};
}

NetSendResult NetMessenger::Send(const std::string& computer, const std::string& message,
                                 int cancelFd) const {
    using Outcome = NetSendResult::Outcome;
    // A name starting with '-' would be parsed by the program as an option.
    if (computer.empty() || computer.front() == '-') {
        return {Outcome::Failed, "invalid computer name \"" + computer + "\""};
    }
    Fd inRead, inWrite, outRead, outWrite;
    // errno still holds pipe2's error here, since nothing has run in between.
    if (!MakePipe(inRead, inWrite) || !MakePipe(outRead, outWrite)) {
        return {Outcome::Failed, std::string("cannot create a pipe: ") + std::strerror(errno)};
    }

    std::vector<std::string> args = NetMessageArguments(m_Options.program, computer);
    // argv points into the buffers of args, so args must stay alive until the spawn; the trailing
    // null ends the list.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
    // Standard output and error share one pipe, so error text ends up in output, where LastLine
    // finds it.
    posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so that a time-out ends whatever the program started too;
    // default signal handling, whatever this process does with its signals.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0 makes the child's pid its group id, so kill(-pid) later reaches whatever the child
    // started as well.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, m_Options.program.c_str(), &actions, &attributes,
                                       argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number instead of setting errno. A program missing from PATH
    // can fail here or, depending on the spawn implementation, show up later as exit status 127.
    if (spawned != 0) {
        platform::Trace("NetMessenger==> cannot start %s: %s", m_Options.program.c_str(),
                        std::strerror(spawned));
        return {Outcome::NotInstalled,
                platform::StrFormat("%s is not installed (%s)", m_Options.program.c_str(),
                                    std::strerror(spawned))};
    }
    // The parent drops the child's ends of the pipes. Without this, read would never see the end
    // of the output while outWrite is held here.
    inRead.Close();
    outWrite.Close();
    ::fcntl(inWrite.Get(), F_SETFL, O_NONBLOCK);

    // Feed the message and collect the output until the child closes its output, or the time
    // limit is reached.
    const Clock::time_point deadline = Clock::now() + m_Options.timeLimit;
    std::size_t sent = 0;
    // With nothing to send, the input is closed at once and the child sees end of input
    // immediately.
    if (message.empty()) {
        inWrite.Close();
    }
    std::string output;
    bool timedOut = false;
    bool cancelled = false;
    // Used while waiting for the exit, when poll is no longer watching cancelFd.
    const auto isCancelled = [cancelFd] {
        pollfd entry{cancelFd, POLLIN, 0};
        return cancelFd >= 0 && ::poll(&entry, 1, 0) > 0;
    };
    // Runs until the output reaches end of file or fails; a break leaves it early on the deadline,
    // a cancel or a poll error.
    while (outRead.Get() >= 0) {
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        // A closed descriptor is -1, which poll() passes over.
        pollfd fds[3] = {
            {outRead.Get(), POLLIN, 0}, {inWrite.Get(), POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(fds, 3, RemainingMs(deadline));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // A time-out or an EINTR just loops back to the deadline check.
        if (ready <= 0) {
            continue;
        }
        // The cancel is checked before any read or write, so it wins over everything else that is
        // ready at the same moment.
        if (fds[2].revents != 0) {
            cancelled = true;
            break;
        }
        // POLLERR or POLLHUP on the input also leads to a write, which then fails with EPIPE and
        // closes that end.
        if (inWrite.Get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t written =
                WriteNoSigpipe(inWrite.Get(), message.data() + sent, message.size() - sent);
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
            }
            // EAGAIN means the pipe is full, so the rest is written on the next POLLOUT. A hard
            // error or a complete message closes the input.
            if ((written < 0 && errno != EAGAIN && errno != EINTR) || sent == message.size()) {
                inWrite.Close(); // the end of the message for the program
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(outRead.Get(), buffer, sizeof buffer);
            if (got > 0) {
                // Output past kMaxOutput is still read, so the child never blocks on a full pipe.
                // With 16000 bytes kept and 4096 read, only 384 more are kept.
                const std::size_t keep = std::min(static_cast<std::size_t>(got),
                                                  kMaxOutput - std::min(kMaxOutput, output.size()));
                output.append(buffer, keep);
            } else if (got == 0 || errno != EINTR) {
                outRead.Close();
            }
        }
    }
    // Also closes both ends on the paths that left the loop by break.
    inWrite.Close();
    outRead.Close();

    // The output is closed; the child may still be ending (or have left its output to a
    // grandchild): wait for it up to the deadline.
    int status = 0;
    pid_t reaped = 0;
    // Polls with WNOHANG every 5 ms so that the deadline and the cancel keep being checked. A
    // waitpid error such as ECHILD ends the wait with reaped at -1.
    while (!timedOut && !cancelled) {
        reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR)) {
            break;
        }
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        if (isCancelled()) {
            cancelled = true;
            break;
        }
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    if (cancelled) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {Outcome::Cancelled,
                platform::StrFormat("the message to %s was cancelled", computer.c_str())};
    }
    if (timedOut) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        platform::Trace("NetMessenger==> %s -M %s killed after %lld ms", m_Options.program.c_str(),
                        computer.c_str(), static_cast<long long>(m_Options.timeLimit.count()));
        // The limit is given in whole seconds, rounded up: 15000 ms gives 15, and 1500 ms gives 2.
        return {Outcome::TimedOut,
                platform::StrFormat(
                    "no answer from %s within %lld seconds", computer.c_str(),
                    static_cast<long long>((m_Options.timeLimit.count() + 999) / 1000))};
    }
    // Only a reaped child that exited with 0 counts as sent, whatever it printed.
    if (reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {Outcome::Sent, {}};
    }
    // Status 127 with no output at all is taken to mean the program could not be run.
    if (reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 127 && output.empty()) {
        return {Outcome::NotInstalled,
                platform::StrFormat("%s is not installed", m_Options.program.c_str())};
    }
    std::string reason = LastLine(output);
    if (reason.empty()) {
        // The status is -1 when the child was not reaped or did not exit normally.
        reason = reaped == pid && WIFSIGNALED(status)
                     ? platform::StrFormat("%s ended by signal %d", m_Options.program.c_str(),
                                           WTERMSIG(status))
                     : platform::StrFormat("%s failed with status %d", m_Options.program.c_str(),
                                           reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                              : -1);
    }
    return {Outcome::Failed, reason};
}

} // namespace raidmon::notify
