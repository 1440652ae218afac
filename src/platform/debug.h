#pragma once

#include <memory>
#include <string>

namespace raidmon::platform {

/// The process-wide trace object.  While one lives, every trace line of the process (Trace())
/// goes to its debug log: appended to the file, one line each, stamped with the local time to
/// the millisecond and the id of the thread that traced it.  Without one, lines are discarded.
/// The front-ends create it only when asked (e.g. "--trace FILE").
///
/// Thread-safe: any thread may trace while another creates or destroys the object; lines are
/// written whole and never interleave.  Only one CDebug receives lines at a time: the newest.
class CDebug {
public:
    /// Opens `path` for appending (creating it) and starts receiving the trace lines.  When the
    /// file cannot be opened IsOpen() is false and lines stay discarded.
    explicit CDebug(const std::string& path);
    /// Stops receiving lines and closes the file (once a line being written is done).
    ~CDebug();
    CDebug(const CDebug&) = delete;
    CDebug& operator=(const CDebug&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_File != nullptr; }

private:
    struct File;

    std::shared_ptr<File> m_File;
};

} // namespace raidmon::platform
