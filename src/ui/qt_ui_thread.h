#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "monitor/ui_thread.h"

namespace raidmon::ui {

/// The user-interface thread of the desktop program: the Qt event loop of the thread that
/// creates it.  Posted calls are queued events of a private receiver; the timers are QTimers.
class QtUiThread : public monitor::IUiThread {
public:
    /// Must be created on the GUI thread.
    QtUiThread();
    /// Stops the timers; calls still queued are destroyed unrun (their waiters are released).
    ~QtUiThread() override;
    QtUiThread(const QtUiThread&) = delete;
    QtUiThread& operator=(const QtUiThread&) = delete;

    /// Refuses every later post and stops the timers; called on the GUI thread at the close.
    void Stop();

    bool Post(std::function<void()> call) override;
    [[nodiscard]] bool IsUiThread() const override;
    void StartTimer(int id, std::chrono::milliseconds period, std::function<void()> tick) override;
    void StopTimer(int id) override;
    [[nodiscard]] bool IsTimerRunning(int id) const;

private:
    std::atomic<bool> m_Accepting{true};
    // Owns the posted calls: destroying it discards the queued ones.
    QObject* m_Receiver;
    std::map<int, QTimer*> m_Timers; // GUI thread only; owned by m_Receiver
};

} // namespace raidmon::ui
