/*
 * Tests the report worker and its helpers. Golden reports of scenario files are compared byte for
 * byte, apart from the date line. Other tests check the event row formatter column by column,
 * table lookups past their ends, and how the worker holds the report lock. Faults are injected
 * through the loopback transport's hook, which runs before each request with its command byte and
 * the exchange count. FirstDifference and the Event and Packed builders only make the cases and
 * their failures readable.
 */
#include "report/report_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "report/report_tables.h"
#include "report/sim_subsystem.h"

namespace raidmon::report::testing {
namespace {

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    // line counts from 1. start marks where the current line begins in both texts, which agree up
    // to i.
    std::size_t line = 1;
    std::size_t start = 0;
    // Runs over the longer text, so one text ending early counts as a difference.
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const bool inExpected = i < expected.size();
        const bool inActual = i < actual.size();
        if (!inExpected || !inActual || expected[i] != actual[i]) {
            auto lineOf = [start](const std::string& text) {
                const std::size_t end = text.find('\n', start);
                return start < text.size() ? text.substr(start, end - start) : std::string();
            };
            return "line " + std::to_string(line) + ":\n  expected [" + lineOf(expected) +
                   "]\n  actual   [" + lineOf(actual) + "]";
        }
        // Reached only while both texts agree, so checking expected alone is enough.
        if (expected[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    // Empty when the texts are equal.
    return "";
}

// One golden run: the scenario file, the expected log under tests/report/golden, the source given
// to the worker, and an optional fault.
struct GoldenCase {
    const char* scenario;
    const char* golden;
    ReportSource source;
    // Changes the simulator before a chosen request: (subsystem, command, exchanges so far).
    std::function<void(SimSubsystem&, std::uint8_t, int)> fault;
};

// The reports of simulated subsystems, byte for byte (the date line aside).
TEST(ReportGolden, MatchesTheExpectedReports) {
    // family3 is the only row with the source flag set and index 1, which the header test shows as
    // a ":Controller#02" suffix on the source line.
    const GoldenCase cases[] = {
        {"family1.json", "family1.log", {"127.0.9.1", false, 0}, nullptr},
        {"family2.json", "family2.log", {"127.0.9.2", false, 0}, nullptr},
        {"family3.json", "family3.log", {"127.0.9.3", true, 1}, nullptr},
        {"legacy.json", "legacy.log", {"127.0.9.4", false, 0}, nullptr},
        // One volume set read of the raid set section fails, then every answer from the first
        // device read on.
        {"failing.json",
         "failing.log",
         {"127.0.9.5", false, 0},
         [seen21 = false, seen22 = false](SimSubsystem& s, std::uint8_t command, int) mutable {
             // The seen flags make each fault fire once, on the first request with that command,
             // and the mutable lambda keeps them between calls. CorruptAnswers(1) spoils only the
             // next answer; -1 spoils every later one.
             if (command == 0x21 && !seen21) {
                 seen21 = true;
                 s.CorruptAnswers(1);
             }
             if (command == 0x22 && !seen22) {
                 seen22 = true;
                 s.CorruptAnswers(-1);
             }
         }},
    };
    for (const GoldenCase& row : cases) {
        SCOPED_TRACE(row.scenario);
        // A fresh simulator for each row. Start gets no address, so each scenario keeps the
        // address written in its file.
        SimSubsystem subsystem;
        std::string error;
        ASSERT_TRUE(subsystem.Start(row.scenario, &error)) << error;
        if (row.fault) {
            // The hook gets a copy of the fault, together with the subsystem the fault is to
            // change.
            auto fault = row.fault;
            subsystem.transport->SetHook(
                [&subsystem, fault](std::uint8_t command, int exchanges) mutable {
                    fault(subsystem, command, exchanges);
                });
        }
        TempDir dir;
        // WriteReport returns the file's bytes, or an empty text if the file could not be opened.
        const std::string actual = WriteReport(subsystem, row.source, dir.File("report.log"));
        const std::string expected = ReadFile(GoldenPath(row.golden));
        ASSERT_FALSE(expected.empty()) << "no golden file " << row.golden;
        // The date line must be present, even though it is cut out before the comparison.
        EXPECT_NE(actual.find("\r\nDateTime: "), std::string::npos);
        const bool same = WithoutDateLine(expected) == WithoutDateLine(actual);
        EXPECT_TRUE(same) << row.golden << " differs at "
                          << FirstDifference(WithoutDateLine(expected), WithoutDateLine(actual));
    }
}

// Builds an event record, passing each 32-bit field through platform::FromU32 before it is stored.
link::_EVENT_RECORD Event(std::uint8_t type, std::uint8_t code, std::uint32_t time,
                          std::uint32_t elapsed = 0, std::uint32_t errors = 0,
                          const char* name = "OBJECT", std::uint8_t port = 0) {
    // Value-initialised, so unused fields and the unused tail of objectName stay zero.
    link::_EVENT_RECORD r{};
    r.type = type;
    r.code = code;
    r.devicePort = port;
    r.timeStamp = platform::FromU32(time);
    r.elapsedTenths = platform::FromU32(elapsed);
    r.errorCount = platform::FromU32(errors);
    // A fixed field, zero-padded and not terminated when full.
    std::memcpy(r.objectName, name, std::min(std::strlen(name), sizeof r.objectName));
    return r;
}

// A packed time word: bit 31, month, year - 2000, day, hour, minute, second.
constexpr std::uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
    // Field widths from the shifts: second and minute 6 bits, hour, day and year 5 bits, month 4
    // bits. Example: Packed(2012, 3, 15, 8, 30, 5) is 0x9B1E8785, which the row test expects to
    // print as 2012-03-15 08:30:05.
    return 0x80000000U | std::uint32_t(month) << 27 | std::uint32_t(year - 2000) << 22 |
           std::uint32_t(day) << 17 | std::uint32_t(hour) << 12 | std::uint32_t(minute) << 6 |
           std::uint32_t(second);
}

// Shows the formatter's rules. A time word with bit 31 set prints as a date; any other prints as a
// count followed by "d". Elapsed tenths and error counts appear only for some codes. Device rows
// take the channel from the port on family 2, but the record's name on family 3.
TEST(ReportEventRow, FillsTheColumnsByType) {
    struct Row {
        const char* name;
        link::_EVENT_RECORD record;
        std::uint8_t family;
        const char* expected;
    };
    // Worked numbers: 610 tenths is 61 seconds, printed 000:01:01, and 128000 tenths is 12800
    // seconds, printed 003:33:20. Port 4 prints as channel #05. An unknown type leaves the name
    // and event columns blank.
    const Row rows[] = {
        {"packed date", Event(1, 0, Packed(2012, 3, 15, 8, 30, 5)), 1,
         "2012-03-15 08:30:05  OBJECT           Create RaidSet                           "},
        {"plain count", Event(1, 5, 1234), 1,
         "1234d                OBJECT           Unknown Event                            "},
        {"elapsed and errors", Event(2, 7, 1, 610, 42), 1,
         "1d                   OBJECT           Complete Check        000:01:01    42    "},
        {"elapsed without errors", Event(2, 21, 1, 128000, 42), 1,
         "1d                   OBJECT           Stop Checking         003:33:20          "},
        {"no elapsed time", Event(2, 8, 1, 610, 42), 1,
         "1d                   OBJECT           Create Volume                            "},
        {"device channel", Event(3, 7, 1, 0, 0, "OBJECT", 4), 2,
         "1d                   IDE Channel #05  Device Failed                            "},
        {"device name on family 3", Event(3, 7, 1, 0, 0, "Enc1 Slot 03", 4), 3,
         "1d                   Enc1 Slot 03     Device Failed                            "},
        {"host", Event(4, 2, 1), 1,
         "1d                   HOST             SCSI Bus SE<>LVD                         "},
        {"host code the report does not name", Event(4, 3, 1), 1,
         "1d                   HOST             Unknown Event                            "},
        {"monitor", Event(5, 12, 1), 1,
         "1d                   H/W MONITOR      Fan#1 Failed                             "},
        {"named object", Event(6, 27, 1, 0, 0, "SixteenCharsName"), 1,
         "1d                   SixteenCharsName Halted                                   "},
        {"unknown type", Event(9, 1, Packed(2026, 12, 31, 23, 59, 59)), 1,
         "2026-12-31 23:59:59                                                            "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Expected rows are fixed width with space padding, so the comparison also checks the
        // padding.
        EXPECT_EQ(row.expected, FormatEventRow(row.record, row.family));
    }
}

// TableText falls back to "Unknown" past a table's end: time zone 74 is the last entry and 75 the
// first past it. EventCodeText returns nullptr for types with no table, 0 and 7 here, and "Unknown
// Event" for codes past a table.
TEST(ReportTables, IndexesBeyondATableReadUnknown) {
    EXPECT_STREQ("Disabled Maxtor", TableText(kHddReadAheadTexts, 1));
    EXPECT_STREQ("Unknown", TableText(kHddReadAheadTexts, 3));
    EXPECT_STREQ("(GMT+13:00)Nuku'alofa", TableText(TimeZoneTexts(), 74));
    EXPECT_STREQ("Unknown", TableText(TimeZoneTexts(), 75));
    EXPECT_EQ(nullptr, EventCodeText(0, 0));
    EXPECT_STREQ("Unknown Event", EventCodeText(5, 41));
    // The report names only the first three host codes; the event list names all six.
    EXPECT_STREQ("SCSI Bus SE<>LVD", EventCodeText(4, 2));
    EXPECT_STREQ("Unknown Event", EventCodeText(4, 3));
    EXPECT_EQ(nullptr, EventCodeText(7, 0));
}

// A recursive lock that tells how deep it is held and how often it was let go entirely.
class CountingLock final : public ReportLock {
public:
    // Depth rises on every lock, and a release is counted only when the outermost unlock brings
    // depth back to zero. Nested holds inside one hold therefore count once.
    void lock() override {
        m_Mutex.lock();
        ++m_Depth;
    }
    void unlock() override {
        // Both counters change only while the mutex is held.
        if (--m_Depth == 0) {
            ++m_Releases;
        }
        m_Mutex.unlock();
    }
    // The hook reads these without the mutex; it runs on the worker's own thread, because
    // ReportWorker is called directly here.
    int m_Depth = 0;
    int m_Releases = 0;

private:
    std::recursive_mutex m_Mutex;
};

// At each request the hook checks that the lock is held. It also notes how many full releases came
// before the request with command 0x1D, which this test takes as the clock setting.
TEST(ReportLocking, EveryExchangeHoldsTheLockAndTheEventLogIsReadInOneHold) {
    SimSubsystem subsystem;
    std::string error;
    ASSERT_TRUE(subsystem.Start("family1.json", &error, "127.0.9.21")) << error;
    CountingLock lock;
    int unlockedExchanges = 0;
    int releasesAtClockSet = -1;
    subsystem.transport->SetHook([&](std::uint8_t command, int) {
        if (lock.m_Depth == 0) {
            ++unlockedExchanges;
        }
        if (command == 0x1D) {
            releasesAtClockSet = lock.m_Releases;
        }
    });
    TempDir dir;
    ReportJob job;
    // The job is filled by hand so that the CountingLock replaces the subsystem's lock; the file
    // is opened directly and job.path is left unset.
    job.link = &subsystem.link;
    job.lock = &lock;
    job.source.ipAddress = subsystem.address;
    ASSERT_TRUE(job.file.Open(dir.File("r.log")));
    progress::NullProgress progress;
    ReportWorker(progress, job);

    // More than 50 exchanges, so the check covered a real report rather than a few requests.
    EXPECT_GT(subsystem.transport->Exchanges(), 50);
    EXPECT_EQ(0, unlockedExchanges);
    // Stays -1 if no request with command 0x1D was ever sent.
    ASSERT_GE(releasesAtClockSet, 0);
    // The clock setting's own hold, then one hold from the log read to the last row.
    EXPECT_EQ(releasesAtClockSet + 2, lock.m_Releases);
    // Shows that the report went on to write its event rows.
    EXPECT_NE(ReadFile(dir.File("r.log")).find("Halted"), std::string::npos);
}

} // namespace
} // namespace raidmon::report::testing
