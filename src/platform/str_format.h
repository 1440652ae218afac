#pragma once

#include <cstdarg>
#include <string>

namespace raidmon::platform {

/// printf-style formatting into a std::string; the one place the project formats such texts.
[[nodiscard]] std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The same, over an argument list the caller has started.
[[nodiscard]] std::string StrFormatV(const char* format, std::va_list args)
    __attribute__((format(printf, 1, 0)));

} // namespace raidmon::platform
