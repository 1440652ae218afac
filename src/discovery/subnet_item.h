#pragma once

#include <cstdint>
#include <string>

#include "discovery/data_records.h"

namespace raidmon::discovery {

/// One subnet that a discovery scan sweeps besides the local network.  Both numbers hold the
/// first octet of the dotted form in their most significant byte.
class CSubnetItem {
public:
    CSubnetItem() = default;
    CSubnetItem(std::uint32_t address, std::uint32_t netmask)
        : m_Address(address), m_Netmask(netmask) {}

    [[nodiscard]] std::uint32_t Address() const { return m_Address; }
    [[nodiscard]] std::uint32_t Netmask() const { return m_Netmask; }
    [[nodiscard]] std::string AddressText() const { return DottedAddress(m_Address); }
    [[nodiscard]] std::string NetmaskText() const { return DottedAddress(m_Netmask); }
    /// "address/netmask", both dotted: the row of the subnet list, and what two subnets of the
    /// list may not share.
    [[nodiscard]] std::string Text() const { return AddressText() + "/" + NetmaskText(); }
    /// Where the sweeps of this subnet are sent: the address with every host bit set.
    [[nodiscard]] std::uint32_t BroadcastAddress() const { return m_Address | ~m_Netmask; }

    [[nodiscard]] static CSubnetItem Decode(const SubnetRecord& record) {
        return CSubnetItem(platform::ToU32(record.address), platform::ToU32(record.netmask));
    }
    [[nodiscard]] SubnetRecord Encode() const {
        return SubnetRecord{platform::FromU32(m_Address), platform::FromU32(m_Netmask)};
    }

    friend bool operator==(const CSubnetItem&, const CSubnetItem&) = default;

private:
    std::uint32_t m_Address = 0;
    std::uint32_t m_Netmask = 0;
};

} // namespace raidmon::discovery
