#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/ethernet_interface.h"

namespace raidmon::report::testing {

/// The UDP transport to a simulated controller on loopback, without the pause a real controller
/// needs after each request, so that a whole report takes milliseconds.  Before each exchange
/// it calls the hook (if any) with the request's command byte and the number of exchanges made
/// so far: tests use it to change the simulator at a chosen point.
class LoopbackTransport final : public link::EthernetInterface {
public:
    using Hook = std::function<void(std::uint8_t command, int exchanges)>;

    LoopbackTransport();

    /// False when the address is not a dotted IPv4 address, no socket can be opened or the
    /// controller does not answer the probe.
    bool Open(const std::string& address, std::uint16_t port);
    void SetHook(Hook hook) { m_Hook = std::move(hook); }
    [[nodiscard]] int Exchanges() const { return m_Exchanges; }

    std::int32_t Exchange(link::_XFER_DESC* xfer) override;

private:
    Hook m_Hook;
    int m_Exchanges = 0;
};

} // namespace raidmon::report::testing
