/*
 * Holds, for each controller event record type, a table of the event texts and severity levels
 * that the controllers report, and EventCodesOfType turns a record's type number into the table
 * for it. Callers then index that table by the record's code, so each entry's position is its
 * code. The tables are constexpr arrays with static storage. The spans handed out therefore stay
 * valid for the whole run of the program, and nothing here is ever written.
 */
#include "link/event_codes.h"

#include <iterator>

namespace raidmon::link {
namespace {

// The texts are the controllers' own, trailing blanks included.
constexpr EventCode kRaidSetTexts[] = {
    {"Create RaidSet", 3},  {"Delete RaidSet", 3},   {"Expand RaidSet", 3},
    {"Rebuild RaidSet", 3}, {"RaidSet Degraded", 1},
};

// An entry's position is its code: inserting, removing or reordering an entry moves the text of
// every later code, which the size check below catches only when the count changes.
constexpr EventCode kVolumeSetTexts[] = {
    {"Start Initialize", 3},    {"Start Rebuilding", 3},      {"Start Migrating", 3},
    {"Start Checking", 3},      {"Complete Init", 3},         {"Complete Rebuild", 3},
    {"Complete Migrate", 3},    {"Complete Check", 3},        {"Create Volume", 3},
    {"Delete Volume", 3},       {"Modify Volume", 3},         {"Volume Degraded", 1},
    {"Volume Failed", 1},       {"Failed Volume Revived", 1}, {"Abort Initialization", 3},
    {"Abort Rebuilding", 3},    {"Abort Migration", 3},       {"Abort Checking", 3},
    {"Stop Initialization", 3}, {"Stop Rebuilding", 3},       {"Stop Migration", 3},
    {"Stop Checking", 3},
};

// Only the three PassThrough entries are informational (level 4) here; the failure codes are
// urgent and the rest are warnings.
constexpr EventCode kDeviceTexts[] = {
    {"Device Inserted", 3},
    {"Device Removed", 3},
    {"Reading Error", 3},
    {"Writing Error", 3},
    {"ATA Ecc Error", 3},
    {"Change ATA Mode", 3},
    {"Time Out Error", 3},
    {"Device Failed", 1},
    {"PCI Parity Error", 2},
    {"Dev Fail (SMART)", 1},
    {"PassThrough Disk Created", 4},
    {"PassThrough Disk Modified", 4},
    {"PassThrough Disk Deleted", 4},
};

// Bus events of the host side are informational.  The report names only the first three.
constexpr EventCode kHostTexts[] = {
    {"SCSI Bus Reset", 4},
    {"SCSI Bus Parity", 4},
    {"SCSI Bus SE<>LVD", 4},
    {"IDE Bus Reset", 4, kUnknownEventText},
    {"IDE Bus UDMA CRC", 4, kUnknownEventText},
    {"SCSI Bus SE<>LVD", 4, kUnknownEventText},
};

// The blanks that pad the Power and Fan failure texts are part of the text, as the note above
// says, so a comparison against these strings must keep them.
constexpr EventCode kHwMonitorTexts[] = {
    {"DRAM 1-Bit ECC", 1},
    {"DRAM Fatal Error", 1},
    {"Controller Over Temperature", 1},
    {"Backplane Over Temperature", 1},
    {"1.5V Abnormal", 1},
    {"3.3V Abnormal", 1},
    {"5V Abnormal", 1},
    {"12V Abnormal", 1},
    {"1.3V Abnormal", 1},
    {"2.5V Abnormal", 1},
    {"1.2V or 1.8V or 1.25V Abnormal", 1},
    {"Power#1 Failed  ", 1},
    {"Fan#1 Failed    ", 1},
    {"Power#2 Failed  ", 1},
    {"Fan#2 Failed    ", 1},
    {"Power#3 Failed  ", 1},
    {"Fan#3 Failed    ", 1},
    {"Power#4 Failed  ", 1},
    {"Fan#4 Failed    ", 1},
    {"UPS ACPower Loss", 1},
    {"Controller Over Temperature Recovered", 2},
    {"Backplane Over Temperature Recovered", 2},
    {"1.5V Abnormal Recovered", 2},
    {"3.3V Abnormal Recovered", 2},
    {"5V Abnormal Recovered", 2},
    {"12V Abnormal Recovered", 2},
    {"1.3V Abnormal Recovered", 2},
    {"2.5V Abnormal Recovered", 2},
    {"1.2V or 1.8V or 1.25V Abnormal Recovered", 2},
    {"Power#1 Failed Recovered", 2},
    {"Fan#1 Failed Recovered", 2},
    {"Power#2 Failed Recovered", 2},
    {"Fan#2 Failed Recovered", 2},
    {"Power#3 Failed Recovered", 2},
    {"Fan#3 Failed Recovered", 2},
    {"Power#4 Failed Recovered", 2},
    {"Fan#4 Failed Recovered", 2},
    {"UPS ACPower Loss Recovered", 2},
    {"Raid Powered On", 3},
    {"Test Event", 1},
    {"Power On With Battery Backup", 2},
};

// The texts are bare state words with no object named in them.
constexpr EventCode kNamedObjectTexts[] = {
    {"Recovered", 2},
    {"Over Temp.", 1},
    {"Failed", 1},
    {"Under Voltage", 1},
    {"Over Voltage", 1},
    {"Discovered", 2},
    {"Lost Rebuilding/Migration LBA", 1},
    {"Offlined", 1},
    {"HTTP Log In", 2},
    {"Telnet Log In", 2},
    {"VT100 Log In", 2},
    {"API Log In", 2},
    {"FC Link Up", 4},
    {"FC Link Down", 4},
    {"In U160 Mode", 2},
    {"Restart Init LBA Point", 1},
    {"Restart Rebuild LBA Point", 1},
    {"Restart Migration LBA Point", 1},
    {"One BIT ECC Error", 3},
    {"Multi BIT ECC Error", 1},
    {"Off", 3},
    {"Unknown Error", 2},
    {"Added", 4},
    {"Removed", 3},
    {"Mismatch", 2},
    {"Ready", 4},
    {"Restart", 3},
    {"Halted", 1},
};

// Pins each table's length, so adding or dropping an entry fails the build until the matching
// count here is changed too.
static_assert(std::size(kRaidSetTexts) == 5 && std::size(kVolumeSetTexts) == 22 &&
              std::size(kDeviceTexts) == 13 && std::size(kHostTexts) == 6 &&
              std::size(kHwMonitorTexts) == 41 && std::size(kNamedObjectTexts) == 28);

} // namespace

std::optional<std::span<const EventCode>> EventCodesOfType(int type) {
    // Slot 0 is an empty span only so that a type number indexes its table directly; the range
    // check below never lets it be returned.
    static constexpr std::span<const EventCode> kByType[] = {
        {},         kRaidSetTexts,   kVolumeSetTexts,  kDeviceTexts,
        kHostTexts, kHwMonitorTexts, kNamedObjectTexts};
    // With seven slots, type 7 fails here (7 >= 7), as do 0 and any negative type.
    if (type < 1 || type >= static_cast<int>(std::size(kByType))) {
        return std::nullopt;
    }
    // The span views a static table and converts into the optional without copying any entries.
    return kByType[type];
}

} // namespace raidmon::link
