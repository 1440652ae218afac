#pragma once

#include <cstdint>

namespace raidmon::link {

// Controller frame: 5E 01 61, payload length L (16-bit), L payload bytes, checksum.  A request's
// payload starts with the command byte.
inline constexpr std::uint8_t kFrameMagic[3] = {0x5E, 0x01, 0x61};
inline constexpr std::int32_t kFrameOverhead = 6; // magic, length and checksum
inline constexpr std::int32_t kFramePayloadOffset = 5;
inline constexpr std::int32_t kMaxRequestData = 0xFFFF - 1; // L = data + command byte

/// Where a frame is assembled and gathered: large enough for the largest answers.
inline constexpr std::int32_t kAssemblyAreaSize = 196608;

/// Single-controller probe (the request frame of command 0x13).
inline constexpr std::uint8_t kProbeFrame[7] = {0x5E, 0x01, 0x61, 0x01, 0x00, 0x13, 0x14};
/// Multi-controller probe (command 0xF4).
inline constexpr std::uint8_t kMultiControllerProbeFrame[7] = {0x5E, 0x01, 0x61, 0x01,
                                                               0x00, 0xF4, 0xF5};

/// Low 8 bits of the sum of the bytes from offset 3 to the byte before the last; 0 for a total
/// length of 4 or less.
[[nodiscard]] std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::int32_t totalLength);

/// Writes the request frame of a command into out; returns its length (dataLength + 7), or -1
/// when the data length is out of range or the frame does not fit.  Null data leaves the data
/// bytes zero.
std::int32_t BuildRequestFrame(std::uint8_t command, const std::uint8_t* data,
                               std::int32_t dataLength, std::uint8_t* out, std::int32_t capacity);

/// The frame-length function of controller answers (see FrameLengthFn).  An extended-length
/// header (length bytes FF FF) carries a 24-bit length in bytes 5 to 7; its bytes 5 to 8 are
/// then overwritten with "HTTP", as the controller's own tools do.
std::int32_t ControllerFrameLength(std::uint8_t* bytes, std::int32_t count);

/// True when the count bytes start with a well-formed answer frame: magic, a length that fits
/// and a matching checksum.  Bytes after the frame are ignored.
[[nodiscard]] bool IsValidAnswerFrame(const std::uint8_t* bytes, std::int32_t count);

} // namespace raidmon::link
