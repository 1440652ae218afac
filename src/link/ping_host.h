#pragma once

#include <cstdint>

namespace raidmon::link {

inline constexpr int kEchoRequestSize = 45;
inline constexpr int kPingWaitMs = 5000;

/// Internet checksum (RFC 1071) of the bytes, summed as little-endian 16-bit words and meant to
/// be stored low byte first.
[[nodiscard]] std::uint16_t InternetChecksum(const std::uint8_t* bytes, int length);

/// Builds the 45-byte echo request: type 8, code 0, checksum, identifier and sequence (low byte
/// first), a zero byte, the tick count (little-endian) and the pattern 0x20 .. 0x3F.
void BuildEchoRequest(std::uint8_t (&packet)[kEchoRequestSize], std::uint16_t identifier,
                      std::uint16_t sequence, std::uint32_t tickCount);

/// Sends one ICMP echo request to the address (network byte order) and waits up to waitMs for
/// its reply: 1 when the host answered, -1 when not (or when no ICMP socket can be opened).
/// Callable from any thread.
std::int32_t PingHost(std::uint32_t address, int waitMs = kPingWaitMs);

} // namespace raidmon::link
