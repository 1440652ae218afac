#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace raidmon::platform {

// Little-endian integers inside records on the wire and in the data files.  They are byte
// arrays, so a record built from them has alignment 1 and its layout is exactly the bytes of the
// record, with no packing pragma.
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

constexpr std::int32_t ToI32(Le32 v) {
    return static_cast<std::int32_t>(ToU32(v));
}

constexpr Le16 FromU16(std::uint16_t value) {
    return Le16{{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}};
}

constexpr Le32 FromU32(std::uint32_t value) {
    return Le32{{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

constexpr Le64 FromU64(std::uint64_t value) {
    Le64 out{};
    for (int i = 0; i < 8; ++i) {
        out.b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return out;
}

constexpr Le32 FromI32(std::int32_t value) {
    return FromU32(static_cast<std::uint32_t>(value));
}

static_assert(ToU16(Le16{{0x34, 0x12}}) == 0x1234);
static_assert(ToU32(Le32{{0x78, 0x56, 0x34, 0x12}}) == 0x12345678);
static_assert(ToU64(FromU64(0x0102030405060708ULL)) == 0x0102030405060708ULL);
static_assert(ToU32(FromU32(0xA1B2C3D4U)) == 0xA1B2C3D4U);
static_assert(ToI32(FromI32(-2)) == -2);

// The same reads and writes on raw bytes (frames, answer areas, digests).  The caller guarantees
// the bytes exist.
inline std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::uint64_t LoadLe64(const std::uint8_t* p) {
    return std::uint64_t(LoadLe32(p)) | std::uint64_t(LoadLe32(p + 4)) << 32;
}

inline void StoreLe16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void StoreLe64(std::uint8_t* p, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Text.  The program keeps its text in UTF-8, the system's code page; text that must fit a
// number of bytes is cut at a character boundary, so no character is ever split.

/// The longest start of `text` of at most `maxBytes` bytes that ends at a character boundary.
[[nodiscard]] std::string_view CutText(std::string_view text, std::size_t maxBytes);

// Fixed-width text fields: zero-padded and cut to fit.

/// The text up to the first zero byte or the full width, whichever comes first.
[[nodiscard]] std::string_view FixedTextView(const char* field, std::size_t width);

[[nodiscard]] inline std::string ReadFixedText(const char* field, std::size_t width) {
    return std::string(FixedTextView(field, width));
}

template <std::size_t N> [[nodiscard]] std::string ReadFixedText(const char (&field)[N]) {
    return ReadFixedText(field, N);
}

/// Writes the text zero-padded to the width, cut when it is longer; a text that fills the whole
/// width is not terminated.
void WriteFixedText(char* field, std::size_t width, std::string_view text);

template <std::size_t N> void WriteFixedText(char (&field)[N], std::string_view text) {
    WriteFixedText(field, N, text);
}

/// Writes the text zero-padded to the width, cut so that at least one zero byte ends it.
void WriteTerminatedText(char* field, std::size_t width, std::string_view text);

} // namespace raidmon::platform
