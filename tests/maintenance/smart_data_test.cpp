#include "maintenance/smart_data.h"

#include <gtest/gtest.h>

#include "settings/strings.h"

namespace raidmon::maintenance {
namespace {

// What each off-line data collection status (low six bits) means for a drive.
TEST(SmartDataTest, OfflineStatusMessages) {
    struct Row {
        std::uint8_t status;
        bool done;
        bool passed;
        const char* message;
    };
    const Row rows[] = {
        {2, true, true, "Drive [3] ==> Off-line data collection Passed!!"},
        {0, true, false, "Drive [3] ==> Off-line data collection never started!!"},
        {4, false, false, ""},
        {5, true, false, "Drive [3] ==> Off-line data collection abort by interrupt command!!"},
        {6, true, false, "Drive [3] ==>Off-line data collection abort by fatal error!!"},
        {0x3F, true, false, "Drive [3] ==>Off-line data collection abort by fatal error!!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.status));
        const OfflinePoll poll = OfflineStatusMessage(3, row.status);
        EXPECT_EQ(poll.done, row.done);
        EXPECT_EQ(poll.passed, row.passed);
        EXPECT_EQ(poll.message, row.message);
    }
    // Only the low six bits of the page's byte count: 0x82 is a completed collection.
    SmartPage page{};
    page[362] = 0x82;
    EXPECT_EQ(ReadSmartDataFields(page).offlineStatus, 2);
}

// The self-test status is the high nibble: 0 passed, 15 running, anything else a failure.
TEST(SmartDataTest, SelfTestStatusMessages) {
    const SelfTestPoll passed = SelfTestStatusMessages(1, 0, "Off-line self-test(short)", 9);
    EXPECT_TRUE(passed.done);
    EXPECT_EQ(passed.messages, (std::vector<std::string>{
                                   "Drive [1] ==> Off-line self-test(short) Passed!!",
                                   "&nbsp;&nbsp;&nbsp;Self\xA1\x56test failure check point[9]"}));
    EXPECT_FALSE(SelfTestStatusMessages(1, 15, "x", 0).done);
    for (const std::uint8_t status : {std::uint8_t{1}, std::uint8_t{7}, std::uint8_t{14}}) {
        const SelfTestPoll failed = SelfTestStatusMessages(2, status, "x", 0);
        EXPECT_TRUE(failed.done);
        EXPECT_EQ(failed.messages,
                  std::vector<std::string>{"Drive [2] ==> Offline Self-Test Faliure!!"});
    }
    SmartPage page{};
    page[363] = 0xF3;
    page[364] = 0x2C;
    page[365] = 0x01;
    EXPECT_EQ(ReadSmartDataFields(page).selfTestStatus, 15);
    EXPECT_EQ(ReadSmartDataFields(page).offlineSeconds, 300);
}

// Only named attributes are examined, and worst equal to threshold counts as exceeded.
TEST(SmartDataTest, ThresholdCheck) {
    SmartPage data{};
    SmartPage thresholds{};
    const auto entry = [&](std::size_t i, std::uint8_t id, std::uint8_t worst, std::uint8_t limit) {
        data[2 + 12 * i] = id;
        data[2 + 12 * i + 4] = worst;
        thresholds[2 + 12 * i] = id;
        thresholds[2 + 12 * i + 1] = limit;
    };
    entry(0, 1, 51, 50);   // above: fine
    entry(1, 197, 10, 10); // equal: exceeded
    entry(2, 6, 1, 200);   // not a named attribute
    entry(29, 199, 3, 4);  // the last entry is examined too
    EXPECT_EQ(ThresholdsExceeded(data, thresholds),
              (std::vector<std::string>{
                  "&nbsp;&nbsp;&nbsp; Current Pending Sector Count threshold exceeded, attribute "
                  "data = [10], threshold data = [10]",
                  "&nbsp;&nbsp;&nbsp; Ultra DMA CRC Error Count threshold exceeded, attribute "
                  "data = [3], threshold data = [4]"}));
}

TEST(SmartDataTest, ProgressAndChannelTexts) {
    EXPECT_EQ(ChannelText(4, 0b1011), "1-2-X-4");
    EXPECT_EQ(ChannelText(0, 0), "");
    EXPECT_EQ(WaitProgressText(0, 180), "  0 %");
    EXPECT_EQ(WaitProgressText(179, 180), " 99 %");
    ReadWriteProgress p;
    p.state = link::kRwTestRunning;
    p.writePosition = 50;
    EXPECT_EQ(ReadWriteProgressText(p, 200), " 25 %(Write)");
    p.writePosition = 200;
    p.readPosition = 150;
    EXPECT_EQ(ReadWriteProgressText(p, 200), " 75 %(Read)");
    settings::SetUILanguage(false);
    EXPECT_EQ(ReadWriteProgressText(p, 200), " 75 %(讀取)");
    settings::SetUILanguage(true);
    EXPECT_EQ(ErrorCodeText(0x46), "0x46(NO_PHYSICAL_DRIVE)");
}

// The finished record's figures are 32-bit words at bytes 2, 6, 10 and 14; the positions of a
// running test at bytes 4 and 8.
TEST(SmartDataTest, ReadWriteRecord) {
    link::SmartTestResult record{};
    record.bytes[1] = link::kRwTestFinished;
    record.bytes[2] = 0xFF;
    record.bytes[3] = 0xFF;
    record.bytes[4] = 0xFF;
    record.bytes[5] = 0xFF; // the largest figure, still exact after ×10
    record.bytes[6] = 3;
    record.bytes[10] = 7;
    record.bytes[14] = 1;
    const ReadWriteProgress finished = ReadReadWriteProgress(record);
    const std::vector<std::string> lines = ReadWriteFinishedMessages(2, finished);
    ASSERT_EQ(lines.size(), 5U);
    EXPECT_EQ(lines[0], "Drive [2] ==> Read/Write Testing finished!!");
    EXPECT_EQ(lines[1],
              "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Read xfer rate = 42949672950 KBytes/sec");
    EXPECT_EQ(lines[2],
              "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Read error count = 30 KBytes/sec");
    EXPECT_EQ(lines[3],
              "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Write xfer rate = 70 KBytes/sec");
    EXPECT_EQ(lines[4],
              "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Write error count = 10 KBytes/sec");

    link::SmartTestResult running{};
    running.bytes[1] = link::kRwTestRunning;
    running.bytes[4] = 5;
    running.bytes[9] = 1;
    const ReadWriteProgress p = ReadReadWriteProgress(running);
    EXPECT_EQ(p.readPosition, 5U);
    EXPECT_EQ(p.writePosition, 256U);
}

} // namespace
} // namespace raidmon::maintenance
