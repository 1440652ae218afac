/*
 * These tests check how DescribeEvent turns a raw event record into an optional text and level,
 * and how StateOfLevel maps a level to a state. Record builds the input records. A table of rows
 * covers each event type from 1 to 6, the first code past each table, and device port numbering.
 * Types 0, 7 and 255 give no event. A separate loop covers named-object codes 18 to 27.
 */
#include "monitor/event_texts.h"

#include <cstring>

#include <gtest/gtest.h>

namespace raidmon::monitor {
namespace {

// The record starts value-initialised, so every field not set here is zero. The default name
// copies no bytes, and port 0 is the default. A name at least as long as objectName fills the
// field with no terminating zero. The "full 16-byte name" row relies on that: its expected text
// has to stop at the field's end.
link::_EVENT_RECORD Record(int type, int code, const char* name = "", int port = 0) {
    link::_EVENT_RECORD r{};
    r.type = static_cast<std::uint8_t>(type);
    r.code = static_cast<std::uint8_t>(code);
    r.devicePort = static_cast<std::uint8_t>(port);
    std::memcpy(r.objectName, name, std::min(std::strlen(name), sizeof r.objectName));
    return r;
}

// Each row pairs a record with its expected text and level. Every code past the end of a type's
// table gives "Unknown Event" at level 3; for example, type 1 code 5 with name "R" gives "R
// Unknown Event". Fixed texts keep their trailing blanks, as in "Power#1 Failed  ".
TEST(EventTexts, TextsAndLevelsOfEachType) {
    struct Row {
        const char* name;
        link::_EVENT_RECORD record;
        const char* text;
        int level;
    };
    const Row rows[] = {
        {"raid set degraded", Record(1, 4, "Raid Set # 000"), "Raid Set # 000 RaidSet Degraded", 1},
        {"volume revived", Record(2, 13, "DATA"), "DATA Failed Volume Revived", 1},
        {"complete rebuild", Record(2, 5, "DATA"), "DATA Complete Rebuild", 3},
        {"last volume code", Record(2, 21, "V"), "V Stop Checking", 3},
        {"device port plus one", Record(3, 7, "", 2), "Device Channel #3 Device Failed", 1},
        {"pci parity", Record(3, 8, "", 0), "Device Channel #1 PCI Parity Error", 2},
        {"pass-through", Record(3, 12, "", 0), "Device Channel #1 PassThrough Disk Deleted", 4},
        {"host bus", Record(4, 0), "HOST SCSI Bus Reset", 4},
        {"host code 3", Record(4, 3), "HOST IDE Bus Reset", 4},
        {"host code 5", Record(4, 5), "HOST SCSI Bus SE<>LVD", 4},
        {"power blanks kept", Record(5, 11), "H/W MONITOR Power#1 Failed  ", 1},
        {"fan blanks kept", Record(5, 18), "H/W MONITOR Fan#4 Failed    ", 1},
        {"recovered", Record(5, 37), "H/W MONITOR UPS ACPower Loss Recovered", 2},
        {"battery backup", Record(5, 40), "H/W MONITOR Power On With Battery Backup", 2},
        {"named recovered", Record(6, 0, "PSU A"), "PSU A Recovered", 2},
        {"named link down", Record(6, 13, "FC Port 0"), "FC Port 0 FC Link Down", 4},
        {"full 16-byte name", Record(6, 2, "ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP Failed", 1},
        {"beyond raid set table", Record(1, 5, "R"), "R Unknown Event", 3},
        {"beyond host table", Record(4, 6), "HOST Unknown Event", 3},
        {"beyond hw table", Record(5, 41), "H/W MONITOR Unknown Event", 3},
        {"beyond named table", Record(6, 28, "X"), "X Unknown Event", 3},
    };
    for (const Row& row : rows) {
        // Failures are tagged with the row's name, so a broken row can be found among the 21.
        SCOPED_TRACE(row.name);
        const auto event = DescribeEvent(row.record);
        // ASSERT rather than EXPECT stops the test here, because dereferencing an empty optional
        // on the next lines would be undefined.
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->text, row.text);
        EXPECT_EQ(event->level, row.level);
    }
}

// Code 18+i pairs with texts[i] and levels[i], and the object name comes first with a space. For
// example, i = 9 is code 27, which gives "Obj Halted" at level 1.
TEST(EventTexts, NamedObjectCodes18To27HaveTheirLevels) {
    const char* texts[] = {"One BIT ECC Error",
                           "Multi BIT ECC Error",
                           "Off",
                           "Unknown Error",
                           "Added",
                           "Removed",
                           "Mismatch",
                           "Ready",
                           "Restart",
                           "Halted"};
    const int levels[] = {3, 1, 3, 2, 4, 3, 2, 4, 3, 1};
    // The bound 10 has to match the length of both arrays.
    for (int i = 0; i < 10; ++i) {
        const auto event = DescribeEvent(Record(6, 18 + i, "Obj"));
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->text, std::string("Obj ") + texts[i]);
        EXPECT_EQ(event->level, levels[i]) << "code " << 18 + i;
    }
}

// A zeroed record (type 0) and types past 6 both return an empty optional instead of an "Unknown
// Event" text.
TEST(EventTexts, EmptyAndUnknownTypesAreIgnored) {
    EXPECT_FALSE(DescribeEvent(Record(0, 0)).has_value());
    EXPECT_FALSE(DescribeEvent(Record(7, 1)).has_value());
    EXPECT_FALSE(DescribeEvent(Record(255, 1)).has_value());
}

// Levels 1 and 2 both map to 3, and levels 3, 4 and 5 map to 2, 1 and 4. Level 0 maps to 0.
TEST(EventTexts, LevelToState) {
    EXPECT_EQ(StateOfLevel(1), 3);
    EXPECT_EQ(StateOfLevel(2), 3);
    EXPECT_EQ(StateOfLevel(3), 2);
    EXPECT_EQ(StateOfLevel(4), 1);
    EXPECT_EQ(StateOfLevel(5), 4);
    EXPECT_EQ(StateOfLevel(0), 0);
}

} // namespace
} // namespace raidmon::monitor
