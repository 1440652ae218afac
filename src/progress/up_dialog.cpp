/*
 * Runs a worker on its own thread while the caller's thread serves the display. The worker's
 * progress calls become numbered messages in a queue guarded by one mutex; Show pops them in
 * order, calls the view with the lock released, and records the handled number so the blocked
 * sender resumes. A Cancel message or the worker's Done message ends the loop, and the cancel and
 * window-open flags release any sender still waiting. Show calls Reset first, and Reset joins the
 * worker of the previous run.
 */
#include "progress/up_dialog.h"

#include <exception>
#include <system_error>
#include <utility>

namespace raidmon::progress {

// The worker's view of the run: progress calls go to the display, the cancel flag comes back.
class CUPDialog::WorkerProgress final : public IProgress {
public:
    explicit WorkerProgress(CUPDialog& dialog) : m_Dialog(dialog) {}
    void SetText(const std::string& text) override { m_Dialog.Send(Kind::Text, text, 0, 0); }
    void SetRange(int low, int high) override { m_Dialog.Send(Kind::Range, {}, low, high); }
    void SetPos(int position) override { m_Dialog.Send(Kind::Pos, {}, position, 0); }
    [[nodiscard]] bool IsCancelled() const override { return m_Dialog.CancelFlag(); }

private:
    CUPDialog& m_Dialog;
};

namespace {

std::string CutCaption(std::string caption) {
    if (caption.size() > kCaptionMax) {
        caption.resize(kCaptionMax);
    }
    return caption;
}

} // namespace

CUPDialog::CUPDialog(IProgressView& view, Worker worker, std::string caption, bool allowCancel)
    : m_View(view), m_Worker(std::move(worker)), m_Caption(CutCaption(std::move(caption))),
      m_AllowCancel(allowCancel) {}

CUPDialog::~CUPDialog() {
    Reset();
}

bool CUPDialog::CancelFlag() const {
    std::scoped_lock lock(m_Lock);
    return m_Cancel;
}

// Returns at once, queueing nothing, when the display is closed or a cancel started; otherwise
// blocks until Show has handled this number, the window closes or a cancel starts.
void CUPDialog::Send(Kind kind, std::string text, int a, int b) {
    std::unique_lock lock(m_Lock);
    if (!m_WindowOpen || m_Cancel) {
        return;
    }
    const std::uint64_t id = m_NextId++;
    m_Queue.push_back(Message{kind, std::move(text), a, b, id});
    m_Changed.notify_all();
    m_Changed.wait(lock, [&] { return m_HandledId >= id || !m_WindowOpen || m_Cancel; });
    // A dropped call must not reach the display later.
    std::erase_if(m_Queue, [&](const Message& m) { return m.id == id; });
}

void CUPDialog::Post(Message message) {
    {
        std::scoped_lock lock(m_Lock);
        m_Queue.push_back(std::move(message));
    }
    m_Changed.notify_all();
}

void CUPDialog::Cancel() {
    if (!m_AllowCancel) {
        return;
    }
    std::scoped_lock lock(m_Lock);
    if (m_WindowOpen && !m_Cancel) {
        // Number 0 marks a message that no sender waits on, so Show records no handled number for
        // it.
        m_Queue.push_back(Message{Kind::Cancel, {}, 0, 0, 0});
        m_Changed.notify_all();
    }
}

void CUPDialog::RunWorker() {
    bool cancelled = false;
    {
        std::scoped_lock lock(m_Lock);
        m_Running = true;
        cancelled = m_Cancel;
    }
    int result = kProgressFailed;
    // A cancel before the thread got going skips the worker and reports failed; an empty worker or
    // a thrown std::exception also gives kProgressFailed.
    if (!cancelled) {
        WorkerProgress progress(*this);
        try {
            result = m_Worker && m_Worker(progress) ? kProgressDone : kProgressFailed;
        } catch (const std::exception&) {
            result = kProgressFailed;
        }
    }
    std::unique_lock lock(m_Lock);
    m_Running = false;
    // After a cancel Show has already left its loop, so no Done message is queued.
    if (!m_Cancel) {
        m_Queue.push_back(Message{Kind::Done, {}, result, 0, 0});
    }
    m_Changed.notify_all();
}

int CUPDialog::HandleCancel(std::unique_lock<std::mutex>& lock) {
    m_Cancel = true;
    m_Changed.notify_all(); // releases a worker waiting in a progress call
    // The view is called without the lock, so the worker can leave Send and finish while the texts
    // are drawn.
    lock.unlock();
    m_View.SetText(kTerminatingText);
    m_View.LockClose();
    lock.lock();
    // With the default 1000 ms: a worker still running after one second gets "Terminated." and one
    // more second; the result is kProgressCancelled whether or not it has ended by then.
    if (m_Running && !m_Changed.wait_for(lock, m_CancelWait, [&] { return !m_Running; })) {
        lock.unlock();
        m_View.SetText(kTerminatedText);
        lock.lock();
        m_Changed.wait_for(lock, m_CancelWait, [&] { return !m_Running; });
    }
    return kProgressCancelled;
}

int CUPDialog::Show() {
    Reset();
    if (!m_AllowCancel) {
        m_View.LockClose();
    }
    m_View.Open(m_Caption);
    std::unique_lock lock(m_Lock);
    m_WindowOpen = true;
    try {
        m_Thread = std::thread([this] { RunWorker(); });
    } catch (const std::system_error&) {
        m_WindowOpen = false;
        lock.unlock();
        m_View.Close(kProgressFailed);
        return kProgressFailed;
    }
    int result = kProgressFailed;
    for (;;) {
        m_Changed.wait(lock, [&] { return !m_Queue.empty(); });
        Message message = std::move(m_Queue.front());
        m_Queue.pop_front();
        if (message.kind == Kind::Done) {
            result = message.a;
            break;
        }
        if (message.kind == Kind::Cancel) {
            result = HandleCancel(lock);
            break;
        }
        if (m_Cancel) {
            continue;
        }
        // The lock is released around the view calls so that Cancel and the worker can queue
        // messages meanwhile.
        lock.unlock();
        switch (message.kind) {
        case Kind::Text:
            m_View.SetText(message.text);
            break;
        case Kind::Range:
            m_View.SetRange(message.a, message.b);
            break;
        case Kind::Pos:
            m_View.SetPos(message.a);
            break;
        case Kind::Done:
        case Kind::Cancel:
            break;
        }
        lock.lock();
        if (message.id != 0) {
            m_HandledId = message.id;
            m_Changed.notify_all();
        }
    }
    m_WindowOpen = false;
    // Progress calls still queued are dropped; their senders see the window gone.
    m_Queue.clear();
    m_Changed.notify_all();
    lock.unlock();
    m_View.Close(result);
    return result;
}

void CUPDialog::Reset() {
    {
        std::scoped_lock lock(m_Lock);
        m_Cancel = true;
        m_Changed.notify_all();
    }
    // Joined without the lock: RunWorker takes the lock at its end, so holding it here would keep
    // the join from ever returning.
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
    std::scoped_lock lock(m_Lock);
    m_Cancel = false;
    m_Running = false;
    m_WindowOpen = false;
    m_Queue.clear();
}

} // namespace raidmon::progress
