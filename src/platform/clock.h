#pragma once

#include <cstdint>

namespace raidmon::platform {

/// Milliseconds of a monotonic clock, wrapping like a 32-bit tick count.
[[nodiscard]] std::uint32_t TickCountMs();

/// Sleeps the calling thread for the given milliseconds (nothing for 0 or less).
void SleepMs(int milliseconds);

} // namespace raidmon::platform
