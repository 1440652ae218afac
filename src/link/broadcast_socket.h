#pragma once

#include <cstdint>

#include "platform/udp_socket.h"

namespace raidmon::link {

/// The UDP socket of discovery: probes go out to broadcast, subnet broadcast or single
/// addresses, and every answer is read with its sender.
class BroadcastSocket {
public:
    /// How long Receive waits for a first answer, and how long it then lets further answers
    /// arrive before it reads.
    static constexpr int kDefaultWaitMs = 5000;
    static constexpr int kDefaultSettleMs = 300;

    /// Opens a UDP socket with SO_BROADCAST on a system-chosen port; false on failure.
    bool Open();

    /// One datagram to address (network byte order) and port; the count sent or -1.
    std::int32_t Send(const std::uint8_t* bytes, std::int32_t length, std::uint32_t address,
                      std::uint16_t port);

    /// Waits up to waitMs for a datagram: 0 on a time-out, -1 on error.  Otherwise sleeps
    /// settleMs, reads one datagram into area (at most capacity bytes) and returns its length,
    /// with the sender's address (network byte order) in *from.
    std::int32_t Receive(std::uint8_t* area, std::int32_t capacity, std::uint32_t* from,
                         int waitMs = kDefaultWaitMs, int settleMs = kDefaultSettleMs);

    [[nodiscard]] std::uint16_t LocalPort() const { return m_Socket.LocalPort(); }

private:
    platform::UdpSocket m_Socket;
};

} // namespace raidmon::link
