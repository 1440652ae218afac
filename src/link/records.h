#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

namespace raidmon::link {

using platform::Le32;

/// System information of a controller (answer of command 0x23); also cached in the link object.
struct _SYS_INFO {
    char vendorModel[40];     // vendor and model name
    char serialNumber[16];    // its first byte tells the same subsystem again
    char firmwareVersion[16]; // such as "V1.42"
    char bootRomVersion[16];
    std::uint8_t reserved88[16];
    char controllerName[8];
    std::uint8_t reserved112[4];
    std::uint8_t ipAddress[4]; // management port, in address order (first octet first)
    std::uint8_t reserved120[4];
    Le32 cpuClockMhz;
    Le32 instructionCacheBytes;
    Le32 dataCacheBytes;
    std::uint8_t reserved136[4];
    Le32 memoryMb; // system memory size, MB
    Le32 memoryClockMhz;
    Le32 eventLogCapacity;      // events
    std::uint8_t macAddress[6]; // management port
    std::uint8_t reserved158[2];
    std::uint8_t raidFunction; // 1 = the subsystem runs as JBOD
    std::uint8_t maxSataMode;  // index of the highest SATA mode supported
    std::uint8_t reserved162[12];
    std::uint8_t devicePortCount; // devices are ports 0 .. count-1
    std::uint8_t hostChannelCount;
    std::uint8_t reserved176;
    std::uint8_t volumeSetLimit;
    std::uint8_t raidSetLimit;
    std::uint8_t onBoardEthernet; // non-zero: the controller has its own management port
    std::uint8_t reserved180[8];
    std::uint8_t controllerKind;   // 8 and 9 have configuration memory layouts 1 to 3
    std::uint8_t controllerFamily; // 1, 2 or 3 (3 = SAS family with enclosures)
    std::uint8_t reserved190[3];
    std::uint8_t enclosureCount;     // family 3
    std::uint8_t extendedVolumeInfo; // non-zero: volume set records carry the extended values
    std::uint8_t utcClock;           // non-zero: the clock is set in UTC
    std::uint8_t reserved196[60];
};
static_assert(sizeof(_SYS_INFO) == 256);
static_assert(alignof(_SYS_INFO) == 1);
static_assert(offsetof(_SYS_INFO, serialNumber) == 40);
static_assert(offsetof(_SYS_INFO, firmwareVersion) == 56);
static_assert(offsetof(_SYS_INFO, bootRomVersion) == 72);
static_assert(offsetof(_SYS_INFO, controllerName) == 104);
static_assert(offsetof(_SYS_INFO, ipAddress) == 116);
static_assert(offsetof(_SYS_INFO, cpuClockMhz) == 124);
static_assert(offsetof(_SYS_INFO, instructionCacheBytes) == 128);
static_assert(offsetof(_SYS_INFO, dataCacheBytes) == 132);
static_assert(offsetof(_SYS_INFO, memoryMb) == 140);
static_assert(offsetof(_SYS_INFO, memoryClockMhz) == 144);
static_assert(offsetof(_SYS_INFO, eventLogCapacity) == 148);
static_assert(offsetof(_SYS_INFO, macAddress) == 152);
static_assert(offsetof(_SYS_INFO, raidFunction) == 160);
static_assert(offsetof(_SYS_INFO, maxSataMode) == 161);
static_assert(offsetof(_SYS_INFO, devicePortCount) == 174);
static_assert(offsetof(_SYS_INFO, hostChannelCount) == 175);
static_assert(offsetof(_SYS_INFO, volumeSetLimit) == 177);
static_assert(offsetof(_SYS_INFO, raidSetLimit) == 178);
static_assert(offsetof(_SYS_INFO, onBoardEthernet) == 179);
static_assert(offsetof(_SYS_INFO, controllerKind) == 188);
static_assert(offsetof(_SYS_INFO, controllerFamily) == 189);
static_assert(offsetof(_SYS_INFO, enclosureCount) == 193);
static_assert(offsetof(_SYS_INFO, extendedVolumeInfo) == 194);
static_assert(offsetof(_SYS_INFO, utcClock) == 195);

/// Controller name (answer of command 0x13).
struct _CONTROLLER_NAME {
    char product[20]; // such as "Tavro RAID Subsystem"
    char model[8];    // such as "QEL-7730"; decimal model number from offset 24
    std::uint8_t reserved28[16];
};
static_assert(sizeof(_CONTROLLER_NAME) == 44);
static_assert(alignof(_CONTROLLER_NAME) == 1);
static_assert(offsetof(_CONTROLLER_NAME, model) == 20);

} // namespace raidmon::link
