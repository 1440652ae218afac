#include <cstring>
#include <optional>
#include <vector>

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

void SetCapacity(FakeController& controller, std::uint32_t capacity) {
    for (int i = 0; i < 4; ++i) {
        controller.sysInfo[148 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(capacity >> (8 * i));
    }
}

TEST(EventLogCapacity, CountIsTheIndexDifferenceModulo256) {
    // A 512-entry log keeps a one-byte index: from 250 to 3 is 9 events, not 3 - 250 + 512.
    FakeController controller;
    SetCapacity(controller, 512);
    controller.eventIndexes = {250, 250, 3, 3};
    CQellibALL link;
    ASSERT_EQ(controller.Attach(link), kStatusSuccess);
    std::int32_t count = -1;
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    controller.requests.clear();
    ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(controller.Count(0x1A), 1u);
}

TEST(EventLogCapacity, LargeAndAbsurdLogsAreReadWithinTheOneByteBlockNumber) {
    // Whatever the capacity, the whole-log read asks blocks 0 to 255 once each (their number is
    // one byte) and the cache stays that size.
    for (const std::uint32_t capacity : {8192u, 0x7FFFFFF0u, 0x80000000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(capacity);
        FakeController controller;
        SetCapacity(controller, capacity);
        controller.eventIndexes = {9, 9};
        controller.eventBlocks[255] = EventBlock(254); // type 255
        CQellibALL link;
        ASSERT_EQ(controller.Attach(link), kStatusSuccess);
        std::int32_t count = 0;
        ASSERT_EQ(link.ReadEventLog(0, &count), kStatusSuccess);
        EXPECT_EQ(count, kMaxReadableEvents);
        const auto blocks = controller.Seen(0x1A);
        ASSERT_EQ(blocks.size(), 256u);
        for (std::size_t j = 0; j < blocks.size(); ++j) {
            ASSERT_EQ(blocks[j].data, Bytes{static_cast<std::uint8_t>(j)});
        }
        _EVENT_RECORD record{};
        ASSERT_EQ(link.GetEventRecord(kMaxReadableEvents - 1, &record), 1);
        EXPECT_EQ(record.type, 255); // the oldest readable: record 0 of block 255
        EXPECT_EQ(record.code, 0);
        EXPECT_EQ(link.GetEventRecord(kMaxReadableEvents, &record), 0);
        // The count of new events stays modulo the index range.
        controller.eventIndexes = {12, 12};
        ASSERT_EQ(link.ReadEventLog(1, &count), kStatusSuccess);
        EXPECT_EQ(count, 3);
    }
}

// A controller's log that grows while it is read: event number i (from 0) carries i in its
// error-count field, and the index is the count of events modulo 256.
class GrowingLog {
public:
    GrowingLog(FakeController& controller, int events) : m_Events(events) {
        controller.hook = [this](std::uint8_t command, const Bytes& data) -> std::optional<Reply> {
            if (command == 0x19) {
                return Reply::Data(Bytes{static_cast<std::uint8_t>(m_Events % 256)});
            }
            if (command != 0x1A) {
                return std::nullopt;
            }
            Bytes block(512, 0);
            for (int r = 0; r < 16; ++r) {
                const int event = m_Events - 1 - (16 * data[0] + 15 - r);
                if (event >= 0 && m_Events - event <= 256) {
                    block[static_cast<std::size_t>(r) * 32] = 1;
                    for (int i = 0; i < 4; ++i) {
                        block[static_cast<std::size_t>(r) * 32 + 12 + static_cast<std::size_t>(i)] =
                            static_cast<std::uint8_t>(event >> (8 * i));
                    }
                }
            }
            // New events arrive while the block is on its way back.
            if (++m_BlockReads % m_AddEvery == 0 && m_Burst > 0) {
                --m_Burst;
                ++m_Events;
            }
            return Reply::Data(block);
        };
    }
    /// From now on one event arrives with every `every`-th block read, `burst` in all.
    void Burst(int burst, int every) {
        m_Burst = burst;
        m_AddEvery = every;
    }
    void Add(int events) { m_Events += events; }
    [[nodiscard]] int Events() const { return m_Events; }

private:
    int m_Events;
    int m_Burst = 0;
    int m_AddEvery = 1;
    int m_BlockReads = 0;
};

std::vector<std::uint32_t> Numbers(const std::vector<_EVENT_RECORD>& events) {
    std::vector<std::uint32_t> numbers;
    for (const _EVENT_RECORD& event : events) {
        numbers.push_back(ToU32(event.errorCount));
    }
    return numbers;
}

std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t end) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t i = first; i < end; ++i) {
        numbers.push_back(i);
    }
    return numbers;
}

TEST(EventsAfter, EachEventOnceInOrderWhileTheLogGrows) {
    FakeController controller;
    GrowingLog log(controller, 250);
    CQellibALL link;
    ASSERT_EQ(controller.Attach(link), kStatusSuccess);
    std::vector<_EVENT_RECORD> events;
    std::int32_t index = -1;

    // Across the index's wrap: 250 to 3 is nine events, oldest first.
    log.Add(9);
    ASSERT_EQ(link.ReadEventsAfter(250, &events, &index), kStatusSuccess);
    EXPECT_EQ(Numbers(events), Range(250, 259));
    EXPECT_EQ(index, 3);

    // Forty new events, and more arrive during every second block read: the read takes exactly
    // the forty it began with, the next one those that came meanwhile.
    log.Add(40);
    log.Burst(5, 2);
    ASSERT_EQ(link.ReadEventsAfter(3, &events, &index), kStatusSuccess);
    EXPECT_EQ(Numbers(events), Range(259, 299));
    EXPECT_EQ(index, 299 % 256);
    ASSERT_EQ(link.ReadEventsAfter(index, &events, &index), kStatusSuccess);
    EXPECT_EQ(Numbers(events), Range(299, static_cast<std::uint32_t>(log.Events())));
    EXPECT_EQ(index, log.Events() % 256);

    // A log that moves during every block read gives nothing yet, and loses nothing.
    const int before = log.Events();
    log.Add(3);
    log.Burst(1000, 1);
    ASSERT_EQ(link.ReadEventsAfter(index, &events, &index), kStatusSuccess);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(index, before % 256);
    log.Burst(0, 1);
    ASSERT_EQ(link.ReadEventsAfter(index, &events, &index), kStatusSuccess);
    EXPECT_EQ(Numbers(events),
              Range(static_cast<std::uint32_t>(before), static_cast<std::uint32_t>(log.Events())));
}

TEST(EventsAfter, FailedExchangeKeepsTheIndex) {
    FakeController controller;
    GrowingLog log(controller, 20);
    CQellibALL link;
    ASSERT_EQ(controller.Attach(link), kStatusSuccess);
    auto hook = controller.hook;
    controller.hook = [hook](std::uint8_t command, const Bytes& data) -> std::optional<Reply> {
        return command == 0x1A ? std::optional<Reply>(Reply::Transport(-7)) : hook(command, data);
    };
    std::vector<_EVENT_RECORD> events;
    std::int32_t index = -1;
    EXPECT_EQ(link.ReadEventsAfter(10, &events, &index), kStatusNoAnswer);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(index, 10);

    FakeController jbod;
    jbod.SetName("Tavro 6G JBOD Subsystem", "");
    CQellibALL restricted;
    ASSERT_EQ(jbod.Attach(restricted), kStatusSuccess);
    EXPECT_EQ(restricted.ReadEventsAfter(0, &events, &index), kStatusUnsupportedCommand);
}

} // namespace
} // namespace raidmon::link
