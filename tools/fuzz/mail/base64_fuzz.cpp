// Decodes arbitrary text with the base64 codec and checks the codec's round trips.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mail/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const raidmon::mail::CBase64 codec;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::uint8_t> decoded = codec.Decode(text);
    // What the text spells, encoded again, decodes to the same bytes.
    if (codec.Decode(codec.Encode(decoded.data(), decoded.size())) != decoded) {
        __builtin_trap();
    }
    // Any bytes survive both encoders.
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (codec.Decode(codec.Encode(data, size)) != bytes ||
        codec.Decode(raidmon::mail::CBase64::EncodeLines(data, size)) != bytes) {
        __builtin_trap();
    }
    return 0;
}
