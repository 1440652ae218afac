/*
 * Implements the command-line tool's headless window and discovery front end: messages become
 * single warning-prefixed lines on stderr, a scan's progress runs through a terminal progress
 * view, and alarm calls pass to the attached alarms, if any. RunWithProgress and Cancel share
 * m_Dialog and m_Cancelled under m_Lock, so a cancel either reaches the running dialog or stops
 * the next run from starting. SignalWatch blocks the watched signals when constructed, then
 * collects them with sigtimedwait on its own thread, which the destructor joins.
 */
#include "cli/headless_front_end.h"

#include <cstdio>
#include <ctime>

#include <pthread.h>

#include "platform/journal.h"
#include "progress/terminal_progress_view.h"
#include "settings/strings.h"

namespace raidmon::cli {

void HeadlessFrontEnd::ShowMessage(unsigned stringId) {
    ShowMessageText(settings::LoadString(stringId));
}

void HeadlessFrontEnd::ShowMessageText(const std::string& text) {
    // Serialises writers so that lines from different threads are never interleaved.
    std::scoped_lock lock(m_OutputLock);
    std::fprintf(stderr, "%sraidmonctl: %s\n",
                 platform::JournalPrefix(platform::kJournalWarning).c_str(), text.c_str());
}

int HeadlessFrontEnd::RunWithProgress(const std::string& caption, bool allowCancel,
                                      const Worker& worker) {
    progress::TerminalProgressView view;
    progress::CUPDialog dialog(view, worker, caption, allowCancel);
    {
        // Testing m_Cancelled and publishing m_Dialog under one lock means a concurrent Cancel
        // either sees the dialog or leaves the flag set for this check.
        std::scoped_lock lock(m_Lock);
        if (m_Cancelled) {
            return progress::kProgressCancelled;
        }
        m_Dialog = &dialog;
    }
    const int result = dialog.Show();
    std::scoped_lock lock(m_Lock);
    // Cleared before the local dialog is destroyed, so a later Cancel never calls into a dead
    // object.
    m_Dialog = nullptr;
    return result;
}

void HeadlessFrontEnd::StartBeeper() {
    if (m_Alarms != nullptr) {
        m_Alarms->StartBeeper();
    }
}

void HeadlessFrontEnd::StartFlashing() {
    if (m_Alarms != nullptr) {
        m_Alarms->StartFlashing();
    }
}

void HeadlessFrontEnd::StopAlarm() {
    if (m_Alarms != nullptr) {
        m_Alarms->StopAlarm();
    }
}

void HeadlessFrontEnd::Cancel() {
    std::scoped_lock lock(m_Lock);
    m_Cancelled = true;
    if (m_Dialog != nullptr) {
        m_Dialog->Cancel();
    }
}

bool HeadlessFrontEnd::IsEnding() {
    std::scoped_lock lock(m_Lock);
    return m_Cancelled;
}

namespace {

sigset_t WatchedSignals(bool hangUp) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (hangUp) {
        sigaddset(&set, SIGHUP);
    }
    return set;
}

} // namespace

SignalWatch::SignalWatch(bool watchHangUp) : m_WatchHangUp(watchHangUp) {
    // An ignored signal is discarded before sigtimedwait could take it: a parent that ignores
    // them (a shell's trap, nohup) must not make the run unstoppable or deaf.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (watchHangUp) {
        std::signal(SIGHUP, SIG_DFL);
    }
    const sigset_t set = WatchedSignals(watchHangUp);
    // Blocked signals stay pending for sigtimedwait instead of running their default action and
    // ending the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::~SignalWatch() {
    m_Done = true;
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

void SignalWatch::Start(std::function<void(int signal)> onSignal, std::function<void()> onHangUp) {
    m_Thread = std::thread([this, onSignal = std::move(onSignal), onHangUp = std::move(onHangUp)] {
        const sigset_t set = WatchedSignals(m_WatchHangUp);
        const timespec step{0, 100'000'000}; // looks at m_Done ten times a second
        while (!m_Done) {
            // A timeout returns -1, so the loop only rechecks m_Done; the destructor therefore
            // waits at most about 100 ms.
            const int signal = sigtimedwait(&set, nullptr, &step);
            if (signal == SIGHUP) {
                if (onHangUp) {
                    onHangUp();
                }
            } else if (signal > 0) {
                onSignal(signal);
                // The thread ends after the first stop signal; later ones stay blocked and
                // pending.
                return;
            }
        }
    });
}

} // namespace raidmon::cli
