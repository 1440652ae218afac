// Feeds arbitrary bytes to the SNMP decoder, then encodes what it accepted and decodes that
// again: the decoder must never read past its input, and what it built must encode.
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/snmp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace raidmon::link;
    const auto message = SNMPMessage::Decode(std::span<const std::uint8_t>(data, size));
    if (!message) {
        return 0;
    }
    SnmpBuffer buffer(4 * kSnmpEncodeBuffer);
    message->Encode(buffer);
    (void)SNMPMessage::Decode(buffer.Bytes());
    if (const SNMPPDU* pdu = message->Pdu()) {
        std::uint32_t value = 0;
        (void)pdu->Field(0, &value);
        (void)pdu->Variables();
    }
    return 0;
}
