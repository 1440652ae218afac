#pragma once

#include <string>
#include <string_view>

namespace raidmon::metrics {

/// `text` as valid UTF-8: each byte that does not belong to a well-formed UTF-8 sequence (a stray
/// continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF) becomes U+FFFD;
/// valid text is kept as it is.  For any text a label takes from a controller, a file or the
/// user, which Prometheus and Alertmanager refuse whole when one byte is not UTF-8.
[[nodiscard]] std::string ValidUtf8(std::string_view text);

/// Appends `text` to `out` as a label value of the Prometheus text format (without the quotes):
/// valid UTF-8 (see ValidUtf8); backslash, double quote and line feed escaped as the format says;
/// every other control character (0x00-0x1F, 0x7F) written as the visible text "\xNN", so that
/// no value can end a line or hide in one.
void AppendLabelValue(std::string& out, std::string_view text);

} // namespace raidmon::metrics
