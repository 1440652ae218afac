#pragma once

#include <cstddef>
#include <cstdint>

namespace raidmon::platform {

/// An ICMP socket for echo probes: a raw socket where the process may open one, else the
/// unprivileged ICMP datagram socket.  The two differ in what a read returns (a raw socket
/// includes the IP header) and in who owns the echo identifier (the kernel, for a datagram
/// socket).
class IcmpSocket {
public:
    IcmpSocket() = default;
    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    /// False when neither kind of socket can be opened.
    bool Open();
    /// True when closing succeeded (or nothing was open).
    bool Close();

    [[nodiscard]] bool IsRaw() const { return m_Raw; }

    /// On a raw socket, which is handed a copy of every ICMP message the host receives, lets
    /// only echo replies from the address (network byte order) carrying the identifier (its two
    /// bytes as they stand in the message) reach this socket, and drops what was queued before.
    /// Hundreds of probes at once would otherwise fill each other's receive queues and lose
    /// replies.  A datagram socket is handed only its own replies: nothing to do.  False when the
    /// filter cannot be attached.
    bool KeepOnlyEchoReplies(std::uint32_t address, const std::uint8_t (&identifier)[2]);

    /// Sends one ICMP message to an address in network byte order; the count sent or -1.
    int SendTo(std::uint32_t address, const void* bytes, std::size_t length);

    /// 1 readable, 0 time-out, -1 error.
    int WaitReadable(int timeoutMs);

    /// Reads one datagram (IP header included on a raw socket); the count or -1.
    int ReceiveFrom(void* buffer, std::size_t capacity, std::uint32_t* from);

    /// On a datagram socket the kernel puts its own echo identifier in every request: the
    /// socket's local port.  Returned here as the two bytes it has in the message (network
    /// order), valid after the first send.
    [[nodiscard]] std::uint16_t KernelIdentifier() const;

private:
    int m_Fd = -1;
    bool m_Raw = false;
};

} // namespace raidmon::platform
