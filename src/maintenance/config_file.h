#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace raidmon::maintenance {

/// The one section of a batch configuration file.
inline constexpr const char* kConfigSection = "SETTINGS";

/// A one-byte setting that the run leaves as it is on the controller.
inline constexpr std::uint8_t kConfigUnchanged = 255;

// Longest values, in characters; longer ones are cut.
inline constexpr std::size_t kConfigPasswordMax = 15;
inline constexpr std::size_t kConfigVendorMax = 40;
inline constexpr std::size_t kConfigModelMax = 8;
inline constexpr std::size_t kConfigNumberMax = 2;
inline constexpr std::size_t kConfigAddressMax = 15;
inline constexpr std::size_t kConfigLogoPathMax = 127;

/// The settings of one batch configuration run, as read from its file.  Empty texts and
/// kConfigUnchanged bytes leave that setting alone; an empty logo path clears the logo.
///
/// `password` and `newPassword` are secrets: they go to the controllers only, never to the
/// result page, a trace line or a log.
struct ConfigRecord {
    std::string password;                     // presented before the changes
    std::string vendor;                       // at most 40 characters
    std::string model;                        // at most 8 characters
    std::string newPassword;                  // at most 15 characters
    std::uint8_t hostMode = kConfigUnchanged; // RAID_FUNCTION
    std::uint8_t rebuildPriority = kConfigUnchanged;
    std::uint8_t maxAtaMode = kConfigUnchanged;
    std::uint8_t dhcp = kConfigUnchanged; // sent together with the address
    std::string ipAddress;                // dotted IPv4 text, at most 15 characters
    std::string logoPath;                 // at most 127 characters
};

/// The one-byte form of a decimal setting: the leading integer of the text (blanks, an optional
/// sign, digits; none gives 0) cut to its low byte.  An empty text and -1 give kConfigUnchanged.
[[nodiscard]] std::uint8_t ConfigByte(const std::string& text);

/// Opens `path` for reading when it names a regular file, without waiting when it names a FIFO;
/// the descriptor (the caller closes it), or -1 with the reason (errno text, or "not a regular
/// file" for a device or a FIFO).
[[nodiscard]] int OpenRegularFile(const std::string& path, std::string* reason);

/// What a run with `record` does to each subsystem, one step a line in the order the run takes
/// them ("set model to \"TR8\"", "clear the event log", ...).  Passwords are never shown.
[[nodiscard]] std::vector<std::string> DescribeConfiguration(const ConfigRecord& record);

/// The warning shown before a run starts: every run clears the event log and replaces or
/// removes the logo.
[[nodiscard]] std::string ConfigWarning(const ConfigRecord& record);

/// Checks the text of a batch configuration file before anything is sent: it must have a
/// [SETTINGS] section, every key of that section must be one the run knows (NEW_PASSWORD is
/// taken as NEW_PASSORD), and the decimal keys must hold a number or nothing.  False with
/// `error` as "path:line: reason" otherwise.  Other sections, comments and blank lines are free.
[[nodiscard]] bool CheckConfigText(const std::string& path, std::string_view contents,
                                   std::string* error);

/// Reads the section SETTINGS of the file at `path` into `record`.  A key that is missing takes
/// its "unchanged" value; a missing PASSWORD presents `defaultPassword`.
///
/// Returns false, with `error` naming the path and the reason, when the file does not exist, is
/// not a regular file, cannot be read or fails CheckConfigText: the caller then changes
/// nothing.
[[nodiscard]] bool ReadConfigFile(const std::string& path, const std::string& defaultPassword,
                                  ConfigRecord* record, std::string* error);

} // namespace raidmon::maintenance
