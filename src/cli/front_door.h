#pragma once

#include <functional>
#include <string>

#include "cli/arguments.h"

namespace raidmon::cli {

/// What the command line asks for: a command to run with the global options, or nothing more
/// (the help or the version was printed, or a usage error was reported) and the exit status.
struct Invocation {
    GlobalOptions global;
    std::function<int(const GlobalOptions&)> run; // empty: nothing to run
    int exitStatus = 0;                           // when there is nothing to run
    std::string command;                          // the command's name
    /// The command may create the ini file named by --ini when it is missing (agents add: it
    /// sets SaveIpList=1); for every other command a missing --ini file is an error.
    bool createsIni = false;
};

/// Reads the whole command line: the global options (before or after the command), the
/// command and its own options, "--opt=value" and "--opt value" alike.  Prints the help asked
/// for ("--help", "COMMAND --help", "help [COMMAND]") and reports a usage error as one line
/// naming the option or argument and the reason (exit 2; check: its "RAID UNKNOWN" line, 3).
[[nodiscard]] Invocation ReadCommandLine(int argc, const char* const* argv);

} // namespace raidmon::cli
