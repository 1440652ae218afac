#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "platform/trace.h"

namespace {

using namespace raidmon::cli;

// Sends the process's trace lines to the file; false when it cannot be opened.
bool InstallTraceFile(const std::string& path) {
    auto file = std::make_shared<std::ofstream>(path, std::ios::app);
    if (!*file) {
        return false;
    }
    auto lock = std::make_shared<std::mutex>(); // guards *file
    raidmon::platform::SetTraceSink([file, lock](const std::string& line) {
        std::scoped_lock guard(*lock);
        *file << line << '\n' << std::flush;
    });
    return true;
}

int Run(int argc, char** argv) {
    CommandLine commandLine;
    std::string error;
    if (!ParseCommandLine(argc, argv, &commandLine, &error)) {
        return UsageError(error);
    }
    if (commandLine.global.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitSuccess;
    }
    if (commandLine.global.version) {
        std::printf("raidmonctl %s\n", RAIDMON_VERSION);
        return kExitSuccess;
    }
    if (commandLine.command.empty()) {
        return UsageError(commandLine.args.empty() ? "no command given (see raidmonctl --help)"
                                                   : "unknown option '" + commandLine.args[0] +
                                                         "' (see raidmonctl --help)");
    }
    for (const CommandSpec& command : Commands()) {
        if (commandLine.command == command.name) {
            if (!commandLine.global.traceFile.empty() &&
                !InstallTraceFile(commandLine.global.traceFile)) {
                return Fail("cannot open the trace file '" + commandLine.global.traceFile + "'");
            }
            return command.run(commandLine.global, commandLine.args);
        }
    }
    return UsageError("unknown command '" + commandLine.command + "' (see raidmonctl --help)");
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int status = Run(argc, argv);
        std::fflush(stdout);
        return status;
    } catch (const std::exception& e) {
        return Fail(std::string("unexpected failure: ") + e.what());
    }
}
