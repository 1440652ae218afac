/*
 * Turns a batch configuration file into a ConfigRecord and describes what a run with that record
 * will do. ReadConfigFile opens the path as a regular file, reads all of it, and passes the text
 * to CheckConfigText, which refuses a missing section, an unknown key or a non-numeric value with
 * a "path:line:" message. Only after that are the SETTINGS keys read through the same descriptor,
 * cut to their maximum lengths, and the numeric ones turned into bytes by ConfigByte.
 * DescribeConfiguration and ConfigWarning build the preview lines and the warning from a finished
 * record, and the preview lists its steps in the same order the worker's Apply runs them.
 */
#include "maintenance/config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/str_format.h"
#include "settings/ini.h"
#include "settings/strings.h"

namespace raidmon::maintenance {
namespace {

// Keeps the first `max` bytes; text no longer than that comes back unchanged.
std::string Cut(std::string text, std::size_t max) {
    if (text.size() > max) {
        text.resize(max);
    }
    return text;
}

constexpr const char* kPasswordKey = "NEW_PASSORD"; // the key as files spell it
// Both spellings are accepted keys; ReadConfigFile uses kPasswordKey first and reads the alias
// only when the first gives an empty text.
constexpr const char* kPasswordKeyAlias = "NEW_PASSWORD";

// One key CheckConfigText accepts in the SETTINGS section; a `numeric` key must be empty or pass
// IsNumber.
struct KnownKey {
    const char* name;
    bool numeric;
};
// Used by CheckConfigText to look up keys and by KeyList for its error text; matching ignores
// case, so "vendor" and "Vendor" are the same key.
constexpr KnownKey kKnownKeys[] = {
    {"PASSWORD", false},         {"VENDOR", false},          {"MODEL", false},
    {kPasswordKey, false},       {kPasswordKeyAlias, false}, {"RAID_FUNCTION", true},
    {"REBUILD_PRIORITY", true},  {"MAX_ATA_MODE", true},     {"DHCP_FUNCTION", true},
    {"LOCAL_IP_ADDRESS", false}, {"LOGO_FILE_NAME", false},
};

using settings::TrimBlanks;

// Compares without regard to case; the lengths must match first, so a prefix such as "MODE" never
// matches "MODEL".
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// An optional sign and decimal digits, possibly quoted as the ini reader allows.
bool IsNumber(std::string_view value) {
    // Example: a value of "-7" in double quotes loses its quotes, then any blanks inside them,
    // then its sign, leaving "7"; a lone quote character is not stripped, since the size must be
    // at least 2.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = TrimBlanks(value.substr(1, value.size() - 2));
    }
    // Only one sign is removed: "+-3" fails, and a bare "-" leaves nothing and fails.
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        value.remove_prefix(1);
    }
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Lists every table key except the alias, comma-separated, then notes the alias, e.g. "PASSWORD,
// VENDOR, ..., LOGO_FILE_NAME (NEW_PASSWORD is taken as NEW_PASSORD)".
std::string KeyList() {
    std::string list;
    for (const KnownKey& key : kKnownKeys) {
        if (std::string_view(key.name) != kPasswordKeyAlias) {
            list += list.empty() ? "" : ", ";
            list += key.name;
        }
    }
    return list + " (" + kPasswordKeyAlias + " is taken as " + kPasswordKey + ")";
}

} // namespace

// Scans line by line and skips blank lines, comment lines and every line outside a section named
// SETTINGS (in any case) without checking them. The first failing line ends the scan, so only one
// error is reported.
bool CheckConfigText(const std::string& path, std::string_view contents, std::string* error) {
    bool sawSection = false;
    bool inSection = false;
    std::string firstSection;
    int lineNumber = 0;
    while (!contents.empty()) {
        // Counts every line, blank and comment lines included, so the number in a message matches
        // the line numbering of the file.
        ++lineNumber;
        const std::size_t end = contents.find('\n');
        const std::string_view line = TrimBlanks(contents.substr(0, end));
        // A last line without '\n' is still checked; a trailing '\n' leaves the view empty and
        // ends the loop.
        contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        const std::string where = platform::StrFormat("%s:%d: ", path.c_str(), lineNumber);
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // The name runs to the first ']' or, when there is none, to the end of the line;
            // anything after ']' is ignored.
            name = TrimBlanks(name.substr(0, name.find(']')));
            // Each header resets inSection, so keys of a later section go unchecked even after
            // SETTINGS was seen, while a second SETTINGS section is checked again.
            inSection = SameName(name, kConfigSection);
            sawSection = sawSection || inSection;
            // Remembers only the first header, whatever its name, for the hint in the
            // missing-section message.
            if (firstSection.empty()) {
                firstSection = where + "[" + std::string(name) + "]";
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            *error = where + "'" + std::string(line) + "' is no KEY=VALUE line";
            return false;
        }
        const std::string_view key = TrimBlanks(line.substr(0, equals));
        const std::string_view value = TrimBlanks(line.substr(equals + 1));
        const KnownKey* known = nullptr;
        // There is no break; the table names are distinct, so at most one of them matches.
        for (const KnownKey& candidate : kKnownKeys) {
            if (SameName(key, candidate.name)) {
                known = &candidate;
            }
        }
        if (known == nullptr) {
            *error = where + "unknown key '" + std::string(key) + "'; the keys are " + KeyList();
            return false;
        }
        // An empty numeric value passes here; ConfigByte later turns an empty text into
        // kConfigUnchanged.
        if (known->numeric && !value.empty() && !IsNumber(value)) {
            *error = where + known->name + " must be a number, not '" + std::string(value) + "'";
            return false;
        }
    }
    if (!sawSection) {
        *error = path + ": no [" + kConfigSection + "] section" +
                 (firstSection.empty() ? std::string()
                                       : " (the first section is " + firstSection + ")") +
                 "; nothing was changed";
        return false;
    }
    return true;
}

