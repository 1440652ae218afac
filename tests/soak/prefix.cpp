/*
 * Claims one loopback prefix of 127.91 to 127.98 for the life of a PrefixLease, using an exclusive
 * non-blocking flock on one lock file per prefix in the given folder; the destructor closes the
 * descriptor, which ends the claim.
 */
#include "soak/prefix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace raidmon::soak {

PrefixLease::~PrefixLease() {
    if (m_Fd >= 0) {
        close(m_Fd); // drops the lock
    }
}

bool PrefixLease::Take(std::string& error, const std::string& folder) {
    constexpr int kFirst = 91;
    constexpr int kLast = 98;
    std::string last;
    // Tries the prefixes in order and keeps the first lock it gets; only the last failure is
    // reported.
    for (int octet = kFirst; octet <= kLast; ++octet) {
        const std::string prefix = "127." + std::to_string(octet);
        const std::string path = folder + "/raidmon-soak-" + prefix + ".lock";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            last = path + ": " + std::strerror(errno);
            continue;
        }
        // flock fails at once while another process holds the lock on this file, so held prefixes
        // are skipped without waiting.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            last = path + ": held by another run";
            close(fd);
            continue;
        }
        // A second successful Take drops the prefix this lease held before.
        if (m_Fd >= 0) {
            close(m_Fd);
        }
        m_Fd = fd;
        m_Prefix = prefix;
        return true;
    }
    error = "no free address prefix for the subsystems (last tried " + last + ")";
    return false;
}

} // namespace raidmon::soak
