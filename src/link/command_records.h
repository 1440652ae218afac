#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/bytes.h"

namespace raidmon::link {

using platform::Le16;
using platform::Le32;

// Records of the configuration and test commands and of the configuration getters.

/// The definition of a volume set to create.
struct _VOLUMESET_CAP {
    Le32 size; // record size, must be 45
    std::uint8_t raidSetNumber;
    char name[16];              // space-padded
    std::uint8_t capacityGb[8]; // decimal gigabytes, IEEE double in host byte order
    std::uint8_t raidLevel;     // raid level index
    std::uint8_t stripeSize;    // stripe size index
    std::uint8_t scsiChannel;
    std::uint8_t scsiId;
    std::uint8_t scsiLun;
    Le32 taggedQueuing;    // 0/1
    Le32 cacheMode;        // 0 write through, 1 write back
    std::uint8_t maxSpeed; // maximum SCSI speed index
    std::uint8_t initMode; // bit 0: 0 background, 1 foreground
    std::uint8_t extra;    // passed through to the controller
};
static_assert(sizeof(_VOLUMESET_CAP) == 45);
static_assert(offsetof(_VOLUMESET_CAP, name) == 5);
static_assert(offsetof(_VOLUMESET_CAP, capacityGb) == 21);
static_assert(offsetof(_VOLUMESET_CAP, raidLevel) == 29);
static_assert(offsetof(_VOLUMESET_CAP, scsiLun) == 33);
static_assert(offsetof(_VOLUMESET_CAP, taggedQueuing) == 34);
static_assert(offsetof(_VOLUMESET_CAP, cacheMode) == 38);
static_assert(offsetof(_VOLUMESET_CAP, maxSpeed) == 42);
static_assert(offsetof(_VOLUMESET_CAP, extra) == 44);

double VolumeCapacityGb(const _VOLUMESET_CAP& cap);
void SetVolumeCapacityGb(_VOLUMESET_CAP& cap, double gigabytes);

/// Sectors of a capacity in decimal gigabytes, truncated toward zero (100 GB: 195,312,500).
std::uint64_t GigabytesToSectors(double gigabytes);

/// The 41 data bytes of a volume set creation request (command 0x60).
constexpr std::size_t kVolumeSetRequestSize = 41;
void BuildVolumeSetRequest(const _VOLUMESET_CAP& cap, std::int32_t flag, std::uint8_t* out);

/// The data of a clock request (command 0x1D) for a calendar time; returns its length, 15, or 17
/// with the UTC marker 55 AA.
constexpr std::size_t kSetTimeRequestMax = 17;
std::size_t BuildSetTimeRequest(const std::tm& time, bool utc, std::uint8_t* out);

/// One byte per setting, each the first byte of a configuration item; 255: no such item.
struct SystemConfig {
    std::uint8_t values[24];
};
static_assert(sizeof(SystemConfig) == 24);

struct EthernetConfig {
    std::uint8_t dhcp;
    std::uint8_t localIp[4]; // network order, first octet first
    std::uint8_t gateway[4];
    std::uint8_t subnetMask[4];
    Le16 httpPort;
    Le16 telnetPort;
    Le16 smtpPort;
    std::uint8_t currentIp[4];
    std::uint8_t mac[6];
    std::uint8_t reserved29[3];
};
static_assert(sizeof(EthernetConfig) == 32);
static_assert(offsetof(EthernetConfig, httpPort) == 13);
static_assert(offsetof(EthernetConfig, smtpPort) == 17);
static_assert(offsetof(EthernetConfig, currentIp) == 19);
static_assert(offsetof(EthernetConfig, mac) == 23);

struct MailParty {
    char name[20];
    char address[50];
};
static_assert(sizeof(MailParty) == 70);

struct MailConfig {
    std::uint8_t smtpServer[4]; // network order
    char account[50];
    char hidden[20]; // kept by the controller, not shown
    MailParty sender;
    MailParty recipients[4];
    Le32 level[4];         // notification level per recipient
    Le32 noEventNotice[4]; // no-event notification per recipient
};
static_assert(sizeof(MailConfig) == 456);
static_assert(offsetof(MailConfig, sender) == 74);
static_assert(offsetof(MailConfig, recipients) == 144);
static_assert(offsetof(MailConfig, level) == 424);
static_assert(offsetof(MailConfig, noEventNotice) == 440);

struct SnmpConfig {
    std::uint8_t trapIp[3][4]; // network order
    Le16 trapPort[3];
    char community[16];
    char sysContact[32];
    char sysLocation[32];
    char sysName[32];
    Le32 trapLevel; // trap event notification level
    std::uint8_t setting134;
    std::uint8_t reserved135;
};
static_assert(sizeof(SnmpConfig) == 136);
static_assert(offsetof(SnmpConfig, trapPort) == 12);
static_assert(offsetof(SnmpConfig, community) == 18);
static_assert(offsetof(SnmpConfig, sysContact) == 34);
static_assert(offsetof(SnmpConfig, sysLocation) == 66);
static_assert(offsetof(SnmpConfig, sysName) == 98);
static_assert(offsetof(SnmpConfig, trapLevel) == 130);
static_assert(offsetof(SnmpConfig, setting134) == 134);

struct NtpConfig {
    std::uint8_t server1[4]; // network order
    std::uint8_t server2[4];
    std::uint8_t timeZone;     // time zone index
    std::uint8_t autoDaylight; // automatic daylight saving
    std::uint8_t reserved10[2];
};
static_assert(sizeof(NtpConfig) == 12);

struct FibreChannelInfo {
    std::uint8_t portName[8]; // world wide port name, big-endian
    std::uint8_t speed;       // speed index
    std::uint8_t topology;    // topology index
    std::uint8_t hardLoopId;
    std::uint8_t hardLoopIdFlag;
};
static_assert(sizeof(FibreChannelInfo) == 12);

/// The data of a S.M.A.R.T. or read/write test request (command 0x1C).
struct SmartRequest {
    std::uint8_t subCode;
    std::uint8_t tag[4]; // the S.M.A.R.T. command tag
    std::uint8_t device; // device (port) number
    std::uint8_t value;  // sub-codes 4 and 16 only
};
static_assert(sizeof(SmartRequest) == 7);

/// What SmartCommand(18) returns: the read/write test's progress and results.
struct SmartTestResult {
    std::uint8_t bytes[18]; // four 32-bit words and one 16-bit word, in answer order; byte 1: state
};
constexpr std::uint8_t kRwTestFinished = 4;
constexpr std::uint8_t kRwTestRunning = 5;

} // namespace raidmon::link
