#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace raidmon::notify {

/// How a popup message reaches a computer: Samba's `smbclient -M <computer> -N`, run without a
/// shell, the message on its standard input.
struct NetMessengerOptions {
    std::string program = "smbclient";          // looked up on PATH unless it holds a '/'
    std::chrono::milliseconds timeLimit{15000}; // the child is killed after this long
};

/// What became of one message.
struct NetSendResult {
    enum class Outcome {
        Sent,
        NotInstalled, // the program could not be found or started
        Failed,       // it ran and reported a failure, or was refused before it ran
        TimedOut,     // it was killed at the time limit
        Cancelled,    // it was killed because the send was cancelled
    };
    Outcome outcome = Outcome::Sent;
    std::string reason; // for anything but Sent: why, in one line
};

/// The arguments `smbclient` is started with for `computer` (the program name first).
[[nodiscard]] std::vector<std::string> NetMessageArguments(const std::string& program,
                                                           const std::string& computer);

/// Sends popup messages with the messenger program.  Each Send starts one child process and
/// waits for it, at most the time limit; a child still running then is killed (with anything it
/// started) and reaped.  Callable from several threads at once.
class NetMessenger {
public:
    explicit NetMessenger(NetMessengerOptions options = {}) : m_Options(std::move(options)) {}

    /// Sends `message` to `computer`.  A computer name that is empty or starts with '-' (which
    /// the program would take for an option) is refused without starting anything.  The child
    /// is killed at once when `cancelFd` (-1: none) becomes readable.
    [[nodiscard]] NetSendResult Send(const std::string& computer, const std::string& message,
                                     int cancelFd = -1) const;

    [[nodiscard]] const NetMessengerOptions& Options() const { return m_Options; }

private:
    NetMessengerOptions m_Options;
};

} // namespace raidmon::notify
