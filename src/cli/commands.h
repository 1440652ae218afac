#pragma once

#include <span>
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

/// Runs one sub-command with its own arguments; returns the exit status.
using CommandFn = int (*)(const GlobalOptions& global, const std::vector<std::string>& args);

/// One sub-command: its name, its argument synopsis, a one-line summary and its body.
struct CommandSpec {
    const char* name;
    const char* synopsis;
    const char* summary;
    CommandFn run;
};

/// The sub-commands, in the order the help lists them.
[[nodiscard]] std::span<const CommandSpec> Commands();

/// The text of --help.
[[nodiscard]] std::string HelpText();

/// The help of one sub-command ("raidmonctl COMMAND --help", "raidmonctl help COMMAND"): its
/// synopsis, what it does and the global options; false for an unknown command.
[[nodiscard]] bool CommandHelpText(const std::string& name, std::string* text);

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
[[nodiscard]] bool AttachController(link::CQellib& controller, const ControllerAddress& target,
                                    int timeoutSeconds, std::string* error);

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

// Sub-command bodies.
int RunCheck(const GlobalOptions& global, const std::vector<std::string>& args);
int RunStatus(const GlobalOptions& global, const std::vector<std::string>& args);
int RunMonitor(const GlobalOptions& global, const std::vector<std::string>& args);
int RunDiscover(const GlobalOptions& global, const std::vector<std::string>& args);
int RunReport(const GlobalOptions& global, const std::vector<std::string>& args);
int RunConfigure(const GlobalOptions& global, const std::vector<std::string>& args);
int RunMailTestCommand(const GlobalOptions& global, const std::vector<std::string>& args);
int RunBook(const GlobalOptions& global, const std::vector<std::string>& args);
int RunDiskCheck(const GlobalOptions& global, const std::vector<std::string>& args);
int RunAgents(const GlobalOptions& global, const std::vector<std::string>& args);

} // namespace raidmon::cli
