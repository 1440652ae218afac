/*
 * Asks the controller for its hardware-monitor block (command 0x1B) and unpacks one kind of
 * reading into a word array whose word 0 holds the count. The block opens with four count bytes:
 * fans, voltages, temperatures and power supplies. Then come 2 bytes per fan, 4 per voltage, 1 per
 * temperature and 1 per power supply, and then optional auxiliary or battery bytes. QelGetHWMon
 * checks that the answer holds everything its counts announce before it calls ExtractHWMon.
 * GetHWMonRaw returns the unparsed block, and only on controllers whose cached device port count
 * is 5.
 */
#include "link/hardware_monitor.h"

#include <cstring>

#include "platform/bytes.h"
#include "link/qellib.h"

namespace raidmon::link {
namespace {

constexpr std::uint8_t kCmdHardwareMonitor = 0x1B;
// An auxiliary byte with this value means no auxiliary reading is present.
constexpr std::uint8_t kNoAuxiliary = 0x55;
constexpr int kSasFamily = 3;
constexpr int kLegacyPortCount = 5;

} // namespace

void ExtractHWMon(std::span<const std::uint8_t> block, std::int32_t kind, std::uint16_t* values,
                  std::uint16_t noTemperature) {
    // Cleared before any check, so a short block still yields a count of zero and no leftover
    // values.
    std::memset(values, 0, kHWMonWords * sizeof(std::uint16_t));
    if (block.size() < 4) {
        return;
    }
    const std::size_t fans = block[0];
    const std::size_t volts = block[1];
    const std::size_t temps = block[2];
    const std::size_t powers = block[3];
    // Offsets follow from the counts: with counts 2, 3, 4 and 1, fans start at 4, voltages at 8,
    // temperatures at 20, power at 24 and the auxiliary bytes at 25.
    const std::size_t fanAt = 4;
    const std::size_t voltAt = fanAt + 2 * fans;
    const std::size_t tempAt = voltAt + 4 * volts;
    const std::size_t powerAt = tempAt + temps;
    const std::size_t auxAt = powerAt + powers;
    // Signed, so a block shorter than its counts announce gives a negative remainder and the
    // auxiliary and battery cases read nothing.
    const long remainder = static_cast<long>(block.size()) - static_cast<long>(auxAt);

    int n = 0;
    // Word 0 is left for the count; a value past kHWMonMaxValues is dropped, and n counts only
    // stored values.
    auto put = [&](std::uint16_t value) {
        if (n < kHWMonMaxValues) {
            values[1 + n++] = value;
        }
    };
    auto have = [&](std::size_t offset, std::size_t bytes) {
        return offset + bytes <= block.size();
    };
    switch (kind) {
    case HWMON_FAN_INFO:
        for (std::size_t i = 0; i < fans && have(fanAt + 2 * i, 2); ++i) {
            put(platform::LoadLe16(&block[fanAt + 2 * i]));
        }
        break;
    case HWMON_VOLT_INFO:
        // Each voltage yields two words, so three voltages give a count of 6.
        for (std::size_t i = 0; i < volts && have(voltAt + 4 * i, 4); ++i) {
            const std::size_t at = voltAt + 4 * i;
            put(platform::LoadLe16(&block[at]));
            put(platform::LoadLe16(&block[at + 2]));
        }
        break;
    case HWMON_TEMP_INFO:
        for (std::size_t i = 0; i < temps && have(tempAt + i, 1); ++i) {
            const std::uint8_t t = block[tempAt + i];
            put(t >= 128 ? noTemperature : t);
        }
        break;
    case HWMON_PWR_INFO:
        if (powers > 0 && have(powerAt, 1)) {
            // The first power byte carries one status bit per supply.
            for (std::size_t i = 0; i < powers; ++i) {
                // The stored value is the masked bit itself: a set bit 2 gives 4, not 1. Supplies
                // past the eighth always read 0.
                put(static_cast<std::uint16_t>(i < 8 ? block[powerAt] & (1U << i) : 0U));
            }
        }
        break;
    case HWMON_AUX_INFO:
        if (remainder >= 1 && block[auxAt] != kNoAuxiliary) {
            put(block[auxAt]);
        }
        break;
    case HWMON_BAT_INFO:
        // 55 AA 01 then the battery value; the value byte must be there too.
        if (remainder >= 2 && block[auxAt] == 0x55 && block[auxAt + 1] == 0xAA && have(auxAt, 4) &&
            block[auxAt + 2] == 0x01) {
            put(block[auxAt + 3]);
        }
        break;
    default:
        break;
    }
    // The count is stored last, after every put has run.
    values[0] = static_cast<std::uint16_t>(n);
}

Status CQellib::QelGetHWMon(std::int32_t kind, std::uint16_t* values) {
    // A SAS controller is refused before the arguments are even checked.
    if (CachedSysInfo().controllerFamily == kSasFamily) {
        return kStatusUnsupportedCommand;
    }
    if (values == nullptr || kind < 1 || kind > 7) {
        return kStatusBadParameter;
    }
    // Cleared before the request, so a failed transaction leaves an all-zero result.
    std::memset(values, 0, kHWMonWords * sizeof(std::uint16_t));
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    const Status status = Transact(kCmdHardwareMonitor, nullptr, 0, answer, sizeof answer, &length);
    if (status != kStatusSuccess) {
        return status;
    }
    // The header's counts say how long the block is; an answer they do not fit is not this
    // command's (see StatusOfAnswerLength), and its bytes are no readings.
    if (length < 4 || static_cast<std::size_t>(length) < 4 + 2 * std::size_t{answer[0]} +
                                                             4 * std::size_t{answer[1]} +
                                                             answer[2] + answer[3]) {
        // Counts of 2, 3, 4 and 1 need 25 bytes, so a 24-byte answer ends here.
        return kStatusInvalidData;
    }
    // The span stops at the received length, so ExtractHWMon cannot read stale bytes beyond it;
    // temperatures without a sensor read 0 here.
    ExtractHWMon(std::span<const std::uint8_t>(answer, static_cast<std::size_t>(length)), kind,
                 values);
    return kStatusSuccess;
}

Status CQellib::GetHWMonRaw(std::uint8_t* buffer, std::int32_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    if (buffer == nullptr || CachedSysInfo().devicePortCount != kLegacyPortCount) {
        return kStatusBadParameter;
    }
    // The caller's buffer must hold kHWMonRawSize bytes, since this fill and the request both use
    // that size.
    std::memset(buffer, 0, kHWMonRawSize);
    std::int32_t got = 0;
    const Status status = Transact(kCmdHardwareMonitor, nullptr, 0, buffer,
                                   static_cast<std::int32_t>(kHWMonRawSize), &got);
    // The length is reported only on success.
    if (status == kStatusSuccess && length != nullptr) {
        *length = got;
    }
    return status;
}

} // namespace raidmon::link
