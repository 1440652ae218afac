#pragma once

#include "sim/model.h"
#include "sim/wire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace raidsim {

// Answer layouts as the controller sends them.  Unnamed bytes are named by their offset.

struct SysInfoRecord {
    char vendorModel[40];
    char serial[16];
    char firmware[16];
    char bootRom[16];
    std::uint8_t reserved88[16];
    char controllerName[8];
    std::uint8_t reserved112[4];
    std::uint8_t ip[4]; // first octet first
    std::uint8_t reserved120[4];
    Le32 cpuMhz; // MHz
    Le32 icacheBytes;
    Le32 dcacheBytes;
    std::uint8_t reserved136[4];
    Le32 memoryMb;
    Le32 memoryMhz;
    Le32 eventCapacity; // events
    std::uint8_t mac[6];
    std::uint8_t reserved158[2];
    std::uint8_t raidFunction; // 1 = JBOD
    std::uint8_t sataMode;
    std::uint8_t reserved162[12];
    std::uint8_t devicePorts;
    std::uint8_t hostChannels;
    std::uint8_t reserved176;
    std::uint8_t volumeSetLimit;
    std::uint8_t raidSetLimit;
    std::uint8_t onboardEthernet;
    std::uint8_t reserved180[8];
    std::uint8_t kind;
    std::uint8_t family; // 3 = SAS family with enclosures
    std::uint8_t reserved190[3];
    std::uint8_t enclosureCount;
    std::uint8_t extendedVolumeInfo;
    std::uint8_t utcClock;
    std::uint8_t reserved196[60];
};
static_assert(sizeof(SysInfoRecord) == 256);
static_assert(offsetof(SysInfoRecord, controllerName) == 104);
static_assert(offsetof(SysInfoRecord, ip) == 116);
static_assert(offsetof(SysInfoRecord, cpuMhz) == 124);
static_assert(offsetof(SysInfoRecord, memoryMb) == 140);
static_assert(offsetof(SysInfoRecord, eventCapacity) == 148);
static_assert(offsetof(SysInfoRecord, mac) == 152);
static_assert(offsetof(SysInfoRecord, raidFunction) == 160);
static_assert(offsetof(SysInfoRecord, devicePorts) == 174);
static_assert(offsetof(SysInfoRecord, volumeSetLimit) == 177);
static_assert(offsetof(SysInfoRecord, kind) == 188);
static_assert(offsetof(SysInfoRecord, family) == 189);
static_assert(offsetof(SysInfoRecord, enclosureCount) == 193);
static_assert(offsetof(SysInfoRecord, utcClock) == 195);

struct ControllerNameRecord {
    char product[20];
    char model[8]; // decimal model number from offset 24
    std::uint8_t reserved28[16];
};
static_assert(sizeof(ControllerNameRecord) == 44);

struct RaidSetRecord {
    char name[16];
    Le64 smallestMember; // sectors
    Le32 degraded;
    std::uint8_t members[33]; // device numbers; 255 = missing
    std::uint8_t memberCount; // 0 = no such raid set
    std::uint8_t state;       // 0x04 = complete
    std::uint8_t volumeCount;
    std::uint8_t volumes[16]; // volume sets 0 to 15
    std::uint8_t reserved80[3];
    std::uint8_t freeSegmentCount;
    Le32 freeSegments[11];         // per member, units of 512 sectors
    std::uint8_t moreVolumes[144]; // volume set j (j >= 16) at record offset 112 + j
};
static_assert(sizeof(RaidSetRecord) == 272);
static_assert(offsetof(RaidSetRecord, members) == 28);
static_assert(offsetof(RaidSetRecord, memberCount) == 61);
static_assert(offsetof(RaidSetRecord, volumes) == 64);
static_assert(offsetof(RaidSetRecord, freeSegmentCount) == 83);
static_assert(offsetof(RaidSetRecord, freeSegments) == 84);
static_assert(offsetof(RaidSetRecord, moreVolumes) == 128);

