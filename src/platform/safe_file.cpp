/*
 * Keeps data files whole across failures and kills. ReplacingWriter writes into a hidden temporary
 * file beside the target and renames it over the target on Commit, or writes in place to a device
 * or FIFO. Each temporary path is published in a fixed table of slots. A signal handler, installed
 * on the first claim, unlinks the published paths when a signal with its default action ends the
 * process. RemoveStaleTempFiles deletes temporaries left behind by dead processes. ReadDataFile
 * and ReadRegularFile read only regular files; ReadDataFile also refuses links that leave their
 * folder.
 */
#include "platform/safe_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace raidmon::platform {
namespace {

// RemoveStaleTempFiles finds the temporaries by this marker, so Open and that parser must agree on
// the name layout.
constexpr const char* kTempMarker = ".raidmon-";
constexpr std::size_t kMaxBaseLength = 200; // keeps the temporary name under NAME_MAX

// Temporary files a signal handler removes.  A slot is claimed (1), filled and then published
// (2); the handler only reads published slots.
struct TempSlot {
    // 0 free, 1 claimed and being filled, 2 published.
    std::atomic<int> state{0};
    char path[PATH_MAX]{};
};
// At most 32 temporary files are covered by the signal clean-up at once. Further writers get slot
// -1 and still work.
std::array<TempSlot, 32> g_TempSlots;
std::once_flag g_HandlersOnce;
constexpr std::array<int, 3> kCleanupSignals = {SIGTERM, SIGINT, SIGHUP};

// After unlinking, the default action is restored and the signal raised again, so the process
// still ends as that signal would have ended it.
extern "C" void RemoveTempFilesOnSignal(int signal) {
    for (TempSlot& slot : g_TempSlots) {
        if (slot.state.load(std::memory_order_acquire) == 2) {
            ::unlink(slot.path);
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallCleanupHandlers() {
    for (const int signal : kCleanupSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
            continue; // the program handles it and shuts down in order
        }
        struct sigaction action {};
        action.sa_handler = &RemoveTempFilesOnSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND also restores the default on entry, so a second identical signal during the
        // clean-up ends the process.
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        ::sigaction(signal, &action, nullptr);
    }
}

int ClaimTempSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    // The handlers are installed only once, on the first claim, so a program that never writes
    // keeps its own signal setup untouched.
    std::call_once(g_HandlersOnce, InstallCleanupHandlers);
    for (std::size_t i = 0; i < g_TempSlots.size(); ++i) {
        int expected = 0;
        // The compare-exchange from 0 to 1 gives each slot to one writer even when several threads
        // claim at once.
        if (g_TempSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_TempSlots[i].path, path.c_str(), path.size() + 1);
            // The release store comes after the copy, so the handler's acquire load of 2 sees the
            // whole path.
            g_TempSlots[i].state.store(2, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1; // more writers than slots: only the start-up clean-up covers this one
}

void ReleaseTempSlot(int slot) {
    if (slot >= 0) {
        g_TempSlots[static_cast<std::size_t>(slot)].state.store(0, std::memory_order_release);
    }
}

// Examples: "a/b.dat" gives "a", "/b.dat" gives "/", "b.dat" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six base-36 characters from the monotonic nanoseconds mixed with a per-process counter. Two
// calls in the same nanosecond still differ, and Open retries on a collision anyway.
std::string RandomSuffix() {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned value = static_cast<unsigned>(now.tv_nsec) ^ (counter.fetch_add(1) * 2654435761U);
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kDigits[value % 36];
        value /= 36;
    }
    return suffix;
}

// Partial writes continue from where they stopped, and EINTR is retried. A write of 0 bytes is
// turned into EIO, so the caller always finds an errno on false.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::string PathError(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

// errno is saved and restored after building the message, because Open reads errno after a false
// return.
bool AdoptFolderOwner(int fd, const std::string& path, std::string* error) {
    if (::geteuid() != 0) {
        return true; // an ordinary user's files are always its own
    }
    const std::string folder = FolderOf(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        const int saved = errno;
        if (error != nullptr) {
            *error =
                "cannot look up the owner of its folder " + folder + ": " + std::strerror(saved);
        }
        errno = saved;
        return false;
    }
    // A folder of root leaves the file with root, the creator.
    if (st.st_uid == 0) {
        return true;
    }
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        const int saved = errno;
        if (error != nullptr) {
            *error = "cannot give it to the owner of its folder " + folder + " (user " +
                     std::to_string(st.st_uid) + "): " + std::strerror(saved);
        }
        errno = saved;
        return false;
    }
    return true;
}

bool IsFolderOwnerOf(uid_t owner, const std::string& path) {
    struct stat st {};
    return ::stat(FolderOf(path).c_str(), &st) == 0 && st.st_uid == owner;
}

ReplacingWriter::~ReplacingWriter() {
    Abandon();
}

// Only the first failure is kept, so a later cleanup error cannot hide the cause. An error of 0
// becomes EIO, so Error() is non-zero after any failure.
bool ReplacingWriter::Fail(int error) {
    if (m_Error == 0) {
        m_Error = error == 0 ? EIO : error;
    }
    return false;
}

std::string ReplacingWriter::ErrorText() const {
    return m_Path + ": " + ErrorReason();
}

std::string ReplacingWriter::ErrorReason() const {
    return m_Reason.empty() ? std::strerror(m_Error == 0 ? EIO : m_Error) : m_Reason;
}

// Each Open resets the error, the reason and the in-place mode, and Abandon drops any earlier
// temporary file.
bool ReplacingWriter::Open(const std::string& path, FileAccess access) {
    Abandon();
    m_Path = path;
    m_Error = 0;
    m_Reason.clear();
    m_InPlace = false;
    if (path.empty()) {
        return Fail(ENOENT);
    }
    const bool secret = access == FileAccess::Secret;
    struct stat st {};
    // lstat, not stat, so a symbolic link is seen as a link and later replaced instead of being
    // followed.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        return Fail(errno);
    }
    if (exists && S_ISDIR(st.st_mode)) {
        return Fail(EISDIR);
    }
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Never renamed over: that would replace the device node or the pipe itself.
        m_Fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_Fd < 0) {
            const int error = errno;
            if (error == ENXIO && S_ISFIFO(st.st_mode)) {
                m_Reason = "a FIFO that nobody reads";
            }
            return Fail(error);
        }
        // The descriptor was opened non-blocking only so that a FIFO without a reader fails with
        // ENXIO. Blocking is restored for the writes.
        const int flags = ::fcntl(m_Fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(m_Fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        m_InPlace = true;
        return true;
    }
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        m_Reason = S_ISSOCK(st.st_mode) ? "a socket, not a file" : "a block device, not a file";
        return Fail(EINVAL);
    }
    // Example: for "data/Agents.dat" written by pid 42, the temporary is
    // "data/.Agents.dat.raidmon-42-" followed by six suffix characters.
    std::string base = NameOf(path);
    if (base.size() > kMaxBaseLength) {
        base.resize(kMaxBaseLength);
    }
    const std::string prefix = FolderOf(path) + "/." + base + kTempMarker +
                               std::to_string(static_cast<long>(::getpid())) + "-";
    const mode_t createMode = secret ? 0600 : 0666; // the umask applies
    // Only EEXIST retries, with a new suffix, up to 100 times. Any other error stops at once.
    for (int attempt = 0; attempt < 100 && m_Fd < 0; ++attempt) {
        m_Temp = prefix + RandomSuffix();
        m_Fd = ::open(m_Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      createMode);
        if (m_Fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (m_Fd < 0) {
        const int error = errno;
        m_Temp.clear();
        return Fail(error);
    }
    // A slot of -1 means the signal clean-up does not cover this file; the write still goes on.
    m_Slot = ClaimTempSlot(m_Temp);
    if (exists && S_ISREG(st.st_mode)) {
        // The file stays whose it was, with the access it had: a replace by root must not take
        // the file away from the user it belongs to (the service reading its settings), nor
        // narrow what the administrator opened up.  The owner goes first, since a change of
        // owner clears the set-id bits that fchmod then puts back.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(m_Fd, st.st_uid, st.st_gid) != 0 && ::geteuid() == 0) {
            const int error = errno;
            Abandon();
            return Fail(error);
        }
        // Mode 07777 keeps the set-id and sticky bits that the chown above may have cleared.
        if (::fchmod(m_Fd, st.st_mode & 07777) != 0) {
            const int error = errno;
            Abandon();
            return Fail(error);
        }
    } else if (std::string why; !AdoptFolderOwner(m_Fd, path, &why)) {
        const int error = errno;
        Abandon();
        m_Reason = why;
        return Fail(error);
    }
    return true;
}

// Once m_Error is set, every later Write fails with that same error, so a caller can check only
// Commit.
bool ReplacingWriter::Write(const void* data, std::size_t size) {
    if (m_Fd < 0 || m_Error != 0) {
        return Fail(m_Error != 0 ? m_Error : EBADF);
    }
    if (!WriteAll(m_Fd, static_cast<const char*>(data), size)) {
        return Fail(errno);
    }
    return true;
}

// In-place writes skip fsync. The descriptor is closed whether or not the data is valid, and a
// close error counts only if nothing failed earlier.
bool ReplacingWriter::Commit() {
    if (m_Fd < 0) {
        return Fail(m_Error != 0 ? m_Error : EBADF);
    }
    bool ok = m_Error == 0;
    if (ok && !m_InPlace && ::fsync(m_Fd) != 0) {
        ok = Fail(errno);
    }
    if (::close(m_Fd) != 0 && ok) {
        ok = Fail(errno);
    }
    m_Fd = -1;
    if (m_InPlace) {
        return ok;
    }
    if (ok && ::rename(m_Temp.c_str(), m_Path.c_str()) != 0) {
        ok = Fail(errno);
    }
    // On failure the temporary is unlinked and the target keeps its old contents. On success the
    // folder is synced, and an error there is not reported.
    if (!ok) {
        ::unlink(m_Temp.c_str());
    } else {
        // Make the rename itself durable; a failure here still leaves a complete file.
        const int dirFd = ::open(FolderOf(m_Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    ReleaseTempSlot(m_Slot);
    m_Slot = -1;
    m_Temp.clear();
    return ok;
}

// Safe to call repeatedly: each step checks its own state, so the destructor can follow Commit or
// a failed Open.
void ReplacingWriter::Abandon() {
    if (m_Fd >= 0) {
        ::close(m_Fd);
        m_Fd = -1;
    }
    if (!m_Temp.empty()) {
        ::unlink(m_Temp.c_str());
        m_Temp.clear();
    }
    ReleaseTempSlot(m_Slot);
    m_Slot = -1;
}

// Open, Write and Commit are chained with &&, so the first failure skips the rest and the writer's
// destructor removes the temporary.
bool ReplaceFileContents(const std::string& path, std::string_view contents, FileAccess access,
                         std::string* error) {
    ReplacingWriter writer;
    const bool ok = writer.Open(path, access) && writer.Write(contents.data(), contents.size()) &&
                    writer.Commit();
    if (!ok && error != nullptr) {
        *error = writer.ErrorText();
    }
    return ok;
}

std::string IncompleteRecordText(const std::string& path, std::size_t left,
                                 std::size_t recordSize) {
    return path + ": ends with " + std::to_string(left) +
           " bytes of an incomplete record (a record is " + std::to_string(recordSize) +
           " bytes); they were left out";
}

// When error is null, reasons go to a local string, so the code below can always write to why.
std::optional<std::string> ReadDataFile(const std::string& path, std::string* error) {
    std::string ignored;
    std::string& why = error != nullptr ? *error : ignored;
    why.clear();
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT) {
            why = PathError(path, errno);
        }
        return std::nullopt;
    }
    if (S_ISLNK(link.st_mode)) {
        char target[PATH_MAX];
        char folder[PATH_MAX];
        if (::realpath(path.c_str(), target) == nullptr) {
            if (errno != ENOENT) {
                why = PathError(path, errno);
            }
            return std::nullopt; // a dangling link reads as a missing file
        }
        if (::realpath(FolderOf(path).c_str(), folder) == nullptr) {
            why = PathError(path, errno);
            return std::nullopt;
        }
        // Example: folder "/srv/d" gives the prefix "/srv/d/", so a target "/srv/data/x" is
        // refused; a bare "/srv/d" prefix would have accepted it.
        const std::string inside = std::string(folder) == "/" ? "/" : std::string(folder) + "/";
        if (std::string(target).rfind(inside, 0) != 0) {
            why = path + ": a symbolic link that leads out of its folder (to " + target +
                  "); not read";
            return std::nullopt;
        }
    }
    // The file is opened again by path, and ReadRegularFile's own checks of the opened file decide
    // whether it is read.
    return ReadRegularFile(path, &why);
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::string* error) {
    std::string ignored;
    std::string& why = error != nullptr ? *error : ignored;
    why.clear();
    // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then rejects anything that is not a
    // regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            why = PathError(path, errno);
        }
        return std::nullopt;
    }
    std::optional<std::string> contents;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = PathError(path, errno);
    } else if (S_ISDIR(st.st_mode)) {
        why = PathError(path, EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        why = path + ": not a regular file; not read";
    } else {
        // An empty regular file yields an empty string, not nullopt, so callers can tell empty
        // from missing.
        contents.emplace();
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                why = PathError(path, errno);
                contents.reset();
                break;
            }
            if (got == 0) {
                break;
            }
            contents->append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return contents;
}

// A folder that cannot be opened counts as nothing removed.
std::size_t RemoveStaleTempFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const auto marker = name.rfind(kTempMarker);
        if (name.empty() || name[0] != '.' || marker == std::string::npos) {
            continue;
        }
        // ".<name>.raidmon-<pid>-XXXXXX"
        const std::string rest = name.substr(marker + std::strlen(kTempMarker));
        char* end = nullptr;
        const long pid = std::strtol(rest.c_str(), &end, 10);
        // Exactly six characters must follow the dash, as RandomSuffix makes.
        if (pid <= 0 || end == rest.c_str() || *end != '-' || std::strlen(end + 1) != 6) {
            continue;
        }
        // Only ESRCH proves the writer gone. A live process, or one of another user (EPERM), keeps
        // its file, and so does this process.
        if (pid == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
            errno != ESRCH) {
            continue; // its writer may still be at work
        }
        const std::string full = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st {};
        // lstat with S_ISREG keeps a link or folder that happens to match the pattern from being
        // unlinked.
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

} // namespace raidmon::platform
