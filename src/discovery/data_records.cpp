/*
 * Converts AgentInfo's raw byte fields to and from host values. Addresses are handled octet by
 * octet, so the result does not depend on host byte order.
 */
#include "discovery/data_records.h"

#include "platform/str_format.h"

namespace raidmon::discovery {

std::uint32_t AgentInfo::Address() const {
    // Example: the stored bytes C0 A8 00 01 give 0xC0A80001, which is 192.168.0.1.
    return std::uint32_t(address[0]) << 24 | std::uint32_t(address[1]) << 16 |
           std::uint32_t(address[2]) << 8 | std::uint32_t(address[3]);
}

void AgentInfo::SetAddress(std::uint32_t value) {
    address[0] = static_cast<std::uint8_t>(value >> 24);
    address[1] = static_cast<std::uint8_t>(value >> 16);
    address[2] = static_cast<std::uint8_t>(value >> 8);
    address[3] = static_cast<std::uint8_t>(value);
}

std::string_view AgentInfo::Description() const {
    return platform::FixedTextView(description, kDescriptionSize);
}

void AgentInfo::SetDescription(std::string_view text) {
    platform::WriteTerminatedText(description, kDescriptionSize, text);
}

std::string DottedAddress(std::uint32_t address) {
    return platform::StrFormat("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                               (address >> 8) & 0xFF, address & 0xFF);
}

} // namespace raidmon::discovery
