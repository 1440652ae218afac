#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "settings/message_sink.h"

namespace raidmon::notify {

/// Where the texts of the message board are shown.
class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    /// Shows `text` (caption "Monitoring Utility", one OK button) and returns without waiting
    /// for the user.  Calls `dismissed` once the message is gone, on any thread, possibly before
    /// returning.  Called on any thread.
    virtual void Present(const std::string& text, std::function<void()> dismissed) = 0;
};

/// Messages raised by monitor threads (a log file that cannot be written, an unreachable or
/// unset SMTP server, a messenger failure), shown without holding up the thread that raised
/// them: a monitor thread that waited for a message box would stop polling its agent until
/// someone came to close it.
///
/// A text that is still shown is not shown a second time: while the box of one unreachable
/// server is open, the same failure of further events does not stack up more boxes.
///
/// Thread-safe.  Neither call waits for the user.
class MessageBoard : public settings::IMessageSink {
public:
    explicit MessageBoard(IMessagePresenter& presenter);
    ~MessageBoard() override;
    MessageBoard(const MessageBoard&) = delete;
    MessageBoard& operator=(const MessageBoard&) = delete;

    /// Shows the string-table text `stringId` in the current language.
    void ShowMessage(unsigned stringId) override;
    /// Shows `text` unless the same text is shown at the moment.
    void ShowText(const std::string& text);

    /// How many distinct texts are shown at the moment.
    [[nodiscard]] std::size_t OpenCount() const;

private:
    // What outlives the board: a presenter may report a dismissal after the board is gone.
    struct Shared {
        std::mutex lock;            // guards open
        std::set<std::string> open; // texts shown and not yet dismissed
    };

    IMessagePresenter& m_Presenter;
    const std::shared_ptr<Shared> m_Shared;
};

/// The presenter of the command-line front-end: each text is one line "raidmonctl: <text>" on
/// the error stream, and the same text goes to the log file through `writeLog` (may be empty).
/// The message counts as dismissed at once.
class ConsoleMessagePresenter : public IMessagePresenter {
public:
    using LogWriter = std::function<void(std::string_view text)>;

    /// `errorFd` is where the lines go (stderr by default).
    explicit ConsoleMessagePresenter(LogWriter writeLog = {}, int errorFd = 2);
    void Present(const std::string& text, std::function<void()> dismissed) override;

private:
    const LogWriter m_WriteLog;
    const int m_ErrorFd;
    std::mutex m_Lock; // keeps each line whole
};

} // namespace raidmon::notify
