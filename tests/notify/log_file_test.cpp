/*
 * Tests the LogFile class, which appends time-stamped lines to the file named in the preferences,
 * and the FormatLogLine function that builds each line. The fixture keeps its preferences in a
 * temporary folder, records the ids shown to a sink, and gives LogFile a clock that returns m_Now,
 * so every stamp is known in advance. The tests check the stamp format, appending to existing
 * content, the Logfile and path settings, failure reports, refusal of anything but a regular file,
 * a single open handle per file, and writes from several threads at once.
 */
#include "notify/log_file.h"

#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings/strings.h"
#include "settings/temp_dir.h"

namespace raidmon::notify {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// Records the ids under a mutex, so writer threads can report while the test reads; Shown returns
// a copy taken under the lock.
class RecordingSink : public settings::IMessageSink {
public:
    void ShowMessage(unsigned stringId) override {
        std::scoped_lock lock(m_Lock);
        m_Shown.push_back(stringId);
    }
    std::vector<unsigned> Shown() const {
        std::scoped_lock lock(m_Lock);
        return m_Shown;
    }

private:
    mutable std::mutex m_Lock;
    std::vector<unsigned> m_Shown;
};

// std::tm counts years from 1900 and months from 0, so Time(2012, 3, 5, ...) stores tm_year 112
// and tm_mon 2; all other fields stay zero.
std::tm Time(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

class LogFileTest : public ::testing::Test {
protected:
    LogFileTest()
        : m_Preferences(m_Dir.File("raidmon.ini"), platform::SecretStore(m_Dir.File("key"))) {
        m_Preferences.SetSaveOnDestroy(false);
        SetPath(m_Dir.File("Log.log"));
    }
    void SetPath(const std::string& path) {
        m_Preferences.Update([&](settings::Preferences& p) { p.Logfilepath = path; });
    }
    void SetEnabled(bool on) {
        m_Preferences.Update([&](settings::Preferences& p) { p.Logfile = on ? 1 : 0; });
    }
    LogFile Make() {
        // The lambda reads m_Now on each write, so changing m_Now between writes changes the stamp
        // of the next line only.
        return LogFile(m_Preferences, m_Sink, [this] { return m_Now; });
    }

    TempDir m_Dir;
    settings::CPreferences m_Preferences;
    RecordingSink m_Sink;
    std::tm m_Now = Time(2012, 3, 5, 9, 7, 4);
};

TEST(LogLine, StampHasNoLeadingZerosAndEndsInCrLf) {
    struct Row {
        const char* name;
        std::tm time;
        const char* text;
        const char* line;
    };
    // Stamps have no zero padding and two spaces between date and time; an empty text still keeps
    // the space after the stamp.
    const std::vector<Row> rows = {
        {"single digits", Time(2012, 3, 5, 9, 7, 4), "text", "2012/3/5  9:7:4 text\r\n"},
        {"double digits", Time(2026, 12, 31, 23, 59, 58), "192.168.0.9 Device Down",
         "2026/12/31  23:59:58 192.168.0.9 Device Down\r\n"},
        {"midnight", Time(2000, 1, 1, 0, 0, 0), "", "2000/1/1  0:0:0 \r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatLogLine(row.time, row.text), row.line);
    }
}

TEST_F(LogFileTest, AppendsStampedLinesToWhatTheFileHolds) {
    WriteFile(m_Dir.File("Log.log"), "old line\r\n");
    LogFile log = Make();
    ASSERT_TRUE(log.OpenLogFile());
    EXPECT_TRUE(log.IsOpen());
    // A string id is written as its text in the current language.
    log.WriteLogString(104);
    const std::string longText(200, 'e');
    m_Now = Time(2012, 11, 25, 14, 30, 0);
    log.WriteLogFile("10.0.0.1 " + longText);
    // Switches the language so id 112 is written in the other text; it is set back to true right
    // after, so later checks use the first language again.
    settings::SetUILanguage(false);
    log.WriteLogString(112);
    settings::SetUILanguage(true);
    EXPECT_EQ(ReadFile(m_Dir.File("Log.log")),
              "old line\r\n"
              "2012/3/5  9:7:4 Application started successfully!!\r\n"
              "2012/11/25  14:30:0 10.0.0.1 " +
                  longText +
                  "\r\n"
                  "2012/11/25  14:30:0 寫入到LOG檔案發生錯誤\r\n");
    // Successful writes report nothing.
    EXPECT_TRUE(m_Sink.Shown().empty());
}

TEST_F(LogFileTest, SettingsSilenceTheFile) {
    // Logfile off: the file is open but gets no lines; switching it on again resumes them.
    LogFile log = Make();
    ASSERT_TRUE(log.OpenLogFile());
    SetEnabled(false);
    log.WriteLogFile("hidden");
    SetEnabled(true);
    log.WriteLogFile("shown");
    EXPECT_EQ(ReadFile(m_Dir.File("Log.log")), "2012/3/5  9:7:4 shown\r\n");

    // No path: nothing is opened, nothing written, nothing reported; the path is read only
    // when the file is opened.
    SetPath("");
    // An empty path counts as success but opens nothing.
    ASSERT_TRUE(log.OpenLogFile());
    EXPECT_FALSE(log.IsOpen());
    // The path is read only at the open, so the new path is ignored; the file is still closed, so
    // "lost" goes nowhere.
    SetPath(m_Dir.File("Other.log"));
    log.WriteLogFile("lost");
    EXPECT_FALSE(std::filesystem::exists(m_Dir.File("Other.log")));
    EXPECT_EQ(ReadFile(m_Dir.File("Log.log")), "2012/3/5  9:7:4 shown\r\n");
    EXPECT_TRUE(m_Sink.Shown().empty());
}

TEST_F(LogFileTest, FailuresShowMessage112OnEveryWrite) {
    struct Row {
        const char* name;
        std::string path;
        bool opens;
    };
    const std::vector<Row> rows = {
        {"folder missing", m_Dir.File("no-such-folder/Log.log"), false},
        {"a folder", m_Dir.Path().string(), false},
        {"a device", "/dev/full", false},
        {"a FIFO", m_Dir.File("fifo"), false},
    };
    // The FIFO must exist before the loop, or its row would test a missing file.
    ASSERT_EQ(::mkfifo(m_Dir.File("fifo").c_str(), 0600), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetPath(row.path);
        RecordingSink sink;
        LogFile log(m_Preferences, sink, [this] { return m_Now; });
        EXPECT_EQ(log.OpenLogFile(), row.opens);
        log.WriteLogFile("one");
        log.WriteLogString(160);
        // A failure is reported on every write call, whether from text or a string id, not once
        // per file.
        EXPECT_EQ(sink.Shown(), (std::vector<unsigned>{112, 112}));
        SetEnabled(false);
        log.WriteLogFile("off");
        EXPECT_EQ(sink.Shown().size(), 2u) << "Logfile off: not even a failure is reported";
        SetEnabled(true);
    }
}

// Anything but a regular file at the log's path is refused at the open with the reason: a
// FIFO (read or not) or a device would make a write wait, and with it every event.
TEST_F(LogFileTest, OnlyARegularFileIsOpened) {
    const std::string fifo = m_Dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that never reads: the pipe fills after some 64 KiB.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string link = m_Dir.File("link.log");
    WriteFile(m_Dir.File("real.log"), "");
    std::filesystem::create_symlink(m_Dir.File("real.log"), link);
    struct Row {
        std::string path;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {fifo, "a FIFO, not a regular file"},
        {"/dev/null", "a device, not a regular file"},
        {link, "a symbolic link, not a regular file"},
        {m_Dir.Path().string(), "Is a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        SetPath(row.path);
        LogFile log = Make();
        EXPECT_FALSE(log.OpenLogFile());
        // The path and the reason are joined with ": "; for a directory, the reason is the
        // system's error text.
        EXPECT_EQ(log.OpenError(), row.path + ": " + row.reason);
        for (int i = 0; i < 2000; ++i) { // far more than the pipe holds: never waits
            log.WriteLogFile(std::string(100, 'x'));
        }
    }
    ::close(reader);
    // The symbolic link is refused, so its target gets none of the writes.
    EXPECT_EQ(ReadFile(m_Dir.File("real.log")), "");
}

TEST_F(LogFileTest, TheFileIsNotShared) {
    LogFile first = Make();
    ASSERT_TRUE(first.OpenLogFile());
    ASSERT_TRUE(first.OpenLogFile()) << "opening again closes the own handle first";
    LogFile second = Make();
    // A second LogFile cannot open the file while the first holds it; the first's Close frees it.
    EXPECT_FALSE(second.OpenLogFile());
    first.Close();
    EXPECT_TRUE(second.OpenLogFile());
    second.WriteLogFile("second");
    EXPECT_EQ(ReadFile(m_Dir.File("Log.log")), "2012/3/5  9:7:4 second\r\n");
}

TEST_F(LogFileTest, LinesFromManyThreadsNeverInterleave) {
    // This test uses the real clock, so the pattern accepts stamp fields of one or two digits.
    LogFile log(m_Preferences, m_Sink, CurrentLocalTime);
    ASSERT_TRUE(log.OpenLogFile());
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                log.WriteLogFile("agent " + std::to_string(t) + " event " + std::to_string(i) +
                                 " " + std::string(100, static_cast<char>('a' + t)));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const std::regex pattern(
        R"(\d{4}/\d{1,2}/\d{1,2}  \d{1,2}:\d{1,2}:\d{1,2} agent (\d) event \d+ ([a-d])\2{99}\r)");
    std::istringstream lines(ReadFile(m_Dir.File("Log.log")));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        // The letter must be 'a' plus the agent digit, which ties each line's tail to its own
        // thread.
        EXPECT_EQ(match[2].str()[0], 'a' + (match[1].str()[0] - '0'));
    }
    // 4 threads × 250 lines = 1000 lines, so no line is lost or split in two.
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_TRUE(m_Sink.Shown().empty());
}

} // namespace
} // namespace raidmon::notify
