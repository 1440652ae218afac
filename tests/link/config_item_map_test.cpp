/*
 * Table tests for the configuration item map, which gives each item id an offset and size in each
 * of four memory layouts. They check the table's own rules (ids in order, attributes, the fixed
 * distance between layouts 2 and 3, fit in the work area), lookups including failing ones, the
 * byte-to-block range arithmetic, offset and size overrides, and the firmware and hardware values
 * that decide whether memory exists and which layout applies.
 */
#include "link/config_item_map.h"

#include <gtest/gtest.h>

namespace raidmon::link {
namespace {

TEST(ConfigItemMap, EntriesAndLookup) {
    int present = 0;
    for (int id = 0; id < kConfigItemCount; ++id) {
        const ConfigItemEntry& entry = ConfigItemMap[static_cast<std::size_t>(id)];
        EXPECT_EQ(entry.id, id);
        // Only these six ids have attribute value 1; all others have 7.
        const bool plain = id == 20 || id == 21 || id == 22 || id == 28 || id == 31 || id == 76;
        EXPECT_EQ(entry.attributes, plain ? 1 : 7) << id;
        // An item counts when it has a place in layout 0 or layout 3.
        present += entry.layouts[0].offset >= 0 || entry.layouts[3].offset >= 0;
    }
    EXPECT_EQ(present, 75); // the sixty mapped items plus items 0 to 14

    struct Row {
        int id;
        int layout;
        int offset; // -1: lookup fails
        int size;
    };
    const Row rows[] = {
        {0, 2, 0, 1},    {15, 0, 15, 1},   {79, 1, 3972, 1},   {79, 3, 86788, 1},
        {99, 0, 799, 3}, {99, 1, 3993, 3}, {99, 2, 21914, 3},  {99, 3, 86810, 3},
        {97, 1, -1, 0},  {89, 1, -1, 0},   {23, 0, -1, 0},     {23, 2, 104, 16},
        {93, 0, 741, 1}, {93, 1, 642, 1},  {117, 3, 86831, 1}, {24, 1, -1, 0},
        {118, 0, -1, 0}, {-1, 0, -1, 0},   {15, 4, -1, 0},     {15, -1, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.id << " layout " << row.layout);
        // The place starts filled with 7s. Only successful lookups are compared, so a failed
        // lookup's output is not checked.
        ConfigItemPlace place{7, 7, 7};
        const bool found = LookupConfigItem(row.id, row.layout, &place);
        EXPECT_EQ(found, row.offset >= 0);
        if (found) {
            EXPECT_EQ(place.offset, row.offset);
            EXPECT_EQ(place.size, row.size);
        }
    }
}

TEST(ConfigItemMap, LayoutTwoLiesAFixedDistanceBelowLayoutThree) {
    // Past the common part, every item of layout 2 sits 64,896 bytes below its layout-3 place,
    // and every layout-3 item fits the working area of an item read.
    for (const ConfigItemEntry& entry : ConfigItemMap) {
        const ConfigItemPlace two = entry.layouts[2];
        const ConfigItemPlace three = entry.layouts[3];
        if (three.offset >= 0) {
            const ConfigBlockRange blocks = BlocksOfRange(three.offset, three.size);
            // (last + 1) × 512 is the number of bytes from block 0 through the item's last block.
            // It must not exceed kConfigWorkArea.
            EXPECT_LE(static_cast<std::size_t>(blocks.last + 1) * 512, kConfigWorkArea);
        }
        // Only offsets past 20000 are checked, since below that the layouts share the common part.
        if (three.offset > 20000) {
            EXPECT_EQ(three.offset - two.offset, 64896) << entry.id;
        }
    }
}

TEST(ConfigItemMap, BlockRanges) {
    EXPECT_EQ(BlocksOfRange(15, 1).first, 0);
    EXPECT_EQ(BlocksOfRange(15, 1).last, 0);
    EXPECT_EQ(BlocksOfRange(3972, 1).first, 7);
    EXPECT_EQ(BlocksOfRange(3972, 1).last, 7);
    EXPECT_EQ(BlocksOfRange(508, 4).first, 0);
    // last is computed from offset + size: 508 + 4 = 512 gives block 1, although the last byte,
    // 511, is in block 0.
    EXPECT_EQ(BlocksOfRange(508, 4).last, 1);
    // 86810 / 512 = 169.55, so the range starts at block 169.
    EXPECT_EQ(BlocksOfRange(86810, 3).first, 169);
}

TEST(ConfigItemMap, Overrides) {
    const ConfigItemPlace base{100, 4, 0};
    struct Row {
        const char* name;
        ConfigItemOverride override;
        bool sizeToo;
        int offset;
        int size;
    };
    const Row rows[] = {
        {"set offset", {50, 0, kOverrideSetOffset}, true, 50, 4},
        {"add offset", {50, 0, kOverrideAddOffset}, true, 150, 4},
        {"sub offset", {50, 0, kOverrideSubOffset}, true, 50, 4},
        {"set size", {0, 9, kOverrideSetSize}, true, 100, 9},
        {"add size", {0, 9, kOverrideAddSize}, true, 100, 13},
        {"size ignored on writes", {0, 9, kOverrideSetSize}, false, 100, 4},
        {"below zero", {200, 0, kOverrideSubOffset}, true, -1, 0},
        {"overflow", {INT32_MAX, 0, kOverrideAddOffset}, true, -1, 0},
        {"size gone", {0, 4, kOverrideSubSize}, true, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ConfigItemPlace place = ApplyConfigOverride(base, row.override, row.sizeToo);
        EXPECT_EQ(place.offset, row.offset);
        EXPECT_EQ(place.size, row.size);
    }
}

TEST(ConfigItemMap, FirmwareAndLayoutDecision) {
    auto firmware = [](const char* text) {
        char field[16] = {};
        // Copies at most 16 characters into a zero-filled field, as the system info stores it.
        for (int i = 0; i < 16 && text[i] != '\0'; ++i) {
            field[i] = text[i];
        }
        return FirmwareHasConfigMemory(field);
    };
    EXPECT_FALSE(firmware("V1.40"));
    EXPECT_FALSE(firmware("V1.42 2008-01-01"));
    EXPECT_TRUE(firmware("V1.43"));
    // A lowercase 'v' is accepted.
    EXPECT_TRUE(firmware("v1.49"));
    EXPECT_TRUE(firmware("V2.00"));
    EXPECT_FALSE(firmware(""));
    char full[16];
    for (char& c : full) {
        c = 'Z';
    }
    // A field with no terminator is still read, only within its 16 bytes, and is accepted.
    EXPECT_TRUE(FirmwareHasConfigMemory(full)); // no terminator: read within the field

    // The arguments are kind, volume set limit and a third value; kind 8 maps to layout 1 or 3
    // depending on the other two.
    EXPECT_EQ(ConfigLayoutFor(5, 128, 12), 0);
    EXPECT_EQ(ConfigLayoutFor(8, 16, 0), 1);
    EXPECT_EQ(ConfigLayoutFor(9, 128, 0), 2);
    EXPECT_EQ(ConfigLayoutFor(8, 128, 12), 3);
}

} // namespace
} // namespace raidmon::link
