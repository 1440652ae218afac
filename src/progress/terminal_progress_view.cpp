/*
 * Keeps the last caption, text, range and position of a run and, when showing, redraws them as one
 * line in place after each change; Close ends that line so later output starts on a fresh one.
 */
#include "progress/terminal_progress_view.h"

#include <unistd.h>

#include "platform/str_format.h"

namespace raidmon::progress {

// Whether to draw is decided once, here: a null stream, or one that is not a terminal, draws
// nothing.
TerminalProgressView::TerminalProgressView(std::FILE* stream)
    : TerminalProgressView(stream, stream != nullptr && isatty(fileno(stream)) != 0) {}

TerminalProgressView::TerminalProgressView(std::FILE* stream, bool show)
    : m_Stream(stream), m_Show(show && stream != nullptr) {}

void TerminalProgressView::Open(const std::string& caption) {
    m_Caption = caption;
    m_Text.clear();
    m_Low = 0;
    m_High = 100;
    m_Pos = 0;
    Draw();
}

void TerminalProgressView::SetText(const std::string& text) {
    m_Text = text;
    Draw();
}

void TerminalProgressView::SetRange(int low, int high) {
    m_Low = low;
    m_High = high;
    Draw();
}

void TerminalProgressView::SetPos(int position) {
    m_Pos = position;
    Draw();
}

// The line end is written only after something was drawn, and clearing m_Drawn keeps a second
// Close from writing another.
void TerminalProgressView::Close(int /*result*/) {
    if (m_Show && m_Drawn) {
        std::fputc('\n', m_Stream);
        std::fflush(m_Stream);
    }
    m_Drawn = false;
}

std::string TerminalProgressView::Line() const {
    const long span = static_cast<long>(m_High) - m_Low;
    // The position as a share of the range, clamped to 0..100: low 0, high 200 and position 50
    // give 50*100/200 = 25; an empty or reversed range gives 0.
    long percent = span > 0 ? (static_cast<long>(m_Pos) - m_Low) * 100 / span : 0;
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    std::string line = m_Caption;
    if (!m_Text.empty()) {
        line += line.empty() ? m_Text : ": " + m_Text;
    }
    return line + platform::StrFormat("  %ld%%", percent);
}

void TerminalProgressView::Draw() {
    if (!m_Show) {
        return;
    }
    // Carriage return and "erase to end of line": the line is redrawn in place.
    std::fprintf(m_Stream, "\r\033[K%s", Line().c_str());
    std::fflush(m_Stream);
    m_Drawn = true;
}

} // namespace raidmon::progress
