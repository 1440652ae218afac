#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/command_records.h"

namespace raidmon::maintenance {

/// A S.M.A.R.T. data or threshold page as the drive returns it (512 bytes).
using SmartPage = std::array<std::uint8_t, 512>;

/// Fields of the data page.
struct SmartDataFields {
    std::uint8_t offlineStatus = 0;       // off-line data collection status, low 6 bits
    std::uint8_t selfTestStatus = 0;      // self-test execution status, high 4 bits (0..15)
    std::uint16_t offlineSeconds = 0;     // time the off-line data collection needs
    std::uint8_t checkpoint = 0;          // self-test failure checkpoint
    std::uint8_t shortPollMinutes = 0;    // short self-test polling time
    std::uint8_t extendedPollMinutes = 0; // extended self-test polling time
};
[[nodiscard]] SmartDataFields ReadSmartDataFields(const SmartPage& data);

/// Names of the attributes the threshold check examines; nullptr for any other id.
[[nodiscard]] const char* SmartAttributeName(std::uint8_t id);

/// The threshold check of one drive: a line for each named attribute whose worst value is at
/// most its threshold (equal counts as exceeded).  Entries of the threshold page are taken in
/// the data page's order.
[[nodiscard]] std::vector<std::string> ThresholdsExceeded(const SmartPage& data,
                                                          const SmartPage& thresholds);

/// The outcome of one polling look at a drive's off-line data collection status: the message
/// to write ("" while it runs) and whether the drive is done.
struct OfflinePoll {
    bool done = false;
    bool passed = false; // the attribute check follows
    std::string message;
};
[[nodiscard]] OfflinePoll OfflineStatusMessage(int drive, std::uint8_t status);

/// The outcome of one polling look at a drive's self-test status (high nibble of the byte).
struct SelfTestPoll {
    bool done = false;
    bool passed = false; // done and the drive passed
    std::vector<std::string> messages;
};
[[nodiscard]] SelfTestPoll SelfTestStatusMessages(int drive, std::uint8_t status,
                                                  const std::string& title,
                                                  std::uint8_t checkpoint);

/// The read/write test progress record.
struct ReadWriteProgress {
    std::uint8_t state = 0;          // link::kRwTestFinished, link::kRwTestRunning
    std::uint32_t readPosition = 0;  // while running, units of 256 sectors
    std::uint32_t writePosition = 0; // while running, units of 256 sectors
    std::uint32_t readRate = 0;      // when finished, units of 10 KB/s
    std::uint32_t readErrors = 0;
    std::uint32_t writeRate = 0;
    std::uint32_t writeErrors = 0;
};
[[nodiscard]] ReadWriteProgress ReadReadWriteProgress(const link::SmartTestResult& record);
/// The five lines written when a drive's read/write test has finished (figures × 10).
[[nodiscard]] std::vector<std::string> ReadWriteFinishedMessages(int drive,
                                                                 const ReadWriteProgress& p);
/// The "Progress" text of the largest drive's running read/write test.
[[nodiscard]] std::string ReadWriteProgressText(const ReadWriteProgress& p, std::uint64_t scale);

/// "%3.0f %%" of a share of a wait.
[[nodiscard]] std::string WaitProgressText(long elapsed, long total);

/// The "Channels" text: one entry per device port joined by "-", the port number + 1 when the
/// device is free, else "X" (1-2-X-4).
[[nodiscard]] std::string ChannelText(int portCount, std::uint32_t freeMask);

/// "0x%X(%s)": an error code with its status text.
[[nodiscard]] std::string ErrorCodeText(std::int32_t status);

} // namespace raidmon::maintenance
