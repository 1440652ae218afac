/*
 * Gives a wrapping 32-bit millisecond tick from the steady clock, and sleeps the calling thread.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace raidmon::platform {

std::uint32_t TickCountMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeping the low 32 bits makes the count wrap about every 49.7 days.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

} // namespace raidmon::platform
