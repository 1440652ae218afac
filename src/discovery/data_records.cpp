#include "discovery/data_records.h"

#include <cstring>

#include "platform/str_format.h"

namespace raidmon::discovery {

std::uint32_t AgentInfo::Address() const {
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
    const void* zero = std::memchr(description, 0, kDescriptionSize);
    return std::string_view(
        description, zero != nullptr
                         ? static_cast<std::size_t>(static_cast<const char*>(zero) - description)
                         : kDescriptionSize);
}

void AgentInfo::SetDescription(std::string_view text) {
    std::size_t size = text.size();
    if (size > kDescriptionSize - 1) {
        size = kDescriptionSize - 1;
        // Drop a character whose bytes would be cut (continuation bytes are 10xxxxxx).
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
            --size;
        }
    }
    std::memset(description, 0, kDescriptionSize);
    std::memcpy(description, text.data(), size);
}

std::string DottedAddress(std::uint32_t address) {
    return platform::StrFormat("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                               (address >> 8) & 0xFF, address & 0xFF);
}

} // namespace raidmon::discovery
