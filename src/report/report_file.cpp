#include "report/report_file.h"

#include <cstdarg>

#include "platform/str_format.h"

namespace raidmon::report {

ReportFile::~ReportFile() {
    Close();
}

bool ReportFile::Open(const std::string& path) {
    Close();
    m_File = std::fopen(path.c_str(), "wb");
    return m_File != nullptr;
}

void ReportFile::Close() {
    if (m_File != nullptr) {
        std::fclose(m_File);
        m_File = nullptr;
    }
}

void ReportFile::Write(const std::string& text) {
    if (m_File == nullptr) {
        return;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    std::fwrite(out.data(), 1, out.size(), m_File);
}

void ReportFile::Print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = platform::StrFormatV(format, args);
    va_end(args);
    Write(text);
}

void ReportFile::Rule(int count, const char* lineEnd) {
    Write(std::string(static_cast<std::size_t>(count > 0 ? count : 0), '=') + lineEnd);
}

} // namespace raidmon::report
