#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

namespace raidmon::link {

using platform::Le16;
using platform::Le32;
using platform::Le64;

// Records of the controller's status queries.  All are little-endian and byte-packed, owned by
// the caller and cleared by the operation before it fills them.  Sizes are in 512-byte sectors.

struct _RAIDSET_INFO {
    char name[16];                  // zero-padded
    Le64 smallestMemberSize;        // sectors
    Le32 degraded;                  // non-zero: shown as degraded
    std::uint8_t members[33];       // device numbers in member order; 255 = member missing
    std::uint8_t memberCount;       // 0: the raid set does not exist
    std::uint8_t state;             // bit 0x04: complete
    std::uint8_t volumeCount;       // volume sets on this raid set
    std::uint8_t volumeNumbers[16]; // volume sets 0 to 15
    std::uint8_t reserved80[3];
    std::uint8_t freeSegmentCount;
    Le32 freeSegmentSize[11];            // per member, units of 512 sectors (262,144 bytes)
    std::uint8_t moreVolumeNumbers[144]; // volume set j >= 16 at record offset 112 + j
};
static_assert(sizeof(_RAIDSET_INFO) == 272);
static_assert(offsetof(_RAIDSET_INFO, smallestMemberSize) == 16);
static_assert(offsetof(_RAIDSET_INFO, degraded) == 24);
static_assert(offsetof(_RAIDSET_INFO, members) == 28);
static_assert(offsetof(_RAIDSET_INFO, memberCount) == 61);
static_assert(offsetof(_RAIDSET_INFO, state) == 62);
static_assert(offsetof(_RAIDSET_INFO, volumeCount) == 63);
static_assert(offsetof(_RAIDSET_INFO, volumeNumbers) == 64);
static_assert(offsetof(_RAIDSET_INFO, freeSegmentCount) == 83);
static_assert(offsetof(_RAIDSET_INFO, freeSegmentSize) == 84);
static_assert(offsetof(_RAIDSET_INFO, moreVolumeNumbers) == 128);

constexpr std::uint8_t kRaidSetComplete = 0x04;
/// The largest volume index j whose number the raid set record can carry (offset 112 + j < 272).
constexpr int kRaidSetVolumeSlots = 160;

/// The number of the raid set's volume set j, or -1 when j lies beyond what the record holds.
int RaidSetVolumeNumber(const _RAIDSET_INFO& info, int j);

struct _VOLUMESET_INFO {
    char name[16];   // zero-padded
    Le64 capacity;   // sectors; a low 32-bit word of 0: no such volume set
    Le32 degraded;   // non-zero: degraded
    Le32 stripeSize; // sectors (8 = 4 KB ... 256 = 128 KB)
    std::uint8_t reserved32[8];
    Le32 state;               // kVolume* bits; none set = normal
    Le32 progress;            // running background task, tenths of a percent
    std::uint8_t scsiChannel; // 0x80 in the answer selects its second extended layout
    std::uint8_t scsiId;
    std::uint8_t scsiLun;
    std::uint8_t taggedQueuing; // non-zero: enabled
    std::uint8_t cacheMode;     // non-zero: write back
    std::uint8_t reserved53;
    std::uint8_t memberCount;
    std::uint8_t raidLevel; // raid level code
    std::uint8_t reserved56[2];
    std::uint8_t raidSetNumber;
    std::uint8_t reserved59[5];
    Le32 extendedFlags; // bit 20: spans several raid sets
    Le32 extended68[4]; // offsets 68, 72, 76, 80
    std::uint8_t spanCount;
    std::uint8_t extended85;
    std::uint8_t extended86;
    std::uint8_t reserved87;
    Le32 extended88[5]; // offsets 88 to 104, from one of two answer layouts
    std::uint8_t reserved108[12];
};
static_assert(sizeof(_VOLUMESET_INFO) == 120);
static_assert(offsetof(_VOLUMESET_INFO, capacity) == 16);
static_assert(offsetof(_VOLUMESET_INFO, degraded) == 24);
static_assert(offsetof(_VOLUMESET_INFO, stripeSize) == 28);
static_assert(offsetof(_VOLUMESET_INFO, state) == 40);
static_assert(offsetof(_VOLUMESET_INFO, progress) == 44);
static_assert(offsetof(_VOLUMESET_INFO, scsiChannel) == 48);
static_assert(offsetof(_VOLUMESET_INFO, cacheMode) == 52);
static_assert(offsetof(_VOLUMESET_INFO, memberCount) == 54);
static_assert(offsetof(_VOLUMESET_INFO, raidLevel) == 55);
static_assert(offsetof(_VOLUMESET_INFO, raidSetNumber) == 58);
static_assert(offsetof(_VOLUMESET_INFO, extendedFlags) == 64);
static_assert(offsetof(_VOLUMESET_INFO, spanCount) == 84);
static_assert(offsetof(_VOLUMESET_INFO, extended88) == 88);

constexpr std::uint32_t kVolumeInitializing = 0x001;
constexpr std::uint32_t kVolumeFailed = 0x002;
constexpr std::uint32_t kVolumeMigrating = 0x004;
constexpr std::uint32_t kVolumeRebuilding = 0x008;
constexpr std::uint32_t kVolumeNeedsInit = 0x010;
constexpr std::uint32_t kVolumeNeedsMigration = 0x020;
constexpr std::uint32_t kVolumeNeedsRebuild = 0x080;
constexpr std::uint32_t kVolumeChecking = 0x100;
constexpr std::uint32_t kVolumeNeedsCheck = 0x200;
constexpr std::uint32_t kVolumeSpansRaidSets = 1U << 20;

struct _DEVICE_INFO {
    char model[40]; // zero-padded
    char serial[20];
    char firmware[8];
    Le64 capacity; // sectors
    Le16 state;    // kDevice* bits; low byte 0: empty slot
    std::uint8_t reserved78[3];
    std::uint8_t raidSetNumber; // 255 = none
    std::uint8_t reserved82[6];
    Le32 mediaErrors;
    Le32 timeouts;
    Le64 sasAddress;          // family 3
    std::uint8_t detail[168]; // ATA attributes or SAS counters, see kAta* / kSas*
    Le16 extra;               // carried along unread
};
static_assert(sizeof(_DEVICE_INFO) == 274);
static_assert(offsetof(_DEVICE_INFO, serial) == 40);
static_assert(offsetof(_DEVICE_INFO, firmware) == 60);
static_assert(offsetof(_DEVICE_INFO, capacity) == 68);
static_assert(offsetof(_DEVICE_INFO, state) == 76);
static_assert(offsetof(_DEVICE_INFO, raidSetNumber) == 81);
static_assert(offsetof(_DEVICE_INFO, mediaErrors) == 88);
static_assert(offsetof(_DEVICE_INFO, timeouts) == 92);
static_assert(offsetof(_DEVICE_INFO, sasAddress) == 96);
static_assert(offsetof(_DEVICE_INFO, detail) == 104);
static_assert(offsetof(_DEVICE_INFO, extra) == 272);

constexpr std::uint16_t kDevicePassThrough = 0x0002;
constexpr std::uint16_t kDeviceOffline = 0x0004;
constexpr std::uint16_t kDeviceMemberA = 0x0008; // with kDeviceMemberB: member of a raid set
constexpr std::uint16_t kDeviceFailed = 0x0010;
constexpr std::uint16_t kDeviceHotSpare = 0x0020;
constexpr std::uint16_t kDeviceFree = 0x0040;
constexpr std::uint16_t kDeviceMemberB = 0x0080;
constexpr std::uint16_t kDeviceSata = 0x0100;

// Record offsets of the ATA attributes (4 bytes each: current value, threshold, two more).
constexpr std::size_t kAtaReadErrorRate = 106;
constexpr std::size_t kAtaSpinUpTime = 110;
constexpr std::size_t kAtaReallocationCount = 114;
constexpr std::size_t kAtaSeekErrorRate = 118;
constexpr std::size_t kAtaSpinUpRetries = 122;
constexpr std::size_t kAtaCalibrationRetries = 126; // value 255: not available
constexpr std::size_t kAtaTemperature = 130;        // one byte, degrees Celsius
// Record offsets of the SAS values (family 3 devices without kDeviceSata).
constexpr std::size_t kSasRotationSpeed = 104; // 16-bit, RPM
constexpr std::size_t kSasTemperature = 106;   // 16-bit, degrees Celsius
constexpr std::size_t kSasCounters = 112;      // eighteen 64-bit error and byte counters
constexpr int kSasCounterCount = 18;

struct _EVENT_RECORD {
    std::uint8_t type; // 0 = empty slot
    std::uint8_t code;
    std::uint8_t devicePort;
    std::uint8_t reserved3;
    Le32 timeStamp;     // bit 31 set: packed calendar date, else a plain count
    Le32 elapsedTenths; // tenths of a second
    Le32 errorCount;
    char objectName[16]; // zero-padded; no terminator when all 16 are used
};
static_assert(sizeof(_EVENT_RECORD) == 32);
static_assert(offsetof(_EVENT_RECORD, timeStamp) == 4);
static_assert(offsetof(_EVENT_RECORD, objectName) == 16);

struct _ENCLOSURE_INFO {
    char vendor[8];
    char product[16];
    char revision[4];
    std::uint8_t type; // 0 = no enclosure; 1 to 3 = an enclosure with device slots
    std::uint8_t reserved29;
    std::uint8_t slotCount;
    std::uint8_t voltageCount;
    std::uint8_t fanCount;
    std::uint8_t powerCount;
    std::uint8_t temperatureCount;
    std::uint8_t reserved35[29];
};
static_assert(sizeof(_ENCLOSURE_INFO) == 64);
static_assert(offsetof(_ENCLOSURE_INFO, type) == 28);
static_assert(offsetof(_ENCLOSURE_INFO, slotCount) == 30);
static_assert(offsetof(_ENCLOSURE_INFO, temperatureCount) == 34);

constexpr int kEnclosureNames = 32;
constexpr int kEnclosureNameWidth = 24;

struct EnclosureSensorSection {
    std::uint8_t count;
    char names[kEnclosureNames][kEnclosureNameWidth];
    Le32 first[kEnclosureNames]; // the readings
    Le32 second[kEnclosureNames];
};
static_assert(sizeof(EnclosureSensorSection) == 1025);

struct _ENCLOSURE_HWMON {
    std::uint8_t slotCount;
    std::uint8_t slotPageFirst; // first byte of the slot name page
    std::uint8_t reserved2[767];
    EnclosureSensorSection voltages;     // millivolts
    EnclosureSensorSection fans;         // RPM
    EnclosureSensorSection powers;       // 1 = OK
    EnclosureSensorSection temperatures; // degrees Celsius, -20 = not available
    EnclosureSensorSection battery;      // 255 not installed, 254 failed, else percent
};
static_assert(sizeof(_ENCLOSURE_HWMON) == 5894);
static_assert(offsetof(_ENCLOSURE_HWMON, voltages) == 769);
static_assert(offsetof(_ENCLOSURE_HWMON, fans) == 1794);
static_assert(offsetof(_ENCLOSURE_HWMON, powers) == 2819);
static_assert(offsetof(_ENCLOSURE_HWMON, temperatures) == 3844);
static_assert(offsetof(_ENCLOSURE_HWMON, battery) == 4869);

// List records: a 32-bit count, then the entries.
constexpr int kMaxDeviceEntries = 128;
constexpr int kMaxRaidSetEntries = 256;
constexpr int kMaxVolumeSetEntries = 256;

struct DeviceListEntry {
    std::uint8_t enclosure; // 0 on families other than 3
    std::uint8_t slot;      // slot, or port number
    _DEVICE_INFO info;
};
static_assert(sizeof(DeviceListEntry) == 276);

struct DeviceList {
    Le32 count;
    DeviceListEntry entries[kMaxDeviceEntries];
};
static_assert(sizeof(DeviceList) == 35332);

struct RaidSetListEntry {
    Le32 number;
    _RAIDSET_INFO info;
};
static_assert(sizeof(RaidSetListEntry) == 276);

struct RaidSetList {
    Le32 count;
    RaidSetListEntry entries[kMaxRaidSetEntries];
};

struct VolumeSetListEntry {
    Le32 number;
    _VOLUMESET_INFO info;
};
static_assert(sizeof(VolumeSetListEntry) == 124);

struct VolumeSetList {
    Le32 count;
    VolumeSetListEntry entries[kMaxVolumeSetEntries];
};

// Kinds of QelGetHWMon and the size of its output (word 0: count n, words 1..n: values).
constexpr int HWMON_FAN_INFO = 1;
constexpr int HWMON_VOLT_INFO = 2;
constexpr int HWMON_TEMP_INFO = 3;
constexpr int HWMON_PWR_INFO = 4;
constexpr int HWMON_AUX_INFO = 5;
constexpr int HWMON_BAT_INFO = 6;
constexpr int kHWMonWords = 51;
constexpr int kHWMonMaxValues = kHWMonWords - 1;
/// The buffer GetHWMonRaw fills holds this many bytes.
constexpr std::size_t kHWMonRawSize = 2048;

} // namespace raidmon::link
