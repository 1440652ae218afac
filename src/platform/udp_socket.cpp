/*
 * Wraps an IPv4 UDP socket whose reads never block, with poll-based waiting and text conversion of
 * addresses. Open binds to a system-chosen port on all interfaces. Callers then send with SendTo,
 * wait with WaitReadable, size the next datagram with PeekLength and take it with ReceiveFrom.
 * Addresses stay in network byte order, as inet_pton gives them, while ports are in host order.
 */
#include "platform/udp_socket.h"

#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace raidmon::platform {
namespace {

// The address is copied as it is, already in network order; only the port goes through htons.
sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(endpoint.port);
    addr.sin_addr.s_addr = endpoint.address;
    return addr;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& addr) {
    return Ipv4Endpoint{addr.sin_addr.s_addr, ntohs(addr.sin_port)};
}

} // namespace

// Stores the address in network byte order. A null or malformed text returns false and leaves
// *address unchanged.
bool ParseIpv4(const char* text, std::uint32_t* address) {
    in_addr parsed{};
    if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1) {
        return false;
    }
    *address = parsed.s_addr;
    return true;
}

std::string FormatIpv4(std::uint32_t address) {
    in_addr addr{};
    addr.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    // INET_ADDRSTRLEN fits the longest dotted quad with its zero.
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

UdpSocket::~UdpSocket() {
    Close();
}

bool UdpSocket::Open(bool broadcast) {
    // Reopening closes any earlier socket first.
    Close();
    m_Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_Fd < 0) {
        return false;
    }
    if (broadcast) {
        const int on = 1;
        if (setsockopt(m_Fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            return false;
        }
    }
    // Port 0 lets the system choose a free port; LocalPort reports which one.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    return bind(m_Fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

void UdpSocket::Close() {
    if (m_Fd >= 0) {
        shutdown(m_Fd, SHUT_RDWR);
        close(m_Fd);
        m_Fd = -1;
    }
}

int UdpSocket::SendTo(const Ipv4Endpoint& to, const void* bytes, std::size_t length) {
    const sockaddr_in addr = ToSockaddr(to);
    const ssize_t sent = sendto(m_Fd, bytes, length, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // Returns -1 on error, otherwise the number of bytes sent.
    return sent < 0 ? -1 : static_cast<int>(sent);
}

// Returns 1 when the socket is readable, 0 at the timeout, and -1 on an error or a closed socket.
int UdpSocket::WaitReadable(int timeoutMs) {
    if (m_Fd < 0) {
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int wait = timeoutMs;
    for (;;) {
        pollfd pfd{m_Fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, wait);
        if (ready > 0) {
            // An error flag without pending data counts as failure; with data pending, the caller
            // reads first.
            return (pfd.revents & (POLLERR | POLLNVAL)) != 0 && (pfd.revents & POLLIN) == 0 ? -1
                                                                                            : 1;
        }
        if (ready == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
        // After a signal, poll restarts with only the time left: a 500 ms wait interrupted at 200
        // ms waits about 300 ms more.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
}

int UdpSocket::PeekLength(Ipv4Endpoint* from) {
    sockaddr_in addr{};
    socklen_t addrLength = sizeof addr;
    std::uint8_t probe = 0;
    // MSG_PEEK leaves the datagram queued. With MSG_TRUNC, Linux returns its full length though
    // only one byte is copied, so the caller can size the buffer for ReceiveFrom.
    const ssize_t length = recvfrom(m_Fd, &probe, sizeof probe, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&addr), &addrLength);
    if (length < 0) {
        return -1;
    }
    if (from != nullptr) {
        *from = FromSockaddr(addr);
    }
    return static_cast<int>(length);
}

int UdpSocket::ReceiveFrom(void* buffer, std::size_t capacity, Ipv4Endpoint* from) {
    sockaddr_in addr{};
    socklen_t addrLength = sizeof addr;
    // MSG_DONTWAIT returns -1 at once when nothing is queued. With MSG_TRUNC, a result larger than
    // capacity means the datagram was cut.
    const ssize_t length = recvfrom(m_Fd, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&addr), &addrLength);
    if (length < 0) {
        return -1;
    }
    if (from != nullptr) {
        *from = FromSockaddr(addr);
    }
    return static_cast<int>(length);
}

std::uint16_t UdpSocket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t addrLength = sizeof addr;
    // Returns 0 when the socket is closed or getsockname fails.
    if (m_Fd < 0 || getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &addrLength) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

} // namespace raidmon::platform
