/*
 * Tests that StrFormat returns short and long printf-style results whole, and that Trace output
 * reaches a sink only while one is installed.
 */
#include "platform/str_format.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/trace.h"

namespace raidmon::platform {
namespace {

TEST(StrFormat, ShortAndLongTexts) {
    EXPECT_EQ(StrFormat("%s:Controller%02d", "10.0.0.5", 3), "10.0.0.5:Controller03");
    const std::string longText(1000, 'x');
    // A 1000-character argument checks that the result is not cut to a fixed buffer size.
    EXPECT_EQ(StrFormat("<%s>", longText.c_str()), "<" + longText + ">");
    EXPECT_EQ(StrFormat("%s", ""), "");
}

TEST(Trace, ReachesInstalledSinkOnly) {
    std::string seen;
    // No sink is installed yet, so this line is dropped.
    Trace("dropped %d", 1);
    SetTraceSink([&seen](const std::string& line) { seen += line + "|"; });
    Trace("kept %d", 2);
    SetTraceSink({});
    Trace("dropped %d", 3);
    EXPECT_EQ(seen, "kept 2|");
}

} // namespace
} // namespace raidmon::platform
