#include "maintenance/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/str_format.h"
#include "settings/ini.h"

namespace raidmon::maintenance {
namespace {

std::string Cut(std::string text, std::size_t max) {
    if (text.size() > max) {
        text.resize(max);
    }
    return text;
}

} // namespace

std::uint8_t ConfigByte(const std::string& text) {
    if (text.empty()) {
        return kConfigUnchanged;
    }
    // std::atoi would be undefined past the int range; the values are at most two characters,
    // but the conversion stays safe for any text.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<std::uint8_t>(static_cast<unsigned long>(value) & 0xFFU);
}

int OpenRegularFile(const std::string& path, std::string* reason) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *reason = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadConfigFile(const std::string& path, const std::string& defaultPassword,
                    ConfigRecord* record, std::string* error) {
    std::string reason;
    int fd = OpenRegularFile(path, &reason);
    char probe = 0;
    if (fd >= 0 && ::pread(fd, &probe, 1, 0) < 0) {
        reason = std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        *error = platform::StrFormat("cannot read the configuration file %s: %s", path.c_str(),
                                     reason.c_str());
        return false;
    }

    // Read through the descriptor just checked, so the file read is the one found above even
    // when the path is replaced meanwhile.
    const settings::CIni ini(platform::StrFormat("/proc/self/fd/%d", fd));
    const auto text = [&](const char* key, const std::string& missing, std::size_t max) {
        return Cut(ini.GetString(kConfigSection, key, missing), max);
    };
    ConfigRecord read;
    read.password = text("PASSWORD", defaultPassword, kConfigPasswordMax);
    read.vendor = text("VENDOR", "", kConfigVendorMax);
    read.model = text("MODEL", "", kConfigModelMax);
    read.newPassword = text("NEW_PASSORD", "", kConfigPasswordMax); // the key as files spell it
    read.hostMode = ConfigByte(text("RAID_FUNCTION", "-1", kConfigNumberMax));
    read.rebuildPriority = ConfigByte(text("REBUILD_PRIORITY", "-1", kConfigNumberMax));
    read.maxAtaMode = ConfigByte(text("MAX_ATA_MODE", "-1", kConfigNumberMax));
    read.dhcp = ConfigByte(text("DHCP_FUNCTION", "-1", kConfigNumberMax));
    read.ipAddress = text("LOCAL_IP_ADDRESS", "", kConfigAddressMax);
    read.logoPath = text("LOGO_FILE_NAME", "", kConfigLogoPathMax);
    ::close(fd);
    *record = std::move(read);
    return true;
}

} // namespace raidmon::maintenance
