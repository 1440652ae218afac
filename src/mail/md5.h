#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace raidmon::mail {

using Md5Digest = std::array<std::uint8_t, 16>;

/// MD5 message digest (RFC 1321), fed in pieces.
class Md5 {
public:
    Md5();
    void Update(const void* data, std::size_t length);
    /// Pads, finishes and returns the digest; the object must not be fed afterwards.
    [[nodiscard]] Md5Digest Final();

    [[nodiscard]] static Md5Digest Sum(const void* data, std::size_t length);

private:
    void Transform(const std::uint8_t* block);

    std::array<std::uint32_t, 4> m_State;
    std::uint64_t m_Length = 0; // bytes fed so far
    std::array<std::uint8_t, 64> m_Block{};
    std::size_t m_Held = 0; // bytes waiting in m_Block
};

/// HMAC-MD5 (RFC 2104, 64-byte block); a key longer than 64 bytes is replaced by its MD5.
void HmacMd5(const std::uint8_t* data, std::size_t dataLength, const std::uint8_t* key,
             std::size_t keyLength, std::uint8_t* out16);

/// The MD5 of the text's bytes as 32 lower-case hexadecimal digits; the login password is
/// stored in this form.
[[nodiscard]] std::string Md5Hex(std::string_view text);

/// Lower-case hexadecimal digits of the bytes, high digit first.
[[nodiscard]] std::string ToLowerHex(const std::uint8_t* data, std::size_t length);

} // namespace raidmon::mail
