/*
 * Builds request frames, sizes incoming controller answers as their bytes arrive, and checks
 * finished answers. Every frame starts with the three magic bytes, then a little-endian 16-bit
 * payload length L at offset 3, then L payload bytes from offset 5, then one checksum byte. The
 * checksum sums everything from the length field up to the byte before it.
 */
#include "link/frame.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace raidmon::link {

std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::int32_t totalLength) {
    if (totalLength <= 4) {
        return 0;
    }
    std::uint32_t sum = 0;
    // Checksum of the probe frame 5E 01 61 01 00 13 14: 01 + 00 + 13 = 14, its last byte.
    for (std::int32_t i = 3; i < totalLength - 1; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum);
}

std::int32_t BuildRequestFrame(std::uint8_t command, const std::uint8_t* data,
                               std::int32_t dataLength, std::uint8_t* out, std::int32_t capacity) {
    // The +1 is the command byte, which is counted in the payload but is not part of data.
    if (dataLength < 0 || dataLength > kMaxRequestData || out == nullptr ||
        capacity < dataLength + kFrameOverhead + 1) {
        return -1;
    }
    const std::int32_t total = dataLength + kFrameOverhead + 1;
    std::memcpy(out, kFrameMagic, sizeof kFrameMagic);
    // L counts the command byte: a request with no data has L = 1 and a total of 7 bytes.
    platform::StoreLe16(out + 3, static_cast<std::uint16_t>(dataLength + 1));
    out[kFramePayloadOffset] = command;
    if (data != nullptr && dataLength > 0) {
        std::memcpy(out + kFramePayloadOffset + 1, data, static_cast<std::size_t>(dataLength));
    } else {
        // With a positive dataLength and null data, the data bytes are zero-filled; with
        // dataLength 0 nothing is written.
        std::memset(out + kFramePayloadOffset + 1, 0, static_cast<std::size_t>(dataLength));
    }
    // The checksum is computed last because it sums the bytes written above.
    out[total - 1] = FrameChecksum(out, total);
    return total;
}

std::int32_t ControllerFrameLength(std::uint8_t* bytes, std::int32_t count) {
    // The magic bytes that have arrived already tell a frame from anything else.
    const auto magic =
        static_cast<std::size_t>(std::min<std::int32_t>(std::max(count, 0), sizeof kFrameMagic));
    // Only the magic bytes received so far are compared, so a wrong first byte gives -2 (not a
    // frame) at once instead of waiting for more bytes.
    if (magic > 0 && std::memcmp(bytes, kFrameMagic, magic) != 0) {
        return -2;
    }
    // -1 asks the caller to gather more bytes before calling again.
    if (count < kFrameOverhead) {
        return -1;
    }
    if (bytes[3] == 0xFF && bytes[4] == 0xFF) {
        // The 24-bit length and the four bytes rewritten below must all have arrived; reading
        // or writing them earlier would use bytes of the next datagram's place.
        if (count < 9) {
            return -1;
        }
        const std::int32_t length = bytes[5] | bytes[6] << 8 | bytes[7] << 16;
        std::memcpy(bytes + 5, "HTTP", 4);
        // The total adds the same six bytes of overhead as a normal header.
        return length + kFrameOverhead;
    }
    // The normal case: the total is L plus the six overhead bytes.
    return platform::LoadLe16(bytes + 3) + kFrameOverhead;
}

bool IsValidAnswerFrame(const std::uint8_t* bytes, std::int32_t count) {
    if (bytes == nullptr || count < kFrameOverhead) {
        return false;
    }
    if (std::memcmp(bytes, kFrameMagic, sizeof kFrameMagic) != 0) {
        return false;
    }
    const std::int32_t length = platform::LoadLe16(bytes + 3);
    if (length > count - kFrameOverhead) {
        return false;
    }
    // The checksum sits at offset L + 5, the last byte of a frame of L + 6 bytes.
    return bytes[length + 5] == FrameChecksum(bytes, length + kFrameOverhead);
}

} // namespace raidmon::link
