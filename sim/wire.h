#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace raidsim {

// Little-endian byte-array wrappers: alignment 1, so records built from them need no packing.
struct Le16 {
    std::uint8_t b[2];
};
struct Le32 {
    std::uint8_t b[4];
};
struct Le64 {
    std::uint8_t b[8];
};

constexpr Le16 MakeLe16(std::uint16_t v) {
    return Le16{{std::uint8_t(v), std::uint8_t(v >> 8)}};
}
constexpr Le32 MakeLe32(std::uint32_t v) {
    return Le32{
        {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}};
}
constexpr Le64 MakeLe64(std::uint64_t v) {
    Le64 r{};
    for (int i = 0; i < 8; ++i) {
        r.b[i] = std::uint8_t(v >> (8 * i));
    }
    return r;
}
static_assert(MakeLe32(0x12345678).b[0] == 0x78 && MakeLe32(0x12345678).b[3] == 0x12);

/// Reads little-endian values out of a byte span; callers check the length first.
std::uint16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint64_t GetLe64(std::span<const std::uint8_t> bytes, std::size_t offset);

/// Writes a fixed-width text field: the text cut to fit, the rest filled with `pad`.
void PutText(std::uint8_t* field, std::size_t width, std::string_view text, char pad = '\0');
template <std::size_t N> void PutText(char (&field)[N], std::string_view text, char pad = '\0') {
    PutText(reinterpret_cast<std::uint8_t*>(field), N, text, pad);
}
/// Reads a fixed-width text field up to its first zero byte (or its whole width).
std::string_view GetText(std::span<const std::uint8_t> bytes, std::size_t offset,
                         std::size_t width);

/// Copies a record into a byte vector.
template <typename Record> std::vector<std::uint8_t> RecordBytes(const Record& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return std::vector<std::uint8_t>(p, p + sizeof(Record));
}

inline constexpr std::uint8_t kFrameMagic[3] = {0x5E, 0x01, 0x61};
/// The largest datagram a controller sends or expects; longer frames are split.
inline constexpr std::size_t kMaxDatagram = 1400;
/// Bound on one request frame being gathered from several datagrams.
inline constexpr std::size_t kMaxRequestFrame = 65536;

/// Low 8 bits of the sum of the bytes from offset 3 up to the byte before the checksum.
std::uint8_t FrameChecksum(std::span<const std::uint8_t> frame);

/// Builds an answer frame around `payload` (the extended-length form is used for payloads that
/// do not fit the 16-bit length, so the byte pattern FF FF never appears as a plain length).
std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload);
/// Builds the 7-byte answer that carries a single status letter.
std::vector<std::uint8_t> EncodeLetter(char letter);

/// One request as the controller sees it.
struct Request {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> data;
    bool checksumOk = true;
};

/// Gathers the datagrams of one sender into request frames.
class RequestAssembler {
public:
    enum class Result { NeedMore, Complete, Garbage };
    /// Adds one datagram; on Complete, `out` holds the request and the assembler is empty again.
    /// Garbage means the bytes cannot start a request frame; they are dropped.
    Result Add(std::span<const std::uint8_t> datagram, Request& out);
    [[nodiscard]] bool Empty() const { return m_Bytes.empty(); }
    void Reset() { m_Bytes.clear(); }

private:
    std::vector<std::uint8_t> m_Bytes;
};

/// Cuts a frame into datagrams of at most kMaxDatagram bytes.
std::vector<std::span<const std::uint8_t>> SplitDatagrams(std::span<const std::uint8_t> frame);

} // namespace raidsim
