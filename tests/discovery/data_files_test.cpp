/*
 * Tests the binary files that store the subnet list and the saved agents. Golden files are loaded
 * and saved back byte for byte, and the exact record layouts are checked: 8 bytes per subnet and
 * 520 per agent. Further tests cover truncated and malformed files, the refusal to load into a
 * list that already holds entries, and saves that replace the whole file or fail without leaving
 * anything behind. The text and broadcast helpers of CSubnetItem and the length limit of AgentInfo
 * descriptions are checked as well.
 */
#include "discovery/data_files.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/temp_dir.h"

namespace raidmon::discovery {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// Resolves a file name under the test data folder of the source tree, where the golden files live.
std::string DataFile(const std::string& name) {
    return raidmon::testing::SourcePath("tests/data/discovery/" + name);
}

// Each value is cast to char, so only its low 8 bits are stored, which lets byte constants such as
// 0xC0 be written directly.
std::string Bytes(std::initializer_list<unsigned> values) {
    std::string bytes;
    for (unsigned value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Copies all kSysInfoSize bytes, embedded zeros included, so comparisons cover every byte instead
// of stopping at the first NUL.
std::string SysInfo(const AgentInfo& info) {
    return std::string(reinterpret_cast<const char*>(info.sysInfo), AgentInfo::kSysInfoSize);
}

// Packs the octets most significant first: Ip(192, 168, 0, 0) is 0xC0A80000.
constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// The golden files were written from the record layouts alone, not by this code.
TEST(DataFiles, GoldenFilesLoadAndSaveByteForByte) {
    TempDir dir;
    std::vector<CSubnetItem> subnets;
    ASSERT_EQ(LoadSubnetFile(DataFile(kSubnetFile), subnets), 3u);
    EXPECT_EQ(subnets[0].Text(), "192.168.0.0/255.255.255.0");
    EXPECT_EQ(subnets[1].Text(), "10.1.2.0/255.255.254.0");
    EXPECT_EQ(subnets[2].AddressText(), "172.16.0.0");
    EXPECT_EQ(subnets[2].NetmaskText(), "255.240.0.0");
    ASSERT_TRUE(SaveSubnetFile(dir.File(kSubnetFile), subnets));
    EXPECT_EQ(ReadFile(dir.File(kSubnetFile)), ReadFile(DataFile(kSubnetFile)));

    std::vector<AgentInfo> agents;
    ASSERT_EQ(LoadAgentInfoFile(DataFile(kAgentInfoFile), agents), 3u);
    EXPECT_FALSE(agents[0].IsMultiController());
    EXPECT_EQ(agents[0].Address(), Ip(192, 168, 1, 100));
    EXPECT_EQ(DottedAddress(agents[0].Address()), "192.168.1.100");
    EXPECT_EQ(agents[0].Description(), "Rack A");
    // Byte i holds the value i, which is what the first golden record's system information is
    // expected to contain.
    std::string counting(256, '\0');
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<char>(i);
    }
    EXPECT_EQ(SysInfo(agents[0]), counting);
    EXPECT_TRUE(agents[1].IsMultiController());
    EXPECT_EQ(DottedAddress(agents[1].Address()), "10.0.0.5");
    // 255 characters is the longest description that can be stored, since description[255] holds
    // the terminator.
    EXPECT_EQ(agents[1].Description(), std::string(255, 'D'));
    EXPECT_EQ(agents[1].sysInfo[0], 0xFF);
    EXPECT_EQ(agents[2].Description(), "B\xc3\xbcro");
    ASSERT_TRUE(SaveAgentInfoFile(dir.File(kAgentInfoFile), agents));
    EXPECT_EQ(ReadFile(dir.File(kAgentInfoFile)), ReadFile(DataFile(kAgentInfoFile)));
}

TEST(DataFiles, RecordsAreLaidOutAsStored) {
    TempDir dir;
    ASSERT_TRUE(SaveSubnetFile(dir.File(kSubnetFile),
                               {CSubnetItem(Ip(192, 168, 0, 0), Ip(255, 255, 255, 0))}));
    // A subnet record is the address followed by the mask, 4 bytes each, least significant byte
    // first: 0xC0A80000 becomes 00 00 A8 C0 and 0xFFFFFF00 becomes 00 FF FF FF.
    EXPECT_EQ(ReadFile(dir.File(kSubnetFile)),
              Bytes({0x00, 0x00, 0xA8, 0xC0, 0x00, 0xFF, 0xFF, 0xFF}));

    AgentInfo info{};
    info.multiController = platform::FromU32(1);
    info.SetAddress(Ip(192, 168, 7, 9));
    info.sysInfo[0] = 0x11;
    info.sysInfo[255] = 0x22;
    info.SetDescription("Lab");
    ASSERT_TRUE(SaveAgentInfoFile(dir.File(kAgentInfoFile), {info}));
    // 4-byte flag (1 as 01 00 00 00), then the address in network order (unlike the subnet file),
    // then 256 bytes of system information, then a 256-byte description: 4 + 4 + 256 + 256 = 520.
    const std::string expected = Bytes({1, 0, 0, 0, 192, 168, 7, 9, 0x11}) +
                                 std::string(254, '\0') + Bytes({0x22}) + "Lab" +
                                 std::string(253, '\0');
    EXPECT_EQ(ReadFile(dir.File(kAgentInfoFile)), expected);

    ASSERT_TRUE(SaveAgentInfoFile(dir.File(kAgentInfoFile), {}));
    EXPECT_EQ(ReadFile(dir.File(kAgentInfoFile)), "") << "an empty list leaves an empty file";
}

TEST(DataFiles, ShortFilesKeepTheWholeRecords) {
    TempDir dir;
    const std::string subnetPath = dir.File(kSubnetFile);
    const std::string subnets = ReadFile(DataFile(kSubnetFile));
    // Every prefix of the golden file loads only whole records: a length of 23 gives 23 / 8 = 2
    // subnets, and the partial tail is dropped.
    for (std::size_t length = 0; length <= subnets.size(); ++length) {
        SCOPED_TRACE(length);
        WriteFile(subnetPath, subnets.substr(0, length));
        std::vector<CSubnetItem> list;
        EXPECT_EQ(LoadSubnetFile(subnetPath, list), length / 8);
        EXPECT_EQ(list.size(), length / 8);
    }
    const std::string agentPath = dir.File(kAgentInfoFile);
    const std::string agents = ReadFile(DataFile(kAgentInfoFile));
    // Lengths on each side of the 520-byte record boundaries: 519 gives 0 records, 520 gives 1,
    // 1039 gives 1 and 1560 gives 3.
    for (std::size_t length : {0u, 1u, 519u, 520u, 521u, 1039u, 1040u, 1559u, 1560u}) {
        SCOPED_TRACE(length);
        WriteFile(agentPath, agents.substr(0, length));
        std::vector<AgentInfo> list;
        EXPECT_EQ(LoadAgentInfoFile(agentPath, list), length / 520);
        ASSERT_EQ(list.size(), length / 520);
        if (!list.empty()) {
            EXPECT_EQ(list[0].Description(), "Rack A");
        }
    }
}

TEST(DataFiles, OddFilesLoadSafely) {
    TempDir dir;
    // A description with no terminator ends one byte early instead of running into the next
    // record.
    const std::string path = dir.File(kAgentInfoFile);
    // Two records filled with 'x' bytes, so the flag, the address and the unterminated 256-byte
    // description are all 'x' bytes.
    WriteFile(path, std::string(520 * 2, 'x'));
    std::vector<AgentInfo> agents;
    ASSERT_EQ(LoadAgentInfoFile(path, agents), 2u);
    EXPECT_EQ(agents[1].Description(), std::string(255, 'x'));
    EXPECT_TRUE(agents[1].IsMultiController()) << "any non-zero flag is kept as stored";
    EXPECT_EQ(platform::ToU32(agents[1].multiController), 0x78787878u);

    // A path that does not exist and a path that is a directory both load as zero records and
    // leave the list empty.
    for (const std::string& missing : {dir.File("missing.dat"), dir.Path().string()}) {
        SCOPED_TRACE(missing);
        std::vector<CSubnetItem> subnets;
        EXPECT_EQ(LoadSubnetFile(missing, subnets), 0u);
        EXPECT_TRUE(subnets.empty());
        std::vector<AgentInfo> none;
        EXPECT_EQ(LoadAgentInfoFile(missing, none), 0u);
        EXPECT_TRUE(none.empty());
    }
}

// A list that already holds entries is left exactly as it was, and the load returns 0.
TEST(DataFiles, LoadsOnlyIntoAnEmptyList) {
    std::vector<CSubnetItem> subnets = {CSubnetItem(Ip(10, 9, 0, 0), Ip(255, 255, 0, 0))};
    EXPECT_EQ(LoadSubnetFile(DataFile(kSubnetFile), subnets), 0u);
    ASSERT_EQ(subnets.size(), 1u);
    EXPECT_EQ(subnets[0].Text(), "10.9.0.0/255.255.0.0");

    std::vector<AgentInfo> agents(1);
    EXPECT_EQ(LoadAgentInfoFile(DataFile(kAgentInfoFile), agents), 0u);
    EXPECT_EQ(agents.size(), 1u);
}

TEST(DataFiles, SaveReplacesTheWholeFileOrNothing) {
    TempDir dir;
    const std::string path = dir.File(kAgentInfoFile);
    std::vector<AgentInfo> three;
    ASSERT_EQ(LoadAgentInfoFile(DataFile(kAgentInfoFile), three), 3u);
    ASSERT_TRUE(SaveAgentInfoFile(path, three));
    // Saving one record over a three-record file must give exactly the golden file's third record,
    // which starts at 2 × 520 = 1040.
    ASSERT_TRUE(SaveAgentInfoFile(path, {three[2]}));
    EXPECT_EQ(ReadFile(path), ReadFile(DataFile(kAgentInfoFile)).substr(1040))
        << "no stale bytes of the longer list remain";

    // A save that cannot be written reports it.
    EXPECT_FALSE(SaveAgentInfoFile(dir.File("no-such-folder/AgentInfo.dat"), three));
    // Neither save can create its file, because the folder does not exist.
    EXPECT_FALSE(SaveSubnetFile(dir.File("no-such-folder/Subnet.dat"), {}));
    // Only the file saved above may be in the folder, which shows that the failed saves left no
    // temporary files.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST(SubnetItem, TextsAndBroadcastAddress) {
    struct Row {
        const char* name;
        CSubnetItem subnet;
        const char* text;
        const char* broadcast;
    };
    const std::vector<Row> rows = {
        {"class C", CSubnetItem(Ip(192, 168, 5, 0), Ip(255, 255, 255, 0)),
         "192.168.5.0/255.255.255.0", "192.168.5.255"},
        {"wider", CSubnetItem(Ip(10, 1, 2, 0), Ip(255, 255, 254, 0)), "10.1.2.0/255.255.254.0",
         "10.1.3.255"},
        {"host bits set", CSubnetItem(Ip(172, 16, 9, 9), Ip(255, 240, 0, 0)),
         "172.16.9.9/255.240.0.0", "172.31.255.255"},
        {"no mask", CSubnetItem(Ip(0, 0, 0, 0), Ip(0, 0, 0, 0)), "0.0.0.0/0.0.0.0",
         "255.255.255.255"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.subnet.Text(), row.text);
        EXPECT_EQ(DottedAddress(row.subnet.BroadcastAddress()), row.broadcast);
        EXPECT_EQ(CSubnetItem::Decode(row.subnet.Encode()), row.subnet);
    }
}

TEST(AgentInfo, DescriptionIsCutToWholeCharacters) {
    AgentInfo info{};
    // Only 255 bytes fit, which would split the final two-byte character, so that character is
    // dropped whole and the 254 'a' bytes remain.
    const std::string umlauts = std::string(254, 'a') + "\xc3\xbc"; // 256 bytes
    info.SetDescription(umlauts);
    EXPECT_EQ(info.Description(), std::string(254, 'a'));
    info.SetDescription(std::string(300, 'z'));
    EXPECT_EQ(info.Description(), std::string(255, 'z'));
    info.SetDescription("");
    EXPECT_EQ(info.Description(), "");
    EXPECT_EQ(info.description[255], '\0');
}

} // namespace
} // namespace raidmon::discovery
