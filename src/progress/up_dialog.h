#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "progress/progress.h"

namespace raidmon::progress {

/// Runs one long operation on a worker thread while a progress display shows its status text
/// and bar; the run ends when the worker returns or when a cancel is requested.
///
/// The worker's progress calls are carried to the thread that called Show() and handled there
/// in order; the worker waits for each, unless the display is gone or a cancel was requested,
/// when the call is dropped at once.  A cancel request sets the cancel flag, shows
/// "Terminating...", locks Close, gives the worker up to a second to end, shows "Terminated."
/// and gives it up to one more second; the run then ends with kProgressCancelled.  The worker is
/// never killed: Reset() (and the destructor) waits for it after the display is gone, when
/// its progress calls no longer block.
///
/// The same object may be shown again after a reset.
class CUPDialog {
public:
    using Worker = progress::Worker;

    /// `caption` is cut to kCaptionMax bytes.  Without `allowCancel` Close and "Cancel" are
    /// locked from the start and Cancel() does nothing.
    CUPDialog(IProgressView& view, Worker worker, std::string caption, bool allowCancel);
    /// Resets (waits for a worker still running).
    ~CUPDialog();
    CUPDialog(const CUPDialog&) = delete;
    CUPDialog& operator=(const CUPDialog&) = delete;

    /// Resets any earlier run, opens the display, starts the worker and serves the display until
    /// the run ends; returns its result (kProgressDone, kProgressFailed or kProgressCancelled).
    int Show();

    /// Asks the running display to cancel (its "Cancel" button, its Close command, an interrupt
    /// signal's handler thread).  Callable from any thread; nothing when cancelling is not
    /// allowed or no display is open.
    void Cancel();

    /// Sets the cancel flag, waits for a running worker to end and clears the flags.
    void Reset();

    /// How long each of the two waits of a cancel lasts; tests shorten it.
    void SetCancelWait(std::chrono::milliseconds wait) { m_CancelWait = wait; }

private:
    enum class Kind { Text, Range, Pos, Done, Cancel };
    struct Message {
        Kind kind;
        std::string text;
        int a = 0;
        int b = 0;
        std::uint64_t id = 0; // a waiting sender's message: its number, else 0
    };
    class WorkerProgress;

    /// Carries one progress call to the display and waits until it was handled or dropped.
    void Send(Kind kind, std::string text, int a, int b);
    void Post(Message message);
    void RunWorker();
    /// Handles a cancel request on the display's thread; returns the run's result.
    int HandleCancel(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] bool CancelFlag() const;

    IProgressView& m_View;
    const Worker m_Worker;
    const std::string m_Caption;
    const bool m_AllowCancel;
    std::chrono::milliseconds m_CancelWait{1000};

    // Guards every member below but m_Thread.
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<Message> m_Queue;
    bool m_WindowOpen = false;     // the display exists and takes messages
    bool m_Running = false;        // the worker routine runs
    bool m_Cancel = false;         // a cancel was requested; only set during a run
    std::uint64_t m_NextId = 1;    // number of the next sent message
    std::uint64_t m_HandledId = 0; // number of the last sent message the display handled
    std::thread m_Thread;          // owned; joined by Reset
};

} // namespace raidmon::progress
