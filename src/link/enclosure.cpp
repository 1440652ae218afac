/*
 * Reads enclosure data of SAS-family controllers (family 3) through the hardware-monitor command
 * 0x1B. Its request is the enclosure number, a sub-code and, for pages and readings, a third byte.
 * GetEnclosureInfo and GetEnclosurePage each send one request. GetEnclosureHWMon builds a whole
 * _ENCLOSURE_HWMON from four answers in this order: the info, one values block, the name page of
 * each sensor kind, and the battery answer.
 */
#include <algorithm>
#include <cstring>

#include "link/qellib.h"

namespace raidmon::link {
namespace {

constexpr std::uint8_t kCmdHardwareMonitor = 0x1B;
constexpr std::uint8_t kEnclosureInfo = 0;
constexpr std::uint8_t kEnclosurePage = 1;
constexpr std::uint8_t kEnclosureValues = 2;
constexpr std::uint8_t kEnclosureBattery = 3;
constexpr int kSasFamily = 3;
constexpr int kLastPage = 4;
constexpr int kNamesBytes = kEnclosureNames * kEnclosureNameWidth; // 768

} // namespace

Status CQellib::GetEnclosureInfo(std::uint8_t enclosure, _ENCLOSURE_INFO* info) {
    if (info == nullptr) {
        return kStatusBadParameter;
    }
    // Zeroed before any check, so every failure returns an all-zero info.
    std::memset(info, 0, sizeof *info);
    const _SYS_INFO sys = CachedSysInfo();
    if (sys.controllerFamily != kSasFamily) {
        return kStatusUnsupportedCommand;
    }
    // The test is >, so an enclosure number equal to enclosureCount is still asked for.
    if (enclosure > sys.enclosureCount) {
        return kStatusBadParameter;
    }
    const std::uint8_t data[2] = {enclosure, kEnclosureInfo};
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    const Status status =
        Transact(kCmdHardwareMonitor, data, sizeof data, answer, sizeof answer, &length);
    if (status == kStatusSuccess) {
        // A short answer leaves the rest of info zero, and a longer one is cut to the struct's
        // size.
        std::memcpy(info, answer, std::min<std::size_t>(sizeof *info, std::size_t(length)));
    }
    return status;
}

Status CQellib::GetEnclosurePage(std::uint8_t enclosure, std::uint8_t page, std::uint8_t* buffer,
                                 std::int32_t size) {
    // Pages 0 to 4: GetEnclosureHWMon reads page 0 for the slots and pages 1 to 4 for the four
    // sensor kinds.
    if (buffer == nullptr || size <= 0 || page > kLastPage) {
        return kStatusBadParameter;
    }
    const _SYS_INFO sys = CachedSysInfo();
    if (sys.controllerFamily != kSasFamily) {
        return kStatusUnsupportedCommand;
    }
    if (enclosure > sys.enclosureCount) {
        return kStatusBadParameter;
    }
    const std::uint8_t data[3] = {enclosure, kEnclosurePage, page};
    std::int32_t length = 0;
    // Transact copies nothing and reports 12 when the page is larger than the buffer.
    return Transact(kCmdHardwareMonitor, data, sizeof data, buffer, size, &length);
}

Status CQellib::GetEnclosureHWMon(std::uint8_t enclosure, _ENCLOSURE_HWMON* hwmon) {
    if (hwmon == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(hwmon, 0, sizeof *hwmon);
    if (CachedSysInfo().controllerFamily != kSasFamily) {
        return kStatusUnsupportedCommand;
    }
    _ENCLOSURE_INFO info;
    // GetEnclosureInfo checks the family again and adds the enclosure range check.
    Status status = GetEnclosureInfo(enclosure, &info);
    if (status != kStatusSuccess) {
        return status;
    }

    std::uint8_t values[kDefaultAnswerArea] = {};
    std::int32_t valuesLength = 0;
    const std::uint8_t valuesRequest[3] = {enclosure, kEnclosureValues, 0};
    status = Transact(kCmdHardwareMonitor, valuesRequest, sizeof valuesRequest, values,
                      sizeof values, &valuesLength);
    if (status != kStatusSuccess) {
        return status;
    }

    std::uint8_t page[kDefaultAnswerArea];
    // A failed slot page is not an error; slotCount then stays 0.
    if (info.slotCount != 0) {
        std::memset(page, 0, sizeof page);
        if (GetEnclosurePage(enclosure, 0, page, sizeof page) == kStatusSuccess) {
            hwmon->slotCount = info.slotCount;
            hwmon->slotPageFirst = page[0];
        }
    }

    // The array order fixes the page number as i + 1 (voltages 1, fans 2, powers 3, temperatures
    // 4) and the order of the kinds in the values block.
    EnclosureSensorSection* sections[4] = {&hwmon->voltages, &hwmon->fans, &hwmon->powers,
                                           &hwmon->temperatures};
    const std::uint8_t counts[4] = {info.voltageCount, info.fanCount, info.powerCount,
                                    info.temperatureCount};
    // The values block holds, per page, c readings then c second values; a section holds at
    // most 32 sensors, and values the block does not carry stay zero.
    std::size_t offset = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = counts[i];
        if (c == 0) {
            continue;
        }
        std::memset(page, 0, sizeof page);
        if (GetEnclosurePage(enclosure, static_cast<std::uint8_t>(i + 1), page, sizeof page) !=
            kStatusSuccess) {
            continue;
        }
        EnclosureSensorSection& section = *sections[i];
        // Readings past 32 are dropped, but offset still advances by the full count c.
        const int kept = std::min(c, kEnclosureNames);
        section.count = static_cast<std::uint8_t>(kept);
        std::memcpy(section.names, page, kNamesBytes);
        for (int k = 0; k < kept; ++k) {
            // With 3 voltages and 2 fans, voltage readings sit at 0, 4 and 8 and their second
            // values at 12, 16 and 20; the fans start at 24, with readings at 24 and 28 and second
            // values at 32 and 36.
            const std::size_t first = offset + 4 * static_cast<std::size_t>(k);
            const std::size_t second = offset + 4 * static_cast<std::size_t>(c + k);
            if (first + 4 <= sizeof values) {
                section.first[k] = platform::FromU32(platform::LoadLe32(values + first));
            }
            if (second + 4 <= sizeof values) {
                section.second[k] = platform::FromU32(platform::LoadLe32(values + second));
            }
        }
        // This line is reached only when the page was read, so a kind whose page failed adds
        // nothing to offset.
        offset += 8 * static_cast<std::size_t>(c);
    }

    std::uint8_t battery[kDefaultAnswerArea] = {};
    std::int32_t batteryLength = 0;
    const std::uint8_t batteryRequest[3] = {enclosure, kEnclosureBattery, 0};
    status = Transact(kCmdHardwareMonitor, batteryRequest, sizeof batteryRequest, battery,
                      sizeof battery, &batteryLength);
    // Its one byte is the charge whatever its value (65 to 84 included); an answer without it
    // is an enclosure without a battery.
    if (status == kStatusSuccess && batteryLength == 0) {
        return kStatusSuccess;
    }
    if (status == kStatusSuccess) {
        hwmon->battery.count = 1;
        platform::WriteFixedText(hwmon->battery.names[0], "Battery Status");
        hwmon->battery.first[0] = platform::FromU32(battery[0]);
        return kStatusSuccess;
    }
    // A link that may not ask (72) has no battery to show either: that is not a failure.
    return status == kStatusUnsupportedCommand ? kStatusSuccess : status;
}

} // namespace raidmon::link
