/*
 * Client side of the simulator's control socket. Call connects lazily through Connect and keeps
 * the Unix stream socket open for later calls. It writes one newline-terminated command and then
 * reads until the first newline. The descriptor is closed only by the destructor or by a failed
 * connect, so after a failed send or read the same socket is reused by the next call.
 */
#include "sim/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace raidsim {

ControlClient::~ControlClient() {
    if (m_Fd >= 0) {
        close(m_Fd);
    }
}

bool ControlClient::Connect(std::string& error) {
    if (m_Fd >= 0) {
        return true;
    }
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path and its terminating zero must fit in sun_path, which the strcpy below relies on.
    if (m_Path.size() >= sizeof a.sun_path) {
        error = m_Path + ": path too long";
        return false;
    }
    std::strcpy(a.sun_path, m_Path.c_str());
    m_Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Fd < 0 || connect(m_Fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        error = m_Path + ": " + std::strerror(errno);
        if (m_Fd >= 0) {
            close(m_Fd);
            m_Fd = -1;
        }
        return false;
    }
    return true;
}

bool ControlClient::Call(const std::string& commandLine, std::string& answer, std::string& error,
                         int timeoutMs) {
    answer.clear();
    if (!Connect(error)) {
        return false;
    }
    std::string line = commandLine;
    // One newline is added when missing, because the simulator reads commands line by line.
    if (line.empty() || line.back() != '\n') {
        line.push_back('\n');
    }
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    if (send(m_Fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        error = std::string("send: ") + std::strerror(errno);
        return false;
    }
    char buffer[4096];
    while (true) {
        pollfd p{m_Fd, POLLIN, 0};
        // The timeout applies to each wait for more bytes, not to the whole answer.
        if (poll(&p, 1, timeoutMs) != 1) {
            error = "no answer from the simulator";
            return false;
        }
        const ssize_t n = recv(m_Fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            error = "the simulator closed the connection";
            return false;
        }
        answer.append(buffer, std::size_t(n));
        // Only the first line is returned; anything received after its newline is dropped.
        if (const auto end = answer.find('\n'); end != std::string::npos) {
            answer.resize(end);
            return true;
        }
    }
}

} // namespace raidsim
