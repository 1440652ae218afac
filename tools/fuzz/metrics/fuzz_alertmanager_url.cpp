// Feeds arbitrary text to the [Alertmanager] URL= parser.  What it accepts must hold together:
// a host and a port in range, no user or password left in the text the logs show, no line end
// in what goes into the request, and the URL as shown must parse again to the same place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "metrics/alertmanager_url.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool HasControl(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace raidmon::metrics;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<AlertmanagerUrl> urls;
    std::string error;
    if (!ParseAlertmanagerUrls(text, &urls, &error)) {
        Check(!error.empty());
        return 0;
    }
    Check(!urls.empty());
    for (const AlertmanagerUrl& url : urls) {
        Check(!url.host.empty() && url.port != 0);
        Check(url.schemeHostPort.find('@') == std::string::npos);
        Check(!HasControl(url.schemeHostPort) && !HasControl(url.prefix) &&
              !HasControl(url.hostHeader));
        Check(url.prefix.empty() || (url.prefix.front() == '/' && url.prefix.back() != '/'));
        AlertmanagerUrl again;
        std::string againError;
        Check(ParseAlertmanagerUrl(url.schemeHostPort + url.prefix, &again, &againError));
        Check(again.host == url.host && again.port == url.port && again.prefix == url.prefix &&
              again.https == url.https && again.user.empty());
    }
    return 0;
}
