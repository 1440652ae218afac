#pragma once

#include <cstdio>
#include <string>

namespace raidmon::platform {

/// An output file written the way a text-mode file is written on the workstations its readers
/// use: every line feed is stored as carriage return + line feed, so a text ending in "\r\n"
/// reaches the disk as CR CR LF.  Reports and result pages are read by tools that expect exactly
/// those bytes.
class TextModeFile {
public:
    TextModeFile() = default;
    ~TextModeFile();
    TextModeFile(const TextModeFile&) = delete;
    TextModeFile& operator=(const TextModeFile&) = delete;

    /// Creates or truncates the file; false when it cannot be opened (errno tells why).
    [[nodiscard]] bool Open(const std::string& path);
    /// Flushes and closes the file; nothing when none is open.
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_File != nullptr; }

    /// Writes the text, each "\n" as CR LF.  Nothing when the file is not open.
    void Write(const std::string& text);
    /// printf-style Write.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Hands what was written so far to the system, so a reader sees it at once.
    void Flush();

private:
    std::FILE* m_File = nullptr;
};

} // namespace raidmon::platform
