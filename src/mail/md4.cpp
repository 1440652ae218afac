/*
 * Computes the MD4 digest of one whole buffer in a single call. Full 64-byte blocks go to
 * Transform straight from the input. The remainder, the padding and the bit length are assembled
 * in a local 128-byte tail that yields one or two more blocks. Transform runs three rounds of 16
 * steps over a, b, c and d and adds the result back into the running state.
 */
#include "mail/md4.h"

#include <cstring>

#include "platform/bytes.h"

namespace raidmon::mail {

namespace {

constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    // Called only with shifts from 3 to 19, so neither shift reaches 32.
    return (x << n) | (x >> (32 - n));
}

void Transform(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
    std::uint32_t x[16];
    for (std::size_t i = 0; i < 16; ++i) {
        // Reads the 64-byte block as sixteen little-endian 32-bit words.
        x[i] = platform::LoadLe32(block + 4 * i);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    const auto f = [](std::uint32_t u, std::uint32_t v, std::uint32_t w) {
        return (u & v) | (~u & w);
    };
    const auto g = [](std::uint32_t u, std::uint32_t v, std::uint32_t w) {
        return (u & v) | (u & w) | (v & w);
    };
    const auto h = [](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return u ^ v ^ w; };

    // Round 1: words in order, shifts 3 7 11 19.
    static constexpr int kShift1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t t = Rotl(a + f(b, c, d) + x[i], kShift1[i % 4]);
        // Shifting the four registers one place per step stands in for cycling which register each
        // step updates.
        a = d;
        d = c;
        c = b;
        b = t;
    }
    // Round 2: words by column, constant 0x5a827999, shifts 3 5 9 13.
    static constexpr int kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int kShift2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t t = Rotl(a + g(b, c, d) + x[kOrder2[i]] + 0x5a827999u, kShift2[i % 4]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
    // Round 3: bit-reversed word order, constant 0x6ed9eba1, shifts 3 9 11 15.
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int kShift3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t t = Rotl(a + h(b, c, d) + x[kOrder3[i]] + 0x6ed9eba1u, kShift3[i % 4]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
    // Adds the block's result back onto the state it started from.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

Md4Digest Md4Sum(const void* data, std::size_t length) {
    std::array<std::uint32_t, 4> state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The largest multiple of 64 that does not exceed length.
    std::size_t whole = length - length % 64;
    for (std::size_t i = 0; i < whole; i += 64) {
        Transform(state, p + i);
    }
    // The tail, the 0x80 pad byte, zeros and the bit length fill one or two last blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = length - whole;
    if (rest > 0) {
        std::memcpy(tail, p + whole, rest);
    }
    tail[rest] = 0x80;
    // Fewer than 56 leftover bytes leave room for 0x80 and the 8-byte length in one block.
    // Example: rest 55 puts 0x80 at 55 and the length at 56..63, giving 64; rest 56 needs 128.
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    // The bit count is kept modulo 2^64.
    const std::uint64_t bits = std::uint64_t(length) * 8;
    platform::StoreLe64(tail + tailLength - 8, bits);
    for (std::size_t i = 0; i < tailLength; i += 64) {
        Transform(state, tail + i);
    }
    Md4Digest digest;
    for (std::size_t i = 0; i < 4; ++i) {
        // The digest is the four state words, each written little-endian.
        platform::StoreLe32(digest.data() + 4 * i, state[i]);
    }
    return digest;
}

} // namespace raidmon::mail
