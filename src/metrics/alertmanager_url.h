#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raidmon::metrics {

/// An Alertmanager to push to: "http[s]://[USER[:PASSWORD]@]HOST[:PORT][/PREFIX]", HOST a name,
/// a dotted IPv4 address or a bracketed IPv6 literal.
struct AlertmanagerUrl {
    std::string schemeHostPort; // "http://127.0.0.1:9093", as written less any user and password
    std::string prefix;         // "" or "/alertmanager": no trailing slash
    bool https = false;
    std::string host;       // what to connect to: a name or an address, without brackets
    std::uint16_t port = 0; // the one given, or 80/443 for the scheme
    std::string hostHeader; // "127.0.0.1:9093", "[::1]:9093": the Host header
    std::string user;       // percent-decoded; empty: no authentication
    std::string password;   // percent-decoded; never to be shown
    bool operator==(const AlertmanagerUrl&) const = default;
};

/// Parses one URL whole: the scheme (http or https), the user and password if any (each
/// percent-decoded), the host, the port (digits only, 1 to 65535) and a path prefix of plain
/// characters.  Queries and fragments are refused: the push goes to PREFIX/api/v2/alerts.  False
/// with a reason naming the URL at fault (without its password).
[[nodiscard]] bool ParseAlertmanagerUrl(const std::string& text, AlertmanagerUrl* url,
                                        std::string* error);

/// Parses the URL= setting: one or more URLs separated by commas or blanks (the members of a
/// cluster).  False with a reason naming the URL at fault.
[[nodiscard]] bool ParseAlertmanagerUrls(const std::string& text,
                                         std::vector<AlertmanagerUrl>* urls, std::string* error);

} // namespace raidmon::metrics
