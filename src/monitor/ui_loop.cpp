/*
 * Runs the headless user-interface thread. Post and StartTimer add work under m_Lock and wake
 * m_Wake. Run, on the jthread that Start makes, takes one queued call or one due timer tick at a
 * time and runs it with the lock released. Queued calls always go before timers, so a steady
 * stream of posts holds the ticks back. Stop closes intake, clears the timers, stops and joins the
 * thread, then drops the calls that are left.
 */
#include "monitor/ui_loop.h"

#include <exception>
#include <optional>

#include "platform/trace.h"

namespace raidmon::monitor {

UiLoop::~UiLoop() {
    Stop();
}

void UiLoop::Start() {
    if (m_Thread.joinable()) {
        return;
    }
    // Run stores its thread id as its first step, so IsUiThread answers false until the new thread
    // is running.
    m_Thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void UiLoop::Stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::scoped_lock lock(m_Lock);
        m_Accepting = false;
        // Timers are cleared under the lock, so Run picks no further tick once this returns.
        m_Timers.clear();
    }
    if (m_Thread.joinable()) {
        // The stop request ends the stop-aware waits in Run. A call in progress finishes first,
        // then the loop exits.
        m_Thread.request_stop();
        m_Wake.notify_all();
        m_Thread.join();
    }
    {
        std::scoped_lock lock(m_Lock);
        dropped.swap(m_Calls);
    }
    // Destroyed outside the lock: dropping a call releases whoever waits for it.
    dropped.clear();
}

bool UiLoop::Post(std::function<void()> call) {
    {
        std::scoped_lock lock(m_Lock);
        if (!m_Accepting) {
            return false;
        }
        m_Calls.push_back(std::move(call));
    }
    m_Wake.notify_one();
    return true;
}

bool UiLoop::IsUiThread() const {
    return m_ThreadId.load() == std::this_thread::get_id();
}

void UiLoop::StartTimer(int id, std::chrono::milliseconds period, std::function<void()> tick) {
    {
        std::scoped_lock lock(m_Lock);
        if (!m_Accepting) {
            return;
        }
        m_Timers[id] = Timer{period, Clock::now() + period, std::move(tick)};
        // Wakes a Run that is sleeping toward a later deadline, so it recomputes the nearest one.
        m_TimersChanged = true;
    }
    m_Wake.notify_one();
}

void UiLoop::StopTimer(int id) {
    std::scoped_lock lock(m_Lock);
    m_Timers.erase(id);
}

bool UiLoop::IsTimerRunning(int id) const {
    std::scoped_lock lock(m_Lock);
    return m_Timers.count(id) != 0;
}

void UiLoop::Run(std::stop_token stop) {
    m_ThreadId.store(std::this_thread::get_id());
    std::unique_lock lock(m_Lock);
    while (!stop.stop_requested()) {
        std::function<void()> work;
        if (!m_Calls.empty()) {
            work = std::move(m_Calls.front());
            m_Calls.pop_front();
        } else {
            const Clock::time_point now = Clock::now();
            std::optional<Clock::time_point> next;
            for (auto& [id, timer] : m_Timers) {
                if (timer.due <= now) {
                    // A loop that fell behind runs a late timer once, not once per missed
                    // period.
                    timer.due = timer.due + timer.period <= now ? now + timer.period
                                                                : timer.due + timer.period;
                    // Example: period 1000 ms, due 5000, now 7500. 6000 is not after 7500, so the
                    // next due becomes 8500, not 6000. The tick is copied, so the timer may be
                    // stopped or replaced while it runs.
                    work = timer.tick;
                    break;
                }
                if (!next || timer.due < *next) {
                    next = timer.due;
                }
            }
            if (!work) {
                // Reset before waiting so that only a StartTimer made after this look cuts the
                // wait short. StopTimer does not wake it; the wait then ends at the old deadline
                // and finds nothing due.
                m_TimersChanged = false;
                auto ready = [this] { return !m_Calls.empty() || m_TimersChanged; };
                if (next) {
                    m_Wake.wait_until(lock, stop, *next, ready);
                } else {
                    m_Wake.wait(lock, stop, ready);
                }
                continue;
            }
        }
        // The work runs unlocked so that it can Post or start and stop timers without deadlocking
        // on m_Lock.
        lock.unlock();
        try {
            work();
        } catch (const std::exception& e) {
            platform::Trace("UiLoop==> a call failed: %s", e.what());
        } catch (...) {
            platform::Trace("UiLoop==> a call failed");
        }
        work = nullptr; // a dropped waiter's completion runs outside the lock
        lock.lock();
    }
    m_ThreadId.store(std::thread::id{});
}

} // namespace raidmon::monitor
