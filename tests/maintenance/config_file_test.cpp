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
    const std::string long40 = "V123456789V123456789V123456789V123456789";
    const std::string logo127(127, 'L');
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
        {"other section only", "[Other]\nVENDOR=x\nRAID_FUNCTION=1\n",
         Record("4321", "", "", "", 255, 255, 255, 255, "", "")},
        {"longer values are cut",
         "[SETTINGS]\nPASSWORD=0123456789ABCDEFGH\nVENDOR=" + long40 +
             "XYZ\nMODEL=123456789\nNEW_PASSORD=abcdefghijklmnopq\nRAID_FUNCTION=123\n"
             "LOCAL_IP_ADDRESS=127.000.082.201.9\nLOGO_FILE_NAME=" +
             logo127 + "TAIL\n",
         Record("0123456789ABCDE", long40, "12345678", "abcdefghijklmno", 12, 255, 255, 255,
                "127.000.082.201", logo127)},
        {"leading integers",
         "[settings]\nraid_function=1x\nREBUILD_PRIORITY=-1\nMAX_ATA_MODE=x\nDHCP_FUNCTION=-2\n",
         Record("4321", "", "", "", 1, 255, 0, 254, "", "")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir.File("c.ini"), row.text);
        ConfigRecord record;
        std::string error;
        ASSERT_TRUE(ReadConfigFile(dir.File("c.ini"), "4321", &record, &error)) << error;
        ExpectRecord(row.expected, record);
    }
}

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
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    ::mkdir(dir.File("folder.ini").c_str(), 0700);
    struct Row {
        std::string path;
        const char* reason;
    };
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
