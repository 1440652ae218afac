/*
 * Pings one host with a single ICMP echo request and waits for its reply. PingHost opens a socket
 * for each call and takes an identifier and a sequence number from counters shared by every
 * thread. It builds the packet with BuildEchoRequest, which sets the checksum last with
 * InternetChecksum, then filters the socket, sends, and reads until a reply matches type, source,
 * identifier and sequence or the deadline passes.
 */
#include "link/ping_host.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/icmp_socket.h"

namespace raidmon::link {
namespace {

constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::size_t kReplyArea = 321;

// Shared by every thread that pings; each value is used once.
std::atomic<std::uint16_t> g_NextIdentifier{1};
std::atomic<std::uint16_t> g_NextSequence{1};

} // namespace

std::uint16_t InternetChecksum(const std::uint8_t* bytes, int length) {
    std::uint32_t sum = 0;
    int i = 0;
    // Pairs are summed low byte first, so bytes 0x08, 0x00 add 0x0008; an odd last byte is added
    // alone.
    for (; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] | bytes[i + 1] << 8);
    }
    if (i < length) {
        sum += bytes[i];
    }
    // Folds carries back in: 0x1FFFE becomes 0xFFFE + 0x1 = 0xFFFF, whose complement is 0.
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

void BuildEchoRequest(std::uint8_t (&packet)[kEchoRequestSize], std::uint16_t identifier,
                      std::uint16_t sequence, std::uint32_t tickCount) {
    // The zero fill leaves the code byte, byte 8 and the checksum field at zero; the checksum must
    // be summed with its own field still zero.
    std::memset(packet, 0, sizeof packet);
    packet[0] = kEchoRequest;
    platform::StoreLe16(packet + 4, identifier);
    platform::StoreLe16(packet + 6, sequence);
    platform::StoreLe32(packet + 9, tickCount);
    // Bytes 13 to 44 take 0x20 up to 0x3F, 32 bytes in all.
    for (int i = 13; i < kEchoRequestSize; ++i) {
        packet[i] = static_cast<std::uint8_t>(0x20 + (i - 13));
    }
    platform::StoreLe16(packet + 2, InternetChecksum(packet, kEchoRequestSize));
}

std::int32_t PingHost(std::uint32_t address, int waitMs) {
    platform::IcmpSocket socket;
    if (!socket.Open()) {
        return -1;
    }
    std::uint8_t request[kEchoRequestSize];
    // The 16-bit counters wrap from 65535 to 0.
    const std::uint16_t identifier = g_NextIdentifier.fetch_add(1);
    const std::uint16_t sequence = g_NextSequence.fetch_add(1);
    BuildEchoRequest(request, identifier, sequence, platform::TickCountMs());

    std::uint8_t requestId[2];
    std::memcpy(requestId, request + 4, 2);
    if (!socket.KeepOnlyEchoReplies(address, requestId)) {
        return -1;
    }
    bool answered = false;
    if (socket.SendTo(address, request, sizeof request) == static_cast<int>(sizeof request)) {
        // A datagram socket gets its identifier from the kernel, and the kernel checks it on
        // replies; a raw socket sees every ICMP message of the host, including other threads'
        // replies and, on loopback, the request itself.  So read until the matching reply or
        // the deadline instead of judging by the first message.
        std::uint8_t expectedId[2];
        if (socket.IsRaw()) {
            std::memcpy(expectedId, request + 4, 2);
        } else {
            const std::uint16_t kernelId = socket.KernelIdentifier();
            std::memcpy(expectedId, &kernelId, 2);
        }
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        while (!answered) {
            // Rounding up means 0.4 ms left still waits 1 ms instead of ending the loop early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || socket.WaitReadable(static_cast<int>(left)) != 1) {
                break;
            }
            std::uint8_t reply[kReplyArea];
            std::uint32_t from = 0;
            const int length = socket.ReceiveFrom(reply, sizeof reply, &from);
            if (length < 0) {
                break;
            }
            std::size_t icmp = 0;
            if (socket.IsRaw()) {
                // A raw socket's data starts with the IP header, whose length is the low nibble of
                // its first byte times 4: 0x45 gives 20.
                icmp = length > 0 ? std::size_t{(reply[0] & 0x0Fu) * 4u} : 0;
            }
            // Shorter reads cannot hold the 8-byte ICMP header and are skipped.
            if (static_cast<std::size_t>(length) < icmp + 8) {
                continue;
            }
            answered = reply[icmp] == kEchoReply && from == address &&
                       std::memcmp(reply + icmp + 4, expectedId, 2) == 0 &&
                       std::memcmp(reply + icmp + 6, request + 6, 2) == 0;
        }
    }
    // The result is 1 only when a matching reply came and the close succeeded.
    const bool closed = socket.Close();
    return answered && closed ? 1 : -1;
}

} // namespace raidmon::link
