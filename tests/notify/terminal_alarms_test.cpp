// The beeper and flashing of the front-end without a window, on the user-interface loop's
// timers.
#include "notify/terminal_alarms.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "monitor/main_loop.h"
#include "monitor/ui_loop.h"

namespace raidmon::notify {
namespace {

using namespace std::chrono_literals;

TEST(TerminalAlarms, BeeperRingsUntilStopped) {
    monitor::UiLoop ui;
    ui.Start();
    std::mutex lock;
    std::condition_variable rang;
    int rings = 0;
    TerminalAlarms alarms(
        ui,
        [&] {
            {
                std::scoped_lock guard(lock);
                ++rings;
            }
            rang.notify_all();
        },
        5ms);

    alarms.StartBeeper();
    alarms.StartBeeper(); // a further event restarts the same timer
    alarms.StartFlashing();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(rang.wait_for(guard, 20s, [&] { return rings >= 3; }));
    }
    EXPECT_TRUE(ui.IsTimerRunning(monitor::BEEPER_TIMER));
    EXPECT_TRUE(ui.IsTimerRunning(monitor::FLASH_TIMER));

    monitor::RunOnUiAndWait(ui, [&] { alarms.StopAlarm(); });
    EXPECT_FALSE(ui.IsTimerRunning(monitor::BEEPER_TIMER));
    EXPECT_FALSE(ui.IsTimerRunning(monitor::FLASH_TIMER));
    // Stopping again, with nothing running, does nothing.
    alarms.StopAlarm();
    ui.Stop();
}

} // namespace
} // namespace raidmon::notify
