#pragma once

#include <cstdio>
#include <string>

#include "progress/progress.h"

namespace raidmon::progress {

/// The progress display of a terminal: one line on the error stream, redrawn in place
/// ("caption: text  42%"), and a line end when the run ends.  Shows nothing when the stream is
/// not a terminal, so that piped output and service logs gain no control characters.
class TerminalProgressView final : public IProgressView {
public:
    /// Draws on `stream` when `show`; by default on stderr when that is a terminal.
    explicit TerminalProgressView(std::FILE* stream = stderr);
    TerminalProgressView(std::FILE* stream, bool show);

    void Open(const std::string& caption) override;
    void LockClose() override {}
    void SetText(const std::string& text) override;
    void SetRange(int low, int high) override;
    void SetPos(int position) override;
    void Close(int result) override;

    /// The line as it was last drawn (also when nothing is shown).
    [[nodiscard]] std::string Line() const;

private:
    void Draw();

    std::FILE* m_Stream;
    const bool m_Show;
    bool m_Drawn = false;
    std::string m_Caption;
    std::string m_Text;
    int m_Low = 0;
    int m_High = 100;
    int m_Pos = 0;
};

} // namespace raidmon::progress
