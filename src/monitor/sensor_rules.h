#pragma once

#include <cstdint>

namespace raidmon::monitor {

// When a hardware-monitor sensor is failed: the rules by which the monitor raises a sensor's
// polling failure, kept here so that everything that judges a sensor (the status document, the
// metrics' alarm flags, the alerts, the check) judges it the same way.

// The classic hardware monitor (families 1 and 2).

/// A fan reading 0 RPM has stopped.
[[nodiscard]] constexpr bool FanStopped(std::uint32_t rpm) {
    return rpm == 0;
}
/// A power supply whose state is 0 has failed.
[[nodiscard]] constexpr bool SupplyFailed(std::uint32_t state) {
    return state == 0;
}
/// A voltage more than a tenth above or below its nominal value (both in millivolts).
[[nodiscard]] constexpr bool VoltageAbnormal(double nominal, double measured) {
    return measured > nominal * 1.1 || measured < nominal * 0.9;
}

// The enclosure hardware-monitor record (family 3): each fan, power supply, temperature and
// voltage has a set of status bits beside its reading.

/// The sensor is in alarm.
inline constexpr std::uint32_t kSensorAlarmBit = 0x2;
/// Why, by kind: a fan or power supply failed, a temperature is too high, a voltage too high or
/// too low (none of them: an unknown error).
inline constexpr std::uint32_t kSensorFailedBit = 0x40000000;
inline constexpr std::uint32_t kSensorOverTemperatureBit = 0x8000000;
inline constexpr std::uint32_t kSensorOverVoltageBit = 0x200;
inline constexpr std::uint32_t kSensorUnderVoltageBit = 0x100;

[[nodiscard]] constexpr bool SensorInAlarm(std::uint32_t bits) {
    return (bits & kSensorAlarmBit) != 0;
}

} // namespace raidmon::monitor
