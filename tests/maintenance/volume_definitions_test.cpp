#include "maintenance/volume_definitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "settings/strings.h"

namespace raidmon::maintenance {
namespace {

VolumeInput At(VolumeDefinitions& definitions, int id, double capacity = 1.0) {
    VolumeInput input = definitions.Proposal();
    input.capacityGb = capacity;
    input.id = id;
    return input;
}

TEST(VolumeDefinitionsTest, SixthAddIsRefused) {
    VolumeDefinitions definitions;
    for (int id = 0; id < 5; ++id) {
        ASSERT_EQ(definitions.Add(At(definitions, id)), VolumeError::None);
    }
    EXPECT_FALSE(definitions.CanAdd());
    EXPECT_EQ(definitions.Add(At(definitions, 9)), VolumeError::TooMany);
    EXPECT_EQ(VolumeErrorText(VolumeError::TooMany), "Too many volume");
    EXPECT_EQ(definitions.Count(), 5U);
    EXPECT_EQ(definitions.SequenceNumber(), 5);
}

// The sequence number numbers the proposals and never goes back on a delete.
TEST(VolumeDefinitionsTest, ProposalsFollowTheSequenceNumber) {
    VolumeDefinitions definitions;
    const VolumeInput first = definitions.Proposal();
    EXPECT_EQ(first.name, "Volume Set # 00");
    EXPECT_EQ(first.capacityGb, 0);
    EXPECT_STREQ(kRaidLevelItems[static_cast<std::size_t>(first.raidLevel)], "5");
    EXPECT_STREQ(kInitModeItems[static_cast<std::size_t>(first.initMode)],
                 "Foreground Init(Faster Completion)");
    EXPECT_STREQ(kStripeSizeItems[static_cast<std::size_t>(first.stripeSize)], "64 KBytes");
    EXPECT_STREQ(kCacheModeItems[static_cast<std::size_t>(first.cacheMode)], "Write Back");
    EXPECT_STREQ(kTaggedQueuingItems[static_cast<std::size_t>(first.taggedQueuing)], "Enabled");
    EXPECT_STREQ(kSpeedItems[static_cast<std::size_t>(first.speed)], "160MB/Sec");
    for (int id = 0; id < 3; ++id) {
        ASSERT_EQ(definitions.Add(At(definitions, id)), VolumeError::None);
    }
    EXPECT_TRUE(definitions.Remove(1));
    EXPECT_FALSE(definitions.Remove(2));
    EXPECT_EQ(definitions.Count(), 2U);
    EXPECT_EQ(definitions.Proposal().name, "Volume Set # 03");
    EXPECT_EQ(definitions.Row(1).name, "Volume Set # 02 ");
}

// The checks on OK: capacity first, then the ranges, then a kept channel/id/LUN.
TEST(VolumeDefinitionsTest, ValidationRules) {
    VolumeDefinitions definitions;
    struct Row {
        const char* name;
        double capacity;
        int lun;
        VolumeError expected;
    };
    const Row rows[] = {
        {"0.05 GB", 0.05, 0, VolumeError::InvalidCapacity},
        {"not a number", std::nan(""), 0, VolumeError::InvalidCapacity},
        {"LUN 8", 1.0, 8, VolumeError::InvalidChoice},
        {"0.1 GB", 0.1, 0, VolumeError::None},
        {"same 0:0:0", 5.0, 0, VolumeError::DuplicateAddress},
        {"0:0:1", 5.0, 1, VolumeError::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VolumeInput input = definitions.Proposal();
        input.capacityGb = row.capacity;
        input.lun = row.lun;
        EXPECT_EQ(definitions.Add(input), row.expected);
    }
    EXPECT_EQ(definitions.Count(), 2U);
    EXPECT_EQ(VolumeErrorText(VolumeError::InvalidCapacity), "Invalid Capacity");
    EXPECT_EQ(VolumeErrorText(VolumeError::DuplicateAddress), "Duplicate SCSI CH/ID/LUN ");
    // Once the first is deleted its channel/id/LUN is free again.
    ASSERT_TRUE(definitions.Remove(0));
    VolumeInput again = definitions.Proposal();
    again.capacityGb = 1;
    EXPECT_EQ(definitions.Add(again), VolumeError::None);
}

// The record handed to the controller: zero-filled, size 45, raid set 0, the name padded with
// spaces, the indexes, 320MB/Sec kept as 160MB/Sec.
TEST(VolumeDefinitionsTest, BuildsTheRecord) {
    VolumeInput input;
    input.name = "Data";
    input.capacityGb = 250;
    input.raidLevel = 4;
    input.initMode = 0;
    input.stripeSize = 5;
    input.cacheMode = 0;
    input.taggedQueuing = 0;
    input.speed = 5;
    input.channel = 1;
    input.id = 15;
    input.lun = 7;
    const link::_VOLUMESET_CAP record = VolumeDefinitions::BuildRecord(input, 3);
    std::uint8_t bytes[sizeof record];
    std::memcpy(bytes, &record, sizeof record);
    const std::uint8_t expectedHead[] = {45,  0,   0,   0,   0,   'D', 'a', 't', 'a', ' ', ' ',
                                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(std::memcmp(bytes, expectedHead, sizeof expectedHead), 0);
    EXPECT_EQ(link::VolumeCapacityGb(record), 250.0);
    const std::uint8_t expectedTail[] = {4, 5, 1, 15, 7, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 29, expectedTail, sizeof expectedTail), 0);

    const VolumeRow row = VolumeDefinitions::RowOf(record);
    EXPECT_EQ(row.Columns(), (std::array<std::string, 9>{
                                 "Data            ", "RAID6", "250.0 GB", "Background Initialize",
                                 "128K", "Write Through", "Disabled", "160MB/Sec", "1:15:7"}));

    // An emptied name is stored as the default name of the definition's sequence number.
    input.name.clear();
    const link::_VOLUMESET_CAP unnamed = VolumeDefinitions::BuildRecord(input, 3);
    EXPECT_EQ(std::string(unnamed.name, sizeof unnamed.name), "Volume Set # 03 ");
    // A longer name is cut to the field.
    input.name = "A name of twenty chars";
    const link::_VOLUMESET_CAP cut = VolumeDefinitions::BuildRecord(input, 0);
    EXPECT_EQ(std::string(cut.name, sizeof cut.name), "A name of twenty");
}

TEST(VolumeDefinitionsTest, RowOfTheDefaults) {
    VolumeDefinitions definitions;
    VolumeInput input = definitions.Proposal();
    input.capacityGb = 5;
    ASSERT_EQ(definitions.Add(input), VolumeError::None);
    EXPECT_EQ(
        definitions.Row(0).Columns(),
        (std::array<std::string, 9>{"Volume Set # 00 ", "RAID5", " 5.0 GB", "Foreground Initialize",
                                    "64K", "Write Back", "Enabled", "160MB/Sec", "0:0:0"}));
    // In Chinese the words are Chinese; names, levels, sizes and speeds stay.
    settings::SetUILanguage(false);
    const std::array<std::string, 9> chinese = definitions.Row(0).Columns();
    settings::SetUILanguage(true);
    EXPECT_EQ(chinese,
              (std::array<std::string, 9>{"Volume Set # 00 ", "RAID5", " 5.0 GB", "前景初始化",
                                          "64K", "回寫", "啟用", "160MB/Sec", "0:0:0"}));
}

} // namespace
} // namespace raidmon::maintenance
