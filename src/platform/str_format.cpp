/*
 * Formats printf-style text into a std::string, trying a 256-byte stack buffer first and
 * allocating only when the text is longer.
 */
#include "platform/str_format.h"

#include <cstdio>
#include <vector>

namespace raidmon::platform {

std::string StrFormat(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = StrFormatV(format, args);
    va_end(args);
    return text;
}

std::string StrFormatV(const char* format, std::va_list args) {
    char small[256];
    std::va_list copy;
    // vsnprintf consumes the list it is given, so the first attempt runs on a copy and the
    // original stays usable for a second pass.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A formatting error yields an empty string.
    if (needed < 0) {
        return {};
    }
    if (static_cast<std::size_t>(needed) < sizeof small) {
        return std::string(small, static_cast<std::size_t>(needed));
    }
    // needed excludes the terminating zero, so a 300-character text needs 301 bytes here.
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<std::size_t>(needed));
}

} // namespace raidmon::platform
