/*
 * Runs a UDP peer for tests on a background thread: it records each datagram it receives, asks the
 * current handler for replies, and sends them back to the sender after each reply's delay,
 * optionally from a second stray socket. The mutex guards only the handler and the request log, so
 * tests can swap handlers and read requests while the thread runs. AskController is a separate
 * one-shot client that sends one request and waits up to a second for one answer.
 */
#include "link/scripted_peer.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace raidmon::testing {
namespace {

// Binds with SO_REUSEADDR, where port 0 lets the system choose; failing to create or bind the
// socket throws.
int BindUdp(const char* ip, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, ip, &addr.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error(std::string("cannot bind the scripted peer to ") + ip);
    }
    return fd;
}

} // namespace

Bytes AskController(const char* ip, std::uint16_t port, const Bytes& request) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, ip, &to.sin_addr);
    Bytes answer;
    // The answer stays empty when sending fails, when nothing arrives within 1000 ms, or when recv
    // fails; 65536 bytes holds any UDP datagram.
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) >= 0) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 1000) == 1) {
            answer.resize(65536);
            const ssize_t n = recv(fd, answer.data(), answer.size(), 0);
            answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
    }
    close(fd);
    return answer;
}

ScriptedPeer::ScriptedPeer(const char* ip, std::uint16_t port, const char* strayIp) {
    m_Fd = BindUdp(ip, port);
    if (strayIp != nullptr) {
        m_StrayFd = BindUdp(strayIp, 0);
    }
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    // Reads back the bound port, so a peer created with port 0 reports the port the system chose.
    getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &length);
    m_Port = ntohs(addr.sin_port);
    m_Thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

ScriptedPeer::~ScriptedPeer() {
    // Stop and join before closing, so the thread never polls a closed descriptor.
    m_Thread.request_stop();
    m_Thread.join();
    close(m_Fd);
    if (m_StrayFd >= 0) {
        close(m_StrayFd);
    }
}

void ScriptedPeer::SetHandler(Handler handler) {
    std::scoped_lock lock(m_Mutex);
    m_Handler = std::move(handler);
}

std::vector<Bytes> ScriptedPeer::Requests() {
    std::scoped_lock lock(m_Mutex);
    return m_Requests;
}

std::size_t ScriptedPeer::RequestCount() {
    std::scoped_lock lock(m_Mutex);
    return m_Requests.size();
}

void ScriptedPeer::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd pfd{m_Fd, POLLIN, 0};
        // The 20 ms poll bounds how long a stop request waits to be seen.
        if (poll(&pfd, 1, 20) <= 0) {
            continue;
        }
        Bytes request(65536);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(m_Fd, request.data(), request.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            continue;
        }
        request.resize(static_cast<std::size_t>(n));
        Handler handler;
        {
            std::scoped_lock lock(m_Mutex);
            m_Requests.push_back(request);
            // The handler is copied under the lock and called without it, so SetHandler never
            // waits on a running handler.
            handler = m_Handler;
        }
        if (!handler) {
            continue;
        }
        for (const Reply& reply : handler(request)) {
            const auto due = std::chrono::steady_clock::now() + reply.delay;
            // The delay is slept in 5 ms steps so that a stop request cuts pending replies short.
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < due) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (stop.stop_requested()) {
                break;
            }
            // Stray replies leave from the second socket, so they arrive from another source
            // address.
            const int fd = reply.fromStray ? m_StrayFd : m_Fd;
            sendto(fd, reply.bytes.data(), reply.bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&from), sizeof from);
        }
    }
}

} // namespace raidmon::testing
