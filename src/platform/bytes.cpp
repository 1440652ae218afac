/*
 * Cuts UTF-8 text to a byte limit at a character boundary; the fixed-width field writers pad with
 * zeros after that cut.
 */
#include "platform/bytes.h"

#include <algorithm>
#include <cstring>

namespace raidmon::platform {

std::string_view CutText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // While the first byte dropped continues a character (10xxxxxx), that character would be
    // split: drop it whole.
    std::size_t size = maxBytes;
    // text[size] exists because size is below text.size(); e.g. "aé" (61 C3 A9) cut to 2: A9
    // continues, so size drops to 1 and "a" is returned.
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
        --size;
    }
    return text.substr(0, size);
}

std::string_view FixedTextView(const char* field, std::size_t width) {
    // Without a zero byte, end is field + width and the whole width is the text.
    const char* end = std::find(field, field + width, '\0');
    return std::string_view(field, static_cast<std::size_t>(end - field));
}

void WriteFixedText(char* field, std::size_t width, std::string_view text) {
    const std::string_view kept = CutText(text, width);
    if (!kept.empty()) {
        std::memcpy(field, kept.data(), kept.size());
    }
    std::memset(field + kept.size(), 0, width - kept.size());
}

void WriteTerminatedText(char* field, std::size_t width, std::string_view text) {
    if (width > 0) {
        // One byte is kept for the terminator, so width 1 yields an empty text and width 0 writes
        // nothing.
        WriteFixedText(field, width - 1, text);
        field[width - 1] = '\0';
    }
}

} // namespace raidmon::platform
