#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace raidmon::books {

/// A little-endian 32-bit field stored as bytes, so records have alignment 1.
struct Le32 {
    std::uint8_t b[4];
};

constexpr std::int32_t ToI32(Le32 v) {
    return static_cast<std::int32_t>(std::uint32_t(v.b[0]) | std::uint32_t(v.b[1]) << 8 |
                                     std::uint32_t(v.b[2]) << 16 | std::uint32_t(v.b[3]) << 24);
}

constexpr Le32 FromI32(std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    return Le32{{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                 static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)}};
}

static_assert(ToI32(Le32{{0x78, 0x56, 0x34, 0x12}}) == 0x12345678);
static_assert(ToI32(FromI32(-2)) == -2);

/// One entry of "Mail.dat"; the file is these records back to back, in list order.
struct MailRecord {
    Le32 enabled;     // non-zero: receives notifications
    char name[28];    // display name, zero-terminated, zero-filled
    char address[64]; // mail address, zero-terminated, zero-filled
};
static_assert(sizeof(MailRecord) == 96);
static_assert(offsetof(MailRecord, name) == 4);
static_assert(offsetof(MailRecord, address) == 32);

/// One entry of "Msg.dat".
struct MsgRecord {
    Le32 enabled;       // non-zero: receives notifications
    char computer[124]; // computer name, zero-terminated, zero-filled
};
static_assert(sizeof(MsgRecord) == 128);
static_assert(offsetof(MsgRecord, computer) == 4);

/// Copies `text` into a zero-filled field of `width` bytes, cut so that a terminating zero
/// fits and no multi-byte character is split.
void PutText(char* field, std::size_t width, std::string_view text);

/// The text of a field: up to its first zero byte, never past its width.
std::string_view GetText(const char* field, std::size_t width);

} // namespace raidmon::books
