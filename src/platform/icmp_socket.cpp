/*
 * Owns one ICMP socket descriptor for echo probes. Open tries a raw socket first and falls back to
 * an ICMP datagram socket, recording which it got in m_Raw. A probe calls KeepOnlyEchoReplies
 * before SendTo, so the filter is in place before any reply can arrive. It then alternates
 * WaitReadable and ReceiveFrom. On a datagram socket, KernelIdentifier gives the identifier that
 * replies carry.
 */
#include "platform/icmp_socket.h"

#include <arpa/inet.h>
#include <linux/filter.h>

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
    // Closing first lets Open be called again on the same object without leaking the earlier
    // descriptor.
    Close();
    m_Fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Only a successful raw open sets m_Raw, so a datagram fallback reads as not raw.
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
    // m_Fd is reset even when close fails, so a second Close returns true.
    const int result = close(m_Fd);
    m_Fd = -1;
    return result == 0;
}

bool IcmpSocket::KeepOnlyEchoReplies(std::uint32_t address, const std::uint8_t (&identifier)[2]) {
    if (m_Fd < 0) {
        return false;
    }
    if (!m_Raw) {
        return true;
    }
    constexpr std::uint32_t kEchoReply = 0;
    constexpr std::uint32_t kSourceOffset = 12;
    // The filter reads the IP header's source, then the ICMP type and identifier behind a
    // header of any length; loads are in network order.
    const std::uint32_t source = ntohl(address);
    // Example: identifier bytes {0x12, 0x34} give 0x1234, the value that the filter's
    // network-order halfword load of those two bytes yields.
    const std::uint32_t wanted = static_cast<std::uint32_t>(identifier[0]) << 8 | identifier[1];
    // Every failed test jumps to the final return 0, which drops the packet. The MSH load puts
    // four times the low nibble of the first byte, the IP header length, in X. The type and
    // identifier loads at X and X+4 therefore land in the ICMP header whatever options precede it.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kSourceOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, source, 0, 6),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEchoReply, 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, wanted, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (setsockopt(m_Fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
        return false;
    }
    // Messages queued between the opening and the filter are not this probe's reply: the
    // request is sent afterwards.
    std::uint8_t discard[1];
    // With MSG_TRUNC, a one-byte buffer still removes one whole datagram per call. The loop ends
    // when the queue is empty and recv fails.
    while (recv(m_Fd, discard, sizeof discard, MSG_DONTWAIT | MSG_TRUNC) >= 0) {
    }
    return true;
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
        // After a signal, poll is restarted with the full timeout, so the total wait can exceed
        // timeoutMs.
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
    // MSG_DONTWAIT makes a read that finds nothing return -1 instead of blocking.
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
    // sin_port is returned without ntohs, keeping the byte order the identifier has in the
    // message.
    return addr.sin_port;
}

} // namespace raidmon::platform
