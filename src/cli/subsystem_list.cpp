/*
 * Reads a text list of subsystems, one per line as an IPv4 address with an optional :port and an
 * optional description after the first blank. Blank lines and lines starting with '#' are ignored.
 * A bad line is reported with its path and line number and dropped, while the others are kept.
 * SubsystemListPath puts the list file in the same directory as the given ini path.
 */
#include "cli/subsystem_list.h"

#include <optional>

#include "cli/arguments.h"
#include "discovery/discovery.h"
#include "discovery/data_records.h"
#include "platform/safe_file.h"
#include "platform/udp_socket.h"

namespace raidmon::cli {
namespace {

// The carriage return is included so that lines ending in CRLF lose it when trimmed.
constexpr const char* kBlanks = " \t\r";

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    // For "  a b " the first index is 2 and the last is 4, so the length is 3 and the result is "a
    // b".
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// One line that is neither blank nor a comment; false with the reason.  Only dotted addresses
// are taken: a host name would have the monitor wait on a name server at every reload.
bool ParseLine(const std::string& text, ListedSubsystem* out, std::string* why) {
    // The address ends at the first blank; the trimmed rest is the description, which is empty
    // when there is no blank.
    const auto gap = text.find_first_of(kBlanks);
    const std::string where = text.substr(0, gap);
    out->description = gap == std::string::npos ? std::string() : Trimmed(text.substr(gap));
    std::string address = where;
    // Used when the address has no colon.
    out->port = discovery::DISCOVERY_PORT;
    if (const auto colon = where.find(':'); colon != std::string::npos) {
        address = where.substr(0, colon);
        int port = 0;
        if (!ParseWholeNumber(where.substr(colon + 1), 1, 65535, &port)) {
            *why = "'" + where + "' has no valid UDP port (1 to 65535) after the colon";
            return false;
        }
        out->port = static_cast<std::uint16_t>(port);
    }
    if (!platform::ParseIpv4(address.c_str(), &out->address)) {
        *why = "'" + address + "' is not an IPv4 address such as 192.168.0.10";
        return false;
    }
    const auto* octets = reinterpret_cast<const unsigned char*>(&out->address);
    if (octets[0] == 0 || out->address == discovery::kLimitedBroadcast) {
        *why = "'" + address + "' is no subsystem's address";
        return false;
    }
    // At most kDescriptionSize - 1 bytes are accepted.
    if (out->description.size() >= discovery::AgentInfo::kDescriptionSize) {
        *why = "the description is longer than " +
               std::to_string(discovery::AgentInfo::kDescriptionSize - 1) + " bytes";
        return false;
    }
    return true;
}

} // namespace

std::string SubsystemListPath(const std::string& iniPath) {
    const auto slash = iniPath.rfind('/');
    if (slash == std::string::npos) {
        return kSubsystemListFile;
    }
    return iniPath.substr(0, slash + 1) + kSubsystemListFile;
}

bool ReadSubsystemList(const std::string& path, std::vector<ListedSubsystem>* out,
                       std::vector<std::string>* problems) {
    std::string error;
    const std::optional<std::string> text = platform::ReadRegularFile(path, &error);
    if (!text) {
        // A non-empty error fails the whole read and leaves *out unchanged.
        if (!error.empty()) {
            problems->push_back(error);
            return false;
        }
        // No text and no error gives an empty list and success.
        out->clear();
        return true;
    }
    std::vector<ListedSubsystem> list;
    std::size_t start = 0;
    int number = 0;
    while (start < text->size()) {
        auto end = text->find('\n', start);
        // A last line without a newline runs to the end of the text.
        if (end == std::string::npos) {
            end = text->size();
        }
        // Skipped lines are counted too, so reported numbers match the file.
        ++number;
        const std::string line = Trimmed(text->substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ListedSubsystem entry;
        entry.line = number;
        if (std::string why; !ParseLine(line, &entry, &why)) {
            problems->push_back(path + ":" + std::to_string(number) + ": " + why +
                                "; the line is skipped");
            continue;
        }
        list.push_back(std::move(entry));
    }
    *out = std::move(list);
    return true;
}

} // namespace raidmon::cli