// Builds the preview in the same order and under the same conditions as Apply, so the list matches
// the run; the password check, the event-log clear and a logo step are always present.
std::vector<std::string> DescribeConfiguration(const ConfigRecord& record) {
    std::vector<std::string> steps;
    steps.emplace_back("check the subsystem password");
    if (!record.vendor.empty()) {
        steps.push_back("set vendor to \"" + record.vendor + "\"");
    }
    if (!record.model.empty()) {
        steps.push_back("set model to \"" + record.model + "\"");
    }
    const auto byteStep = [&steps](const char* what, std::uint8_t value) {
        if (value != kConfigUnchanged) {
            steps.push_back(platform::StrFormat("set %s to %u", what, unsigned{value}));
        }
    };
    byteStep("host mode (RAID_FUNCTION)", record.hostMode);
    byteStep("rebuild priority", record.rebuildPriority);
    byteStep("max ATA mode", record.maxAtaMode);
    steps.emplace_back("clear the event log");
    if (!record.newPassword.empty()) {
        steps.emplace_back("set a new subsystem password");
    }
    // An empty logo path is not skipped: the run removes the logo.
    steps.push_back(record.logoPath.empty() ? std::string("remove the logo")
                                            : "replace the logo with " + record.logoPath);
    // DHCP is shown only together with an address, because Apply sends both in one step; a missing
    // DHCP_FUNCTION shows as 255.
    if (!record.ipAddress.empty()) {
        steps.push_back(platform::StrFormat("set DHCP to %u and the IP address to %s",
                                            unsigned{record.dhcp}, record.ipAddress.c_str()));
    }
    return steps;
}

std::string ConfigWarning(const ConfigRecord& record) {
    return record.logoPath.empty()
               ? settings::LoadString(settings::kTextConfigLogoRemoved)
               : settings::FormatString(settings::kTextConfigLogoReplaced, {record.logoPath});
}

// Example: "-1" gives -1 from strtol, which as unsigned long has every bit set, so its low byte is
// 255, kConfigUnchanged; "12" gives 12, "7x" gives 7 and "ab" gives 0.
std::uint8_t ConfigByte(const std::string& text) {
    if (text.empty()) {
        return kConfigUnchanged;
    }
    // std::atoi would be undefined past the int range; the values are at most two characters,
    // but the conversion stays safe for any text.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<std::uint8_t>(static_cast<unsigned long>(value) & 0xFFU);
}

// The descriptor keeps O_NONBLOCK after the checks; for a regular file this does not change how
// reads behave.
int OpenRegularFile(const std::string& path, std::string* reason) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    // When fstat fails, status stays zeroed, S_ISDIR is false, and the reason becomes "not a
    // regular file".
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *reason = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

// The record is assigned only at the end, so on any failure *record keeps what it held before.
bool ReadConfigFile(const std::string& path, const std::string& defaultPassword,
                    ConfigRecord* record, std::string* error) {
    std::string reason;
    int fd = OpenRegularFile(path, &reason);
    char probe = 0;
    // A one-byte read at offset 0 turns a read error into the same "cannot read" message as an
    // open failure, with its errno text; an empty file reads 0 bytes and passes.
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

    // A file with a typo is refused before anything is sent: a missing section or key would
    // otherwise clear the event log and remove the logo.
    std::string contents;
    char buffer[4096];
    // Reading at the current length keeps the offset in step with what was stored, so a read
    // retried after EINTR repeats the same position; a return of 0 means end of file.
    for (ssize_t got = 0;
         (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(contents.size()))) != 0;) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = platform::StrFormat("cannot read the configuration file %s: %s", path.c_str(),
                                         std::strerror(errno));
            ::close(fd);
            return false;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    // Each failure return here closes the descriptor itself, since only the success path reaches
    // the close below.
    if (!CheckConfigText(path, contents, error)) {
        ::close(fd);
        return false;
    }

    // Read through the descriptor just checked, so the file read is the one found above even
    // when the path is replaced meanwhile.
    const settings::CIni ini(platform::StrFormat("/proc/self/fd/%d", fd));
    // A missing key yields `missing`, and the result is cut to `max`; for the numeric keys the
    // default "-1" becomes kConfigUnchanged through ConfigByte.
    const auto text = [&](const char* key, const std::string& missing, std::size_t max) {
        return Cut(ini.GetString(kConfigSection, key, missing), max);
    };
    ConfigRecord read;
    read.password = text("PASSWORD", defaultPassword, kConfigPasswordMax);
    read.vendor = text("VENDOR", "", kConfigVendorMax);
    read.model = text("MODEL", "", kConfigModelMax);
    read.newPassword = text(kPasswordKey, "", kConfigPasswordMax);
    if (read.newPassword.empty()) {
        read.newPassword = text(kPasswordKeyAlias, "", kConfigPasswordMax);
    }
    // The value is cut to two characters before conversion, so "123" is read as 12.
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
