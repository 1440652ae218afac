// Behaviour over simulator time: creation and initialisation, S.M.A.R.T. tests, the read/write
// test, and timeline steps.  Time is frozen and moved by hand.
#include "sim_fixture.h"
#include "tiny_client.h"

#include <gtest/gtest.h>

#include <cstring>

namespace simtest {
namespace {

// Four free disks: ports 0 to 2 share one size for a raid set, and port 3, twice as large, is left
// for the S.M.A.R.T. and read/write tests, whose timings, self-test result, checkpoint and one
// attribute row come from its smart block; initSeconds sets how long a new volume set takes to
// initialise.
json FreeDisks(const std::string& address) {
    return OneSubsystem(address,
                        {{"initSeconds", 100},
                         {"devices", json::array({{{"port", 0}, {"capacity", 2000000}},
                                                  {{"port", 1}, {"capacity", 2000000}},
                                                  {{"port", 2}, {"capacity", 2000000}},
                                                  {{"port", 3},
                                                   {"capacity", 4000000},
                                                   {"smart",
                                                    {{"offlineSeconds", 120},
                                                     {"shortMinutes", 2},
                                                     {"selfTestResult", 7},
                                                     {"checkpoint", 3},
                                                     {"rwSeconds", 40},
                                                     {"attributes", {{5, 100, 9, 10, 12}}}}}}})}});
}

// Builds the 41-byte data of a volume-set request: the raid set number, the name space-padded into
// 16 bytes, the size in sectors as eight little-endian bytes from offset 17, scsiId at 28 and
// initMode at 33.
Bytes VolumeRequest(std::uint8_t raidSet, const std::string& name, std::uint64_t sectors,
                    std::uint8_t initMode, std::uint8_t scsiId = 0) {
    Bytes d(41, 0);
    d[0] = raidSet;
    std::memset(d.data() + 1, ' ', 16);
    std::memcpy(d.data() + 1, name.data(), name.size());
    for (std::size_t i = 0; i < 8; ++i) {
        d[17 + i] = std::uint8_t(sectors >> (8 * i));
    }
    d[25] = 3; // RAID5
    d[26] = 4; // 64 KB stripe
    d[28] = scsiId;
    d[30] = 1;
    d[31] = 1;
    d[32] = 4;
    d[33] = initMode;
    return d;
}

TEST(TimedTest, CreatedVolumeSetInitialisesOverTime) {
    RunningSim sim(FreeDisks("127.0.3.80"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.80");
    // The first data byte is a port mask: 0x07 selects ports 0, 1 and 2, and 0x02 below selects
    // port 1 alone, which the first request has already used.
    EXPECT_EQ(client.Letter(0x50, Concat({{0x07, 0, 0, 0}, Bytes(16, 0)})), 'A')
        << "ports 0, 1 and 2";
    const Bytes raid = client.Payload(0x20, {0});
    EXPECT_EQ(TextAt(raid, 0, 16), "Raid Set # 000");
    EXPECT_EQ(raid[61], 3);
    EXPECT_EQ(client.Payload(0x22, {1, 0})[81], 0);
    EXPECT_EQ(client.Letter(0x50, Concat({{0x02, 0, 0, 0}, Bytes(16, 0)})), 'F')
        << "port 1 is taken";

    EXPECT_EQ(client.Letter(0x60, VolumeRequest(0, "Data", 1000000, 0)), 'A');
    EXPECT_EQ(client.Letter(0x60, VolumeRequest(0, "Data2", 4000000, 0, 1)), 'K') << "no room left";
    EXPECT_EQ(client.Letter(0x60, VolumeRequest(5, "X", 1000, 0, 2)), 'D') << "no such raid set";
    Bytes v = client.Payload(0x21, {0});
    EXPECT_EQ(TextAt(v, 0, 16), "Data            ") << "the name as sent, space-padded";
    EXPECT_EQ(Le32At(v, 40) & 1, 1u);
    EXPECT_EQ(Le32At(v, 28), 128u);
    EXPECT_EQ(v[55], 3);

    // With initSeconds at 100, 50 s is half way, so the progress field at offset 44 reads about
    // 500; the tolerance of 2 allows for rounding.
    sim->Advance(50);
    v = client.Payload(0x21, {0});
    EXPECT_EQ(Le32At(v, 40) & 1, 1u);
    EXPECT_NEAR(Le32At(v, 44), 500, 2) << "half way, in tenths of a percent";
    // 51 more seconds make 101 in all, past the 100 s of initialisation, so the flag bit clears.
    sim->Advance(51);
    v = client.Payload(0x21, {0});
    EXPECT_EQ(Le32At(v, 40) & 1, 0u) << "initialised";

    // Create RaidSet, Create Volume, Start Initialize, Complete Init: newest last in block 0.
    const Bytes block = client.Payload(0x1A, {0});
    // Event entries are 32 bytes wide, so indexes 12 to 15 are the last four of the block's
    // sixteen; their first two bytes identify each event in the order the comment above lists.
    EXPECT_EQ(Bytes({block[12 * 32], block[12 * 32 + 1]}), (Bytes{1, 0}));
    EXPECT_EQ(Bytes({block[13 * 32], block[13 * 32 + 1]}), (Bytes{2, 8}));
    EXPECT_EQ(Bytes({block[14 * 32], block[14 * 32 + 1]}), (Bytes{2, 0}));
    EXPECT_EQ(Bytes({block[15 * 32], block[15 * 32 + 1]}), (Bytes{2, 4}));
}

TEST(TimedTest, OfflineCollectionAndSelfTestStatusMove) {
    RunningSim sim(FreeDisks("127.0.3.81"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.81");
    // Drops the two leading bytes of a 514-byte answer to leave the 512-byte page; any other size
    // yields a page of 0xEE, so the checks below fail instead of indexing past a short vector.
    auto page = [&client] {
        const Bytes a = client.Payload(0x1C, SmartRequest(0, 3));
        return a.size() == 514 ? Bytes(a.begin() + 2, a.end()) : Bytes(512, 0xEE);
    };
    Bytes p = page();
    EXPECT_EQ(p[362] & 0x3F, 0) << "never started";
    // Offsets 364 and 372 carry the scenario's offlineSeconds (120) and shortMinutes (2).
    EXPECT_EQ(Le16At(p, 364), 120);
    EXPECT_EQ(p[372], 2);
    // All 512 bytes, checksum byte included, must sum to zero modulo 256.
    unsigned sum = 0;
    for (std::uint8_t b : p) {
        sum += b;
    }
    EXPECT_EQ(sum & 0xFF, 0u) << "data structure checksum";
    EXPECT_EQ(p[2], 5) << "first attribute id";
    EXPECT_EQ(p[6], 9) << "its worst value";
    // Sub-code 1 returns the threshold page, where byte 3 after the two-byte prefix holds the
    // attribute row's threshold of 10.
    EXPECT_EQ(client.Payload(0x1C, SmartRequest(1, 3))[2 + 3], 10) << "its threshold";
    EXPECT_EQ(client.Payload(0x1C, SmartRequest(10, 3)), (Bytes{1, 0, 0, 0}))
        << "threshold exceeded";

    EXPECT_EQ(client.Payload(0x1C, SmartRequest(8, 3)), (Bytes{0, 0}));
    // Sub-code 4 with value 0 starts offline collection, which the low six bits of byte 362 then
    // report as 4.
    EXPECT_EQ(client.Payload(0x1C, SmartRequest(4, 3, 0)), (Bytes{0, 0}));
    EXPECT_EQ(page()[362] & 0x3F, 4) << "collecting";
    // 121 s passes the scenario's 120 s offlineSeconds.
    sim->Advance(121);
    EXPECT_EQ(page()[362] & 0x3F, 2) << "completed";

    // Value 1 starts the self-test; 121 s covers shortMinutes 2, after which the upper nibble of
    // byte 363 holds selfTestResult and byte 371 the checkpoint.
    EXPECT_EQ(client.Payload(0x1C, SmartRequest(4, 3, 1)), (Bytes{0, 0}));
    EXPECT_EQ(page()[363] >> 4, 0xF) << "self-test running";
    sim->Advance(121);
    p = page();
    EXPECT_EQ(p[363] >> 4, 7) << "the scenario's result";
    EXPECT_EQ(p[371], 3);
    // Device 6 is not in the scenario, so a status letter comes back instead of data.
    EXPECT_EQ(client.Letter(0x1C, SmartRequest(0, 6)), 'F') << "no device";
}

TEST(TimedTest, ReadWriteTestProgressRunsFromFiveToFour) {
    RunningSim sim(FreeDisks("127.0.3.82"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.82");
    // Sub-code 16 starts the read/write test over 50 percent of the disk, and sub-code 17 reads
    // that figure back.
    EXPECT_EQ(client.Payload(0x1C, SmartRequest(16, 3, 50)), (Bytes{0, 0}));
    EXPECT_EQ(client.Payload(0x1C, SmartRequest(17, 3)), (Bytes{50, 0}));
    Bytes r = client.Payload(0x1C, SmartRequest(18, 3));
    ASSERT_EQ(r.size(), 512u);
    EXPECT_EQ(r[1], 5);
    // Port 3's rwSeconds of 40 covers the whole disk, so covering half of it takes 20 s.
    sim->Advance(5); // a quarter of the 20 s a half-disk test takes: writing
    r = client.Payload(0x1C, SmartRequest(18, 3));
    EXPECT_EQ(r[1], 5);
    EXPECT_EQ(Le32At(r, 4), 0u);
    EXPECT_NEAR(Le32At(r, 8), 4000000 / 256 / 2, 2);
    sim->Advance(10); // three quarters: reading back
    r = client.Payload(0x1C, SmartRequest(18, 3));
    // At 15 s the write count has reached 4,000,000 / 256 = 15625, and the read count is about
    // half of that.
    EXPECT_EQ(Le32At(r, 8), 4000000u / 256);
    EXPECT_NEAR(Le32At(r, 4), 4000000 / 256 / 2, 2);
    // 6 more seconds make 21, past the 20 s, so the status byte drops from 5 to 4.
    sim->Advance(6);
    r = client.Payload(0x1C, SmartRequest(18, 3));
    EXPECT_EQ(r[1], 4);
    EXPECT_EQ(Le32At(r, 2), 8000u);
    EXPECT_EQ(Le32At(r, 10), 7000u);
}

// The fan step falls due at 10 s and the silence step at 20 s; advancing to exactly each time must
// run it.
TEST(TimedTest, TimelineStepsRunWhenTheirTimeComes) {
    json scenario = OneSubsystem("127.0.3.83", {{"hwmon", {{"fans", {3000}}}}});
    scenario["timeline"] = json::array(
        {{{"at", 10}, {"cmd", "sensor"}, {"target", "127.0.3.83"}, {"kind", "fan"}, {"value", 0}},
         {{"at", 20}, {"cmd", "silent"}, {"target", "127.0.3.83"}}});
    RunningSim sim(scenario);
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.83");
    // At 9 s the step is not yet due, so the fan still reads the scenario's 3000.
    sim->Advance(9);
    EXPECT_EQ(Le16At(client.Payload(0x1B), 4), 3000);
    sim->Advance(1);
    EXPECT_EQ(Le16At(client.Payload(0x1B), 4), 0);
    EXPECT_EQ(client.Payload(0x19), (Bytes{1})) << "Fan#1 Failed was logged";
    sim->Advance(10);
    // Once silent the subsystem answers nothing, so the call gives up after 300 ms instead of the
    // default 2000.
    EXPECT_FALSE(client.Call(0x19, {}, 300));
}

} // namespace
} // namespace simtest
