#include "report/loopback_transport.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace raidmon::report::testing {

bool LoopbackTransport::Open(const std::string& address, std::uint16_t port) {
    if (!platform::ParseIpv4(address.c_str(), &m_Remote.address)) {
        return false;
    }
    m_Remote.port = port;
    return m_Socket.Open();
}

std::int32_t LoopbackTransport::Send(link::_XFER_DESC* xfer) {
    return m_Socket.SendTo(m_Remote, xfer->request, static_cast<std::size_t>(xfer->requestLength));
}

std::int32_t LoopbackTransport::Receive(link::_XFER_DESC* xfer) {
    if (m_Socket.WaitReadable(0) != 1) {
        return 0;
    }
    platform::Ipv4Endpoint from;
    const int read =
        m_Socket.ReceiveFrom(xfer->answer, static_cast<std::size_t>(xfer->answerCapacity), &from);
    return read < 0 ? -1 : std::min(read, xfer->answerCapacity);
}

std::int32_t LoopbackTransport::Exchange(link::_XFER_DESC* xfer) {
    const std::uint8_t command = xfer->requestLength > 5 ? xfer->request[5] : 0;
    if (m_Hook) {
        m_Hook(command, m_Exchanges);
    }
    ++m_Exchanges;
    while (m_Socket.WaitReadable(0) == 1) {
        m_Socket.ReceiveFrom(nullptr, 0, nullptr);
    }
    for (std::int32_t sent = 0; sent < xfer->requestLength;) {
        const std::int32_t part = std::min(xfer->requestLength - sent, MaxDatagram());
        if (m_Socket.SendTo(m_Remote, xfer->request + sent, static_cast<std::size_t>(part)) !=
            part) {
            return link::kXferSendTimeout;
        }
        sent += part;
    }
    std::vector<std::uint8_t> area(65536);
    std::int32_t gathered = 0;
    std::int32_t expected = -1;
    const int silenceMs = timeoutSeconds.load() * 1000;
    for (;;) {
        const int ready = m_Socket.WaitReadable(silenceMs);
        if (ready <= 0) {
            return ready == 0 ? link::kXferNoAnswer : link::kXferReceiveError;
        }
        platform::Ipv4Endpoint from;
        const int read =
            m_Socket.ReceiveFrom(area.data() + gathered, area.size() - gathered, &from);
        if (read < 0) {
            return link::kXferReceiveError;
        }
        if (from.address != m_Remote.address || from.port != m_Remote.port) {
            continue;
        }
        gathered += std::min<std::int32_t>(read, static_cast<std::int32_t>(area.size()) - gathered);
        if (expected < 0) {
            const std::int32_t length =
                xfer->frameLength != nullptr ? xfer->frameLength(area.data(), gathered) : gathered;
            if (length == -1) {
                continue;
            }
            if (length < 0) {
                expected = gathered;
            } else {
                expected = length;
            }
        }
        if (gathered < expected) {
            continue;
        }
        if (gathered > xfer->answerCapacity || xfer->answer == nullptr) {
            return 0;
        }
        std::copy(area.begin(), area.begin() + gathered, xfer->answer);
        return gathered;
    }
}

} // namespace raidmon::report::testing
