/*
 * Wraps a broadcast-enabled UDP socket for the discovery sweeps. Send checks its arguments and
 * sends one datagram to an address and port. Receive waits for a datagram, pauses `settleMs`, then
 * reads it and reports its length and sender.
 */
#include "link/broadcast_socket.h"

#include <algorithm>

#include "platform/clock.h"

namespace raidmon::link {

bool BroadcastSocket::Open() {
    return m_Socket.Open(/*broadcast=*/true);
}

std::int32_t BroadcastSocket::Send(const std::uint8_t* bytes, std::int32_t length,
                                   std::uint32_t address, std::uint16_t port) {
    if (bytes == nullptr || length < 0) {
        return -1;
    }
    return m_Socket.SendTo(platform::Ipv4Endpoint{address, port}, bytes,
                           static_cast<std::size_t>(length));
}

std::int32_t BroadcastSocket::Receive(std::uint8_t* area, std::int32_t capacity,
                                      std::uint32_t* from, int waitMs, int settleMs) {
    // A time-out (0) or error (negative) from WaitReadable goes back to the caller unchanged, with
    // no settle pause.
    const int ready = m_Socket.WaitReadable(waitMs);
    if (ready <= 0) {
        return ready;
    }
    platform::SleepMs(settleMs);
    platform::Ipv4Endpoint sender;
    // A null area reads with capacity 0, and a negative capacity counts as 0.
    const int length = m_Socket.ReceiveFrom(
        area, area != nullptr ? static_cast<std::size_t>(std::max(capacity, 0)) : 0, &sender);
    if (length < 0) {
        return -1;
    }
    if (from != nullptr) {
        *from = sender.address;
    }
    // A datagram longer than the area is cut to it.
    return std::min(length, std::max(capacity, 0));
}

} // namespace raidmon::link
