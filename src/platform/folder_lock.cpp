#include "platform/folder_lock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safe_file.h"

namespace raidmon::platform {
namespace {

constexpr std::chrono::milliseconds kRetryPause{20};

// The folder as the messages name it: the working directory spelt out.
std::string FolderName(const std::string& folder) {
    if (!folder.empty() && folder != ".") {
        return folder;
    }
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string(".");
}

// What the current holder wrote into the lock file, on one line; empty when it wrote nothing.
std::string HolderOf(int fd) {
    char text[256];
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) {
        return {};
    }
    std::string holder(text, static_cast<std::size_t>(got));
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) {
        holder.pop_back();
    }
    for (char& c : holder) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return holder;
}

} // namespace

DataFolderLock::DataFolderLock(std::string holder, std::string fileName)
    : m_Holder(std::move(holder)), m_FileName(std::move(fileName)) {}

DataFolderLock::~DataFolderLock() {
    Release();
}

bool DataFolderLock::Acquire(const std::string& folder, std::chrono::milliseconds wait,
                             std::string* error) {
    Release();
    const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + m_FileName;
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = "cannot lock the data folder " + FolderName(folder) + ": " + why;
        }
        return false;
    };
    // Never a link, never a wait on a FIFO someone put there.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool created = false;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        created = true;
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), flags);
        if (fd < 0 && errno == EACCES) {
            // A lock file of another user that this one may read: locking needs no more.
            fd = ::open(path.c_str(), (flags & ~O_RDWR) | O_RDONLY);
        }
    }
    if (fd < 0) {
        return fail(PathError(path, errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(path + ": not a regular file");
    }
    if (std::string why; created && !AdoptFolderOwner(fd, path, &why)) {
        ::close(fd);
        return fail(path + ": " + why);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            const int saved = errno;
            ::close(fd);
            return fail(PathError(path, saved));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string holder = HolderOf(fd);
            ::close(fd);
            const auto seconds =
                std::chrono::duration_cast<std::chrono::duration<double>>(wait).count();
            char waited[32];
            std::snprintf(waited, sizeof waited, "%.3g", seconds);
            const std::string held =
                "held by " + (holder.empty() ? std::string("another process") : holder);
            if (wait.count() == 0) {
                return fail(held);
            }
            return fail(held + " for more than " + waited + " s; nothing was written");
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    // Who holds it, for those kept waiting; a lock file that is not writable (another user's)
    // still locks.
    const std::string line =
        "pid " + std::to_string(static_cast<long>(::getpid())) + " (" + m_Holder + ")\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t ignored = ::pwrite(fd, line.data(), line.size(), 0);
    }
    m_Fd = fd;
    return true;
}

void DataFolderLock::Release() {
    if (m_Fd < 0) {
        return;
    }
    [[maybe_unused]] const int ignored = ::ftruncate(m_Fd, 0);
    ::close(m_Fd); // the lock goes with the last descriptor
    m_Fd = -1;
}

} // namespace raidmon::platform
