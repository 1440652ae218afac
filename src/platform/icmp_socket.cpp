#include "platform/icmp_socket.h"

#include <cerrno>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace raidmon::platform {

IcmpSocket::~IcmpSocket() {
    Close();
}

bool IcmpSocket::Open() {
    Close();
    m_Fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    m_Raw = m_Fd >= 0;
    if (m_Fd < 0) {
        m_Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    return m_Fd >= 0;
}

bool IcmpSocket::Close() {
    if (m_Fd < 0) {
        return true;
    }
    const int result = close(m_Fd);
    m_Fd = -1;
    return result == 0;
}

int IcmpSocket::SendTo(std::uint32_t address, const void* bytes, std::size_t length) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;
    const ssize_t sent = sendto(m_Fd, bytes, length, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int IcmpSocket::WaitReadable(int timeoutMs) {
    pollfd pfd{m_Fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&pfd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return -1;
    }
    return ready > 0 ? 1 : 0;
}

int IcmpSocket::ReceiveFrom(void* buffer, std::size_t capacity, std::uint32_t* from) {
    sockaddr_in addr{};
    socklen_t addrLength = sizeof addr;
    const ssize_t length = recvfrom(m_Fd, buffer, capacity, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&addr), &addrLength);
    if (length < 0) {
        return -1;
    }
    if (from != nullptr) {
        *from = addr.sin_addr.s_addr;
    }
    return static_cast<int>(length);
}

std::uint16_t IcmpSocket::KernelIdentifier() const {
    sockaddr_in addr{};
    socklen_t addrLength = sizeof addr;
    if (m_Fd < 0 || getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &addrLength) != 0) {
        return 0;
    }
    return addr.sin_port;
}

} // namespace raidmon::platform
