#pragma once

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/discovery_front_end.h"
#include "monitor/main_window.h"
#include "notify/terminal_alarms.h"
#include "progress/up_dialog.h"

namespace raidmon::cli {

/// raidmonctl's main window and discovery front-end: messages go to stderr as one line each,
/// the scan's progress is the terminal's progress line, and the window's rows, clock and state
/// images have nothing to show (the event lines reach stdout through the log-line echo).
class HeadlessFrontEnd final : public monitor::IMainWindow, public discovery::IDiscoveryFrontEnd {
public:
    void ShowEventRow(const monitor::EventRow& /*row*/) override {}
    void ShowStatusMessage(const std::string& /*line*/) override {}
    void ShowClock(const std::string& /*text*/) override {}
    void ShowAgentState(const monitor::CAgentItem& /*agent*/,
                        monitor::AgentState /*state*/) override {}
    /// The beeper rings the terminal bell; flashing has no window.  Both run on the alarms
    /// given to AttachAlarms (none before: nothing happens).
    void StartBeeper() override;
    void StartFlashing() override;
    void StopAlarm() override;
    /// Called once, before any agent runs; the alarms live as long as this object.
    void AttachAlarms(notify::TerminalAlarms& alarms) { m_Alarms = &alarms; }

    /// "raidmonctl: <text>" on stderr.
    void ShowMessage(unsigned stringId) override;
    void ShowMessageText(const std::string& text) override;
    /// There is nobody to ask: OK.
    bool AskOkCancel(unsigned /*stringId*/) override { return true; }
    /// Runs the worker under the terminal's progress line; Cancel() cancels it.
    int RunWithProgress(const std::string& caption, bool allowCancel,
                        const Worker& worker) override;
    void ShowAgentRows(const std::vector<discovery::AgentRow>& /*rows*/) override {}

    /// Cancels the progress run in progress, and every later one (the run is ending).
    void Cancel();
    /// Whether Cancel() was called.
    bool IsEnding() override;

private:
    std::mutex m_Lock; // guards m_Dialog and m_Cancelled
    progress::CUPDialog* m_Dialog = nullptr;
    bool m_Cancelled = false;
    std::mutex m_OutputLock;                    // keeps stderr lines whole
    notify::TerminalAlarms* m_Alarms = nullptr; // set before the run, read on the UI thread
};

/// Waits for SIGINT and SIGTERM (and, when asked, SIGHUP) on a thread of its own.  The
/// constructor blocks these signals in the calling thread, and so in every thread started after
/// it; create it before any other thread.
class SignalWatch {
public:
    /// `watchHangUp`: SIGHUP is taken too (else it keeps its default action).
    explicit SignalWatch(bool watchHangUp = false);
    /// Stops the watching thread; the signals stay blocked.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    /// Starts the thread; `onSignal` runs on it once, at the first SIGINT or SIGTERM, and
    /// `onHangUp` at each SIGHUP before that.
    void Start(std::function<void(int signal)> onSignal, std::function<void()> onHangUp = {});

private:
    const bool m_WatchHangUp;
    std::atomic<bool> m_Done{false};
    std::thread m_Thread;
};

} // namespace raidmon::cli
