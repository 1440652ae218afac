#include "notify/message_board.h"

#include <cerrno>

#include <unistd.h>

#include "platform/journal.h"
#include "settings/strings.h"

namespace raidmon::notify {

MessageBoard::MessageBoard(IMessagePresenter& presenter)
    : m_Presenter(presenter), m_Shared(std::make_shared<Shared>()) {}

MessageBoard::~MessageBoard() = default;

void MessageBoard::ShowMessage(unsigned stringId) {
    ShowText(settings::LoadString(stringId));
}

void MessageBoard::ShowText(const std::string& text) {
    {
        std::scoped_lock lock(m_Shared->lock);
        if (!m_Shared->open.insert(text).second) {
            return; // the same message is on screen already
        }
    }
    // The lock is not held while the presenter runs: it may report the dismissal at once, and
    // showing the text may raise a message of its own (a log file that cannot be written).
    std::weak_ptr<Shared> shared = m_Shared;
    m_Presenter.Present(text, [shared, text] {
        if (const std::shared_ptr<Shared> alive = shared.lock()) {
            std::scoped_lock lock(alive->lock);
            alive->open.erase(text);
        }
    });
}

std::size_t MessageBoard::OpenCount() const {
    std::scoped_lock lock(m_Shared->lock);
    return m_Shared->open.size();
}

ConsoleMessagePresenter::ConsoleMessagePresenter(LogWriter writeLog, int errorFd)
    : m_WriteLog(std::move(writeLog)), m_ErrorFd(errorFd) {}

void ConsoleMessagePresenter::Present(const std::string& text, std::function<void()> dismissed) {
    {
        const std::string line =
            platform::JournalPrefix(platform::kJournalWarning) + "raidmonctl: " + text + "\n";
        std::scoped_lock lock(m_Lock);
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t written = ::write(m_ErrorFd, line.data() + done, line.size() - done);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
    }
    // Still counted as shown while the log line is written, so that a log file that cannot be
    // written reports that once instead of for ever.
    if (m_WriteLog) {
        m_WriteLog(text);
    }
    if (dismissed) {
        dismissed();
    }
}

} // namespace raidmon::notify
