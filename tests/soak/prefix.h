#pragma once

#include <string>

namespace raidmon::soak {

/// The loopback prefix ("127.N") a soak run gives its subsystems, held until the lease goes.
/// The simulator binds with SO_REUSEADDR, so a second run on the same addresses would silently
/// take the first run's traffic, and the second run's events would show in the first run's
/// monitor; runs on one machine therefore never share a prefix.
class PrefixLease {
public:
    PrefixLease() = default;
    ~PrefixLease();
    PrefixLease(const PrefixLease&) = delete;
    PrefixLease& operator=(const PrefixLease&) = delete;

    /// Takes the first free prefix of 127.91 to 127.98 (a lock file in `folder` for each);
    /// false with the reason when every one is held.
    bool Take(std::string& error, const std::string& folder = "/tmp");
    [[nodiscard]] const std::string& Prefix() const { return m_Prefix; }

private:
    int m_Fd = -1;
    std::string m_Prefix;
};

} // namespace raidmon::soak
