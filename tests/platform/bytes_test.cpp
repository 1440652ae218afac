/*
 * Tests the fixed-width text helpers: CutText, zero-padded fields through WriteFixedText and
 * ReadFixedText, and fields that keep a terminating zero through WriteTerminatedText and
 * FixedTextView.
 */
#include "platform/bytes.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace raidmon::platform {
namespace {

// Every fixed-width field is cut by one rule: at a character boundary, never inside a
// multi-byte character.
TEST(FixedText, CutsAtACharacterBoundary) {
    const std::string e = "\xC3\xA9";         // é, two bytes
    const std::string zhong = "\xE4\xB8\xAD"; // 中, three bytes
    const std::string emoji = "\xF0\x9F\x98\x80";
    struct Row {
        const char* name;
        std::string text;
        std::size_t width;
        std::string fixed;      // WriteFixedText
        std::string terminated; // WriteTerminatedText
    };
    // Example: "ab"+é+"x" at width 4 keeps é, whose second byte is byte 4, but the terminated form
    // has only 3 usable bytes, so é is dropped and "ab" is left. Two emoji at width 6 keep one,
    // since the second would end at byte 8.
    const Row rows[] = {
        {"short text", "ab", 4, "ab", "ab"},
        {"exact fit", "abcd", 4, "abcd", "abc"},
        {"two-byte character across the edge", "abc" + e, 4, "abc", "abc"},
        {"two-byte character ending at the edge", "ab" + e + "x", 4, "ab" + e, "ab"},
        {"three-byte character across the edge", "a" + zhong + zhong, 5, "a" + zhong, "a" + zhong},
        {"four-byte character across the edge", emoji + emoji, 6, emoji, emoji},
        {"only a character wider than the field", zhong, 2, "", ""},
        {"empty text", "", 3, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CutText(row.text, row.width), row.fixed);
        // The buffer is pre-filled with 'z' and is wider than every row's width, so a byte written
        // past the width shows up as a changed field[width].
        char field[8];
        std::memset(field, 'z', sizeof field);
        WriteFixedText(field, row.width, row.text);
        EXPECT_EQ(ReadFixedText(field, row.width), row.fixed);
        EXPECT_EQ(field[row.width], 'z') << "wrote past the width";
        // Every byte between the end of the cut text and the width must be zero.
        for (std::size_t i = row.fixed.size(); i < row.width; ++i) {
            EXPECT_EQ(field[i], '\0') << "padding byte " << i;
        }
        WriteTerminatedText(field, row.width, row.text);
        EXPECT_EQ(FixedTextView(field, row.width), row.terminated);
        // The terminated form always puts a zero in the last byte, which leaves width minus one
        // bytes for text.
        EXPECT_EQ(field[row.width - 1], '\0');
    }
}

TEST(FixedText, ReadStopsAtTheFirstZeroOrTheWidth) {
    const char full[4] = {'a', 'b', 'c', 'd'};
    const char early[4] = {'a', '\0', 'c', 'd'};
    // The width here comes from the array's own size, so four bytes with no zero read back whole.
    EXPECT_EQ(ReadFixedText(full), "abcd");
    EXPECT_EQ(ReadFixedText(early), "a");
}

} // namespace
} // namespace raidmon::platform
