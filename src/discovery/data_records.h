#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace raidmon::discovery {

using platform::Le32;

/// One entry of "Subnet.dat"; the file is these records back to back, in list order.  Both
/// numbers hold the first octet of the dotted form in their most significant byte, so
/// 192.168.0.0 is stored as the bytes 00 00 A8 C0.
struct SubnetRecord {
    Le32 address;
    Le32 netmask;
};
static_assert(sizeof(SubnetRecord) == 8);
static_assert(offsetof(SubnetRecord, netmask) == 4);

/// One saved agent of "AgentInfo.dat", as it is kept in the saved-agent list at run time; the
/// file is these records back to back, in agent-list order.
struct AgentInfo {
    static constexpr std::size_t kSysInfoSize = 256;
    static constexpr std::size_t kDescriptionSize = 256; // bytes including the terminator

    Le32 multiController;               // 0 or 1: one controller of a multi-controller subsystem
    std::uint8_t address[4];            // IPv4 address, first octet first
    std::uint8_t sysInfo[kSysInfoSize]; // the agent's cached system-information record, raw
    char description[kDescriptionSize]; // zero-terminated, zero-filled

    [[nodiscard]] bool IsMultiController() const { return platform::ToU32(multiController) != 0; }
    /// The address as a number whose most significant byte is the first octet.
    [[nodiscard]] std::uint32_t Address() const;
    void SetAddress(std::uint32_t value);
    /// The description up to its first zero byte.
    [[nodiscard]] std::string_view Description() const;
    /// Cut to 255 bytes without splitting a multi-byte character.
    void SetDescription(std::string_view text);
};
static_assert(sizeof(AgentInfo) == 520);
static_assert(offsetof(AgentInfo, address) == 4);
static_assert(offsetof(AgentInfo, sysInfo) == 8);
static_assert(offsetof(AgentInfo, description) == 264);

/// The dotted form "a.b.c.d" of an address whose most significant byte is the first octet.
[[nodiscard]] std::string DottedAddress(std::uint32_t address);

} // namespace raidmon::discovery
