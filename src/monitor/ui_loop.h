#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "monitor/ui_thread.h"

namespace raidmon::monitor {

/// The user-interface thread of the headless front-end: a thread of its own that runs posted
/// calls in order and the periodic timers, as a window's event loop does.
class UiLoop : public IUiThread {
public:
    UiLoop() = default;
    /// Stops the thread (Stop()).
    ~UiLoop() override;
    UiLoop(const UiLoop&) = delete;
    UiLoop& operator=(const UiLoop&) = delete;

    /// Starts the thread; calls posted before run once it starts.
    void Start();
    /// Stops the timers and the thread once the call in progress is done; calls still queued
    /// are dropped unrun (their waiters are released) and later posts are refused.  Must not be
    /// called on the loop's own thread.
    void Stop();

    bool Post(std::function<void()> call) override;
    [[nodiscard]] bool IsUiThread() const override;
    void StartTimer(int id, std::chrono::milliseconds period, std::function<void()> tick) override;
    void StopTimer(int id) override;

    /// Whether a timer runs.
    [[nodiscard]] bool IsTimerRunning(int id) const;

private:
    using Clock = std::chrono::steady_clock;

    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
        std::function<void()> tick;
    };

    void Run(std::stop_token stop);

    // Guards every member below except m_ThreadId and m_Thread.
    mutable std::mutex m_Lock;
    std::condition_variable_any m_Wake;
    std::deque<std::function<void()>> m_Calls;
    std::map<int, Timer> m_Timers;
    bool m_Accepting = true;
    bool m_TimersChanged = false; // a timer started since the loop last looked
    std::atomic<std::thread::id> m_ThreadId{};
    // Declared last: stopped and joined before the members it uses are destroyed.
    std::jthread m_Thread;
};

} // namespace raidmon::monitor
