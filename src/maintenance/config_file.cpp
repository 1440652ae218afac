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

// Closes the descriptor when the reader is done.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_Fd(fd) {}
    ~FileDescriptor() {
        if (m_Fd >= 0) {
            ::close(m_Fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return m_Fd; }

private:
    int m_Fd;
};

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

bool ReadConfigFile(const std::string& path, const std::string& defaultPassword,
                    ConfigRecord* record, std::string* error) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        *error = platform::StrFormat("cannot read the configuration file %s: %s", path.c_str(),
                                     std::strerror(errno));
        return false;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        *error = platform::StrFormat("cannot read the configuration file %s: %s", path.c_str(),
                                     std::strerror(errno));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = platform::StrFormat("cannot read the configuration file %s: %s", path.c_str(),
                                     S_ISDIR(status.st_mode) ? std::strerror(EISDIR)
                                                             : "not a regular file");
        return false;
    }
    char probe = 0;
    if (::pread(file.Get(), &probe, 1, 0) < 0) {
        *error = platform::StrFormat("cannot read the configuration file %s: %s", path.c_str(),
                                     std::strerror(errno));
        return false;
    }

    // Read through the descriptor just checked, so the file read is the one found above even
    // when the path is replaced meanwhile.
    const settings::CIni ini(platform::StrFormat("/proc/self/fd/%d", file.Get()));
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
    *record = std::move(read);
    return true;
}

} // namespace raidmon::maintenance
