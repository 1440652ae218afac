/*
 * Counts each request and shows it to a test hook before handing it to the Ethernet transport as
 * it is. The constructor replaces the sleep function with one that does nothing, and Open passes
 * the string's characters on.
 */
#include "report/loopback_transport.h"

#include "link/frame.h"

namespace raidmon::report::testing {

LoopbackTransport::LoopbackTransport() {
    SetSleepFunction([](std::int32_t) {});
}

bool LoopbackTransport::Open(const std::string& address, std::uint16_t port) {
    return EthernetInterface::Open(address.c_str(), port);
}

std::int32_t LoopbackTransport::Exchange(link::_XFER_DESC* xfer) {
    // A request too short to reach the payload offset reports command 0, so the request is never
    // read past its length.
    const std::uint8_t command = xfer->requestLength > link::kFramePayloadOffset
                                     ? xfer->request[link::kFramePayloadOffset]
                                     : 0;
    // The hook sees the count before this exchange is added, so the first exchange reports 0.
    if (m_Hook) {
        m_Hook(command, m_Exchanges);
    }
    ++m_Exchanges;
    return EthernetInterface::Exchange(xfer);
}

} // namespace raidmon::report::testing
