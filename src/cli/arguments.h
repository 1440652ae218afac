#pragma once

#include <cstdint>
#include <string>

namespace raidmon::cli {

inline constexpr std::uint16_t kDefaultControllerPort = 7890;
inline constexpr int kDefaultTimeoutSeconds = 5;

/// Options accepted before or after the sub-command.
struct GlobalOptions {
    std::string iniPath;   // as given by --ini; once chosen, where the ini file is
    std::string dataDir;   // as given by --data-dir; once chosen, the data folder (empty: the
                           // working directory)
    bool iniInXdg = false; // the ini's folder is the user's own, made when missing
    std::string traceFile; // empty: trace lines are discarded
    int timeoutSeconds = kDefaultTimeoutSeconds;
    bool timeoutGiven = false; // --timeout was on the command line
};

/// Parses a whole decimal number from low to high (no sign, blank or other text around it).
[[nodiscard]] bool ParseWholeNumber(const std::string& text, long low, long high, long* value);
[[nodiscard]] bool ParseWholeNumber(const std::string& text, int low, int high, int* value);

/// A controller address as given on the command line: ADDR, ADDR:PORT or the display name
/// ADDR:ControllerNN of one controller of a multi-controller subsystem.
struct ControllerAddress {
    std::string address; // dotted
    std::uint16_t port = kDefaultControllerPort;
    int controller = 0; // NN of ADDR:ControllerNN (1-based; 0: none), its port not yet known
};

/// Parses ADDR[:PORT] or ADDR:ControllerNN (port 1 to 65535, NN 1 to 99); ADDR is a dotted
/// IPv4 address or a host name, looked up once here.  False with a reason.
[[nodiscard]] bool ParseControllerAddress(const std::string& text, ControllerAddress* out,
                                          std::string* error);

} // namespace raidmon::cli
