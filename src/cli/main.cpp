#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "platform/debug.h"
#include "settings/locations.h"

namespace {

using namespace raidmon::cli;

int Run(int argc, char** argv) {
    CommandLine commandLine;
    std::string error;
    if (!ParseCommandLine(argc, argv, &commandLine, &error)) {
        return UsageError(error);
    }
    // "help [COMMAND]" and "COMMAND --help": the command's own help; alone, the whole help.
    if (commandLine.command == "help") {
        if (commandLine.args.size() > 1) {
            return UsageError("help takes at most one command (see raidmonctl help)");
        }
        commandLine.global.help = true;
        commandLine.command = commandLine.args.empty() ? "" : commandLine.args[0];
    }
    if (commandLine.global.help) {
        if (commandLine.command.empty()) {
            std::fputs(HelpText().c_str(), stdout);
            return kExitSuccess;
        }
        std::string text;
        if (!CommandHelpText(commandLine.command, &text)) {
            return UsageError("unknown command '" + commandLine.command +
                              "' (see raidmonctl --help)");
        }
        std::fputs(text.c_str(), stdout);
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
    // Where the settings and data files are: the options, systemd, the build folder, the
    // service's folders or the user's own.
    raidmon::settings::LocationInputs inputs;
    inputs.iniOption = commandLine.global.iniPath;
    inputs.dataDirOption = commandLine.global.dataDir;
    inputs.program = raidmon::settings::ProgramKind::Command;
    const raidmon::settings::FileLocations locations = raidmon::settings::ChooseLocations(inputs);
    commandLine.global.iniPath = locations.iniPath;
    commandLine.global.dataDir = locations.dataDir;
    commandLine.global.iniInXdg = locations.iniInXdg;
    if (!locations.keyFile.empty()) {
        // Every secret store of the run reads it; no other thread runs yet.
        ::setenv("RAIDMON_KEY_FILE", locations.keyFile.c_str(), 1);
    }
    for (const CommandSpec& command : Commands()) {
        if (commandLine.command == command.name) {
            // The process's trace object, for the whole command: lines go to the file.
            std::unique_ptr<raidmon::platform::CDebug> debug;
            if (!commandLine.global.traceFile.empty()) {
                debug = std::make_unique<raidmon::platform::CDebug>(commandLine.global.traceFile);
                if (!debug->IsOpen()) {
                    return Fail("cannot open the trace file '" + commandLine.global.traceFile +
                                "'");
                }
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
