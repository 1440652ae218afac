#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace raidmon::mail {

/// Base64 codec with the standard alphabet and "=" padding; stateless.
class CBase64 {
public:
    /// Exactly 4 * ceil(length / 3) characters, no line breaks.
    [[nodiscard]] std::string Encode(const void* data, std::size_t length) const;
    [[nodiscard]] std::string Encode(std::string_view bytes) const {
        return Encode(bytes.data(), bytes.size());
    }

    /// Decodes up to the first zero character. Characters outside the alphabet ("=", blanks,
    /// line breaks, anything else) are skipped; a last group of 2 or 3 characters yields 1 or 2
    /// bytes. Never fails: malformed text yields what its alphabet characters spell.
    [[nodiscard]] std::vector<std::uint8_t> Decode(std::string_view text) const;

    /// The attachment form: a line break after every 76 characters and one at the end, so a
    /// length that is a multiple of 57 ends with an empty line and no input gives "\r\n".
    [[nodiscard]] static std::string EncodeLines(const void* data, std::size_t length);
};

} // namespace raidmon::mail
