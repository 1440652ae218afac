/*
 * Thin wrappers over the platform file helpers: a failed atomic write is traced with its reason,
 * which is also passed back when the caller asked for it.
 */
#include "settings/atomic_file.h"

#include "platform/trace.h"

namespace raidmon::settings {
bool WriteFileAtomically(const std::string& path, std::string_view contents,
                         platform::FileAccess access, std::string* error) {
    std::string why;
    if (platform::ReplaceFileContents(path, contents, access, &why)) {
        return true;
    }
    platform::Trace("WriteFileAtomically==> cannot write %s", why.c_str());
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    return platform::ReadRegularFile(path);
}

} // namespace raidmon::settings
