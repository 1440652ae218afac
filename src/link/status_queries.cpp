/*
 * Reads raid set, volume set and device records from the controller and gathers them into
 * fixed-capacity lists. Each single read clears the caller's record, sends one Transact with the
 * item's number and checks the answer length. It then copies the answer into the record, and
 * reports an empty slot as kStatusEmptySlot with the record cleared. The list builders choose
 * their walk from the cached system information: SAS-family controllers are walked by
 * configuration bitmaps and enclosures, others by plain number or port ranges. Every append
 * rewrites the list's count, so a list returned early still holds a consistent prefix.
 */
#include "link/qellib.h"

#include <algorithm>
#include <cstring>

namespace raidmon::link {
namespace {

constexpr std::uint8_t kCmdRaidSetInfo = 0x20;
constexpr std::uint8_t kCmdVolumeSetInfo = 0x21;
constexpr std::uint8_t kCmdDeviceInfo = 0x22;

constexpr std::uint8_t kMapRaidSets = 0x04;
constexpr std::uint8_t kMapVolumeSetsSecond = 0x05;
constexpr std::uint8_t kMapVolumeSetsFirst = 0x06;

constexpr int kSasFamily = 3;
constexpr std::size_t kVolumeAnswerPlain = 64;
constexpr std::size_t kVolumeAnswerExtended = 116;

// Copies what the answer holds of a record; the record was cleared, so a short answer leaves
// zeros where the controller sent nothing.
void CopyAnswer(void* record, std::size_t recordSize, const std::uint8_t* answer,
                std::int32_t length) {
    // A negative length copies nothing, and a length beyond the record copies only recordSize
    // bytes.
    const std::size_t n = std::min(recordSize, static_cast<std::size_t>(std::max(length, 0)));
    std::memcpy(record, answer, n);
}

bool MapBit(const std::uint8_t* map, int i) {
    // Bits are read lowest first within each byte, so i = 10 tests bit 2 of byte 1.
    return (map[i / 8] >> (i & 7) & 1) != 0;
}

Status EmptyToSuccess(Status status) {
    return status == kStatusEmptySlot ? kStatusSuccess : status;
}

} // namespace

// Slots 0 to 15 come from volumeNumbers and later ones from moreVolumeNumbers; an index outside
// the slots gives -1.
int RaidSetVolumeNumber(const _RAIDSET_INFO& info, int j) {
    if (j < 0 || j >= kRaidSetVolumeSlots) {
        return -1;
    }
    if (j < 16) {
        return info.volumeNumbers[j];
    }
    return info.moreVolumeNumbers[j - 16];
}

Status CQellib::GetRaidSetInfo(std::uint8_t number, _RAIDSET_INFO* info) {
    if (info == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(info, 0, sizeof *info);
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    Status status = Transact(kCmdRaidSetInfo, &number, 1, answer, sizeof answer, &length);
    if (status == kStatusSuccess) {
        status = StatusOfAnswerLength(length, sizeof *info);
    }
    if (status != kStatusSuccess) {
        return status;
    }
    CopyAnswer(info, sizeof *info, answer, length);
    // A record with no members means the slot is unused. It is cleared again so that no answer
    // bytes reach the caller.
    if (info->memberCount == 0) {
        std::memset(info, 0, sizeof *info);
        return kStatusEmptySlot;
    }
    return kStatusSuccess;
}

Status CQellib::GetVolumeSetInfo(std::uint8_t number, _VOLUMESET_INFO* info) {
    if (info == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(info, 0, sizeof *info);
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    Status status = Transact(kCmdVolumeSetInfo, &number, 1, answer, sizeof answer, &length);
    if (status == kStatusSuccess) {
        // The plain answer is read up to offset 63, the extended one up to offset 115.
        status = StatusOfAnswerLength(length, CachedSysInfo().extendedVolumeInfo == 0
                                                  ? kVolumeAnswerPlain
                                                  : kVolumeAnswerExtended);
    }
    if (status != kStatusSuccess) {
        return status;
    }
    // The volume counts as empty when the little-endian word at answer offset 16 is zero. The
    // record is already cleared at that point.
    if (platform::LoadLe32(answer + 16) == 0) {
        return kStatusEmptySlot;
    }
    auto* record = reinterpret_cast<std::uint8_t*>(info);
    // The first 64 bytes are copied as they are in both the plain and the extended form.
    std::memcpy(record, answer, 64);
    if (CachedSysInfo().extendedVolumeInfo == 0) {
        return kStatusSuccess;
    }
    std::memcpy(record + 64, answer + 64, 20); // the words at 64, 68, 72, 76 and 80
    std::memcpy(record + 84, answer + 84, 3);
    // Two answer layouts carry the remaining values; the first is marked by channel 0x80.
    static constexpr int kFirstLayout[5] = {88, 100, 104, 108, 112};
    static constexpr int kSecondLayout[5] = {-1, 94, 98, 102, 106};
    // Example: when byte 48 is 0x80, the words are read from offsets 88 through 112, and the last
    // one ends at byte 116, the extended length checked above. Otherwise they come from 94 through
    // 106, and the first value, which that layout lacks, is set to 0.
    const int* from = answer[48] == 0x80 ? kFirstLayout : kSecondLayout;
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t value = from[i] < 0 ? 0 : platform::LoadLe32(answer + from[i]);
        info->extended88[i] = platform::FromU32(value);
    }
    return kStatusSuccess;
}

Status CQellib::GetDeviceInfoAt(std::uint8_t enclosure, std::uint8_t slot, _DEVICE_INFO* info) {
    if (info == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(info, 0, sizeof *info);
    const bool sas = CachedSysInfo().controllerFamily == kSasFamily;
    // The request is the slot followed by the enclosure. Only SAS-family controllers get a real
    // enclosure number; others send 0.
    const std::uint8_t data[2] = {slot, sas ? enclosure : std::uint8_t{0}};
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    Status status = Transact(kCmdDeviceInfo, data, sizeof data, answer, sizeof answer, &length);
    if (status == kStatusSuccess) {
        status = StatusOfAnswerLength(length, sizeof *info);
    }
    if (status != kStatusSuccess) {
        return status;
    }
    CopyAnswer(info, sizeof *info, answer, length);
    // A zero low byte in the state word marks an empty slot.
    if ((ToU16(info->state) & 0xFF) == 0) {
        std::memset(info, 0, sizeof *info);
        return kStatusEmptySlot;
    }
    return kStatusSuccess;
}

Status CQellib::GetDeviceInfo(std::uint8_t port, _DEVICE_INFO* info) {
    if (info == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(info, 0, sizeof *info);
    // SAS-family controllers address drives by enclosure and slot, so a bare port number is
    // refused for them. Others read port p as slot p of enclosure 0.
    if (CachedSysInfo().controllerFamily == kSasFamily) {
        return kStatusUnsupportedCommand;
    }
    return GetDeviceInfoAt(0, port, info);
}

Status CQellib::GetDeviceList(DeviceList* list) {
    if (list == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(list, 0, sizeof *list);
    const _SYS_INFO sys = CachedSysInfo();
    std::uint32_t count = 0;
    // append does not check capacity itself, so both walks test count against kMaxDeviceEntries
    // before each read.
    auto append = [&](std::uint8_t enclosure, std::uint8_t slot, const _DEVICE_INFO& info) {
        DeviceListEntry& entry = list->entries[count++];
        entry.enclosure = enclosure;
        entry.slot = slot;
        entry.info = info;
        list->count = platform::FromU32(count);
    };

    if (sys.controllerFamily != kSasFamily) {
        for (int port = 0; port < sys.devicePortCount; ++port) {
            if (count == kMaxDeviceEntries) {
                break;
            }
            _DEVICE_INFO info;
            const Status status = GetDeviceInfo(static_cast<std::uint8_t>(port), &info);
            // Empty ports are listed too, with cleared records, so entry k stays port k. Any other
            // failure ends the walk with the ports read so far.
            if (status != kStatusSuccess && status != kStatusEmptySlot) {
                return status;
            }
            append(0, static_cast<std::uint8_t>(port), info);
        }
        return kStatusSuccess;
    }

    // Enclosures may offer more slots than the list holds: reading stops when it is full.
    Status last = kStatusSuccess;
    for (int e = 0; e < sys.enclosureCount && count < kMaxDeviceEntries; ++e) {
        _ENCLOSURE_INFO enclosure;
        const Status status = GetEnclosureInfo(static_cast<std::uint8_t>(e), &enclosure);
        if (status != kStatusSuccess) {
            return status;
        }
        // Only enclosure types 1 to 3 are searched for drives; other enclosures are skipped
        // without reading their slots.
        if (enclosure.type < 1 || enclosure.type > 3) {
            continue;
        }
        for (int slot = 0; slot < enclosure.slotCount && count < kMaxDeviceEntries; ++slot) {
            _DEVICE_INFO info;
            last = GetDeviceInfoAt(static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(slot),
                                   &info);
            // A slot that fails is left out but its status is kept. The result is therefore that
            // of the last slot read, with an empty last slot counted as success.
            if (last == kStatusSuccess || last == kStatusEmptySlot) {
                append(static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(slot), info);
            }
        }
    }
    return EmptyToSuccess(last);
}

Status CQellib::GetRaidSetList(RaidSetList* list) {
    if (list == nullptr) {
        return kStatusBadParameter;
    }
    list->count = platform::FromU32(0);
    const _SYS_INFO sys = CachedSysInfo();
    std::uint32_t count = 0;
    auto append = [&](int number, const _RAIDSET_INFO& info) {
        RaidSetListEntry& entry = list->entries[count++];
        entry.number = platform::FromU32(static_cast<std::uint32_t>(number));
        entry.info = info;
        list->count = platform::FromU32(count);
    };

    if (sys.controllerFamily == kSasFamily) {
        std::uint8_t map[kDefaultAnswerArea] = {};
        // On SAS-family controllers a bitmap marks which raid sets exist. A failed map read, or a
        // zero limit, returns at once with an empty list.
        Status status = ReadConfigMap(kMapRaidSets, map);
        if (status != kStatusSuccess || sys.raidSetLimit == 0) {
            return status;
        }
        for (int i = 0; i < sys.raidSetLimit; ++i) {
            if (!MapBit(map, i)) {
                continue;
            }
            _RAIDSET_INFO info;
            status = GetRaidSetInfo(static_cast<std::uint8_t>(i), &info);
            // A read that fails is left out of the list. The function returns the status of the
            // last raid set read, or the map's success when no bit is set.
            if (status == kStatusSuccess) {
                append(i, info);
            }
        }
        return status;
    }

    Status last = kStatusSuccess;
    for (int i = 0; i < sys.raidSetLimit; ++i) {
        _RAIDSET_INFO info;
        last = GetRaidSetInfo(static_cast<std::uint8_t>(i), &info);
        // Empty numbers are skipped, and the first other failure ends the walk with the sets read
        // so far.
        if (last == kStatusEmptySlot) {
            continue;
        }
        if (last != kStatusSuccess) {
            return last;
        }
        append(i, info);
    }
    return EmptyToSuccess(last);
}

Status CQellib::GetVolumeSetList(VolumeSetList* list) {
    if (list == nullptr) {
        return kStatusBadParameter;
    }
    list->count = platform::FromU32(0);
    const _SYS_INFO sys = CachedSysInfo();
    std::uint32_t count = 0;
    // The list holds at most kMaxVolumeSetEntries; a controller reporting more is cut there.
    auto append = [&](int number, const _VOLUMESET_INFO& info) {
        if (count == kMaxVolumeSetEntries) {
            return;
        }
        VolumeSetListEntry& entry = list->entries[count++];
        entry.number = platform::FromU32(static_cast<std::uint32_t>(number));
        entry.info = info;
        list->count = platform::FromU32(count);
    };

    if (sys.controllerFamily == kSasFamily) {
        // Volume sets appear in one of two maps; the second is read only for those not in the
        // first.
        std::uint8_t first[kDefaultAnswerArea] = {};
        // A volume set marked in the first map is read through it, and failures of those reads are
        // ignored.
        const Status firstStatus = ReadConfigMap(kMapVolumeSetsFirst, first);
        if (firstStatus == kStatusSuccess) {
            for (int i = 0; i < sys.volumeSetLimit; ++i) {
                _VOLUMESET_INFO info;
                if (MapBit(first, i) &&
                    GetVolumeSetInfo(static_cast<std::uint8_t>(i), &info) == kStatusSuccess) {
                    append(i, info);
                }
            }
        } else {
            // After a failed read the map is zeroed, whatever ReadConfigMap put in it, so every
            // volume set is then taken from the second map alone.
            std::memset(first, 0, sizeof first);
        }
        std::uint8_t second[kDefaultAnswerArea] = {};
        Status status = ReadConfigMap(kMapVolumeSetsSecond, second);
        // A failure here returns with the volume sets found through the first map still in the
        // list.
        if (status != kStatusSuccess || sys.volumeSetLimit == 0) {
            return status;
        }
        for (int i = 0; i < sys.volumeSetLimit; ++i) {
            if (MapBit(first, i) || !MapBit(second, i)) {
                continue;
            }
            _VOLUMESET_INFO info;
            status = GetVolumeSetInfo(static_cast<std::uint8_t>(i), &info);
            // The result is the status of the last read made through the second map.
            if (status == kStatusSuccess) {
                append(i, info);
            }
        }
        return status;
    }

    Status last = kStatusSuccess;
    for (int r = 0; r < sys.raidSetLimit; ++r) {
        _RAIDSET_INFO raidSet;
        // Every raid set number is visited. An empty set was cleared by GetRaidSetInfo, so its
        // volume count is 0 and it adds nothing.
        last = GetRaidSetInfo(static_cast<std::uint8_t>(r), &raidSet);
        if (last != kStatusSuccess && last != kStatusEmptySlot) {
            return last;
        }
        // Volume numbers past the end of the raid set record cannot be known and are skipped.
        const int volumes = std::min<int>(raidSet.volumeCount, kRaidSetVolumeSlots);
        // Example: volumeCount 3 with volume numbers 2, 5 and 7 reads volume sets 2, 5 and 7 in
        // that order. Any of them failing, an empty one included, ends the walk.
        for (int j = 0; j < volumes; ++j) {
            const int number = RaidSetVolumeNumber(raidSet, j);
            _VOLUMESET_INFO info;
            last = GetVolumeSetInfo(static_cast<std::uint8_t>(number), &info);
            if (last != kStatusSuccess) {
                return last;
            }
            append(number, info);
        }
    }
    // Only an empty last raid set can leave last as kStatusEmptySlot here, and it is reported as
    // success.
    return EmptyToSuccess(last);
}

} // namespace raidmon::link
