#pragma once

#include <functional>
#include <string>

namespace raidmon::settings {

/// Which program asks for its file locations.
enum class ProgramKind {
    Desktop, // raidmon: the user's own settings and data
    Command, // raidmonctl: run by root on an installed system, the service's folders
};

/// Where a run keeps its ini file, its data files (AgentInfo.dat, Subnet.dat, Mail.dat,
/// Msg.dat, the log file) and the key that protects the SMTP password.
struct FileLocations {
    std::string iniPath;
    std::string dataDir; // empty: the working directory
    std::string keyFile; // empty: the secret store's own default
    /// What chose the data folder, for messages: "--data-dir", "systemd", "build folder",
    /// "service folders" or "XDG".
    std::string dataSource;
    bool iniInXdg = false; // the ini's folder is the user's own and is made when missing
};

/// What the choice depends on; the defaults read the process's environment.
struct LocationInputs {
    std::string iniOption;     // --ini, or empty
    std::string dataDirOption; // --data-dir, or empty
    ProgramKind program = ProgramKind::Command;
    std::function<std::string(const char* name)> env; // empty: getenv
    std::string executable;                           // empty: /proc/self/exe
    int effectiveUser = -1;                           // -1: geteuid()
};

/// The folders of the service, used by raidmonctl when run by root on an installed system.
inline constexpr const char* kServiceConfigDir = "/etc/raidmon";
inline constexpr const char* kServiceStateDir = "/var/lib/raidmon";
/// The name of the ini file in its folder.
inline constexpr const char* kIniFileName = "raidmon.ini";
/// The name of the key file in the service's state folder.
inline constexpr const char* kKeyFileName = "secret.key";

/// The locations of one run.  Each of the ini file and the data folder is the first of:
///  1. the option (--ini, --data-dir);
///  2. under systemd, $CONFIGURATION_DIRECTORY/raidmon.ini and $STATE_DIRECTORY;
///  3. a program run from its build folder (not from a folder named "bin"): raidmon.ini beside
///     the executable, the working directory;
///  4. raidmonctl run by root from an installed copy: /etc/raidmon/raidmon.ini, /var/lib/raidmon;
///  5. otherwise $XDG_CONFIG_HOME/raidmon/raidmon.ini (~/.config) and $XDG_DATA_HOME/raidmon
///     (~/.local/share).
/// The key file is $RAIDMON_KEY_FILE when set; with the data folder of 2 or 4 it is
/// <data folder>/secret.key; else the secret store's default.
/// Relative options are made absolute against the working directory.
[[nodiscard]] FileLocations ChooseLocations(const LocationInputs& inputs);

/// The order of choice as --help and the README print it.
[[nodiscard]] std::string LocationOrderText();

/// Creates the data folder (mode 0700, parents as needed) when missing and makes it the working
/// directory (nothing for an empty folder); creates the ini's folder when it is the user's own.
/// False with the reason, naming the folder.
[[nodiscard]] bool EnterDataDir(const FileLocations& locations, std::string* error);

/// `name` inside the data folder (`name` alone for an empty folder).
[[nodiscard]] std::string DataFilePath(const std::string& dataDir, const std::string& name);

} // namespace raidmon::settings
