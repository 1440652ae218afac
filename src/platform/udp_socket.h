#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace raidmon::platform {

/// An IPv4 address and UDP port.
struct Ipv4Endpoint {
    std::uint32_t address = 0; // network byte order
    std::uint16_t port = 0;    // host byte order
};

/// Parses a dotted IPv4 address into network byte order; false when the text is not one.
[[nodiscard]] bool ParseIpv4(const char* text, std::uint32_t* address);

/// The dotted text of an address in network byte order.
[[nodiscard]] std::string FormatIpv4(std::uint32_t address);

/// An IPv4 UDP socket; closes itself on destruction.  Not synchronised: the owner serialises.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    /// Creates a socket bound to any local address and a port the system picks, with
    /// SO_BROADCAST when asked.  False when creation or binding fails; a socket that was created
    /// but not bound stays owned (and is closed by Close or the destructor).
    bool Open(bool broadcast = false);

    /// Shuts the socket down in both directions and closes it; nothing when none is open.
    void Close();

    [[nodiscard]] bool IsOpen() const { return m_Fd >= 0; }
    [[nodiscard]] int Handle() const { return m_Fd; }

    /// One datagram to the endpoint; the count sent or -1.
    int SendTo(const Ipv4Endpoint& to, const void* bytes, std::size_t length);

    /// Waits until a datagram is waiting: 1, 0 after the time-out (0 = a pure poll), -1 on error.
    int WaitReadable(int timeoutMs);

    /// The length and source of the waiting datagram without taking it; -1 on error.
    int PeekLength(Ipv4Endpoint* from);

    /// Takes the waiting datagram, copying at most capacity bytes; returns the datagram's full
    /// length (which may exceed capacity) or -1.  Never blocks when WaitReadable said 1.
    int ReceiveFrom(void* buffer, std::size_t capacity, Ipv4Endpoint* from);

    /// The bound local port, 0 when unknown.
    [[nodiscard]] std::uint16_t LocalPort() const;

private:
    int m_Fd = -1;
};

} // namespace raidmon::platform
