// raidmonctl config check: the ini file checked against the settings the program knows.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "settings/settings_check.h"

namespace raidmon::cli {

int RunConfig(const GlobalOptions& global, const ConfigOptions& options) {
    if (options.words.size() != 1 || options.words.front() != "check") {
        return UsageError(options.words.empty()
                              ? "config needs an action: check (see raidmonctl help config)"
                              : "unknown config action '" + options.words.front() +
                                    "' (see raidmonctl help config)");
    }
    const std::string& path = global.iniPath;
    // Without --ini the file may well be missing: every setting then takes its default, and
    // there is nothing to be wrong.  A missing --ini file never gets here.
    if (::access(path.c_str(), F_OK) != 0) {
        std::printf("%s: no such file; every setting takes its default\n", path.c_str());
        return kExitSuccess;
    }
    std::string error;
    const std::optional<std::vector<settings::SettingsProblem>> problems =
        settings::CheckSettingsFile(path, &error);
    if (!problems) {
        return Fail("cannot check the settings: " + error);
    }
    for (const settings::SettingsProblem& problem : *problems) {
        std::printf("%s\n", settings::DescribeProblem(path, problem).c_str());
    }
    if (!problems->empty()) {
        std::fflush(stdout);
        return Fail(std::to_string(problems->size()) +
                    (problems->size() == 1 ? " problem in " : " problems in ") + path);
    }
    std::printf("%s: no problems\n", path.c_str());
    return kExitSuccess;
}

} // namespace raidmon::cli
