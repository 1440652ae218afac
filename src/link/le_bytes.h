#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace raidmon::link {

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

constexpr std::uint16_t ToU16(Le16 v) {
    return static_cast<std::uint16_t>(v.b[0] | v.b[1] << 8);
}
constexpr std::uint32_t ToU32(Le32 v) {
    return std::uint32_t(v.b[0]) | std::uint32_t(v.b[1]) << 8 | std::uint32_t(v.b[2]) << 16 |
           std::uint32_t(v.b[3]) << 24;
}
constexpr std::uint64_t ToU64(Le64 v) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | v.b[i];
    }
    return value;
}
constexpr Le16 MakeLe16(std::uint16_t v) {
    return Le16{{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}};
}
constexpr Le32 MakeLe32(std::uint32_t v) {
    return Le32{{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
}
constexpr Le64 MakeLe64(std::uint64_t v) {
    Le64 out{};
    for (int i = 0; i < 8; ++i) {
        out.b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return out;
}

static_assert(ToU32(Le32{{0x78, 0x56, 0x34, 0x12}}) == 0x12345678);
static_assert(ToU16(MakeLe16(0xBEEF)) == 0xBEEF);
static_assert(ToU64(MakeLe64(0x0102030405060708ULL)) == 0x0102030405060708ULL);

/// Reads a little-endian value at a byte offset of a buffer the caller has checked is long enough.
inline std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void StoreLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
inline void StoreLe64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

/// Writes text into a fixed-width field: cut to the width, the rest filled with pad.
inline void WriteFixedText(char* field, std::size_t width, std::string_view text, char pad = '\0') {
    const std::size_t n = text.size() < width ? text.size() : width;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, pad, width - n);
}

/// Reads a fixed-width text field up to its first zero byte or its width.
inline std::string ReadFixedText(const char* field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0') {
        ++n;
    }
    return std::string(field, n);
}

} // namespace raidmon::link