struct DeviceRecord {
    char model[40];
    char serial[20];
    char firmware[8];
    Le64 capacity; // sectors
    Le16 state;    // low byte 0 = empty
    std::uint8_t reserved78[3];
    std::uint8_t raidSet; // 255 = none
    std::uint8_t reserved82[6];
    Le32 mediaErrors;
    Le32 timeouts;
    Le64 sasAddress;
    std::uint8_t layout104[168]; // ATA attributes or SAS figures, from offset 104
    Le16 extra;
};
static_assert(sizeof(DeviceRecord) == 274);
static_assert(offsetof(DeviceRecord, state) == 76);
static_assert(offsetof(DeviceRecord, raidSet) == 81);
static_assert(offsetof(DeviceRecord, mediaErrors) == 88);
static_assert(offsetof(DeviceRecord, sasAddress) == 96);
static_assert(offsetof(DeviceRecord, layout104) == 104);
static_assert(offsetof(DeviceRecord, extra) == 272);

struct EventRecord {
    std::uint8_t type; // 0 = empty slot
    std::uint8_t code;
    std::uint8_t devicePort;
    std::uint8_t reserved3;
    Le32 timeStamp; // bit 31 set: packed calendar date
    Le32 elapsedTenths;
    Le32 errorCount;
    char objectName[16];
};
static_assert(sizeof(EventRecord) == 32);
static_assert(offsetof(EventRecord, objectName) == 16);

struct EnclosureInfoRecord {
    char vendor[8];
    char product[16];
    char revision[4];
    std::uint8_t type; // 0 = no enclosure
    std::uint8_t reserved29;
    std::uint8_t slotCount;
    std::uint8_t voltageCount;
    std::uint8_t fanCount;
    std::uint8_t powerCount;
    std::uint8_t temperatureCount;
    std::uint8_t reserved35[29];
};
static_assert(sizeof(EnclosureInfoRecord) == 64);
static_assert(offsetof(EnclosureInfoRecord, type) == 28);
static_assert(offsetof(EnclosureInfoRecord, slotCount) == 30);
static_assert(offsetof(EnclosureInfoRecord, temperatureCount) == 34);

/// Size of the volume set answer; both layouts fit in it.
inline constexpr std::size_t kVolumeAnswerSize = 128;
/// Size of one enclosure name page: 32 names of 24 bytes.
inline constexpr std::size_t kEnclosurePageSize = 768;

std::vector<std::uint8_t> EncodeSysInfo(const ControllerModel& c);
std::vector<std::uint8_t> EncodeControllerName(const ControllerModel& c);
/// `raidSet` null gives the record of an absent raid set (member count 0).
std::vector<std::uint8_t> EncodeRaidSet(const ControllerModel& c, const RaidSetModel* raidSet);
std::vector<std::uint8_t> EncodeVolumeSet(const ControllerModel& c, const VolumeSetModel* volume);
std::vector<std::uint8_t> EncodeDevice(const ControllerModel& c, const DeviceModel* device);
std::vector<std::uint8_t> EncodeHwMon(const HwMonModel& hwmon);
std::vector<std::uint8_t> EncodeLegacyHwMon(const LegacyHwMonModel& hwmon);
std::vector<std::uint8_t> EncodeEnclosureInfo(const EnclosureModel* enclosure);
std::vector<std::uint8_t> EncodeEnclosurePage(const EnclosureModel& enclosure, int page);
std::vector<std::uint8_t> EncodeEnclosureValues(const EnclosureModel& enclosure);
EventRecord EncodeEvent(const EventModel& event);
/// Block j of the event ring: record r holds the (16 j + 15 - r)-th newest event, so that a
/// client placing block j at the (capacity / 16 - 1 - j)-th block of its cache reads the p-th
/// newest event at position p.
std::vector<std::uint8_t> EncodeEventBlock(const ControllerModel& c, int block);
/// Packs a calendar time into the event time stamp form (bit 31 set).
std::uint32_t PackEventTime(int year, int month, int day, int hour, int minute, int second);

/// Per-member sectors a volume set of `capacity` sectors uses on a raid set of `members`.
std::uint64_t PerMemberSectors(std::uint8_t level, std::uint64_t capacity, std::size_t members);

} // namespace raidsim
