/*
 * Tests CDebug and Trace. While a CDebug object lives, Trace lines are added to its file, each
 * prefixed by a millisecond timestamp and a bracketed number. Before it exists and after it goes
 * away, traced text lands nowhere. The tests cover keeping a file's earlier content, nested and
 * failed objects, lines from several threads at once, and destroying the object while other
 * threads are still tracing.
 */
#include "platform/debug.h"

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "settings/temp_dir.h"

namespace raidmon::platform {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// Splits on '\n'; a final piece with no line end still counts, and a trailing line end adds no
// empty entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Used with match_continuous, so the stamp must start the line; whatever follows it is the traced
// text.
const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] )");

TEST(Debug, TraceLinesGoToTheFileOnlyWhileTheObjectLives) {
    TempDir dir;
    const std::string path = dir.File("trace.log");
    // This earlier content must survive, so the file is added to, not truncated.
    WriteFile(path, "earlier run\n");
    Trace("before\r\n");
    {
        CDebug debug(path);
        ASSERT_TRUE(debug.IsOpen());
        // The three line ends come back as one stamped empty line, and "\r\n" reads back with no
        // '\r' left, since each suffix must equal its text exactly.
        Trace("\r\n\r\n\r\n");
        Trace("Application Starting up...\r\n");
        Trace("CKorvelApp==>Path: %s\r\n", "/srv/raidmon");
        Trace("no line end %d", 7);
    }
    Trace("after\r\n");
    const std::vector<std::string> lines = Lines(ReadFile(path));
    // One earlier line plus four traced ones; "before" and "after" were traced with no object
    // alive.
    ASSERT_EQ(lines.size(), 5u) << ReadFile(path);
    EXPECT_EQ(lines[0], "earlier run");
    const std::vector<std::string> texts = {"", "Application Starting up...",
                                            "CKorvelApp==>Path: /srv/raidmon", "no line end 7"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        std::smatch match;
        const std::string& line = lines[i + 1];
        ASSERT_TRUE(std::regex_search(line, match, kStamp, std::regex_constants::match_continuous))
            << line;
        EXPECT_EQ(match.suffix().str(), texts[i]);
    }
}

TEST(Debug, TheNewestObjectReceivesTheLines) {
    TempDir dir;
    {
        CDebug first(dir.File("first.log"));
        {
            CDebug second(dir.File("second.log"));
            Trace("to second");
        }
        // Destroying the newer object does not hand lines back to the older one.
        Trace("to nobody: the second object removed its own sink");
        // An object whose file cannot be opened does not take the lines either, so first.log ends
        // up empty.
        CDebug failed(dir.File("no-such-folder/trace.log"));
        EXPECT_FALSE(failed.IsOpen());
        Trace("still nobody");
    }
    EXPECT_EQ(ReadFile(dir.File("first.log")), "");
    EXPECT_EQ(Lines(ReadFile(dir.File("second.log"))).size(), 1u);
}

TEST(Debug, ThreadsWriteWholeLines) {
    TempDir dir;
    const std::string path = dir.File("trace.log");
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    {
        CDebug debug(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                // Each thread's filler is 80 copies of its own letter; the backreference in the
                // pattern then demands one letter repeated 80 times, so bytes from two threads
                // mixed within a line would fail the match.
                const std::string filler(80, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) {
                    Trace("thread %d line %d %s\r\n", t, i, filler.c_str());
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::regex pattern(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] thread (\d) line \d+ ([a-d])\2{79})");
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        // The filler letter must match the thread number: thread 2 wrote 'c'.
        EXPECT_EQ(match[2].str()[0], 'a' + (match[1].str()[0] - '0'));
    }
}

TEST(Debug, GoingAwayWhileOthersTrace) {
    TempDir dir;
    const std::string path = dir.File("trace.log");
    std::vector<std::thread> threads;
    {
        CDebug debug(path);
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < 2000; ++i) {
                    Trace("line %d\r\n", i);
                }
            });
        }
        // Spins until something is written, so the object is destroyed while both threads are
        // still tracing.
        while (ReadFile(path).empty()) {
            std::this_thread::yield();
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::regex pattern(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] line \d+)");
    // No line count is checked, since tracing stops partway; each line that did reach the file
    // must still be whole.
    for (const std::string& line : Lines(ReadFile(path))) {
        ASSERT_TRUE(std::regex_match(line, pattern)) << line;
    }
}

} // namespace
} // namespace raidmon::platform
