#include "platform/text_mode_file.h"

#include <cstdarg>

#include "platform/str_format.h"

namespace raidmon::platform {

TextModeFile::~TextModeFile() {
    Close();
}

bool TextModeFile::Open(const std::string& path) {
    Close();
    m_File = std::fopen(path.c_str(), "wb");
    return m_File != nullptr;
}

void TextModeFile::Close() {
    if (m_File != nullptr) {
        std::fclose(m_File);
        m_File = nullptr;
    }
}

void TextModeFile::Write(const std::string& text) {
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

void TextModeFile::Print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = StrFormatV(format, args);
    va_end(args);
    Write(text);
}

void TextModeFile::Flush() {
    if (m_File != nullptr) {
        std::fflush(m_File);
    }
}

} // namespace raidmon::platform
