/*
 * Reads and writes the controller's configuration memory through command 0x1F: reads go in
 * 512-byte blocks, writes in long or short chunks. GetConfigLayout works out which layout of the
 * item map applies, and caches it. ReadConfigItem and WriteConfigItem look the item up in that
 * layout, apply the caller's override, and then use ReadConfigArea or the two chunked write loops.
 * Every request starts with the header that PutHeader writes. The sleep hook is shared state that
 * Sleep reads atomically.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "link/guard_tokens.h"
#include "link/qellib.h"

namespace raidmon::link {
namespace {

constexpr std::uint8_t kCmdConfigMemory = 0x1F;
constexpr std::uint8_t kSubReadBlock = 0x40;
constexpr std::uint8_t kSubWriteShort = 0x41;
constexpr std::uint8_t kSubWriteLong = 0x42;

// Request and answer sizes passed to Transact; a write request of kWriteData bytes has room for
// the 17 header and address bytes plus one 512-byte chunk.
constexpr std::int32_t kBlockReadData = 31;
constexpr std::int32_t kBlockReadAnswer = 4096;
constexpr std::int32_t kWriteData = 1023;
constexpr std::int32_t kWriteAnswer = 1024;
constexpr std::int32_t kMapData = 525;
constexpr std::int32_t kWriteChunk = 512;
// The short form carries the chunk length in one byte and the address in two.
constexpr std::int32_t kShortWriteChunk = 255;
constexpr std::int32_t kShortWriteMaxAddress = 0xFFFF;

// The header shared by every configuration-memory request: 0x08, the guard token, the
// sub-code and its first byte.
void PutHeader(std::uint8_t* data, std::uint8_t subCode, std::uint8_t first) {
    data[0] = kGuardTokenPrefix;
    std::memcpy(data + 1, kConfigGuardToken, sizeof kConfigGuardToken);
    data[9] = subCode;
    data[10] = first;
}

// Model numbers of the two legacy controllers, which have no configuration memory access.
bool IsLegacyModel(const _CONTROLLER_NAME& name) {
    const char* digits = name.model + 4; // name offset 24
    int model = 0;
    // Reads at most four digits and stops at the first non-digit, so "7730X" gives 7730, and a
    // field starting with a letter gives 0, which is not legacy.
    for (int i = 0; i < 4 && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        model = model * 10 + (digits[i] - '0');
    }
    return model == 7730 || model == 7740;
}

void RealSleep(std::int32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Where an item lies in the configuration memory of `layout`, after the caller's override (its
// size flags too only when `sizeToo`): success, or 72 when the layout lacks the item or the
// override moves it off the memory.
Status PlaceConfigItem(std::int32_t layout, std::int32_t id, const ConfigItemOverride* override,
                       bool sizeToo, ConfigItemPlace* place) {
    // GetConfigLayout returns a negative layout for a legacy model, an unreadable name or a failed
    // allocation, so each of these ends as 72 here.
    if (layout < 0 || !LookupConfigItem(id, layout, place)) {
        return kStatusUnsupportedCommand;
    }
    if (override != nullptr) {
        *place = ApplyConfigOverride(*place, *override, sizeToo);
        // Only the offset is checked after the override; a size changed by the flags is passed on
        // as it comes.
        if (place->offset < 0) {
            return kStatusUnsupportedCommand;
        }
    }
    return kStatusSuccess;
}

} // namespace

void CQellib::SetSleepFunction(SleepFn sleep) {
    m_Sleep.store(sleep);
}

void CQellib::Sleep(std::int32_t milliseconds) const {
    // Loaded once per call, so swapping the hook from another thread takes effect on the next
    // sleep; null falls back to RealSleep.
    SleepFn sleep = m_Sleep.load();
    (sleep != nullptr ? sleep : &RealSleep)(milliseconds);
}

Status CQellib::ReadConfigMap(std::uint8_t subCode, std::uint8_t* area) {
    // Apart from the header, the request is all zero bytes; the answer goes straight into area,
    // which must hold kDefaultAnswerArea bytes.
    std::uint8_t data[kMapData] = {};
    PutHeader(data, subCode, 0x00);
    std::int32_t length = 0;
    return Transact(kCmdConfigMemory, data, sizeof data, area, kDefaultAnswerArea, &length);
}

std::int32_t CQellib::GetConfigLayout() {
    _CONTROLLER_NAME name{};
    // The model check runs before the cache is read, so a legacy controller gets -1 on every call.
    if (GetControllerName(&name) != kStatusSuccess || IsLegacyModel(name)) {
        return -1;
    }
    const std::int32_t cached = ConfigLayout();
    if (cached >= 0) {
        return cached;
    }
    const _SYS_INFO sys = CachedSysInfo();
    Status probe = kStatusSuccess;
    // For every other controller, probe stays at success, so ConfigLayoutFor decides from kind and
    // limit alone.
    if ((sys.controllerKind == 8 || sys.controllerKind == 9) && sys.volumeSetLimit == 128) {
        // Only a layout-3 memory outgrows the detection area.
        std::unique_ptr<std::uint8_t[]> area(new (std::nothrow) std::uint8_t[kLayoutProbeArea]());
        // Returning here leaves the cache unset, so the next call tries the probe again.
        if (!area) {
            return -1;
        }
        // A whole read into 32768 bytes holds 64 blocks; a memory that also answers block 64 makes
        // the read report 12, which ConfigLayoutFor receives as probeStatus.
        probe = ReadConfigArea(area.get(), static_cast<std::int32_t>(kLayoutProbeArea));
    }
    const std::int32_t layout = ConfigLayoutFor(sys.controllerKind, sys.volumeSetLimit, probe);
    // Whatever ConfigLayoutFor returns is cached; a negative value fails the cached >= 0 test, so
    // it is worked out again on the next call.
    SetConfigLayout(layout);
    return layout;
}

Status CQellib::ReadConfigArea(std::uint8_t* buffer, std::int32_t length,
                               const ConfigRange* range) {
    // Each block is stored at its absolute offset in buffer, so length must cover everything from
    // block 0 up to the last block read.
    if (buffer == nullptr || length < 1024) {
        return kStatusBadParameter;
    }
    if (!FirmwareHasConfigMemory(CachedSysInfo().firmwareVersion)) {
        return kStatusUnsupportedCommand;
    }
    ConfigBlockRange blocks{0, 0};
    if (range != nullptr) {
        // The last test keeps offset + size from overflowing in BlocksOfRange.
        if (range->offset < 0 || range->size < 0 || range->offset > INT32_MAX - range->size) {
            return kStatusBadParameter;
        }
        // Both ends are included: offset 1000 with size 100 gives blocks 1 to 2, and offset 0 with
        // size 512 gives blocks 0 to 1.
        blocks = BlocksOfRange(range->offset, range->size);
    }
    int block = blocks.first;
    Status status = kStatusSuccess;
    // Without a range, the loop stops only on a failed transaction, so a whole read runs until the
    // controller refuses a block.
    for (;; ++block) {
        std::uint8_t data[kBlockReadData] = {};
        PutHeader(data, kSubReadBlock, 0x00);
        data[11] = static_cast<std::uint8_t>(block);
        std::uint8_t answer[kBlockReadAnswer] = {};
        std::int32_t got = 0;
        status = Transact(kCmdConfigMemory, data, sizeof data, answer, sizeof answer, &got);
        if (status != kStatusSuccess) {
            break;
        }
        // The check follows the transaction, so a block that exists but does not fit gives 12
        // rather than ending the read quietly; in a 32768-byte buffer, block 63 is the last that
        // fits.
        if (static_cast<std::int64_t>(block + 1) * kConfigBlockSize > length) {
            return kStatusBufferTooSmall;
        }
        std::memcpy(buffer + static_cast<std::size_t>(block) * kConfigBlockSize, answer,
                    kConfigBlockSize);
        if (range != nullptr && block >= blocks.last) {
            break;
        }
    }
    // 'T': the block lies past the end of the memory, which ends a whole read normally.
    return status == 'T' ? kStatusSuccess : status;
}

Status CQellib::ReadConfigItem(std::int32_t id, std::uint8_t* out, std::int32_t capacity,
                               std::int32_t* length, const ConfigItemOverride* override) {
    if (length != nullptr) {
        *length = 0;
    }
    if (out == nullptr || capacity <= 0) {
        return kStatusBadParameter;
    }
    ConfigItemPlace place{};
    if (const Status found = PlaceConfigItem(GetConfigLayout(), id, override, true, &place);
        found != kStatusSuccess) {
        return found;
    }
    // capacity is checked against the placed size, after the override's size flags.
    if (capacity < place.size) {
        return kStatusBadParameter;
    }
    // The area is zero-filled and reaches the offsets of every layout-3 item, because
    // ReadConfigArea stores blocks at their absolute place.
    std::unique_ptr<std::uint8_t[]> area(new (std::nothrow) std::uint8_t[kConfigWorkArea]());
    if (!area) {
        return kStatusTransportOther;
    }
    const ConfigRange range{place.offset, place.size};
    const Status status =
        ReadConfigArea(area.get(), static_cast<std::int32_t>(kConfigWorkArea), &range);
    if (status != kStatusSuccess) {
        return status;
    }
    // The range's blocks all fit the area, or the read would have reported 12.
    std::memcpy(out, area.get() + place.offset, static_cast<std::size_t>(place.size));
    if (length != nullptr) {
        *length = place.size;
    }
    return kStatusSuccess;
}

Status CQellib::WriteConfigItem(std::int32_t id, const std::uint8_t* data, std::int32_t length,
                                const ConfigItemOverride* override) {
    if (data == nullptr || length <= 0) {
        return kStatusBadParameter;
    }
    ConfigItemPlace place{};
    // Size flags are left out here (sizeToo false), so length is bounded by the layout's own size,
    // while the offset may still move.
    if (const Status found = PlaceConfigItem(GetConfigLayout(), id, override, false, &place);
        found != kStatusSuccess) {
        return found;
    }
    if (length > place.size) {
        return kStatusBadParameter;
    }

    Status status = kStatusSuccess;
    // In the long form, the address goes in four bytes at 11, the chunk length in two at 15, and
    // the data from 17; 1200 bytes go out as 512, 512 and 176 at offset, offset + 512 and offset +
    // 1024.
    for (std::int32_t done = 0; done < length;) {
        const std::int32_t chunk = std::min(kWriteChunk, length - done);
        const std::uint32_t address = static_cast<std::uint32_t>(place.offset + done);
        std::uint8_t request[kWriteData] = {};
        PutHeader(request, kSubWriteLong, 0x01);
        platform::StoreLe32(request + 11, address);
        platform::StoreLe16(request + 15, static_cast<std::uint16_t>(chunk));
        std::memcpy(request + 17, data + done, static_cast<std::size_t>(chunk));
        std::uint8_t answer[kWriteAnswer] = {};
        std::int32_t got = 0;
        status = Transact(kCmdConfigMemory, request, sizeof request, answer, sizeof answer, &got);
        if (status != kStatusSuccess) {
            break;
        }
        done += chunk;
    }
    if (status == kStatusSuccess) {
        return kStatusSuccess;
    }

    // Firmware without the long form: write the whole item again with the short one.  Its
    // two-byte address cannot reach items above 64 KB, which would land elsewhere, so those
    // keep the long form's failure.
    if (place.offset + length - 1 > kShortWriteMaxAddress) {
        return status;
    }
    // done starts again at 0; 600 bytes go out as 255, 255 and 90, each chunk with a two-byte
    // address at 11 and a length byte at 13.
    for (std::int32_t done = 0; done < length;) {
        const std::int32_t chunk = std::min(kShortWriteChunk, length - done);
        std::uint8_t request[kWriteData] = {};
        PutHeader(request, kSubWriteShort, 0x01);
        platform::StoreLe16(request + 11, static_cast<std::uint16_t>(place.offset + done));
        request[13] = static_cast<std::uint8_t>(chunk);
        std::memcpy(request + 14, data + done, static_cast<std::size_t>(chunk));
        std::uint8_t answer[kWriteAnswer] = {};
        std::int32_t got = 0;
        status = Transact(kCmdConfigMemory, request, sizeof request, answer, sizeof answer, &got);
        if (status != kStatusSuccess) {
            // A failure in this loop returns at once, and the chunks already written stay written.
            return status;
        }
        done += chunk;
    }
    return kStatusSuccess;
}

} // namespace raidmon::link
