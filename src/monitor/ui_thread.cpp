#include "monitor/ui_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace raidmon::monitor {
namespace {

/// What a waiting caller and its posted call share.
struct WaitState {
    enum class Phase { Queued, Running, Finished, Cancelled };

    std::mutex lock;
    std::condition_variable_any changed;
    Phase phase = Phase::Queued; // guarded by lock

    void Finish() {
        {
            std::scoped_lock guard(lock);
            if (phase == Phase::Queued || phase == Phase::Running) {
                phase = Phase::Finished;
            }
        }
        changed.notify_all();
    }
};

/// Held by the posted call: when the last copy goes away (run or dropped unrun), the waiter is
/// released.
struct Completion {
    explicit Completion(std::shared_ptr<WaitState> s) : state(std::move(s)) {}
    ~Completion() { state->Finish(); }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    std::shared_ptr<WaitState> state;
};

} // namespace

bool RunOnUiAndWait(IUiThread& ui, std::function<void()> call, std::stop_token stop) {
    if (ui.IsUiThread()) {
        call();
        return true;
    }
    auto state = std::make_shared<WaitState>();
    auto completion = std::make_shared<Completion>(state);
    bool ran = false;
    auto* ranFlag = &ran; // written by the user-interface thread before Finished is published
    const bool posted = ui.Post([completion, call = std::move(call), ranFlag]() {
        WaitState& s = *completion->state;
        {
            std::scoped_lock guard(s.lock);
            if (s.phase != WaitState::Phase::Queued) {
                return; // the waiter gave up
            }
            s.phase = WaitState::Phase::Running;
        }
        call();
        *ranFlag = true;
        s.Finish();
    });
    completion.reset();
    if (!posted) {
        return false;
    }
    std::unique_lock guard(state->lock);
    state->changed.wait(guard, stop, [&] { return state->phase == WaitState::Phase::Finished; });
    if (state->phase == WaitState::Phase::Queued) {
        state->phase = WaitState::Phase::Cancelled;
        return false;
    }
    // A call that started is waited for even when stopped: it may use what the caller owns.
    state->changed.wait(guard, [&] { return state->phase == WaitState::Phase::Finished; });
    return ran;
}

} // namespace raidmon::monitor
