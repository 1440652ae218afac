#pragma once

#include <cstdio>
#include <string>

#include "platform/safe_file.h"

namespace raidmon::platform {

/// An output file written the way a text-mode file is written on the workstations its readers
/// use: every line feed is stored as carriage return + line feed, so a text ending in "\r\n"
/// reaches the disk as CR CR LF.  Reports and result pages are read by tools that expect exactly
/// those bytes.
///
/// The file replaces the one at its path only when Close succeeds: until then the previous
/// file stays as it was (see ReplacingWriter), and a file that is never closed, or whose write
/// failed, leaves no trace.
class TextModeFile {
public:
    TextModeFile() = default;
    ~TextModeFile();
    TextModeFile(const TextModeFile&) = delete;
    TextModeFile& operator=(const TextModeFile&) = delete;

    /// Starts the file; false when it cannot be written (ErrorText() tells why).
    [[nodiscard]] bool Open(const std::string& path);
    /// Writes what is left and puts the file in place; false when any write, the close or the
    /// replacement failed (ErrorText() tells why).  True when none is open and nothing failed.
    bool Close();
    /// Drops the file; the previous one stays.
    void Abandon();
    [[nodiscard]] bool IsOpen() const { return m_Writer.IsOpen(); }
    /// True once a write failed; later writes are dropped.
    [[nodiscard]] bool Failed() const { return m_Writer.Error() != 0; }
    /// "path: reason" of the first failure.
    [[nodiscard]] std::string ErrorText() const { return m_Writer.ErrorText(); }
    [[nodiscard]] std::string ErrorReason() const { return m_Writer.ErrorReason(); }

    /// Writes the text, each "\n" as CR LF.  Nothing when the file is not open.
    void Write(const std::string& text);
    /// printf-style Write.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Hands what was written so far to the system.
    void Flush();

private:
    ReplacingWriter m_Writer;
    std::string m_Buffer;
    bool m_Opened = false; // Open succeeded and Close has not run yet
};

} // namespace raidmon::platform
