/*
 * Builds and parses the simulator's frames: three magic bytes, a little-endian length, the payload
 * and a one-byte checksum. Incoming datagrams of one sender go through RequestAssembler::Add until
 * the declared length is present, then come out as a Request. Answers are built by EncodeFrame and
 * cut by SplitDatagrams into datagrams of at most kMaxDatagram bytes. Small helpers read
 * little-endian integers and fixed-width text fields.
 */
#include "sim/wire.h"

#include <algorithm>
#include <cstring>

namespace raidsim {

std::uint16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

std::uint64_t GetLe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint64_t(GetLe32(bytes, offset)) | std::uint64_t(GetLe32(bytes, offset + 4)) << 32;
}

void PutText(std::uint8_t* field, std::size_t width, std::string_view text, char pad) {
    const std::size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    // When the text is at least `width` long it is cut and no pad byte is written.
    std::memset(field + n, static_cast<unsigned char>(pad), width - n);
}

std::string_view GetText(std::span<const std::uint8_t> bytes, std::size_t offset,
                         std::size_t width) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + offset);
    std::size_t n = 0;
    while (n < width && begin[n] != '\0') {
        ++n;
    }
    return std::string_view(begin, n);
}

std::uint8_t FrameChecksum(std::span<const std::uint8_t> frame) {
    // Too short to hold any summed byte before a checksum slot, so the sum is 0.
    if (frame.size() <= 4) {
        return 0;
    }
    unsigned sum = 0;
    // Starts after the magic, so the length bytes count, and stops before the last byte, the
    // checksum slot.
    for (std::size_t i = 3; i + 1 < frame.size(); ++i) {
        sum += frame[i];
    }
    return std::uint8_t(sum);
}

std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload) {
    // Extended form (for payloads the 16-bit length cannot carry): FF FF, then a 24-bit length
    // counted from offset 5, the three length bytes included.
    const bool extended = payload.size() >= 0xFFFF;
    const std::size_t header = extended ? 8 : 5;
    std::vector<std::uint8_t> frame(header + payload.size() + 1, 0);
    frame[0] = kFrameMagic[0];
    frame[1] = kFrameMagic[1];
    frame[2] = kFrameMagic[2];
    if (extended) {
        // For a 70000-byte payload the stored length is 70003.
        const std::size_t length = payload.size() + 3;
        frame[3] = 0xFF;
        frame[4] = 0xFF;
        frame[5] = std::uint8_t(length);
        frame[6] = std::uint8_t(length >> 8);
        frame[7] = std::uint8_t(length >> 16);
    } else {
        frame[3] = std::uint8_t(payload.size());
        frame[4] = std::uint8_t(payload.size() >> 8);
    }
    if (!payload.empty()) {
        std::memcpy(frame.data() + header, payload.data(), payload.size());
    }
    // The last byte is still zero here, and FrameChecksum leaves it out of the sum anyway.
    frame.back() = FrameChecksum(frame);
    return frame;
}

std::vector<std::uint8_t> EncodeLetter(char letter) {
    const std::uint8_t payload[1] = {static_cast<std::uint8_t>(letter)};
    return EncodeFrame(payload);
}

RequestAssembler::Result RequestAssembler::Add(std::span<const std::uint8_t> datagram,
                                               Request& out) {
    if (m_Bytes.empty()) {
        // A new request must start with the frame magic; anything else is not ours.
        if (datagram.size() < 3 ||
            !std::equal(std::begin(kFrameMagic), std::end(kFrameMagic), datagram.begin())) {
            return Result::Garbage;
        }
    }
    // Checked before appending, so a sender's partial frame never grows past kMaxRequestFrame; the
    // whole partial frame is dropped.
    if (m_Bytes.size() + datagram.size() > kMaxRequestFrame) {
        m_Bytes.clear();
        return Result::Garbage;
    }
    m_Bytes.insert(m_Bytes.end(), datagram.begin(), datagram.end());
    // Six bytes are the magic, the two length bytes and the command.
    if (m_Bytes.size() < 6) {
        return Result::NeedMore;
    }
    const std::size_t length = std::size_t(m_Bytes[3]) | std::size_t(m_Bytes[4]) << 8;
    // A length of 0 would leave no room for the command byte.
    if (length == 0) {
        m_Bytes.clear();
        return Result::Garbage;
    }
    // The length covers the command and the data; for length 3, total is 9: command at 5, data at
    // 6 and 7, checksum at 8.
    const std::size_t total = length + 6;
    if (m_Bytes.size() < total) {
        return Result::NeedMore;
    }
    // Bytes after the frame in the same datagram are ignored, as a controller does.
    std::span<const std::uint8_t> frame(m_Bytes.data(), total);
    out.command = frame[5];
    out.data.assign(frame.begin() + 6, frame.begin() + std::ptrdiff_t(total - 1));
    out.checksumOk = FrameChecksum(frame) == frame[total - 1];
    m_Bytes.clear();
    return Result::Complete;
}

std::vector<std::span<const std::uint8_t>> SplitDatagrams(std::span<const std::uint8_t> frame) {
    std::vector<std::span<const std::uint8_t>> parts;
    // A 3000-byte frame gives 1400, 1400 and 200 bytes; an empty frame gives no parts. The spans
    // view `frame`, which must outlive them.
    for (std::size_t offset = 0; offset < frame.size(); offset += kMaxDatagram) {
        parts.push_back(frame.subspan(offset, std::min(kMaxDatagram, frame.size() - offset)));
    }
    return parts;
}

} // namespace raidsim
