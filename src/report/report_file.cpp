/*
 * Writes the report's rule lines; a count of zero or less yields only the line end.
 */
#include "report/report_file.h"

#include <string>

namespace raidmon::report {

void ReportFile::Rule(int count, const char* lineEnd) {
    Write(std::string(static_cast<std::size_t>(count > 0 ? count : 0), '=') + lineEnd);
}

} // namespace raidmon::report
