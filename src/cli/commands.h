#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "platform/udp_socket.h"

namespace raidmon::link {
class CQellib;
}
namespace raidmon::app {
struct AppOptions;
}

namespace raidmon::cli {

// Exit statuses of raidmonctl.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

/// Writes "raidmonctl: <message>" as one line on stderr and returns kExitFailure.
int Fail(const std::string& message);

/// Writes "raidmonctl: <message>" as one line on stderr and returns kExitUsage.
int UsageError(const std::string& message);

/// "<the status's text> (status N: what it means for the user)", for error lines.
[[nodiscard]] std::string DescribeStatus(std::int32_t status);

/// Opens a transport to the controller at `target` (answer time-out in seconds) and attaches
/// `controller` to it, asking again (three times in all) while its name read fails; false with
/// the text of the error line ("no subsystem answers at ...", "cannot attach to ...", or that
/// the name cannot be read, which would leave the link restricted).
/// `abortCheck` (may be empty) goes to the transport once the probe is answered.
[[nodiscard]] bool AttachController(link::CQellib& controller, const ControllerAddress& target,
                                    int timeoutSeconds, std::string* error,
                                    const std::function<bool()>& abortCheck = {});

/// When `target` names a controller by its display name (ADDR:ControllerNN), asks the
/// subsystem with the multi-controller probe (waiting up to timeoutSeconds) for that
/// controller's UDP port and sets it (without an answer: the usual port + NN - 1, as the saved
/// list has it); false with the text of the error line when the answer has no such controller.
/// Other addresses are left as they are.
[[nodiscard]] bool ResolveControllerPort(ControllerAddress* target, int timeoutSeconds,
                                         std::string* error);

/// Makes the chosen data folder the working directory, creating it when missing; false after
/// an error line naming the folder.
[[nodiscard]] bool EnterDataFolder(const GlobalOptions& global);

/// The endpoint of a parsed controller address (the address was checked when it was parsed).
[[nodiscard]] platform::Ipv4Endpoint EndpointOf(const ControllerAddress& target);

/// The engine's options for a command-line run: the chosen ini file, UDP transports that wait
/// --timeout seconds for an answer.
[[nodiscard]] app::AppOptions HeadlessAppOptions(const GlobalOptions& global);

// The options of each sub-command as the command line gave them: numbers and choices are
// checked by the parser, addresses and other composite values by the command itself.

struct MonitorOptions {
    std::vector<std::string> add; // ADDR[:PORT] of each --add
    bool scan = false;
    long runSeconds = -1; // --for; -1: until a signal
    std::string metrics;  // [ADDR:]PORT; empty: no metrics endpoint
    bool jsonLines = false;
    bool save = false; // --save: AgentInfo.dat written at the end
};

struct AgentsOptions {
    std::vector<std::string> words; // ACTION (list, add or remove) [ADDR[:PORT]]
    std::string description;
    bool descriptionGiven = false;
    bool force = false;
};

struct DiscoverOptions {
    std::vector<std::string> subnets; // ADDR/MASK of each --subnet
};

struct StatusOptions {
    std::vector<std::string> addresses;
    bool json = false;
};

struct CheckOptions {
    std::vector<std::string> addresses;
    std::optional<int> warning;  // degrees Celsius
    std::optional<int> critical; // degrees Celsius
};

struct ReportOptions {
    std::vector<std::string> addresses;
    int controller = 0; // 1-based; 0: not given
    std::string output; // -o; empty: named after the address
    bool mail = false;
};

struct ConfigureOptions {
    std::string configPath;
    bool dryRun = false;
    std::vector<std::string> addresses;
};

struct DiskCheckOptions {
    std::vector<std::string> addresses;
    bool offline = false;
    std::string selfTest; // short, extended; empty: none
    int readWritePercent = 0;
    std::vector<std::string> volumes; // KEY=VALUE,... of each --volume
};

struct MailTestOptions {
    std::string to; // empty: the enabled addresses of the mail book
};

struct BookOptions {
    std::vector<std::string> words; // BOOK ACTION [KEY]
    std::string name;
    bool nameGiven = false;
    bool disabled = false;
};

struct ConfigOptions {
    std::vector<std::string> words; // ACTION: check
};

// Sub-command bodies.
int RunMonitor(const GlobalOptions& global, const MonitorOptions& options);
int RunAgents(const GlobalOptions& global, const AgentsOptions& options);
int RunDiscover(const GlobalOptions& global, const DiscoverOptions& options);
int RunStatus(const GlobalOptions& global, const StatusOptions& options);
int RunCheck(const GlobalOptions& global, const CheckOptions& options);
int RunReport(const GlobalOptions& global, const ReportOptions& options);
int RunConfigure(const GlobalOptions& global, const ConfigureOptions& options);
int RunDiskCheck(const GlobalOptions& global, const DiskCheckOptions& options);
int RunMailTestCommand(const GlobalOptions& global, const MailTestOptions& options);
int RunBook(const GlobalOptions& global, const BookOptions& options);
int RunConfig(const GlobalOptions& global, const ConfigOptions& options);

/// The "RAID UNKNOWN - <text>" line of check, for a usage error; returns its exit status 3.
int CheckUsageError(const std::string& text);

} // namespace raidmon::cli
