/*
 * Checks ChooseLocations, which picks the settings file, the data folder and the key file from a
 * LocationInputs record: the executable path, the effective user, the program kind, the two
 * command-line options and a lookup for environment variables. Each case in a table fills the
 * inputs, answers the lookup from a small map so no real variable is read, and compares all three
 * returned paths. A second test passes relative options and checks that they come back absolute.
 */
#include "settings/locations.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace raidmon::settings {
namespace {

// One scenario: the inputs to ChooseLocations, then the three paths it must return, where an empty
// expected string means that path is left empty.
struct Case {
    const char* name;
    std::string executable;
    int user;
    ProgramKind program;
    std::map<std::string, std::string> env;
    std::string iniOption;
    std::string dataDirOption;
    std::string ini;     // expected
    std::string dataDir; // expected
    std::string keyFile; // expected
};

TEST(LocationsTest, EachFileTakesTheFirstPlaceInTheDocumentedOrder) {
    const std::map<std::string, std::string> home{{"HOME", "/home/ann"}};
    // Shaped like a service's environment; the state folder value holds two paths separated by a
    // colon, and the cases expect only the first one to be used.
    const std::map<std::string, std::string> systemd{
        {"HOME", "/"},
        {"CONFIGURATION_DIRECTORY", "/etc/raidmon"},
        {"STATE_DIRECTORY", "/var/lib/raidmon:/var/lib/other"}};
    // A build-tree executable gets the ini beside it for root and user alike, with no data folder
    // or key file. An installed command run by root, or by any user under the service environment,
    // gets the system paths and a key file in the data folder. A user's run goes to the home
    // folders without a key file.
    const Case cases[] = {
        {"build folder", "/src/build/src/cli/raidmonctl", 1000, ProgramKind::Command, home, "", "",
         "/src/build/src/cli/raidmon.ini", "", ""},
        {"build folder as root", "/src/build/src/cli/raidmonctl", 0, ProgramKind::Command, home, "",
         "", "/src/build/src/cli/raidmon.ini", "", ""},
        {"options win", "/usr/bin/raidmonctl", 0, ProgramKind::Command, systemd, "/x/a.ini",
         "/x/data", "/x/a.ini", "/x/data", ""},
        {"service under systemd", "/usr/bin/raidmonctl", 61234, ProgramKind::Command, systemd, "",
         "", "/etc/raidmon/raidmon.ini", "/var/lib/raidmon", "/var/lib/raidmon/secret.key"},
        {"installed, run by root", "/usr/bin/raidmonctl", 0, ProgramKind::Command, home, "", "",
         "/etc/raidmon/raidmon.ini", "/var/lib/raidmon", "/var/lib/raidmon/secret.key"},
        {"installed, run by a user", "/usr/bin/raidmonctl", 1000, ProgramKind::Command, home, "",
         "", "/home/ann/.config/raidmon/raidmon.ini", "/home/ann/.local/share/raidmon", ""},
        {"desktop run by root stays the user's", "/usr/bin/raidmon", 0, ProgramKind::Desktop, home,
         "", "", "/home/ann/.config/raidmon/raidmon.ini", "/home/ann/.local/share/raidmon", ""},
        {"XDG folders",
         "/usr/bin/raidmon",
         1000,
         ProgramKind::Desktop,
         {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/dat"}},
         "",
         "",
         "/cfg/raidmon/raidmon.ini",
         "/dat/raidmon",
         ""},
        {"relative XDG values are ignored",
         "/usr/bin/raidmon",
         1000,
         ProgramKind::Desktop,
         {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}},
         "",
         "",
         "/home/ann/.config/raidmon/raidmon.ini",
         "/home/ann/.local/share/raidmon",
         ""},
        {"the key file variable wins",
         "/usr/bin/raidmonctl",
         0,
         ProgramKind::Command,
         {{"HOME", "/root"}, {"RAIDMON_KEY_FILE", "/k/key"}},
         "",
         "/d",
         "/etc/raidmon/raidmon.ini",
         "/d",
         "/k/key"},
    };
    for (const Case& c : cases) {
        LocationInputs inputs;
        inputs.executable = c.executable;
        inputs.effectiveUser = c.user;
        inputs.program = c.program;
        inputs.iniOption = c.iniOption;
        inputs.dataDirOption = c.dataDirOption;
        // An absent name reads as an empty string, so an unset variable and an empty one look the
        // same to ChooseLocations.
        inputs.env = [&c](const char* name) {
            const auto found = c.env.find(name);
            return found == c.env.end() ? std::string() : found->second;
        };
        const FileLocations got = ChooseLocations(inputs);
        EXPECT_EQ(got.iniPath, c.ini) << c.name;
        EXPECT_EQ(got.dataDir, c.dataDir) << c.name;
        EXPECT_EQ(got.keyFile, c.keyFile) << c.name;
    }
}

// Only the options are set, so the checks cover just the leading slash and the tail the option
// gave.
TEST(LocationsTest, RelativeOptionsAreMadeAbsolute) {
    LocationInputs inputs;
    inputs.executable = "/usr/bin/raidmonctl";
    inputs.iniOption = "conf/raidmon.ini";
    inputs.dataDirOption = "data";
    inputs.env = [](const char*) { return std::string(); };
    const FileLocations got = ChooseLocations(inputs);
    EXPECT_EQ(got.iniPath.front(), '/');
    EXPECT_TRUE(got.iniPath.ends_with("/conf/raidmon.ini")) << got.iniPath;
    EXPECT_EQ(got.dataDir.front(), '/');
    EXPECT_TRUE(got.dataDir.ends_with("/data")) << got.dataDir;
}

} // namespace
} // namespace raidmon::settings
