/*
 * Tests the reading of a configuration file into a ConfigRecord and the one-byte conversion of its
 * decimal values. ReadConfigFile is given a path and a default password. It either fills the
 * record and returns true, or returns false with a message and leaves the record untouched. The
 * tests cover which keys and sections are accepted, how long values are cut, the messages for
 * typos (path and line), and paths that are missing, directories or FIFOs.
 */
#include "maintenance/config_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "settings/temp_dir.h"

namespace raidmon::maintenance {
namespace {

using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// Compares field by field rather than the whole record, so a failure names the field that differs.
void ExpectRecord(const ConfigRecord& expected, const ConfigRecord& actual) {
    EXPECT_EQ(actual.password, expected.password);
    EXPECT_EQ(actual.vendor, expected.vendor);
    EXPECT_EQ(actual.model, expected.model);
    EXPECT_EQ(actual.newPassword, expected.newPassword);
    EXPECT_EQ(actual.hostMode, expected.hostMode);
    EXPECT_EQ(actual.rebuildPriority, expected.rebuildPriority);
    EXPECT_EQ(actual.maxAtaMode, expected.maxAtaMode);
    EXPECT_EQ(actual.dhcp, expected.dhcp);
    EXPECT_EQ(actual.ipAddress, expected.ipAddress);
    EXPECT_EQ(actual.logoPath, expected.logoPath);
}

// Arguments follow the field order that ExpectRecord checks, so each table row reads left to right
// in the same order.
ConfigRecord Record(std::string password, std::string vendor, std::string model,
                    std::string newPassword, std::uint8_t host, std::uint8_t rebuild,
                    std::uint8_t ata, std::uint8_t dhcp, std::string ip, std::string logo) {
    ConfigRecord record;
    record.password = std::move(password);
    record.vendor = std::move(vendor);
    record.model = std::move(model);
    record.newPassword = std::move(newPassword);
    record.hostMode = host;
    record.rebuildPriority = rebuild;
    record.maxAtaMode = ata;
    record.dhcp = dhcp;
    record.ipAddress = std::move(ip);
    record.logoPath = std::move(logo);
    return record;
}

// Each key present, empty and missing, the cuts to each key's longest value and the one-byte
// conversion of the decimal keys.
TEST(ConfigFile, ReadsEachKeyPresentEmptyAndMissing) {
    struct Row {
        const char* name;
        std::string text;
        ConfigRecord expected;
    };
    // Forty characters, the longest VENDOR kept; the "XYZ" appended in the cut row must be
    // dropped.
    const std::string long40 = "V123456789V123456789V123456789V123456789";
    const std::string logo127(127, 'L');
    // Traced limits: PASSWORD and NEW_PASSORD keep 15 characters, MODEL keeps 8, LOCAL_IP_ADDRESS
    // keeps 15 and LOGO_FILE_NAME keeps 127. RAID_FUNCTION=123 is cut to "12" before conversion,
    // giving 12. A missing PASSWORD takes the default "4321", but an empty one stays empty. Empty
    // or missing decimal keys give 255, " 1 " gives 1, "\"2\"" gives 2, and -2 gives 254. Section
    // and key names match in any case.
    const Row rows[] = {
        {"present",
         "[SETTINGS]\r\nPASSWORD=0000\r\nVENDOR=Tavro Storage\r\nMODEL=TR8\r\nNEW_PASSORD=Abc9\r\n"
         "RAID_FUNCTION=1\r\nREBUILD_PRIORITY=2\r\nMAX_ATA_MODE=3\r\nDHCP_FUNCTION=0\r\n"
         "LOCAL_IP_ADDRESS=127.0.82.201\r\nLOGO_FILE_NAME=logo.bmp\r\n",
         Record("0000", "Tavro Storage", "TR8", "Abc9", 1, 2, 3, 0, "127.0.82.201", "logo.bmp")},
        {"empty",
         "[SETTINGS]\nPASSWORD=\nVENDOR=\nMODEL=\nNEW_PASSORD=\nRAID_FUNCTION=\n"
         "REBUILD_PRIORITY=\nMAX_ATA_MODE=\nDHCP_FUNCTION=\nLOCAL_IP_ADDRESS=\nLOGO_FILE_NAME=\n",
         Record("", "", "", "", 255, 255, 255, 255, "", "")},
        {"missing", "[SETTINGS]\n", Record("4321", "", "", "", 255, 255, 255, 255, "", "")},
        {"other sections and comments beside", "[Other]\nBOGUS=x\n; note\n[SETTINGS]\nVENDOR=x\n",
         Record("4321", "x", "", "", 255, 255, 255, 255, "", "")},
        {"new password under its corrected name", "[SETTINGS]\nNEW_PASSWORD=Abc9\n",
         Record("4321", "", "", "Abc9", 255, 255, 255, 255, "", "")},
        {"longer values are cut",
         "[SETTINGS]\nPASSWORD=0123456789ABCDEFGH\nVENDOR=" + long40 +
             "XYZ\nMODEL=123456789\nNEW_PASSORD=abcdefghijklmnopq\nRAID_FUNCTION=123\n"
             "LOCAL_IP_ADDRESS=127.000.082.201.9\nLOGO_FILE_NAME=" +
             logo127 + "TAIL\n",
         Record("0123456789ABCDE", long40, "12345678", "abcdefghijklmno", 12, 255, 255, 255,
                "127.000.082.201", logo127)},
        {"signed numbers, any case",
         "[settings]\nraid_function= 1 "
         "\nREBUILD_PRIORITY=-1\nMAX_ATA_MODE=\"2\"\nDHCP_FUNCTION=-2\n",
         Record("4321", "", "", "", 1, 255, 2, 254, "", "")},
    };
    // Each row gets a fresh folder, so no file from an earlier row is read.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir.File("c.ini"), row.text);
        ConfigRecord record;
        std::string error;
        // ASSERT rather than EXPECT, so a refused row prints its message and skips the record
        // comparison.
        ASSERT_TRUE(ReadConfigFile(dir.File("c.ini"), "4321", &record, &error)) << error;
        ExpectRecord(row.expected, record);
    }
}

// A file with a typo would be applied as "every key missing" (event log cleared, logo removed):
// it is refused, naming the file and line, before anything is read into the record.
TEST(ConfigFile, RefusesTyposWithFileAndLine) {
    struct Row {
        std::string text;
        // PATH inside the text is replaced by the real path too, for messages that name a location
        // in the file.
        const char* error; // after the path
    };
    const Row rows[] = {
        {"[SETTING]\nRAID_FUNCTION=1\n",
         ": no [SETTINGS] section (the first section is PATH:1: [SETTING]); nothing was changed"},
        {"", ": no [SETTINGS] section; nothing was changed"},
        {"[SETTINGS]\nVENDOR=x\nREBUILD_PRIORTY=2\n",
         ":3: unknown key 'REBUILD_PRIORTY'; the keys are PASSWORD, VENDOR, MODEL, NEW_PASSORD, "
         "RAID_FUNCTION, REBUILD_PRIORITY, MAX_ATA_MODE, DHCP_FUNCTION, LOCAL_IP_ADDRESS, "
         "LOGO_FILE_NAME (NEW_PASSWORD is taken as NEW_PASSORD)"},
        {"; fast disks\n[SETTINGS]\r\nMAX_ATA_MODE=fast\r\n",
         ":3: MAX_ATA_MODE must be a number, not 'fast'"},
        {"[SETTINGS]\nRAID_FUNCTION=1x\n", ":2: RAID_FUNCTION must be a number, not '1x'"},
        {"[SETTINGS]\nDHCP_FUNCTION 0\n", ":2: 'DHCP_FUNCTION 0' is no KEY=VALUE line"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TempDir dir;
        const std::string path = dir.File("c.ini");
        WriteFile(path, row.text);
        ConfigRecord record;
        // A sentinel value: it must survive every refusal, proving nothing was written to the
        // record.
        record.vendor = "kept";
        std::string error;
        EXPECT_FALSE(ReadConfigFile(path, "7069", &record, &error));
        std::string expected = path + row.error;
        // Only the first PATH is replaced; each message holds at most one.
        if (const auto at = expected.find("PATH"); at != std::string::npos) {
            expected.replace(at, 4, path);
        }
        EXPECT_EQ(error, expected);
        EXPECT_EQ(record.vendor, "kept");
    }
}

// Examples traced: an empty string gives 255. "-1" gives 255 and "256" gives 0, so the low byte of
// the number is kept rather than clamped. Leading spaces are skipped, so "  7" gives 7.
TEST(ConfigFile, ByteConversion) {
    EXPECT_EQ(ConfigByte(""), 255);
    EXPECT_EQ(ConfigByte("-1"), 255);
    EXPECT_EQ(ConfigByte("0"), 0);
    EXPECT_EQ(ConfigByte("99"), 99);
    EXPECT_EQ(ConfigByte("  7"), 7);
    EXPECT_EQ(ConfigByte("256"), 0);
    EXPECT_EQ(ConfigByte("99999999999999999999"), 255); // saturates, then the low byte
}

// A path that names no readable regular file stops the run with the path and the reason; a FIFO
// is refused without waiting for a writer.
TEST(ConfigFile, RefusesWhatCannotBeRead) {
    // Opening a FIFO for reading would block until a writer appears; the row below expects a
    // refusal without waiting.
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    ::mkdir(dir.File("folder.ini").c_str(), 0700);
    struct Row {
        std::string path;
        const char* reason;
    };
    // The first two reasons are the system's error texts for the failing call; the FIFO row
    // expects the reader's own wording.
    const Row rows[] = {
        {dir.File("nosuch.ini"), "No such file or directory"},
        {dir.File("folder.ini"), "Is a directory"},
        {dir.File("fifo.ini"), "not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ConfigRecord record;
        record.vendor = "kept";
        std::string error;
        EXPECT_FALSE(ReadConfigFile(row.path, "7069", &record, &error));
        EXPECT_NE(error.find(row.path), std::string::npos) << error;
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        EXPECT_EQ(record.vendor, "kept");
    }
}

} // namespace
} // namespace raidmon::maintenance
