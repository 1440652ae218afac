/*
 * Builds the request bytes of the controller's configuration and test commands and sends each one
 * through Transact. Most methods check their arguments first, returning kStatusBadParameter before
 * anything is sent, then lay out a fixed-size data area and pass it to Command, which hands back
 * only the status. The volume set and clock layouts are separate free functions that fill a
 * caller's buffer, and the CQellib methods call them. SetMaxAtaMode, SetLogo and SetTime read
 * CachedSysInfo to choose how to encode or whether to send. SetLogo sends several blocks in turn
 * and stops at the first failure.
 */
#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "link/guard_tokens.h"
#include "link/qellib.h"

namespace raidmon::link {
namespace {

// Each code is the command byte passed to Transact, with the data built by the method that uses
// it.
constexpr std::uint8_t kCmdSetVendor = 0x11;
constexpr std::uint8_t kCmdSetModel = 0x12;
constexpr std::uint8_t kCmdCheckPassword = 0x14;
constexpr std::uint8_t kCmdSetLogo = 0x18;
constexpr std::uint8_t kCmdSmart = 0x1C;
constexpr std::uint8_t kCmdSetTime = 0x1D;
constexpr std::uint8_t kCmdSetPassword = 0x32;
constexpr std::uint8_t kCmdSetHostMode = 0x33;
constexpr std::uint8_t kCmdSetRebuildPriority = 0x34;
constexpr std::uint8_t kCmdSetMaxAtaMode = 0x35;
constexpr std::uint8_t kCmdSetDhcpIp = 0x39;
constexpr std::uint8_t kCmdCreateRaidSet = 0x50;
constexpr std::uint8_t kCmdCreateVolumeSet = 0x60;

// A password takes at most 15 characters and the vendor, model and raid set name fields are 40, 8
// and 16 bytes; the checks below reject longer text rather than cut it, except in CreateRaidSet.
constexpr std::size_t kPasswordWidth = 15;
constexpr std::size_t kVendorWidth = 40;
constexpr std::size_t kModelWidth = 8;
constexpr std::size_t kRaidSetNameWidth = 16;

// SetLogo cuts its area into 2000-byte blocks and pauses 500 ms after each one; 0xFF is the block
// byte sent when no image is given.
constexpr std::int32_t kLogoBlock = 2000;
constexpr std::int32_t kLogoPauseMs = 500;
constexpr std::uint8_t kLogoClearBlock = 0xFF;

// Controller family values from CachedSysInfo: family 3 gets 32 logo blocks instead of 4, and
// family 1 reverses the ATA mode numbers.
constexpr int kSasFamily = 3;
constexpr int kFamilyOne = 1;

// Sends a command whose answer is only a status.
Status Command(CQellib& link, std::uint8_t command, const std::uint8_t* data, std::size_t length) {
    // The answer is read into a stack area and dropped, so only the status from Transact reaches
    // the caller.
    std::uint8_t answer[kDefaultAnswerArea];
    std::int32_t got = 0;
    return link.Transact(command, data, static_cast<std::int32_t>(length), answer, sizeof answer,
                         &got);
}

// [length][text, zero-padded to 15]: the form of both password commands.
void PutPassword(std::uint8_t* data, std::string_view text) {
    // The callers reject text over 15 characters, so the copy stays inside the zeroed field;
    // "admin" gives 05, the five letters, then ten zero bytes.
    data[0] = static_cast<std::uint8_t>(text.size());
    std::memset(data + 1, 0, kPasswordWidth);
    std::memcpy(data + 1, text.data(), text.size());
}

// [0x08][setup guard token][8 spaces]: the start of the vendor and model requests.
void PutSetupHeader(std::uint8_t* data) {
    // Bytes 9 to 16 are spaces, so the text field starts at byte 17, where SetVendor and SetModel
    // put it.
    data[0] = kGuardTokenPrefix;
    std::memcpy(data + 1, kSetupGuardToken, sizeof kSetupGuardToken);
    std::memset(data + 9, ' ', 8);
}

// Longer text is cut to width and shorter text is followed by spaces, with no terminating zero;
// "AB" in 8 bytes becomes A, B and six spaces.
void PutSpacePadded(std::uint8_t* field, std::size_t width, std::string_view text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// An empty string passes, since all_of over no characters is true; any punctuation, space or
// non-ASCII byte fails.
bool IsAlphanumeric(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

} // namespace

// The double sits at offset 21 of a packed record, so it is read by memcpy rather than through a
// double pointer.
double VolumeCapacityGb(const _VOLUMESET_CAP& cap) {
    double value = 0;
    std::memcpy(&value, cap.capacityGb, sizeof value);
    return value;
}

void SetVolumeCapacityGb(_VOLUMESET_CAP& cap, double gigabytes) {
    std::memcpy(cap.capacityGb, &gigabytes, sizeof gigabytes);
}

// 1 GB is 1,000,000,000 / 512 = 1,953,125 sectors; 0.5 GB gives 976,562.5, which truncates to
// 976,562.
std::uint64_t GigabytesToSectors(double gigabytes) {
    const double sectors = gigabytes * 1000.0 * 1000.0 * 1000.0 / 512.0;
    // A capacity that is not a number or not positive names no sectors; one beyond 64 bits is
    // cut to the largest count rather than left to undefined conversion.
    if (!(sectors > 0)) {
        return 0;
    }
    // The constant rounds to 2^64 as a double, so every value that reaches it is too large for 64
    // bits.
    if (sectors >= 18446744073709551615.0) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(sectors);
}

// The 41-byte request holds the raid set number, the 16-byte name at 1, the sector count as 64-bit
// little-endian at 17, and single bytes from 25 to 34; bytes 35 to 40 stay zero. Only the low byte
// of taggedQueuing and cacheMode is sent.
void BuildVolumeSetRequest(const _VOLUMESET_CAP& cap, std::int32_t flag, std::uint8_t* out) {
    std::memset(out, 0, kVolumeSetRequestSize);
    out[0] = cap.raidSetNumber;
    std::memcpy(out + 1, cap.name, sizeof cap.name);
    platform::StoreLe64(out + 17, GigabytesToSectors(VolumeCapacityGb(cap)));
    out[25] = cap.raidLevel;
    out[26] = cap.stripeSize;
    out[27] = cap.scsiChannel;
    out[28] = cap.scsiId;
    out[29] = cap.scsiLun;
    out[30] = cap.taggedQueuing.b[0];
    out[31] = cap.cacheMode.b[0];
    out[32] = cap.maxSpeed;
    // Bit 0 is the init mode and bit 1 the caller's flag, and all their other bits are dropped;
    // initMode 1 with flag 1 gives 3.
    out[33] = static_cast<std::uint8_t>((cap.initMode & 1) | (flag & 1) << 1);
    out[34] = cap.extra;
}

std::size_t BuildSetTimeRequest(const std::tm& time, bool utc, std::uint8_t* out) {
    out[0] = kGuardTokenPrefix;
    std::memcpy(out + 1, kSetupGuardToken, sizeof kSetupGuardToken);
    // tm_year counts from 1900, so tm_year 125 is sent as 25; months go out as 1 to 12 rather than
    // tm's 0 to 11.
    out[9] = static_cast<std::uint8_t>(time.tm_year + 1900 - 2000);
    out[10] = static_cast<std::uint8_t>(time.tm_mon + 1);
    out[11] = static_cast<std::uint8_t>(time.tm_mday);
    out[12] = static_cast<std::uint8_t>(time.tm_hour);
    out[13] = static_cast<std::uint8_t>(time.tm_min);
    out[14] = static_cast<std::uint8_t>(time.tm_sec);
    // A local-time request ends after the seconds byte; only a UTC request carries the two marker
    // bytes.
    if (!utc) {
        return 15;
    }
    out[15] = 0x55;
    out[16] = 0xAA;
    return 17;
}

Status CQellib::CheckPassword(const char* text) {
    // The length check keeps PutPassword inside its 15-byte field; an empty password passes and is
    // sent with length 0.
    if (text == nullptr || std::strlen(text) > kPasswordWidth) {
        return kStatusBadParameter;
    }
    std::uint8_t data[1 + kPasswordWidth];
    PutPassword(data, text);
    return Command(*this, kCmdCheckPassword, data, sizeof data);
}

Status CQellib::SetPassword(const char* text) {
    // Setting a password also demands letters and digits only, a rule that checking does not
    // apply.
    if (text == nullptr || std::strlen(text) > kPasswordWidth || !IsAlphanumeric(text)) {
        return kStatusBadParameter;
    }
    std::uint8_t data[1 + kPasswordWidth];
    PutPassword(data, text);
    return Command(*this, kCmdSetPassword, data, sizeof data);
}

Status CQellib::SetVendor(const char* text) {
    // Null, empty and over-long vendors are refused before any data is built.
    if (text == nullptr || text[0] == '\0' || std::strlen(text) > kVendorWidth) {
        return kStatusBadParameter;
    }
    std::uint8_t data[17 + kVendorWidth];
    PutSetupHeader(data);
    PutSpacePadded(data + 17, kVendorWidth, text);
    return Command(*this, kCmdSetVendor, data, sizeof data);
}

Status CQellib::SetModel(const char* text) {
    if (text == nullptr || text[0] == '\0' || std::strlen(text) > kModelWidth) {
        return kStatusBadParameter;
    }
    std::uint8_t data[17 + kModelWidth];
    PutSetupHeader(data);
    PutSpacePadded(data + 17, kModelWidth, text);
    return Command(*this, kCmdSetModel, data, sizeof data);
}

Status CQellib::SetHostMode(std::int32_t mode) {
    if (mode != 0 && mode != 1) {
        return kStatusBadParameter;
    }
    const std::uint8_t data = static_cast<std::uint8_t>(mode);
    return Command(*this, kCmdSetHostMode, &data, 1);
}

Status CQellib::SetRebuildPriority(std::int32_t priority) {
    if (priority < 0 || priority > 3) {
        return kStatusBadParameter;
    }
    const std::uint8_t data = static_cast<std::uint8_t>(priority);
    return Command(*this, kCmdSetRebuildPriority, &data, 1);
}

Status CQellib::SetMaxAtaMode(std::int32_t mode) {
    // Family 1 numbers its modes the other way round.
    std::uint8_t data = static_cast<std::uint8_t>(mode);
    // For family 1, mode 0 goes out as 3 and 3 as 0; other families send the low byte of mode as
    // given.
    if (CachedSysInfo().controllerFamily == kFamilyOne) {
        if (mode < 0 || mode > 3) {
            return kStatusBadParameter;
        }
        data = static_cast<std::uint8_t>(3 - mode);
    }
    return Command(*this, kCmdSetMaxAtaMode, &data, 1);
}

Status CQellib::SetLogo(const std::uint8_t* image, std::int32_t length) {
    // The image may hold 32 × 2000 − 2 = 63,998 bytes on family 3 and 7,998 bytes elsewhere.
    const bool sas = CachedSysInfo().controllerFamily == kSasFamily;
    const std::int32_t blocks = sas ? 32 : 4;
    // Two bytes of the area carry the length.
    const std::int32_t limit = blocks * kLogoBlock - 2;
    if (length < 0 || length > limit) {
        return kStatusBadParameter;
    }
    if (image == nullptr) {
        // With no image, every block gets the same 5-byte request, 0xFF and the guard, with no
        // block data; the loop stops at the first failing status.
        std::uint8_t data[5] = {kLogoClearBlock};
        std::memcpy(data + 1, kLogoWriteGuard, sizeof kLogoWriteGuard);
        for (std::int32_t i = 0; i < blocks; ++i) {
            const Status status = Command(*this, kCmdSetLogo, data, sizeof data);
            if (status != kStatusSuccess) {
                return status;
            }
            // The pause follows every block, including the last.
            Sleep(kLogoPauseMs);
        }
        return kStatusSuccess;
    }
    // The area holds the 16-bit little-endian length, the image and then zeros, and every block is
    // sent however short the image is. A 3000-byte image puts the length and 1998 image bytes in
    // block 0, and the remaining 1002 bytes plus zeros in block 1.
    std::vector<std::uint8_t> area(static_cast<std::size_t>(blocks * kLogoBlock), 0);
    platform::StoreLe16(area.data(), static_cast<std::uint16_t>(length));
    std::memcpy(area.data() + 2, image, static_cast<std::size_t>(length));
    std::vector<std::uint8_t> data(5 + kLogoBlock);
    for (std::int32_t i = 0; i < blocks; ++i) {
        // Each request is the block index, the guard at byte 1 and the 2000 block bytes at byte 5.
        data[0] = static_cast<std::uint8_t>(i);
        std::memcpy(data.data() + 1, kLogoWriteGuard, sizeof kLogoWriteGuard);
        std::memcpy(data.data() + 5, area.data() + static_cast<std::size_t>(i * kLogoBlock),
                    kLogoBlock);
        const Status status = Command(*this, kCmdSetLogo, data.data(), data.size());
        if (status != kStatusSuccess) {
            return status;
        }
        Sleep(kLogoPauseMs);
    }
    return kStatusSuccess;
}

Status CQellib::SetDhcpIp(std::int32_t dhcp, const char* ip) {
    // Only dotted IPv4 text parses, and the all-ones broadcast address is refused.
    in_addr address{};
    if (ip == nullptr || inet_pton(AF_INET, ip, &address) != 1 ||
        address.s_addr == INADDR_BROADCAST) {
        return kStatusBadParameter;
    }
    // The low byte of dhcp goes first, then the four parsed octets.
    std::uint8_t data[5] = {static_cast<std::uint8_t>(dhcp)};
    std::memcpy(data + 1, &address.s_addr, 4); // network order: first octet first
    return Command(*this, kCmdSetDhcpIp, data, sizeof data);
}

Status CQellib::SetTime(bool utc) {
    // A UTC request is refused before the clock is read when the cached system info reports no UTC
    // clock.
    if (utc && CachedSysInfo().utcClock == 0) {
        return kStatusBadParameter;
    }
    const std::time_t now = std::time(nullptr);
    std::tm calendar{};
    // A failed conversion of the host's current time is reported as a bad parameter.
    if ((utc ? gmtime_r(&now, &calendar) : localtime_r(&now, &calendar)) == nullptr) {
        return kStatusBadParameter;
    }
    std::uint8_t data[kSetTimeRequestMax];
    const std::size_t length = BuildSetTimeRequest(calendar, utc, data);
    return Command(*this, kCmdSetTime, data, length);
}

Status CQellib::CreateRaidSet(std::uint32_t deviceMask, const char* name) {
    std::uint8_t data[4 + kRaidSetNameWidth];
    // The device mask leads as a 32-bit little-endian word.
    platform::StoreLe32(data, deviceMask);
    // A null or over-long name is not an error here; the name field becomes a zero byte followed
    // by 15 spaces.
    if (name == nullptr || std::strlen(name) > kRaidSetNameWidth) {
        // No usable name: the controller picks its own.
        std::memset(data + 4, ' ', kRaidSetNameWidth);
        data[4] = 0;
    } else {
        PutSpacePadded(data + 4, kRaidSetNameWidth, name);
    }
    return Command(*this, kCmdCreateRaidSet, data, sizeof data);
}

Status CQellib::CreateVolumeSet(const _VOLUMESET_CAP* definition, std::int32_t flag) {
    // The size field must equal 45, the size of the packed record, or nothing is sent.
    if (definition == nullptr || ToU32(definition->size) != sizeof(_VOLUMESET_CAP)) {
        return kStatusBadParameter;
    }
    std::uint8_t data[kVolumeSetRequestSize];
    BuildVolumeSetRequest(*definition, flag, data);
    return Command(*this, kCmdCreateVolumeSet, data, sizeof data);
}

Status CQellib::SmartCommand(std::int32_t subCode, std::int32_t device, std::int32_t value,
                             void* out) {
    // Byte 6 stays zero for every sub-code except 4 and 16.
    std::uint8_t data[sizeof(SmartRequest)] = {};
    data[0] = static_cast<std::uint8_t>(subCode);
    std::memcpy(data + 1, kSmartCommandTag, sizeof kSmartCommandTag);
    data[5] = static_cast<std::uint8_t>(device);
    if (subCode == 4 || subCode == 16) {
        data[6] = static_cast<std::uint8_t>(value);
    }
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    const Status status = Transact(kCmdSmart, data, sizeof data, answer, sizeof answer, &length);
    if (status != kStatusSuccess) {
        return status;
    }
    // The answer area was cleared, so parts the controller did not send read as zero.
    auto copy = [&](std::size_t from, std::size_t bytes) {
        if (out != nullptr) {
            std::memcpy(out, answer + from, bytes);
        }
    };
    // The sub-code decides what reaches out, which must be big enough for it: 512 bytes from
    // answer offset 2 for 0 and 1, a host-order 32-bit word for 10, a 16-bit word for 16 and 17,
    // and 18 bytes for 18. Sub-codes 4, 8 and 9 copy nothing and return 1 when either of the first
    // two answer bytes is nonzero.
    switch (subCode) {
    case 0:
    case 1:
        copy(2, 512);
        return 0;
    case 4:
    case 8:
    case 9:
        return answer[0] != 0 || answer[1] != 0 ? 1 : 0;
    case 10:
        if (out != nullptr) {
            const std::uint32_t word = platform::LoadLe32(answer);
            std::memcpy(out, &word, sizeof word);
        }
        return 0;
    case 16:
    case 17:
        if (out != nullptr) {
            const std::uint16_t word = platform::LoadLe16(answer);
            std::memcpy(out, &word, sizeof word);
        }
        return 0;
    case 18:
        copy(0, sizeof(SmartTestResult));
        return 0;
    // Any other sub-code succeeds with nothing copied.
    default:
        return 0;
    }
}

} // namespace raidmon::link
