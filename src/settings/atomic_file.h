#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace raidmon::settings {

/// Replaces the file at `path` with `contents` so that a crash at any moment leaves either the
/// old file or the new one, never a truncated mix: the bytes go to a temporary file in the same
/// folder, are synced, and the temporary file is then renamed over the target.  A symbolic link
/// at `path` is followed, so the file it names is replaced.  A new file gets `newFileMode`; an
/// existing one keeps its mode.  Returns false (and leaves the old file) on any failure.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view contents,
                                       unsigned newFileMode = 0644);

/// The whole contents of the file, or nullopt when it is missing, is no regular file or cannot
/// be read.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);

} // namespace raidmon::settings
