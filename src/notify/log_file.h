#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "settings/message_sink.h"
#include "settings/preferences.h"

namespace raidmon::notify {

/// The local date and time now.
using LocalClock = std::function<std::tm()>;

/// The system's local time.
[[nodiscard]] std::tm CurrentLocalTime();

/// One line of the log file: "year/month/day  hour:minute:second", one blank, the text and CR
/// LF, the numbers without leading zeros ("2012/3/5  9:7:4 text\r\n").
[[nodiscard]] std::string FormatLogLine(const std::tm& time, std::string_view text);

/// The program's log file, opened once at start-up and kept open for the whole run.
///
/// The Logfilepath setting is read when the file is opened; the Logfile setting gates every
/// write, so switching it off silences the file at once.  Thread-safe: monitor threads and the
/// user-interface thread write whole lines that never interleave.  While the file is held no
/// other process (or second LogFile) can open it.
class LogFile {
public:
    /// `messages` shows message 112 when a write fails; `clock` stamps the lines.
    LogFile(const settings::CPreferences& preferences, settings::IMessageSink& messages,
            LocalClock clock = CurrentLocalTime);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    /// Closes a file already held, then opens the file the Logfilepath setting names (relative
    /// to the working directory unless absolute), creating it when missing and keeping what it
    /// holds.  Only a regular file is opened: a FIFO, device, socket, folder or symbolic link
    /// at the path is refused with the reason, since a write there could wait for ever.
    /// Returns true when it is open or no path is set; false when it cannot be opened, after
    /// which every write reports the failure.
    bool OpenLogFile();

    /// Appends one stamped line.  Nothing happens when the Logfile setting is off or no path was
    /// set at the open.  When the line cannot be written whole (or the open failed) message 112
    /// "Failed to write to log file" is shown, and the call returns once it was dismissed.
    void WriteLogFile(std::string_view text);

    /// Writes the string-table text `stringId` in the current language.
    void WriteLogString(unsigned stringId);

    /// Closes the file; later writes do nothing until the next OpenLogFile.
    void Close();

    /// Whether a file is open.
    [[nodiscard]] bool IsOpen() const;
    /// "path: reason" of the last OpenLogFile that failed; empty after one that did not.
    [[nodiscard]] std::string OpenError() const;

private:
    enum class State {
        NoFile, // not opened yet, closed, or no path set: writes are silently skipped
        Open,
        OpenFailed, // every write reports the failure
    };

    void CloseLocked();

    const settings::CPreferences& m_Preferences;
    settings::IMessageSink& m_Messages;
    const LocalClock m_Clock;

    // Guards m_State and m_Fd, and keeps each line's write whole.  Never held while the message
    // sink runs.
    mutable std::mutex m_Lock;
    State m_State = State::NoFile;
    int m_Fd = -1;
    std::string m_OpenError;
};

} // namespace raidmon::notify
