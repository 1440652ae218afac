/*
 * Tests for reading and writing single configuration items through CQellibALL, with a
 * FakeController whose memory size and system info bytes select one of four layouts. Attach
 * configures kind, volume set limit and memory size and attaches, and BlocksRead picks out block
 * numbers from the logged block-read requests and clears the log. The tests check that layout
 * detection probes memory only once, that items read only the blocks they cover and come out whole
 * across block boundaries, and that controllers without configuration memory refuse item access
 * without sending block reads. Writes are checked in the long form first, with a fallback to the
 * short form when the long form is refused.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fake_controller.h"
#include "link/qellib.h"

namespace raidmon::link {
namespace {

using testing::Bytes;
using testing::FakeController;
using testing::Reply;

// Kinds and volume set limits that select each layout (layouts 2 and 3 also need the memory
// size that tells them apart).
struct LayoutSetup {
    int kind;
    int volumeLimit;
    std::size_t memoryBlocks;
};
// Layouts 2 and 3 need 44 and 172 blocks to be told apart, while layouts 0 and 1 take smaller
// memories.
constexpr LayoutSetup kLayouts[4] = {{5, 16, 2}, {8, 16, 10}, {8, 128, 44}, {9, 128, 172}};

class ConfigMemory : public ::testing::Test {
protected:
    void Attach(int layout) {
        const LayoutSetup& setup = kLayouts[layout];
        controller.sysInfo[188] = static_cast<std::uint8_t>(setup.kind);
        controller.sysInfo[177] = static_cast<std::uint8_t>(setup.volumeLimit);
        controller.configMemory.resize(setup.memoryBlocks * 512);
        for (std::size_t i = 0; i < controller.configMemory.size(); ++i) {
            // The i / 512 term adds the block number, so equal offsets in different blocks hold
            // different bytes.
            controller.configMemory[i] = static_cast<std::uint8_t>(i * 13 + i / 512);
        }
        ASSERT_EQ(controller.Attach(link), kStatusSuccess);
    }
    /// The block numbers read since the last call.
    std::vector<int> BlocksRead() {
        std::vector<int> blocks;
        for (const auto& request : controller.Seen(0x1F)) {
            // Byte 9 is 0x40 in block reads and 0x41 or 0x42 in writes, so only reads are kept.
            // Byte 11 holds the block number, and the largest block read here, 169, fits in it.
            if (request.data[9] == 0x40) {
                blocks.push_back(request.data[11]);
            }
        }
        controller.requests.clear();
        return blocks;
    }
    void Put(std::size_t offset, const Bytes& bytes) {
        std::memcpy(&controller.configMemory[offset], bytes.data(), bytes.size());
    }

    FakeController controller;
    CQellibALL link;
};

TEST_F(ConfigMemory, LayoutDetectionByKindAndMemorySize) {
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(layout);
        Attach(layout);
        EXPECT_EQ(link.GetConfigLayout(), layout);
        const std::vector<int> probe = BlocksRead();
        // Layouts 2 and 3 read the memory until it ends ('T') or the 64-block area is full.
        const std::size_t expected = layout == 2 ? 45 : layout == 3 ? 65 : 0;
        EXPECT_EQ(probe.size(), expected);
        // The layout is learnt once; the name is asked on every call.
        EXPECT_EQ(link.GetConfigLayout(), layout);
        // A second call repeats no probe block reads.
        EXPECT_TRUE(BlocksRead().empty());
        EXPECT_EQ(controller.Count(0x13), 0u);
    }
}

TEST_F(ConfigMemory, ItemsReadOnlyTheirBlocks) {
    Attach(0);
    Put(15, {0x2A});
    std::uint8_t out[64];
    std::int32_t length = -1;
    ASSERT_EQ(link.ReadConfigItem(15, out, sizeof out, &length), kStatusSuccess);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(out[0], 0x2A);
    const auto requests = controller.Seen();
    // The name request comes first, then one read of block 0.
    ASSERT_EQ(requests.size(), 2u); // the name, then block 0
    EXPECT_EQ(requests[0].command, 0x13);
    ASSERT_EQ(requests[1].data.size(), 31u);
    EXPECT_EQ(requests[1].data,
              (Bytes{0x08, 'C', 'F', 'G', 'G', 'U', 'A', 'R', 'D', 0x40, 0x00, 0x00, 0, 0, 0, 0,
                     0,    0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    0,    0, 0, 0}));
    controller.requests.clear();

    // An item across a block boundary reads both blocks and comes out whole.
    Put(508, {1, 2, 3, 4});
    // The override moves item 15 to offset 508 with size 4, so the read starts just below the
    // 512-byte boundary.
    const ConfigItemOverride at508{508, 4, kOverrideSetOffset | kOverrideSetSize};
    ASSERT_EQ(link.ReadConfigItem(15, out, sizeof out, &length, &at508), kStatusSuccess);
    EXPECT_EQ(Bytes(out, out + length), (Bytes{1, 2, 3, 4}));
    // Bytes 508 to 511 lie in block 0, yet block 1 is read too, matching the BlocksOfRange rule.
    EXPECT_EQ(BlocksRead(), (std::vector<int>{0, 1}));
    Put(510, {5, 6, 7, 8});
    const ConfigItemOverride at510{510, 4, kOverrideSetOffset | kOverrideSetSize};
    ASSERT_EQ(link.ReadConfigItem(15, out, sizeof out, &length, &at510), kStatusSuccess);
    EXPECT_EQ(Bytes(out, out + length), (Bytes{5, 6, 7, 8}));

    // Item 43 is 50 bytes, so a 49-byte buffer is refused, and the length is set to 0 rather than
    // left unchanged.
    EXPECT_EQ(link.ReadConfigItem(43, out, 49, &length), kStatusBadParameter); // 50 bytes
    EXPECT_EQ(length, 0);
    EXPECT_EQ(link.ReadConfigItem(15, nullptr, 1, &length), kStatusBadParameter);
    // Item 23 has no place in layout 0, and 118 is past the last id. Both give
    // kStatusUnsupportedCommand.
    EXPECT_EQ(link.ReadConfigItem(23, out, sizeof out, &length), kStatusUnsupportedCommand);
    EXPECT_EQ(link.ReadConfigItem(118, out, sizeof out, &length), kStatusUnsupportedCommand);
}

TEST_F(ConfigMemory, ItemsPerLayout) {
    struct Row {
        int layout;
        int id;
        std::size_t offset;
        std::size_t size;
        std::vector<int> blocks;
    };
    const Row rows[] = {
        {1, 79, 3972, 1, {7}},    {1, 73, 3844, 32, {7}},    {0, 66, 256, 70, {0}},
        {0, 70, 536, 70, {1}},    {2, 99, 21914, 3, {42}},   {2, 75, 21828, 32, {42}},
        {3, 99, 86810, 3, {169}}, {3, 117, 86831, 1, {169}}, {1, 23, 104, 16, {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "item " << row.id << " layout " << row.layout);
        Attach(row.layout);
        // Runs layout detection first, so clearing the log leaves only the item's own block reads.
        link.GetConfigLayout();
        controller.requests.clear();
        std::uint8_t out[128] = {};
        std::int32_t length = 0;
        ASSERT_EQ(link.ReadConfigItem(row.id, out, sizeof out, &length), kStatusSuccess);
        ASSERT_EQ(static_cast<std::size_t>(length), row.size);
        // The data must match the fake memory at the mapped offset, so an item that is misplaced
        // or shifted between blocks fails.
        EXPECT_EQ(
            Bytes(out, out + length),
            Bytes(controller.configMemory.begin() + static_cast<long>(row.offset),
                  controller.configMemory.begin() + static_cast<long>(row.offset + row.size)));
        EXPECT_EQ(BlocksRead(), row.blocks);
    }
}

TEST_F(ConfigMemory, ControllersWithoutConfigurationMemory) {
    // Firmware below 1.43 makes reads of any item fail without touching memory.
    std::memcpy(&controller.sysInfo[56], "V1.40 2007-05-01", 16);
    Attach(0);
    std::uint8_t out[8];
    std::int32_t length = 0;
    EXPECT_EQ(link.ReadConfigItem(15, out, sizeof out, &length), kStatusUnsupportedCommand);
    EXPECT_EQ(link.ReadConfigItem(16, out, sizeof out, &length), kStatusUnsupportedCommand);
    EXPECT_EQ(controller.Count(0x1F), 0u);

    // With the same firmware as the passing layout, only the controller name changes, and the
    // layout is −1. Reads and writes are refused, and no block reads are sent.
    controller.SetName("Tavro RAID Subsystem", "QEL-7730");
    std::memcpy(&controller.sysInfo[56], "V1.49 2009-01-01", 16);
    Attach(1);
    EXPECT_EQ(link.GetConfigLayout(), -1);
    EXPECT_EQ(link.ReadConfigItem(15, out, sizeof out, &length), kStatusUnsupportedCommand);
    EXPECT_EQ(controller.Count(0x1F), 0u);
    EXPECT_EQ(link.WriteConfigItem(15, out, 1), kStatusUnsupportedCommand);
}

TEST_F(ConfigMemory, WritesLongFormThenShortForm) {
    Attach(1);
    const Bytes community{'p', 'r', 'i', 'v', 'a', 't', 'e'};
    ASSERT_EQ(link.WriteConfigItem(72, community.data(), 7), kStatusSuccess);
    auto writes = controller.Seen(0x1F);
    ASSERT_EQ(writes.size(), 1u);
    const Bytes& data = writes[0].data;
    ASSERT_EQ(data.size(), 1023u);
    // Long form: 0x42, 0x01, the offset 626 little-endian (0x72 0x02) over four bytes, and the
    // length 7 over two bytes, followed by the data from byte 17.
    EXPECT_EQ(Bytes(data.begin() + 9, data.begin() + 17),
              (Bytes{0x42, 0x01, 0x72, 0x02, 0x00, 0x00, 0x07, 0x00}));
    EXPECT_EQ(Bytes(data.begin() + 17, data.begin() + 24), community);
    // The byte after the data is zero.
    EXPECT_EQ(data[24], 0);

    Bytes tooLong(17, 'x');
    // Item 72 holds 16 bytes, so 17 is too long. Null data and zero length are refused too.
    EXPECT_EQ(link.WriteConfigItem(72, tooLong.data(), 17), kStatusBadParameter);
    EXPECT_EQ(link.WriteConfigItem(72, nullptr, 1), kStatusBadParameter);
    EXPECT_EQ(link.WriteConfigItem(72, tooLong.data(), 0), kStatusBadParameter);

    // Firmware without the long form: the whole item goes again in the short form.
    controller.hook = [](std::uint8_t command, const Bytes& request) -> std::optional<Reply> {
        // Refuses only long-form writes (0x42), so the retry in the short form (0x41) goes
        // through.
        if (command == 0x1F && request[9] == 0x42) {
            return Reply::Letter('H');
        }
        return std::nullopt;
    };
    controller.requests.clear();
    const Bytes sender(70, 's');
    ASSERT_EQ(link.WriteConfigItem(66, sender.data(), 70), kStatusSuccess);
    writes = controller.Seen(0x1F);
    ASSERT_EQ(writes.size(), 2u);
    // Short form: 0x41, 0x01, the offset 256 as two bytes (0x00, 0x01), and the length in one
    // byte, with the data from byte 14.
    EXPECT_EQ(Bytes(writes[1].data.begin() + 9, writes[1].data.begin() + 14),
              (Bytes{0x41, 0x01, 0x00, 0x01, 70}));
    EXPECT_EQ(writes[1].data[14 + 69], 's');
    EXPECT_EQ(writes[1].data[14 + 70], 0);

    // An item beyond the short form's 16-bit addresses keeps the long form's refusal.
    Attach(3);
    ASSERT_EQ(link.GetConfigLayout(), 3);
    controller.requests.clear();
    EXPECT_EQ(link.WriteConfigItem(73, sender.data(), 32), kStatusUnsupportedCommand);
    // Layout 3 places item 73 beyond 65535, which a two-byte offset cannot hold, so no short-form
    // retry is sent and the count stays at 1.
    EXPECT_EQ(controller.Count(0x1F), 1u);
}

} // namespace
} // namespace raidmon::link
