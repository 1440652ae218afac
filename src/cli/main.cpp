#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/front_door.h"
#include "platform/debug.h"
#include "platform/safe_file.h"
#include "settings/locations.h"

namespace {

using namespace raidmon::cli;

int Run(int argc, char** argv) {
    Invocation invocation = ReadCommandLine(argc, argv);
    if (!invocation.run) {
        return invocation.exitStatus;
    }
    GlobalOptions& global = invocation.global;
    // Where the settings and data files are: the options, systemd, the build folder, the
    // service's folders or the user's own.
    raidmon::settings::LocationInputs inputs;
    inputs.iniOption = global.iniPath;
    inputs.dataDirOption = global.dataDir;
    inputs.program = raidmon::settings::ProgramKind::Command;
    const raidmon::settings::FileLocations locations = raidmon::settings::ChooseLocations(inputs);
    // A file or folder named on the command line must be there: a typo would otherwise run on
    // defaults, or make a folder of its own.
    const auto refuse = [&invocation](const std::string& text) {
        return invocation.command == "check" ? CheckUsageError(text) : Fail(text);
    };
    struct stat st {};
    if (!global.iniPath.empty() && !invocation.createsIni) {
        if (::stat(locations.iniPath.c_str(), &st) != 0) {
            return refuse("--ini: cannot read " + locations.iniPath + ": " + std::strerror(errno) +
                          " (only agents add creates a missing ini file)");
        }
        if (!S_ISREG(st.st_mode)) {
            return refuse("--ini: " + locations.iniPath + " is not a regular file");
        }
    }
    if (!global.dataDir.empty()) {
        if (::stat(locations.dataDir.c_str(), &st) != 0) {
            return refuse("--data-dir: cannot use the folder " + locations.dataDir + ": " +
                          std::strerror(errno));
        }
        if (!S_ISDIR(st.st_mode)) {
            return refuse("--data-dir: " + locations.dataDir + " is not a folder");
        }
    }
    global.iniPath = locations.iniPath;
    global.dataDir = locations.dataDir;
    global.iniInXdg = locations.iniInXdg;
    if (!locations.keyFile.empty()) {
        // Every secret store of the run reads it; no other thread runs yet.
        ::setenv("RAIDMON_KEY_FILE", locations.keyFile.c_str(), 1);
    }
    // Settings that exist but cannot be read (a mode or owner that shuts this user out, a
    // folder in its place) are an error for every command: running on the defaults instead
    // would silently switch off mail, the saved list and everything else the file sets.  A
    // missing file is fine: the defaults are what it would hold.
    if (std::string why;
        !raidmon::platform::ReadRegularFile(global.iniPath, &why) && !why.empty()) {
        return Fail("cannot read the settings file " + why);
    }
    // The process's trace object, for the whole command: lines go to the file.
    std::unique_ptr<raidmon::platform::CDebug> debug;
    if (!global.traceFile.empty()) {
        debug = std::make_unique<raidmon::platform::CDebug>(global.traceFile);
        if (!debug->IsOpen()) {
            return Fail("cannot open the trace file '" + global.traceFile + "'");
        }
    }
    return invocation.run(global);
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
