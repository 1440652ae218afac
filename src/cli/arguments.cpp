/*
 * Turns command-line text into checked values: whole numbers within a range, and controller
 * addresses. ParseControllerAddress splits the text at its first colon. What follows the colon is
 * read either as ControllerNN (the word in any case, NN from 1 to kMaxControllers) or as a UDP
 * port. The part before the colon is kept as a dotted IPv4 address, or, if it can only be a host
 * name, looked up to its first IPv4 address. The output is written only when every part succeeds,
 * so a failed parse leaves the caller's value untouched and gives its reason in the error string.
 */
#include "cli/arguments.h"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <cctype>
#include <charconv>
#include <memory>

#include "platform/udp_socket.h"

namespace raidmon::cli {
namespace {

// The display name of one controller of a multi-controller subsystem ends ":ControllerNN".
constexpr char kControllerWord[] = "Controller";
// Upper bound handed to ParseWholeNumber for the NN of ADDR:ControllerNN.
constexpr int kMaxControllers = 99;

// Only a text that cannot be a dotted address is looked up as a host name, so that a mistyped
// address is refused as such and never sent to a name server.
bool LooksLikeHostName(const std::string& text) {
    bool letter = false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u) != 0) {
            letter = true;
        } else if (std::isdigit(u) == 0 && c != '-' && c != '.') {
            return false;
        }
    }
    // 253 characters is the longest a full DNS name can be.
    return letter && text.size() <= 253;
}

// The host's first IPv4 address, dotted; false with a reason.
bool LookUpHost(const std::string& host, std::string* dotted, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Restricting ai_family to AF_INET makes every entry IPv4, and fixing the socket type keeps
    // getaddrinfo from listing one entry per protocol.
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        *error = "the host name '" + host + "' has no IPv4 address (" +
                 (result != 0 ? ::gai_strerror(result) : "no answer") + ")";
        return false;
    }
    // Made only after the failure check, since found may be null there; it frees the list on every
    // later return.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    // The cast holds because hints allowed only AF_INET entries.
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    *dotted = platform::FormatIpv4(in->sin_addr.s_addr);
    return true;
}

} // namespace

bool ParseWholeNumber(const std::string& text, long low, long high, long* value) {
    long parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // ptr != end refuses trailing text such as "5x". A value too large for long sets ec. A leading
    // minus is parsed, so "-3" passes only if low allows it.
    if (ec != std::errc() || ptr != end || text.empty() || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

bool ParseWholeNumber(const std::string& text, int low, int high, int* value) {
    long parsed = 0;
    if (!ParseWholeNumber(text, static_cast<long>(low), static_cast<long>(high), &parsed)) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

bool ParseControllerAddress(const std::string& text, ControllerAddress* out, std::string* error) {
    // Filled in a local copy so that *out changes only on success.
    ControllerAddress parsed;
    std::string address = text;
    // Only the first colon splits. With "host:Controller02" the suffix's tail after the 10-letter
    // word is "02", giving controller 2 while port stays at the default.
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        const std::string suffix = text.substr(colon + 1);
        const std::size_t word = sizeof kControllerWord - 1;
        // Requiring more than the word's length means a bare "Controller" falls to the port branch
        // and is refused there.
        if (suffix.size() > word && strncasecmp(suffix.c_str(), kControllerWord, word) == 0) {
            if (!ParseWholeNumber(suffix.substr(word), 1, kMaxControllers, &parsed.controller)) {
                *error = "'" + text + "' names no controller (Controller01 to Controller99)";
                return false;
            }
        } else {
            int port = 0;
            if (!ParseWholeNumber(suffix, 1, 65535, &port)) {
                *error = "'" + text +
                         "' has no valid UDP port (1 to 65535) or ControllerNN after the colon";
                return false;
            }
            parsed.port = static_cast<std::uint16_t>(port);
        }
    }
    std::uint32_t binary = 0;
    // A dotted address is kept as typed, with no lookup.
    if (platform::ParseIpv4(address.c_str(), &binary)) {
        parsed.address = address;
    } else if (!LooksLikeHostName(address)) {
        *error = "'" + address + "' is not an IPv4 address such as 192.168.0.10 nor a host name";
        return false;
    } else if (!LookUpHost(address, &parsed.address, error)) {
        return false;
    }
    *out = parsed;
    return true;
}

} // namespace raidmon::cli
