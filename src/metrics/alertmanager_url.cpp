#include "metrics/alertmanager_url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>

namespace raidmon::metrics {
namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The characters a user, a password or a path may hold as they are (besides percent escapes):
// the unreserved ones and the sub-delimiters.  A path adds ':', '@' and '/'.
bool IsPlain(char c) {
    return IsAlpha(c) || IsDigit(c) ||
           std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Percent-decodes `text`; false when it holds a character it may not hold or a broken escape.
bool Decode(std::string_view text, std::string_view extra, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) {
                return false;
            }
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            *out += static_cast<char>(high * 16 + low);
            i += 2;
            continue;
        }
        if (!IsPlain(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
        *out += c;
    }
    return true;
}

// A host name of letters, digits, '-' and '_' in dot-separated labels (one final dot allowed),
// or a dotted IPv4 address when it holds digits and dots only.
bool IsHostName(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    const bool numeric =
        std::all_of(host.begin(), host.end(), [](char c) { return IsDigit(c) || c == '.'; });
    if (numeric) {
        in_addr address{};
        return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
    }
    std::size_t label = 0; // length of the label under way
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
            continue;
        }
        if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '_') {
            return false;
        }
        ++label;
    }
    return true;
}

// The URL as it may be shown: a password is replaced by "***", and a byte that is not printable
// ASCII by '?'.
std::string Shown(std::string text) {
    for (char& c : text) {
        c = c < 0x20 || c >= 0x7f ? '?' : c;
    }
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos) {
        return text;
    }
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) {
        return text;
    }
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at) {
        return text;
    }
    return text.substr(0, colon + 1) + "***" + text.substr(at);
}

} // namespace

bool ParseAlertmanagerUrl(const std::string& text, AlertmanagerUrl* url, std::string* error) {
    const std::string shown = Shown(text);
    const auto fail = [&](const std::string& why) {
        *error = "Alertmanager URL '" + shown + "' " + why;
        return false;
    };
    const std::size_t scheme = text.find("://");
    std::string name = scheme == std::string::npos ? "" : text.substr(0, scheme);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (name != "http" && name != "https") {
        return fail("does not start with http:// or https://");
    }
    // Whatever needs more than printable ASCII is percent-encoded in a URL; a control
    // character could otherwise end a line of the request or cut the host short.
    if (std::any_of(text.begin(), text.end(), [](char c) { return c <= 0x20 || c >= 0x7f; })) {
        return fail("holds a blank, control or non-ASCII character");
    }
    AlertmanagerUrl parsed;
    parsed.https = name == "https";
    if (text.find_first_of("?#") != std::string::npos) {
        return fail("has a query or a fragment: only a path prefix may follow the host");
    }
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(text.find('/', start), text.size());
    std::string_view authority(text.data() + start, end - start);

    // The user and password, sent as basic authentication.
    std::string_view hostPort = authority;
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        const std::size_t colon = userinfo.find(':');
        if (!Decode(userinfo.substr(0, colon), "", &parsed.user) ||
            (colon != std::string_view::npos &&
             !Decode(userinfo.substr(colon + 1), ":", &parsed.password))) {
            return fail("has a user or a password with a character that must be percent-encoded "
                        "or a broken percent escape");
        }
        if (parsed.user.empty()) {
            return fail("names a password but no user");
        }
        if (parsed.user.find(':') != std::string::npos) {
            return fail("names a user holding ':', which basic authentication cannot carry");
        }
    }

    // The host: a bracketed IPv6 literal, or a name or IPv4 address up to the port's colon.
    std::string_view host;
    std::string_view rest;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) {
            return fail("has an IPv6 address without its closing ']'");
        }
        host = hostPort.substr(1, close - 1);
        rest = hostPort.substr(close + 1);
        in6_addr address{};
        if (inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1) {
            return fail("has '[" + std::string(host) + "]', which is not an IPv6 address");
        }
    } else {
        const std::size_t colon = hostPort.find(':');
        host = hostPort.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : hostPort.substr(colon);
        if (host.empty()) {
            return fail("names no host");
        }
        if (!IsHostName(host)) {
            return fail("has '" + std::string(host) +
                        "', which is neither a host name nor an IPv4 address");
        }
    }
    parsed.host = std::string(host);

    // The port: 1 to 65535 in digits, or the scheme's own.
    parsed.port = parsed.https ? 443 : 80;
    if (!rest.empty()) {
        if (rest.front() != ':') {
            return fail("has '" + std::string(rest) + "' after the host");
        }
        const std::string_view digits = rest.substr(1);
        long value = 0;
        bool good = !digits.empty() && digits.size() <= 5;
        for (const char c : digits) {
            good = good && IsDigit(c);
            value = good ? value * 10 + (c - '0') : 0;
        }
        if (!good || value < 1 || value > 65535) {
            return fail("has port '" + std::string(digits) + "', not a number from 1 to 65535");
        }
        parsed.port = static_cast<std::uint16_t>(value);
    }
    const std::string hostText = hostPort.front() == '[' ? "[" + parsed.host + "]" : parsed.host;
    parsed.hostHeader = hostText + ":" + std::to_string(parsed.port);
    parsed.schemeHostPort = name + "://" + std::string(hostPort);

    // The path prefix, without its trailing slashes.
    if (end < text.size()) {
        std::string decoded;
        const std::string_view path(text.data() + end, text.size() - end);
        if (!Decode(path, ":@/", &decoded)) {
            return fail("has a path with a character that must be percent-encoded or a broken "
                        "percent escape");
        }
        parsed.prefix = std::string(path);
        while (!parsed.prefix.empty() && parsed.prefix.back() == '/') {
            parsed.prefix.pop_back();
        }
    }
    *url = std::move(parsed);
    return true;
}

bool ParseAlertmanagerUrls(const std::string& text, std::vector<AlertmanagerUrl>* urls,
                           std::string* error) {
    std::vector<AlertmanagerUrl> parsed;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(", \t", at);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = std::min(text.find_first_of(", \t", start), text.size());
        at = end;
        AlertmanagerUrl url;
        if (!ParseAlertmanagerUrl(text.substr(start, end - start), &url, error)) {
            return false;
        }
        parsed.push_back(std::move(url));
    }
    if (parsed.empty()) {
        *error = "no Alertmanager URL given";
        return false;
    }
    *urls = std::move(parsed);
    return true;
}

} // namespace raidmon::metrics
