#pragma once

#include "platform/text_mode_file.h"

namespace raidmon::report {

/// The report's output file: a text-mode file (each line feed stored as CR LF) with the report's
/// rule lines.
class ReportFile : public platform::TextModeFile {
public:
    /// A rule line: count "=" characters followed by lineEnd.
    void Rule(int count, const char* lineEnd);
};

} // namespace raidmon::report
