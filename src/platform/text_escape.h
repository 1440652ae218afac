#pragma once

#include <string>
#include <string_view>

namespace raidmon::platform {

/// The text with & < > " ' as HTML character references, for any value a page takes from a
/// controller, a file or the user.  Other bytes (Big5 among them) are kept.
[[nodiscard]] std::string HtmlEscape(std::string_view text);

/// The text with every control character (0x00-0x1F, 0x7F) written as "\xNN", so a controller's
/// text can neither end a line early nor send escape sequences to a terminal.  Other bytes are
/// kept.
[[nodiscard]] std::string VisibleControls(std::string_view text);

/// The code page a controller's 8-bit text is read in: the user-interface language's.
enum class CodePage { Latin1, Big5 };

/// The 8-bit text of a controller as UTF-8.  Bytes that are not valid in the code page become
/// U+FFFD; the result is always valid UTF-8.
[[nodiscard]] std::string ToUtf8(std::string_view text, CodePage codePage);

} // namespace raidmon::platform
