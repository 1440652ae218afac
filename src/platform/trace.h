#pragma once

#include <functional>
#include <string>

namespace raidmon::platform {

/// Receives the diagnostic trace lines of the whole process.  The application installs its
/// trace object here at start-up; until then (and in the tests) lines are discarded.  No
/// behaviour depends on the lines.
using TraceSink = std::function<void(const std::string& line)>;

/// Installs the sink (an empty function discards); thread-safe.
void SetTraceSink(TraceSink sink);

/// Formats one trace line printf-style and hands it to the sink; callable from any thread.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace raidmon::platform
