#pragma once

#include <string>

namespace raidmon::platform {

/// Priorities of a line written to the journal through standard output or error.
inline constexpr int kJournalError = 3;
inline constexpr int kJournalWarning = 4;
inline constexpr int kJournalInfo = 6;

/// "<priority>" when standard output or error is the journal's stream (systemd names it in
/// JOURNAL_STREAM for a service whose output it collects), else empty: the journal reads the
/// prefix as the line's priority and does not show it.
[[nodiscard]] std::string JournalPrefix(int priority);

} // namespace raidmon::platform
