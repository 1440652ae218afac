// The event ring's block placement and the configuration memory of each layout.
#include "sim_fixture.h"
#include "tiny_client.h"

#include <gtest/gtest.h>

namespace simtest {
namespace {

// Forty events go into a ring of 32 records, so only the events whose errors value runs from 8 to
// 39 are kept. The event index (0x19) reads 40 % 32 = 8. Reading both 512-byte blocks and placing
// them in reverse order must put the p-th newest event at record 31 - p of the cache.
TEST(EventRingTest, PositionPOfTheClientCacheIsThePthNewestEvent) {
    constexpr std::size_t kCapacity = 32;
    json events = json::array();
    for (int i = 0; i < 40; ++i) { // more than the ring holds: the oldest 8 fall out
        events.push_back({{"type", 5}, {"code", 38}, {"errors", i}});
    }
    RunningSim sim(OneSubsystem("127.0.3.40",
                                {{"sysInfo", {{"eventCapacity", kCapacity}}}, {"events", events}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.40");
    EXPECT_EQ(client.Payload(0x19), (Bytes{40 % kCapacity}));

    // Place block j where the client does: at block C/16 - 1 - j of its cache.
    Bytes cache(kCapacity * 32);
    // With C = 32 there are two blocks of 16 records of 32 bytes each. Block 0 lands at cache
    // bytes 512 to 1023 and block 1 at bytes 0 to 511, so the newest records end up at the high
    // end of the cache.
    for (std::size_t j = 0; j < kCapacity / 16; ++j) {
        const Bytes block = client.Payload(0x1A, {std::uint8_t(j)});
        ASSERT_EQ(block.size(), 512u);
        std::copy(block.begin(), block.end(),
                  cache.begin() + std::ptrdiff_t((kCapacity / 16 - 1 - j) * 512));
    }
    for (std::size_t p = 0; p < kCapacity; ++p) {
        SCOPED_TRACE(p);
        // For p = 0 this is record 31, the last record of block 0; for p = 31 it is record 0, the
        // first record of block 1. Byte 0 of a record holds the type, and the little-endian word
        // at +12 holds the errors value, which is 39 - p for the p-th newest event.
        const std::size_t record = (kCapacity - 1 - p) * 32;
        EXPECT_EQ(cache[record], 5);
        EXPECT_EQ(Le32At(cache, record + 12), 39u - p) << "the p-th newest";
    }
    // Only blocks 0 and 1 exist for a capacity of 32, so block index 2 is refused with 'G'.
    EXPECT_EQ(client.Letter(0x1A, {2}), 'G') << "beyond the ring";
}

// The test moves the ring index to 250 and then injects one batch of 9 events. It checks that the
// index wraps and that the newest event fills the last record. It ends by clearing the ring with
// 0x24.
TEST(EventRingTest, RingFillsFromTheNewestAndWrapsItsIndex) {
    RunningSim sim(OneSubsystem("127.0.3.41", {{"sysInfo", {{"eventCapacity", 256}}}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.41");
    sim.Inject("127.0.3.41", {{"cmd", "eventIndex"}, {"value", 250}});
    sim.Inject("127.0.3.41",
               {{"cmd", "event"}, {"type", 3}, {"code", 7}, {"port", 4}, {"count", 9}});
    // 250 + 9 = 259, and 259 % 256 = 3.
    EXPECT_EQ(client.Payload(0x19), (Bytes{3})) << "250 + 9 wraps to 3";
    const Bytes block = client.Payload(0x1A, {0});
    // Within block 0 the newest event sits in record 15 and older events run downward. Records 15
    // to 7 therefore hold the nine injected events, and record 6 stays zero. Byte 2 of a record
    // carries the port.
    EXPECT_EQ(block[15 * 32], 3) << "newest in the last record of block 0";
    EXPECT_EQ(block[15 * 32 + 2], 4);
    EXPECT_EQ(block[7 * 32], 3) << "ninth newest";
    EXPECT_EQ(block[6 * 32], 0) << "empty record";
    EXPECT_NE(Le32At(block, 15 * 32 + 4) & 0x80000000u, 0u) << "calendar time stamp";

    // After 0x24 answers 'A', the index reads 0 and block 0 reads back as 512 zero bytes.
    EXPECT_EQ(client.Letter(0x24), 'A');
    EXPECT_EQ(client.Payload(0x19), (Bytes{0}));
    EXPECT_EQ(client.Payload(0x1A, {0}), Bytes(512, 0));
}

// One expected configuration item. layout selects the configuration layout, and item is the key
// written into the scenario's config object. offset is the byte address in configuration memory,
// value is the bytes expected there, and scenarioValue is what the scenario supplies.
struct ItemRow {
    int layout;
    int item;
    std::size_t offset;
    Bytes value;
    json scenarioValue;
};

// Each row gets a subsystem of its own at 127.0.3.(50 + i), so items of different layouts never
// share one memory.
TEST(ConfigMemoryTest, ItemsSitAtTheirLayoutOffsets) {
    const ItemRow rows[] = {
        {0, 15, 15, {1}, 1},
        {0, 16, 16, {192, 168, 1, 100}, "192.168.1.100"},
        {0, 97, 789, {2}, 2},
        {1, 79, 3972, {1}, 1},
        {1, 93, 642, {7}, 7},
        {1, 23, 104, {3, 1, 0x82, 0}, json::array({3, 1, 0x82, 0})},
        {2, 80, 21894, {0x19, 0x00}, 25},
        {2, 99, 21914, {1, 2, 3}, json::array({1, 2, 3})},
        {3, 75, 86724, Text("raid-three"), "raid-three"},
        {3, 117, 86831, {9}, 9},
    };
    json subsystems = json::array();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        subsystems.push_back({{"address", "127.0.3." + std::to_string(50 + i)},
                              {"configLayout", rows[i].layout},
                              {"config", {{std::to_string(rows[i].item), rows[i].scenarioValue}}}});
    }
    RunningSim sim(json{{"timeScale", 0}, {"broadcast", false}, {"subsystems", subsystems}});
    ASSERT_TRUE(sim.Ok());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const ItemRow& row = rows[i];
        SCOPED_TRACE("layout " + std::to_string(row.layout) + " item " + std::to_string(row.item));
        TinyClient client("127.0.3." + std::to_string(50 + i));
        const Bytes s = client.Payload(0x23);
        // System information byte 188 is 8 or 9 exactly for layouts 1 to 3. Byte 177 is 128
        // exactly for layouts 2 and 3. Together these let a client tell the layouts apart.
        EXPECT_EQ(s[188] == 8 || s[188] == 9, row.layout >= 1)
            << "kind tells layout 0 from the others";
        EXPECT_EQ(s[177] == 128, row.layout >= 2) << "volume set limit tells layout 1 from 2 and 3";
        // For example, offset 21894 is block 42, at byte 390 within it. The block number is sent
        // as one byte; the largest offset here, 86831, is block 169.
        const std::size_t block = row.offset / 512;
        Bytes bytes = client.Payload(0x1F, ConfigRequest(0x40, {0x00, std::uint8_t(block)}, 31));
        ASSERT_EQ(bytes.size(), 512u);
        // When a value would run past the end of its block, the next block is appended so that the
        // slice below can be cut from the joined bytes.
        if (row.offset % 512 + row.value.size() > 512) {
            const Bytes next =
                client.Payload(0x1F, ConfigRequest(0x40, {0x00, std::uint8_t(block + 1)}, 31));
            bytes.insert(bytes.end(), next.begin(), next.end());
        }
        // Numbers are stored low byte first, so the 25 written to item 80 reads back as 0x19 0x00.
        EXPECT_EQ(Bytes(bytes.begin() + std::ptrdiff_t(row.offset % 512),
                        bytes.begin() + std::ptrdiff_t(row.offset % 512 + row.value.size())),
                  row.value);
    }
}

// Layouts 0 to 3 have 4, 8, 48 and 176 blocks. The last block of each still reads 512 bytes, and
// the block one past it answers 'T'.
TEST(ConfigMemoryTest, BlockReadPastTheEndAnswersT) {
    struct Row {
        int layout;
        int blocks;
    };
    const Row rows[] = {{0, 4}, {1, 8}, {2, 48}, {3, 176}};
    json subsystems = json::array();
    for (const Row& row : rows) {
        subsystems.push_back({{"address", "127.0.3." + std::to_string(70 + row.layout)},
                              {"configLayout", row.layout}});
    }
    RunningSim sim(json{{"timeScale", 0}, {"broadcast", false}, {"subsystems", subsystems}});
    ASSERT_TRUE(sim.Ok());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.layout);
        TinyClient client("127.0.3." + std::to_string(70 + row.layout));
        EXPECT_EQ(
            client.Payload(0x1F, ConfigRequest(0x40, {0x00, std::uint8_t(row.blocks - 1)}, 31))
                .size(),
            512u);
        EXPECT_EQ(client.Letter(0x1F, ConfigRequest(0x40, {0x00, std::uint8_t(row.blocks)}, 31)),
                  'T');
    }
    // 48 × 512 = 24,576 bytes fits in 32,768 bytes (64 blocks), while 176 × 512 = 90,112 bytes
    // does not.
    EXPECT_LE(rows[2].blocks, 64) << "layout 2 fits a 32,768-byte read";
    EXPECT_GT(rows[3].blocks, 64) << "layout 3 does not";
}

TEST(ConfigMemoryTest, LongAndShortWritesLandAndAreChecked) {
    RunningSim sim(OneSubsystem("127.0.3.75", {{"configLayout", 1}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.75");
    // Long form: address 3844 (item 73), 5 bytes.
    EXPECT_EQ(client.Letter(
                  0x1F, ConfigRequest(0x42, Concat({{0x01, 0x04, 0x0F, 0, 0, 5, 0}, Text("hello")}),
                                      1023)),
              'A');
    // Short form: address 150 (item 32), 1 byte.
    EXPECT_EQ(client.Letter(0x1F, ConfigRequest(0x41, {0x01, 150, 0, 1, 0x01}, 1023)), 'A');
    // The long-form address bytes 0x04 0x0F give 0x0F04 = 3844, low byte first. 3844 = 7 × 512 +
    // 260, so "hello" appears in block 7 at byte 260.
    const Bytes block7 = client.Payload(0x1F, ConfigRequest(0x40, {0x00, 7}, 31));
    EXPECT_EQ(TextAt(block7, 3844 % 512, 32), "hello");
    // The short write put 1 at address 150 of block 0. The next write starts at 0x0FFF = 4095 with
    // two bytes, which runs past the 4,096 bytes (8 blocks) of layout 1, so it answers 'G'.
    EXPECT_EQ(client.Payload(0x1F, ConfigRequest(0x40, {0x00, 0}, 31))[150], 1);
    // Past the end of the memory.
    EXPECT_EQ(client.Letter(0x1F, ConfigRequest(0x42, {0x01, 0xFF, 0x0F, 0, 0, 2, 0, 1, 2}, 1023)),
              'G');

    // Once a password is set, the same short write answers 'M', but block reads still succeed.
    sim.Inject("127.0.3.75", {{"cmd", "password"}, {"password", "Secret1"}});
    EXPECT_EQ(client.Letter(0x1F, ConfigRequest(0x41, {0x01, 150, 0, 1, 0x00}, 1023)), 'M');
    EXPECT_EQ(client.Payload(0x1F, ConfigRequest(0x40, {0x00, 0}, 31)).size(), 512u)
        << "reads need no password";
}

TEST(ConfigMemoryTest, OldFirmwareHasNoConfigurationMemory) {
    RunningSim sim(OneSubsystem("127.0.3.76", {{"sysInfo", {{"firmware", "v1.42 2004-01-01"}}}}));
    ASSERT_TRUE(sim.Ok());
    // With firmware v1.42, the configuration block read answers 'H', the unsupported letter.
    EXPECT_EQ(TinyClient("127.0.3.76").Letter(0x1F, ConfigRequest(0x40, {0x00, 0}, 31)), 'H');
}

// Map answers are bitmaps in which set number n is bit n % 8 of byte n / 8.
TEST(ConfigMemoryTest, MapsListRaidSetsAndVolumeSets) {
    RunningSim sim(OneSubsystem(
        "127.0.3.77",
        {{"sysInfo", {{"family", 3}}},
         {"enclosures", json::array({{{"slots", 4}}, {{"type", 0}}})},
         {"devices", json::array({{{"slot", 0}, {"number", 0}, {"state", "member"}},
                                  {{"slot", 1}, {"number", 1}, {"state", "member"}}})},
         {"raidSets", json::array({{{"number", 5}, {"members", {0, 1}}}})},
         {"volumeSets", json::array({{{"number", 0}, {"raidSet", 5}, {"capacity", 1000}},
                                     {{"number", 12}, {"raidSet", 5}, {"capacity", 1000}}})}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.77");
    const Bytes raid = client.Payload(0x1F, ConfigRequest(0x04, {0x00}, 525));
    EXPECT_EQ(raid[0], 0x20) << "bit 5 of byte 0 is raid set 5";
    // Sub-commands 0x05 and 0x06 both list the volume sets. Set 0 is bit 0 of byte 0, giving 0x01;
    // set 12 is bit 4 of byte 1, giving 0x10.
    for (const std::uint8_t sub : {std::uint8_t(0x05), std::uint8_t(0x06)}) {
        const Bytes volumes = client.Payload(0x1F, ConfigRequest(sub, {0x00}, 525));
        EXPECT_EQ(volumes[0], 0x01);
        EXPECT_EQ(volumes[1], 0x10);
    }
}

} // namespace
} // namespace simtest
