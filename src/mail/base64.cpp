/*
 * Encodes and decodes Base64 using the standard alphabet. Encode and EncodeLines share
 * EncodeGroup, which turns one to three bytes into four characters with "=" padding. Decode looks
 * each character up in kReverse, a table built at compile time that maps a character to its 6-bit
 * value, or to -1 when it is not in the alphabet.
 */
#include "mail/base64.h"

#include <algorithm>
#include <array>

namespace raidmon::mail {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeReverse() {
    std::array<std::int8_t, 256> reverse{};
    for (auto& v : reverse) {
        // Every byte starts out invalid; "=" stays at -1, which is why Decode skips padding.
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        reverse[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return reverse;
}

constexpr std::array<std::int8_t, 256> kReverse = MakeReverse();

// Appends the characters of one group of one to three bytes, padded to four.
void EncodeGroup(const std::uint8_t* p, std::size_t count, std::string& out) {
    // Packs the bytes into 24 bits with missing bytes as zero. Example: "M" (0x4D) gives v =
    // 0x4D0000, whose two top 6-bit values are 19 and 16, so the output is "TQ==".
    const std::uint32_t v = std::uint32_t(p[0]) << 16 |
                            (count > 1 ? std::uint32_t(p[1]) << 8 : 0u) |
                            (count > 2 ? std::uint32_t(p[2]) : 0u);
    out += kAlphabet[(v >> 18) & 0x3f];
    out += kAlphabet[(v >> 12) & 0x3f];
    out += count > 1 ? kAlphabet[(v >> 6) & 0x3f] : '=';
    out += count > 2 ? kAlphabet[v & 0x3f] : '=';
}

} // namespace

std::string CBase64::Encode(const void* data, std::size_t length) const {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    // Reserves exactly four characters per started group of three bytes.
    out.reserve((length + 2) / 3 * 4);
    for (std::size_t i = 0; i < length; i += 3) {
        // Only the last group can be shorter, with one or two bytes.
        EncodeGroup(p + i, std::min<std::size_t>(3, length - i), out);
    }
    return out;
}

std::vector<std::uint8_t> CBase64::Decode(std::string_view text) const {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int held = 0;
    for (const char c : text) {
        if (c == '\0') {
            break;
        }
        const std::int8_t value = kReverse[static_cast<unsigned char>(c)];
        // Skipped characters neither advance nor reset the group being built.
        if (value < 0) {
            continue;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++held == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            held = 0;
        }
    }
    // A lone leftover character carries only 6 bits and yields no byte. Example: "TQ" leaves group
    // 0x4D0; shifting it left by 12 gives 0x4D0000, which yields one byte, 0x4D.
    if (held >= 2) {
        group <<= 6 * (4 - held);
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (held == 3) {
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        }
    }
    return out;
}

std::string CBase64::EncodeLines(const void* data, std::size_t length) {
    // 19 groups of 3 bytes make 57 input bytes per 76-character line.
    constexpr std::size_t kGroupsPerLine = 19; // 76 characters
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    // Room for the characters plus one CRLF per line and the final one.
    out.reserve((length + 2) / 3 * 4 + (length / 57 + 2) * 2);
    std::size_t groups = 0;
    std::size_t i = 0;
    // Only full groups are counted toward a line. Example: 58 bytes give one 76-character line and
    // CRLF, then "xx==" and the closing CRLF.
    for (; i + 3 <= length; i += 3) {
        EncodeGroup(p + i, 3, out);
        if (++groups == kGroupsPerLine) {
            out += "\r\n";
            groups = 0;
        }
    }
    if (i < length) {
        // The short group can only start a new line or sit after fewer than 19 groups, so no line
        // ever exceeds 76 characters.
        EncodeGroup(p + i, length - i, out);
    }
    out += "\r\n";
    return out;
}

} // namespace raidmon::mail
