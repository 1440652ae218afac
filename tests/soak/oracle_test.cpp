// The soak's judge: each way a monitor can go wrong is counted once, under its own name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "soak/oracle.h"
#include "soak/prefix.h"

namespace raidmon::soak {
namespace {

// One table row: the expectations, the monitor's lines, and how many of each fault Judge must
// count.
struct Case {
    const char* name;
    std::vector<Expectation> expected;
    std::vector<Observed> lines;
    long missed, doubled, late, spurious, disorder;
};

// Status and Event build expectations of the two chains whose latency counts from the fault time.
Expectation Status(int subsystem, const char* text, double at, double due) {
    return {subsystem, Chain::Status, text, at, at, due, false};
}

Expectation Event(int subsystem, const char* text, double at, double due) {
    return {subsystem, Chain::Controller, text, at, at, due, false};
}

TEST(Oracle, CountsEachFaultOnce) {
    // In the burst, E1 never prints and is missed, while E3's second line finds its only
    // expectation taken and is doubled; a line before its fault cannot match, so it is spurious
    // and the fault missed; the 21 s line goes to the second outage, the one still on time,
    // leaving the first missed.
    const Case cases[] = {
        {"all on time, chains interleaved",
         {Status(0, "Device Down", 1, 5), Event(0, "A", 2, 6), Event(0, "B", 2, 6),
          Status(0, "Device Revived", 8, 12)},
         {{0, "A", 3}, {0, "Device Down", 4}, {0, "B", 4}, {0, "Device Revived", 9}},
         0,
         0,
         0,
         0,
         0},
        {"burst with its first lost and one doubled",
         {Event(1, "E1", 1, 5), Event(1, "E2", 1.25, 5.25), Event(1, "E3", 1.5, 5.5)},
         {{1, "E2", 3}, {1, "E3", 3}, {1, "E3", 4}},
         1,
         1,
         0,
         0,
         0},
        {"late, and a line of another subsystem's text is spurious",
         {Event(0, "A", 1, 5)},
         {{0, "A", 7}, {2, "A", 7}, {-1, "stray", 7}},
         0,
         0,
         1,
         2,
         0},
        {"a line before its fault is not a match",
         {Status(0, "Device Down", 10, 14)},
         {{0, "Device Down", 3}},
         1,
         0,
         0,
         1,
         0},
        {"same text twice: the second outage's line is on time",
         {Status(0, "Device Down", 1, 5), Status(0, "Device Down", 20, 24)},
         {{0, "Device Down", 21}},
         1,
         0,
         0,
         0,
         0},
        {"out of order within a chain",
         {Event(0, "A", 1, 5), Event(0, "B", 1, 5)},
         {{0, "B", 2}, {0, "A", 2}},
         0,
         0,
         0,
         0,
         1},
    };
    // A fresh oracle per case, filled in table order, which is also the order within each chain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Oracle oracle;
        for (const Expectation& e : c.expected) {
            oracle.Expect(e);
        }
        const Verdict v = oracle.Judge(c.lines);
        EXPECT_EQ(v.missed, c.missed);
        EXPECT_EQ(v.doubled, c.doubled);
        EXPECT_EQ(v.late, c.late);
        EXPECT_EQ(v.spurious, c.spurious);
        EXPECT_EQ(v.disorder, c.disorder);
        // Both Clean and an empty problem list must agree with the expected counts being all zero.
        const bool clean = c.missed + c.doubled + c.late + c.spurious + c.disorder == 0;
        EXPECT_EQ(v.Clean(), clean);
        EXPECT_EQ(v.problems.empty(), clean);
    }
}

// The start-up line comes within its due time but adds no latency; A gives 2.5 − 1 = 1.5 and the
// deferred B, counted from 15, gives 2.0, in print order.
TEST(Oracle, LatencyLeavesStartUpOutAndQuantilesAreNearestRank) {
    Oracle oracle;
    oracle.Expect(Event(0, "A", 1, 5));
    Expectation startup = Status(0, "IDE Channel # 4  Device Failed ", 0, 30);
    startup.startup = true;
    oracle.Expect(startup);
    Expectation deferred = Event(0, "B", 2, 20); // logged while away; counted from the return
    deferred.from = 15;
    oracle.Expect(deferred);
    const Verdict v =
        oracle.Judge({{0, "IDE Channel # 4  Device Failed ", 25}, {0, "A", 2.5}, {0, "B", 17}});
    ASSERT_TRUE(v.Clean());
    EXPECT_EQ(v.latencies, (std::vector<double>{1.5, 2.0}));
    // Sorted {1,2,3,4}: q 0.5 is rank 2, q 0.99 rounds up to rank 4, and an empty set gives 0.
    EXPECT_DOUBLE_EQ(Quantile({3, 1, 2, 4}, 0.5), 2);
    EXPECT_DOUBLE_EQ(Quantile({3, 1, 2, 4}, 0.99), 4);
    EXPECT_DOUBLE_EQ(Quantile({}, 0.5), 0);
}

// Two runs at once must not share addresses: the later simulator would take the earlier one's
// traffic and its events would show as the earlier run's.
TEST(PrefixLease, RunsAtOnceGetTheirOwnAddressesAndFreeThemAtTheEnd) {
    // Leases are taken in a fresh temporary folder, which is removed at the end.
    char folder[] = "/tmp/raidmon-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string error;
    std::string firstPrefix;
    {
        PrefixLease first;
        PrefixLease second;
        ASSERT_TRUE(first.Take(error, folder)) << error;
        ASSERT_TRUE(second.Take(error, folder)) << error;
        // Prefixes are handed out in turn, the lowest free one first.
        EXPECT_EQ(first.Prefix(), "127.91");
        EXPECT_EQ(second.Prefix(), "127.92");
        firstPrefix = first.Prefix();
        // Every prefix held: the run stops with a reason instead of sharing one.
        std::vector<PrefixLease> rest(6);
        for (PrefixLease& lease : rest) {
            ASSERT_TRUE(lease.Take(error, folder)) << error;
        }
        PrefixLease none;
        EXPECT_FALSE(none.Take(error, folder));
        EXPECT_NE(error.find("held by another run"), std::string::npos) << error;
    }
    // The end of the block destroyed all eight leases, so the first prefix is free again and is
    // handed out first.
    PrefixLease again; // the leases went with their runs
    ASSERT_TRUE(again.Take(error, folder)) << error;
    EXPECT_EQ(again.Prefix(), firstPrefix);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace raidmon::soak
