#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "discovery/data_records.h"
#include "discovery/subnet_item.h"

namespace raidmon::discovery {

/// The data files of discovery, in the working directory.
inline constexpr const char* kSubnetFile = "Subnet.dat";
inline constexpr const char* kAgentInfoFile = "AgentInfo.dat";

/// Reads the subnets of `path` into `list` when the list is empty: whole records in file
/// order; an incomplete record at the end is dropped.  A missing or unreadable file leaves the
/// list as it was; an unreadable one (no regular file, a symbolic link out of its folder, a read
/// error) puts "path: reason" into *error.  An incomplete record at the end puts "path:
/// reason" into *cutShort (the whole records before it are read).  Returns the number of
/// subnets read.
std::size_t LoadSubnetFile(const std::string& path, std::vector<CSubnetItem>& list,
                           std::string* error = nullptr, std::string* cutShort = nullptr);

/// Replaces the file with one record per subnet, in list order.  The file is replaced
/// atomically: a crash or a full disk leaves the old list, never an empty or partial one.
/// Returns false (and *error gets "path: reason") when it could not be written.
[[nodiscard]] bool SaveSubnetFile(const std::string& path, const std::vector<CSubnetItem>& list,
                                  std::string* error = nullptr);

/// Reads the saved agents of `path` into `list` when the list is empty, as LoadSubnetFile
/// does.  A description that fills its whole field loses its last byte, so every description
/// ends inside its field.  Returns the number of records read.
std::size_t LoadAgentInfoFile(const std::string& path, std::vector<AgentInfo>& list,
                              std::string* error = nullptr, std::string* cutShort = nullptr);

/// Replaces the file with one record per agent, in list order, atomically as SaveSubnetFile.
[[nodiscard]] bool SaveAgentInfoFile(const std::string& path, const std::vector<AgentInfo>& list,
                                     std::string* error = nullptr);

} // namespace raidmon::discovery
