#include "settings/atomic_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> contents;
    if (struct stat st{}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        contents.emplace();
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                if (got < 0) {
                    contents.reset();
                }
                break;
            }
            contents->append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return contents;
}

} // namespace raidmon::settings
