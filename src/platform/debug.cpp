#include "platform/debug.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::platform {

struct CDebug::File {
    explicit File(int fd) : m_Fd(fd) {}
    ~File() { ::close(m_Fd); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void Write(const std::string& text) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        // Trace texts carry their own CR LF, or none: each becomes exactly one line here.
        std::string body = text;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) {
            body.pop_back();
        }
        std::string line = StrFormat("%s.%03d [%ld] ", stamp, static_cast<int>(millis),
                                     static_cast<long>(::gettid()));
        line += body;
        line += '\n';

        std::scoped_lock lock(m_Lock);
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t written = ::write(m_Fd, data, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return; // a debug log that cannot be written is not worth stopping for
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }

private:
    // Keeps one line's write whole.
    std::mutex m_Lock;
    const int m_Fd;
};

namespace {

// Guards g_Current: the object whose sink is installed, so that an older object going away
// does not remove a newer one's sink.
std::mutex g_CurrentLock;
const CDebug* g_Current = nullptr;

} // namespace

CDebug::CDebug(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    m_File = std::make_shared<File>(fd);
    std::scoped_lock lock(g_CurrentLock);
    g_Current = this;
    // The sink shares the file, so a line being written when this object goes still finishes.
    SetTraceSink([file = m_File](const std::string& line) { file->Write(line); });
}

CDebug::~CDebug() {
    std::scoped_lock lock(g_CurrentLock);
    if (g_Current == this) {
        SetTraceSink({});
        g_Current = nullptr;
    }
}

} // namespace raidmon::platform
