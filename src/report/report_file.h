#pragma once

#include <cstdio>
#include <string>

namespace raidmon::report {

/// The report's output file.  It is written the way a text-mode file is written on the
/// workstations the report is read on: every line feed is stored as carriage return + line
/// feed, so a text ending in "\r\n" reaches the disk as CR CR LF.  The report's readers and
/// support tools expect exactly those bytes.
class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    /// Creates or truncates the file; false when it cannot be opened.
    [[nodiscard]] bool Open(const std::string& path);
    /// Flushes and closes the file; nothing when none is open.
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_File != nullptr; }

    /// Writes the text, each "\n" as CR LF.  Nothing when the file is not open.
    void Write(const std::string& text);
    /// printf-style Write.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// A rule line: count "=" characters followed by lineEnd.
    void Rule(int count, const char* lineEnd);

private:
    std::FILE* m_File = nullptr;
};

} // namespace raidmon::report
