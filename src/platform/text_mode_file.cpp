/*
 * Buffers text with each line feed turned into CR LF, and hands it in chunks to a ReplacingWriter
 * that puts the file in place on Close. Open drops any file in progress, and Flush passes the
 * buffer on at 64 KiB or at Close.
 */
#include "platform/text_mode_file.h"

#include <cstdarg>

#include "platform/str_format.h"

namespace raidmon::platform {
namespace {

constexpr std::size_t kBufferLimit = 64 * 1024;

} // namespace

TextModeFile::~TextModeFile() {
    Close();
}

bool TextModeFile::Open(const std::string& path) {
    // An earlier file still open is dropped, not committed.
    Abandon();
    m_Opened = m_Writer.Open(path);
    return m_Opened;
}

bool TextModeFile::Close() {
    if (!m_Opened) {
        // With nothing open, success means the writer has recorded no error.
        return m_Writer.Error() == 0;
    }
    // The buffer must reach the writer before Commit, or its tail would be lost.
    Flush();
    m_Opened = false;
    return m_Writer.Commit();
}

void TextModeFile::Abandon() {
    m_Opened = false;
    m_Buffer.clear();
    m_Writer.Abandon();
}

void TextModeFile::Write(const std::string& text) {
    if (!m_Opened) {
        return;
    }
    for (const char c : text) {
        if (c == '\n') {
            // A "\r" already before the "\n" is kept, so "\r\n" becomes CR CR LF.
            m_Buffer += '\r';
        }
        m_Buffer += c;
    }
    if (m_Buffer.size() >= kBufferLimit) {
        Flush();
    }
}

void TextModeFile::Print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = StrFormatV(format, args);
    va_end(args);
    Write(text);
}

void TextModeFile::Flush() {
    if (m_Opened && !m_Buffer.empty()) {
        (void)m_Writer.Write(m_Buffer.data(), m_Buffer.size());
        m_Buffer.clear();
    }
}

} // namespace raidmon::platform
