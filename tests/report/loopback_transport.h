#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/qel_interface.h"
#include "platform/udp_socket.h"

namespace raidmon::report::testing {

/// A UDP transport to a simulated controller on loopback that skips the pause a real
/// controller needs after each request, so that a whole report takes milliseconds.  Before
/// each exchange it calls the hook (if any) with the request's command byte and the number of
/// exchanges made so far: tests use it to change the simulator at a chosen point.
class LoopbackTransport final : public link::QelInterface {
public:
    using Hook = std::function<void(std::uint8_t command, int exchanges)>;

    /// False when the address is not a dotted IPv4 address or no socket can be opened.
    bool Open(const std::string& address, std::uint16_t port);
    void SetHook(Hook hook) { m_Hook = std::move(hook); }
    [[nodiscard]] int Exchanges() const { return m_Exchanges; }

    std::int32_t Send(link::_XFER_DESC* xfer) override;
    std::int32_t Receive(link::_XFER_DESC* xfer) override;
    std::int32_t Exchange(link::_XFER_DESC* xfer) override;
    std::int32_t MaxDatagram() override { return 1400; }
    int GetHandle() override { return m_Socket.Handle(); }

private:
    platform::UdpSocket m_Socket;
    platform::Ipv4Endpoint m_Remote;
    Hook m_Hook;
    int m_Exchanges = 0;
};

} // namespace raidmon::report::testing
