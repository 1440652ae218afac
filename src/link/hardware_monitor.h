#pragma once

#include <cstdint>
#include <span>

namespace raidmon::link {

/// Extracts one kind of values from a classic hardware-monitor block into values[0..50]
/// (word 0: the count).  Never reads past the block nor writes past the 51 words: a kind with
/// more values than 50, or values the block does not hold, is cut.  A temperature byte of 128
/// or more (no sensor there) gives `noTemperature`.
void ExtractHWMon(std::span<const std::uint8_t> block, std::int32_t kind, std::uint16_t* values,
                  std::uint16_t noTemperature = 0);

} // namespace raidmon::link
