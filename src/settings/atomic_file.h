#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/safe_file.h"

namespace raidmon::settings {

/// Replaces the file at `path` with `contents` so that a crash at any moment leaves either the
/// old file or the new one, never a truncated mix (platform::ReplacingWriter: a temporary file in
/// the same folder, synced, renamed over the path; a symbolic link is replaced, not written
/// through; a new file follows the umask, a secret one is 0600).  Returns false (and leaves the
/// old file) on any failure; *error then gets "path: reason".
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view contents,
                                       platform::FileAccess access = platform::FileAccess::Normal,
                                       std::string* error = nullptr);

/// The whole contents of the file, or nullopt when it is missing, is no regular file or cannot
/// be read.  A FIFO is never waited for.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);

} // namespace raidmon::settings
