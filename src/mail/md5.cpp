/*
 * Computes MD5 incrementally: Update fills the 64-byte m_Block and runs Transform on each full
 * block, and Final pads the message and reads out the state. Final pads through Update, so an
 * object yields one digest. Sum, HmacMd5 and Md5Hex build on that. ToLowerHex formats any bytes as
 * lowercase hex.
 */
#include "mail/md5.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace raidmon::mail {

namespace {

constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    // The shifts in kShift run from 4 to 23, so this never shifts by 32.
    return (x << n) | (x >> (32 - n));
}

// Per-step shift amounts and sine-derived constants of the four rounds.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

Md5::Md5() : m_State{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Transform(const std::uint8_t* block) {
    std::uint32_t x[16];
    for (std::size_t i = 0; i < 16; ++i) {
        x[i] = platform::LoadLe32(block + 4 * i);
    }
    std::uint32_t a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        // Each 16-step round picks its own mixing function and message-word order. Example: at i =
        // 17, g = (85 + 1) % 16 = 6.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Unlike MD4, each step adds b after the rotation.
        const std::uint32_t next = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_State[0] += a;
    m_State[1] += b;
    m_State[2] += c;
    m_State[3] += d;
}

void Md5::Update(const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // m_Length counts message bytes only; Final reads it before its padding goes through Update.
    m_Length += length;
    while (length > 0) {
        // Fills the block only up to its free space, so a long input is transformed block by block
        // while the tail stays held.
        const std::size_t take = std::min(length, m_Block.size() - m_Held);
        std::memcpy(m_Block.data() + m_Held, p, take);
        m_Held += take;
        p += take;
        length -= take;
        if (m_Held == m_Block.size()) {
            Transform(m_Block.data());
            m_Held = 0;
        }
    }
}

Md5Digest Md5::Final() {
    // Read before padding, since the padding bytes also increase m_Length.
    const std::uint64_t bits = m_Length * 8;
    const std::uint8_t pad = 0x80;
    Update(&pad, 1);
    const std::uint8_t zero = 0;
    // Pads to 56 bytes within a block. Example: 56 bytes held before the 0x80 makes 57, so 7 zeros
    // complete that block and 56 more zeros start the next.
    while (m_Held != 56) {
        Update(&zero, 1);
    }
    std::uint8_t lengthBytes[8];
    platform::StoreLe64(lengthBytes, bits);
    // The 8 length bytes fill the block up to 64 bytes, which triggers the last Transform.
    Update(lengthBytes, sizeof lengthBytes);
    Md5Digest digest;
    for (std::size_t i = 0; i < 4; ++i) {
        platform::StoreLe32(digest.data() + 4 * i, m_State[i]);
    }
    return digest;
}

Md5Digest Md5::Sum(const void* data, std::size_t length) {
    Md5 md5;
    md5.Update(data, length);
    return md5.Final();
}

void HmacMd5(const std::uint8_t* data, std::size_t dataLength, const std::uint8_t* key,
             std::size_t keyLength, std::uint8_t* out16) {
    std::uint8_t block[64] = {};
    // Keys longer than 64 bytes are replaced by their MD5 digest; shorter keys are zero-padded. A
    // zero length skips the copy entirely.
    if (keyLength > sizeof block) {
        const Md5Digest hashedKey = Md5::Sum(key, keyLength);
        std::memcpy(block, hashedKey.data(), hashedKey.size());
    } else if (keyLength > 0) {
        std::memcpy(block, key, keyLength);
    }
    std::uint8_t inner[64];
    std::uint8_t outer[64];
    for (std::size_t i = 0; i < sizeof block; ++i) {
        inner[i] = static_cast<std::uint8_t>(block[i] ^ 0x36);
        outer[i] = static_cast<std::uint8_t>(block[i] ^ 0x5c);
    }
    Md5 innerHash;
    innerHash.Update(inner, sizeof inner);
    innerHash.Update(data, dataLength);
    const Md5Digest innerDigest = innerHash.Final();
    Md5 outerHash;
    outerHash.Update(outer, sizeof outer);
    outerHash.Update(innerDigest.data(), innerDigest.size());
    const Md5Digest digest = outerHash.Final();
    // out16 must have room for 16 bytes.
    std::memcpy(out16, digest.data(), digest.size());
}

std::string ToLowerHex(const std::uint8_t* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // Writes the high nibble first; for example, 0xab becomes "ab".
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0x0f];
    }
    return hex;
}

std::string Md5Hex(std::string_view text) {
    const Md5Digest digest = Md5::Sum(text.data(), text.size());
    return ToLowerHex(digest.data(), digest.size());
}

} // namespace raidmon::mail
