/*
 * Decides where one run keeps its ini file, data folder and key file, then prepares the data
 * folder. ChooseLocations takes its inputs from LocationInputs, falling back to the environment,
 * /proc/self/exe and the effective user, and walks a fixed priority for each file. EnterDataDir
 * then takes that result, creating the folders and entering the data folder, so bare data file
 * names and DataFilePath resolve there.
 */
#include "settings/locations.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace raidmon::settings {
namespace {

namespace fs = std::filesystem;

// When fs::absolute fails it gives an empty path and the input comes back unchanged;
// "conf/../r.ini" run from /home/u gives "/home/u/r.ini".
std::string Absolute(const std::string& path) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(path, ignored);
    return absolute.empty() ? path : absolute.lexically_normal().string();
}

std::string ExecutablePath() {
    char exe[4096];
    // readlink writes no terminating NUL, so the returned length bounds the string; an error gives
    // an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : std::string();
}

// systemd passes a colon-separated list when a unit names several folders: the first is ours.
std::string FirstOfList(const std::string& list) {
    // No colon keeps the whole value; "/a:/b" gives "/a".
    return list.substr(0, list.find(':'));
}

} // namespace

FileLocations ChooseLocations(const LocationInputs& inputs) {
    const auto env = [&inputs](const char* name) {
        if (inputs.env) {
            return inputs.env(name);
        }
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    const std::string executable = inputs.executable.empty() ? ExecutablePath() : inputs.executable;
    const fs::path exeDir = fs::path(executable).parent_path();
    // Installed means the executable's folder is named bin, as with /usr/bin/raidmonctl; an
    // unknown path counts as the build folder.
    const bool installed = !executable.empty() && exeDir.filename() == "bin";
    const bool root =
        (inputs.effectiveUser < 0 ? static_cast<int>(::geteuid()) : inputs.effectiveUser) == 0;
    const bool serviceFolders = installed && root && inputs.program == ProgramKind::Command;
    const std::string configDirectory = FirstOfList(env("CONFIGURATION_DIRECTORY"));
    const std::string stateDirectory = FirstOfList(env("STATE_DIRECTORY"));
    std::string home = env("HOME");
    const auto xdg = [&](const char* variable, const char* fallback) {
        std::string base = env(variable);
        if (base.empty() || base[0] != '/') { // relative values are to be ignored
            // With XDG_CONFIG_HOME unset and HOME=/home/u this yields /home/u/.config/raidmon.
            base = home + fallback;
        }
        return base + "/raidmon";
    };

    FileLocations out;
    // Branch order is the priority. Only the XDG branch sets iniInXdg, so EnterDataDir creates
    // that folder.
    if (!inputs.iniOption.empty()) {
        out.iniPath = Absolute(inputs.iniOption);
    } else if (!configDirectory.empty()) {
        out.iniPath = configDirectory + "/" + kIniFileName;
    } else if (!installed) {
        out.iniPath =
            executable.empty() ? std::string(kIniFileName) : (exeDir / kIniFileName).string();
    } else if (serviceFolders) {
        out.iniPath = std::string(kServiceConfigDir) + "/" + kIniFileName;
    } else {
        out.iniPath = xdg("XDG_CONFIG_HOME", "/.config") + "/" + kIniFileName;
        out.iniInXdg = true;
    }

    bool serviceData = false;
    if (!inputs.dataDirOption.empty()) {
        out.dataDir = Absolute(inputs.dataDirOption);
        out.dataSource = "--data-dir";
    } else if (!stateDirectory.empty()) {
        out.dataDir = stateDirectory;
        out.dataSource = "systemd";
        serviceData = true;
    } else if (!installed) {
        // dataDir stays empty, so the data files live in the working directory.
        out.dataSource = "build folder";
    } else if (serviceFolders) {
        out.dataDir = kServiceStateDir;
        out.dataSource = "service folders";
        serviceData = true;
    } else {
        out.dataDir = xdg("XDG_DATA_HOME", "/.local/share");
        out.dataSource = "XDG";
    }

    const std::string keyFile = env("RAIDMON_KEY_FILE");
    if (!keyFile.empty()) {
        out.keyFile = keyFile;
    } else if (serviceData) {
        out.keyFile = out.dataDir + "/" + kKeyFileName;
    }
    return out;
}

std::string LocationOrderText() {
    return "Files: the ini file and the data folder (AgentInfo.dat, Subnet.dat, Mail.dat, "
           "Msg.dat,\n"
           "Log.log) are each the first of:\n"
           "  1. --ini PATH, --data-dir DIR;\n"
           "  2. under systemd: $CONFIGURATION_DIRECTORY/raidmon.ini, $STATE_DIRECTORY;\n"
           "  3. run from the build folder: raidmon.ini beside the executable, the working\n"
           "     directory;\n"
           "  4. installed and run by root: /etc/raidmon/raidmon.ini, /var/lib/raidmon (the\n"
           "     service's);\n"
           "  5. installed: $XDG_CONFIG_HOME/raidmon/raidmon.ini, $XDG_DATA_HOME/raidmon.\n"
           "The key protecting the SMTP password is $RAIDMON_KEY_FILE, else secret.key in the\n"
           "service's data folder (2, 4), else $XDG_CONFIG_HOME/raidmon/secret.key.\n";
}

bool EnterDataDir(const FileLocations& locations, std::string* error) {
    const auto makeFolder = [error](const std::string& folder) {
        std::error_code failure;
        // An existing folder keeps its mode; only a folder created here gets 0700, and parents
        // created on the way do not.
        if (fs::is_directory(folder, failure)) {
            return true;
        }
        fs::create_directories(folder, failure);
        if (failure) {
            *error = "cannot create the folder '" + folder + "': " + failure.message();
            return false;
        }
        ::chmod(folder.c_str(), 0700);
        return true;
    };
    // Checked before the empty-dataDir return, so the XDG ini folder is created even when the data
    // folder is the working directory.
    if (locations.iniInXdg && !makeFolder(fs::path(locations.iniPath).parent_path().string())) {
        return false;
    }
    if (locations.dataDir.empty()) {
        return true;
    }
    if (!makeFolder(locations.dataDir)) {
        return false;
    }
    // Entered last, once the folder exists; errno is read straight after the failing chdir.
    if (::chdir(locations.dataDir.c_str()) != 0) {
        *error =
            "cannot enter the data folder '" + locations.dataDir + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string DataFilePath(const std::string& dataDir, const std::string& name) {
    // ("/var/lib/raidmon", "Mail.dat") gives "/var/lib/raidmon/Mail.dat".
    return dataDir.empty() ? name : (fs::path(dataDir) / name).string();
}

} // namespace raidmon::settings
