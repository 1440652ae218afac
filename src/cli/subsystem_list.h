#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raidmon::cli {

/// The text list of subsystems an administrator keeps beside the ini file (in configuration
/// management, say): one `ADDR[:PORT] [description]` a line, blank lines and lines starting
/// with '#' ignored.  The program reads it at the start of a monitor run and on each reload,
/// beside AgentInfo.dat, and never writes it.
inline constexpr const char* kSubsystemListFile = "subsystems.list";

/// One usable line of the list.
struct ListedSubsystem {
    std::uint32_t address = 0; // network byte order
    std::uint16_t port = 0;
    std::string description; // empty: the controller's name is shown
    int line = 0;            // 1-based
};

/// subsystems.list in the folder of the ini file `iniPath`.
[[nodiscard]] std::string SubsystemListPath(const std::string& iniPath);

/// Reads the list at `path` into *list.  A missing file is an empty list.  Each line that
/// cannot be used adds "path:line: reason; the line is skipped" to *problems and the other
/// lines are still used.  False when the file exists but cannot be read: "path: reason" is
/// added and *list is left as it was.
[[nodiscard]] bool ReadSubsystemList(const std::string& path, std::vector<ListedSubsystem>* list,
                                     std::vector<std::string>* problems);

} // namespace raidmon::cli
