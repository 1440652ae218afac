/*
 * These tests check UiLoop, which runs posted calls in order on its own thread. RunOnUiAndWait
 * blocks the caller until its call has run and returns whether it ran. Called from the loop's own
 * thread, it runs the call inline. Stop drops queued calls and releases their waiters, and after
 * that both Post and RunOnUiAndWait refuse. A stop token can cancel a queued wait. Timers are
 * keyed by an id: they repeat, a restart replaces their work, and StopTimer ends them.
 */
#include "monitor/ui_loop.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace raidmon::monitor {
namespace {

using namespace std::chrono_literals;

TEST(UiLoop, RunsCallsInOrderOnItsThreadAndWaits) {
    UiLoop loop;
    loop.Start();
    std::vector<int> order; // touched on the loop's thread only, read after the waits
    std::thread::id ranOn;
    for (int i = 0; i < 5; ++i) {
        loop.Post([&order, i] { order.push_back(i); });
    }
    // This call is queued behind the five posts, so the expected 0 to 5 sequence shows the loop
    // runs calls first in, first out.
    EXPECT_TRUE(RunOnUiAndWait(loop, [&] {
        order.push_back(5);
        ranOn = std::this_thread::get_id();
        EXPECT_TRUE(loop.IsUiThread());
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(loop.IsUiThread());
}

// Queuing the inner call would leave the loop thread waiting on itself forever, so a wait made on
// the loop thread has to run at once.
TEST(UiLoop, WaitFromTheLoopThreadRunsInline) {
    UiLoop loop;
    loop.Start();
    bool inner = false;
    EXPECT_TRUE(RunOnUiAndWait(loop, [&] {
        EXPECT_TRUE(RunOnUiAndWait(loop, [&] { inner = true; }));
        EXPECT_TRUE(inner); // ran at once, not queued behind this call
    }));
}

TEST(UiLoop, StoppedLoopRefusesAndReleasesWaiters) {
    UiLoop loop;
    loop.Start();
    std::promise<void> entered;
    std::promise<void> release;
    // This call holds the loop thread until release is set, so anything queued after it stays
    // queued.
    loop.Post([&] {
        entered.set_value();
        release.get_future().wait();
    });
    // The test waits here so the blocking call is known to be running before the waiter queues
    // behind it.
    entered.get_future().wait();
    // Queued behind the blocked call; the stop drops it and must release its waiter.
    auto waiter = std::async(std::launch::async, [&] { return RunOnUiAndWait(loop, [] {}); });
    std::this_thread::sleep_for(20ms);
    // Stop runs on its own thread because it may wait for the call that is running, and that call
    // only returns at the release below.
    std::thread stopper([&] { loop.Stop(); });
    std::this_thread::sleep_for(20ms);
    release.set_value();
    stopper.join();
    // The waiter's call was dropped, not run, so its RunOnUiAndWait returns false.
    EXPECT_FALSE(waiter.get());
    EXPECT_FALSE(loop.Post([] {}));
    EXPECT_FALSE(RunOnUiAndWait(loop, [] { ADD_FAILURE() << "ran on a stopped loop"; }));
}

TEST(UiLoop, StopTokenCancelsAQueuedCall) {
    UiLoop loop;
    loop.Start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The posted call blocks the loop until release, so the waited call behind it cannot run
    // before the stop request.
    loop.Post([released] { released.wait(); });
    std::stop_source stop;
    std::atomic<bool> ran{false};
    auto waiter = std::async(std::launch::async, [&] {
        return RunOnUiAndWait(
            loop, [&] { ran = true; }, stop.get_token());
    });
    std::this_thread::sleep_for(20ms);
    stop.request_stop(); // the loop is still blocked: the waiter must come back now
    EXPECT_FALSE(waiter.get());
    release.set_value();
    // This wait drains the queue after the release, so a cancelled call still in the queue would
    // have run before the check below.
    RunOnUiAndWait(loop, [] {});
    EXPECT_FALSE(ran.load()); // the cancelled call never runs
}

TEST(UiLoop, TimersTickRestartAndStop) {
    UiLoop loop;
    loop.Start();
    std::atomic<int> fast{0};
    std::atomic<int> slow{0};
    // Timer 1 ticks every 5 ms. Timer 2's one-hour period means it should never tick during the
    // test.
    loop.StartTimer(1, 5ms, [&] { ++fast; });
    loop.StartTimer(2, 1h, [&] { ++slow; });
    // The 10 s deadline bounds both polling loops, so a broken timer fails the checks instead of
    // hanging the test.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (fast.load() < 5 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GE(fast.load(), 5);
    EXPECT_EQ(slow.load(), 0);
    EXPECT_TRUE(loop.IsTimerRunning(1));
    // Restarting with new work replaces the old work.
    std::atomic<int> replaced{0};
    loop.StartTimer(1, 5ms, [&] { ++replaced; });
    // Timer 1 ticks already queued with the old work run before this wait returns. After that,
    // fast must stay fixed.
    RunOnUiAndWait(loop, [] {});
    const int fastAfterRestart = fast.load();
    while (replaced.load() < 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GE(replaced.load(), 2);
    EXPECT_EQ(fast.load(), fastAfterRestart);
    loop.StopTimer(1);
    EXPECT_FALSE(loop.IsTimerRunning(1));
    // This flush lets any tick already queued before StopTimer run before the count is taken. The
    // 30 ms sleep then spans six periods with no tick.
    RunOnUiAndWait(loop, [] {});
    const int stopped = replaced.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(replaced.load(), stopped);
}

// Eight workers each make 200 waits, which gives 1600. The 1 ms timer interleaves its own calls
// with theirs.
TEST(UiLoop, ManyWorkersWaitingAtOnce) {
    UiLoop loop;
    loop.Start();
    loop.StartTimer(1, 1ms, [] {});
    // The counter is not atomic. A lost or doubled increment would show up as a total other than
    // 1600.
    int counter = 0; // changed only on the loop's thread
    std::vector<std::jthread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                RunOnUiAndWait(loop, [&] { ++counter; });
            }
        });
    }
    // Clearing the jthreads joins them, so all 1600 waits have returned before the final check.
    workers.clear();
    RunOnUiAndWait(loop, [&] { EXPECT_EQ(counter, 1600); });
}

} // namespace
} // namespace raidmon::monitor
