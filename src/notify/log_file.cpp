#include "notify/log_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safe_file.h"
#include "platform/str_format.h"
#include "platform/text_escape.h"
#include "platform/trace.h"
#include "settings/strings.h"

namespace raidmon::notify {
namespace {

constexpr unsigned kWriteFailedMessage = 112; // "Failed to write to log file"

bool WriteAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// What the path is when it is no regular file, for the refusal.
std::string KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "a socket, not a regular file";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link, not a regular file";
    }
    return S_ISDIR(mode) ? std::strerror(EISDIR) : "not a regular file";
}

// The log file opened for appending, created (mode 0644) when missing; -1 with the reason when
// it cannot be opened or is anything but a regular file.  Nothing here or in a later write can
// wait: O_NONBLOCK keeps a FIFO or device put at the path from holding the open, and only a
// regular file, whose writes never wait for a reader, is kept.  O_NOFOLLOW keeps a link planted
// in a shared folder from leading the writes of root elsewhere.
int OpenRegularForAppend(const std::string& path, std::string* why) {
    // O_APPEND puts every line at the end, as the file may have grown by other means.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool created = true;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path.c_str(), flags);
    }
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        *why = (error == ELOOP || error == ENXIO) && ::lstat(path.c_str(), &st) == 0
                   ? KindOf(st.st_mode)
                   : std::strerror(error);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = KindOf(st.st_mode);
        ::close(fd);
        return -1;
    }
    // Made by root in the service's folder, the log stays writable by the service.
    if (created && !platform::AdoptFolderOwner(fd, path, why)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::tm CurrentLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

std::string FormatLogLine(const std::tm& time, std::string_view text) {
    std::string line =
        platform::StrFormat("%d/%d/%d  %d:%d:%d ", time.tm_year + 1900, time.tm_mon + 1,
                            time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    // A controller's text can neither end the line early nor forge a line of its own.
    line.append(platform::VisibleControls(text));
    line.append("\r\n");
    return line;
}

LogFile::LogFile(const settings::CPreferences& preferences, settings::IMessageSink& messages,
                 LocalClock clock)
    : m_Preferences(preferences), m_Messages(messages), m_Clock(std::move(clock)) {}

LogFile::~LogFile() {
    Close();
}

bool LogFile::OpenLogFile() {
    const std::string path = m_Preferences.Get().Logfilepath;
    std::scoped_lock lock(m_Lock);
    CloseLocked();
    m_OpenError.clear();
    if (path.empty()) {
        return true;
    }
    std::string why;
    const int fd = OpenRegularForAppend(path, &why);
    if (fd < 0) {
        m_OpenError = path + ": " + why;
        platform::Trace("LogFile==> cannot open %s\r\n", m_OpenError.c_str());
        m_State = State::OpenFailed;
        return false;
    }
    // The file is not shared: a second program writing the same log would interleave lines.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_OpenError = path + (errno == EWOULDBLOCK ? ": in use by another program"
                                                   : std::string(": ") + std::strerror(errno));
        platform::Trace("LogFile==> cannot open %s\r\n", m_OpenError.c_str());
        ::close(fd);
        m_State = State::OpenFailed;
        return false;
    }
    m_Fd = fd;
    m_State = State::Open;
    return true;
}

void LogFile::WriteLogFile(std::string_view text) {
    if (m_Preferences.Get().Logfile == 0) {
        return;
    }
    bool failed = false;
    {
        std::scoped_lock lock(m_Lock);
        if (m_State == State::NoFile) {
            return;
        }
        failed = m_State == State::OpenFailed || !WriteAll(m_Fd, FormatLogLine(m_Clock(), text));
    }
    if (failed) {
        m_Messages.ShowMessage(kWriteFailedMessage);
    }
}

void LogFile::WriteLogString(unsigned stringId) {
    WriteLogFile(settings::LoadString(stringId));
}

void LogFile::Close() {
    std::scoped_lock lock(m_Lock);
    CloseLocked();
}

bool LogFile::IsOpen() const {
    std::scoped_lock lock(m_Lock);
    return m_State == State::Open;
}

std::string LogFile::OpenError() const {
    std::scoped_lock lock(m_Lock);
    return m_OpenError;
}

void LogFile::CloseLocked() {
    if (m_Fd >= 0) {
        ::close(m_Fd); // releases the lock on the file too
        m_Fd = -1;
    }
    m_State = State::NoFile;
}

} // namespace raidmon::notify
