#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace raidmon::monitor {

/// The user-interface thread as the engine sees it: the one thread that runs the main window's
/// work and its timers.  The desktop program implements it over its event loop; the headless
/// front-end uses UiLoop.  The engine code is the same for both.
class IUiThread {
public:
    virtual ~IUiThread() = default;

    /// Queues a call to run on the user-interface thread, after the calls queued before it;
    /// never waits.  False when the thread no longer takes calls (it is stopping): the call is
    /// then dropped without running.  A call dropped later (the thread stops before running it)
    /// is destroyed without running.
    virtual bool Post(std::function<void()> call) = 0;

    /// Whether the calling thread is the user-interface thread.
    [[nodiscard]] virtual bool IsUiThread() const = 0;

    /// Starts a periodic timer that runs `tick` on the user-interface thread every `period`;
    /// starting a timer that runs already restarts it with the new period and work.
    virtual void StartTimer(int id, std::chrono::milliseconds period,
                            std::function<void()> tick) = 0;
    /// Stops a timer; nothing when it does not run.
    virtual void StopTimer(int id) = 0;
};

/// Runs `call` on the user-interface thread and waits until it has run: at once on the calling
/// thread when that is the user-interface thread.  Returns false, without running it, when the
/// thread takes no more calls, drops the call, or `stop` is set before the call started (a call
/// that started is always waited for).  Never call it while holding a lock that the
/// user-interface thread may take.
bool RunOnUiAndWait(IUiThread& ui, std::function<void()> call, std::stop_token stop = {});

} // namespace raidmon::monitor
