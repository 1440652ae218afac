#include <cstring>

#include <gtest/gtest.h>

#include "fake_controller.h"
#include "link/qellib.h"

namespace raidmon::link {
namespace {

using testing::Bytes;
using testing::FakeController;
using testing::Reply;

// A block of 16 records whose type byte names the block and whose code byte names the record.
Bytes EventBlock(int block) {
    Bytes bytes(512, 0);
    for (int r = 0; r < 16; ++r) {
        bytes[static_cast<std::size_t>(r) * 32] = static_cast<std::uint8_t>(block + 1);
        bytes[static_cast<std::size_t>(r) * 32 + 1] = static_cast<std::uint8_t>(r);
    }
    return bytes;
}

class EventLog : public ::testing::Test {
protected:
    void SetUp() override {
        for (int j = 0; j < 16; ++j) {
            controller.eventBlocks[j] = EventBlock(j);
        }
        ASSERT_EQ(controller.Attach(link), kStatusSuccess);
    }

    FakeController controller;
    CQellibALL link;
};

TEST_F(EventLog, NewEventsAcrossTheRingEndReadOneBlock) {
    // Last read 250, now 3, capacity 256: 9 new events, all in block 0.
    controller.eventIndexes = {250, 250, 3, 3};
    std::int32_t count = -1;
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    ASSERT_EQ(count, 250); // the first read: from 0 to 250
    controller.requests.clear();
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    EXPECT_EQ(count, 9);
    const auto blocks = controller.Seen(0x1A);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].data, Bytes{0});

    // Block 0 lands in the cache's last block; position p is record 15 - p of its block.
    _EVENT_RECORD record{};
    ASSERT_EQ(link.GetEventRecord(0, &record), 1);
    EXPECT_EQ(record.type, 1);
    EXPECT_EQ(record.code, 15);
    ASSERT_EQ(link.GetEventRecord(17, &record), 1);
    EXPECT_EQ(record.type, 2);
    EXPECT_EQ(record.code, 14);
    EXPECT_EQ(link.GetEventRecord(256, &record), 0);
    EXPECT_EQ(link.GetEventRecord(-1, &record), 0);
    EXPECT_EQ(link.GetEventRecord(0, nullptr), 0);

    // Nothing new: no block is read.
    controller.requests.clear();
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(controller.Count(0x1A), 0u);
}

TEST_F(EventLog, WholeLogAndChangingIndexes) {
    controller.eventIndexes = {7, 7};
    std::int32_t count = 0;
    ASSERT_EQ(link.ReadEventLog(0, &count), kStatusSuccess);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(controller.Count(0x1A), 16u);

    // The index moved during the read: the whole-log read gives up with a count of 0.
    controller.eventIndexes = {8, 9};
    controller.requests.clear();
    ASSERT_EQ(link.ReadEventLog(0, &count), kStatusSuccess);
    EXPECT_EQ(count, 0);

    // An incremental read tries again until the index holds still.
    controller.eventIndexes = {10, 11, 12, 12};
    controller.requests.clear();
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    EXPECT_EQ(count, 12 - 7);
    EXPECT_EQ(controller.Count(0x19), 4u);
}

TEST_F(EventLog, FailedBlockReadIsReported) {
    controller.eventIndexes = {20, 20};
    controller.hook = [](std::uint8_t command, const Bytes& data) -> std::optional<Reply> {
        if (command == 0x1A && data[0] == 1) {
            return Reply::Transport(-7);
        }
        return std::nullopt;
    };
    std::int32_t count = -1;
    EXPECT_EQ(link.ReadEventLog(1, &count), kStatusNoAnswer);
    EXPECT_EQ(count, 0);
    // The cursor did not move: the next read asks for the same events again.
    controller.hook = nullptr;
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    EXPECT_EQ(count, 20);
}

TEST_F(EventLog, ClearEventsResetsTheCursor) {
    controller.eventIndexes = {30, 30, 30};
    std::int32_t count = 0;
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    ASSERT_EQ(link.ClearEvents(), kStatusSuccess);
    EXPECT_EQ(controller.Count(0x24), 1u);
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    EXPECT_EQ(count, 30);
}

TEST(EventLogBuffers, RefusedWithoutEventBuffers) {
    FakeController controller;
    controller.SetName("Tavro 6G JBOD Subsystem", "");
    CQellibALL link;
    ASSERT_EQ(controller.Attach(link), kStatusSuccess);
    std::int32_t count = -1;
    EXPECT_EQ(link.ReadEventLog(0, &count), kStatusUnsupportedCommand);
    EXPECT_EQ(count, 0);
    _EVENT_RECORD record;
    EXPECT_EQ(link.GetEventRecord(0, &record), 0);

    CQellibALL detached;
    EXPECT_EQ(detached.ReadEventLog(0, &count), kStatusNoInterface);
    EXPECT_EQ(detached.ReadEventLog(0, nullptr), kStatusBadParameter);
}

TEST(EventLogBuffers, CapacityNotAMultipleOfSixteenStaysInsideTheCache) {
    FakeController controller;
    controller.sysInfo[148] = 250;
    controller.sysInfo[149] = 0;
    for (int j = 0; j < 16; ++j) {
        controller.eventBlocks[j] = EventBlock(j);
    }
    controller.eventIndexes = {5, 5};
    CQellibALL link;
    ASSERT_EQ(controller.Attach(link), kStatusSuccess);
    std::int32_t count = 0;
    ASSERT_EQ(link.ReadEventLog(0, &count), kStatusSuccess);
    EXPECT_EQ(count, 250);
    _EVENT_RECORD record;
    EXPECT_EQ(link.GetEventRecord(0, &record), 0); // past the cache's whole blocks
    EXPECT_EQ(link.GetEventRecord(249, &record), 1);
}

} // namespace
} // namespace raidmon::link
