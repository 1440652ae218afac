/*
 * Turns the raw 512-byte S.M.A.R.T. data and threshold pages, and the link's test result record,
 * into fields and the HTML-ready message lines a drive check writes. ReadSmartDataFields takes the
 * status bytes from fixed offsets of the data page. OfflineStatusMessage and
 * SelfTestStatusMessages map those statuses to a poll outcome. ThresholdsExceeded pairs each of
 * the 30 attribute entries with the entry at the same position of the threshold page. A read/write
 * test record is parsed once by ReadReadWriteProgress, then shown by ReadWriteFinishedMessages or
 * ReadWriteProgressText depending on its state.
 */
#include "maintenance/smart_data.h"

#include "platform/bytes.h"
#include "link/status.h"
#include "maintenance/html_page.h"
#include "platform/str_format.h"
#include "settings/strings.h"

namespace raidmon::maintenance {

namespace {

// Both pages hold 30 entries of 12 bytes from byte 2.
constexpr std::size_t kEntryStart = 2;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kEntryCount = 30;

struct AttributeName {
    std::uint8_t id;
    const char* name;
};
// Only attributes listed here are checked against their thresholds; an id that is absent, such as
// 6 or 195, makes ThresholdsExceeded skip the entry.
constexpr AttributeName kAttributeNames[] = {
    {1, "Raw Read Error Rate"},
    {2, "Throughput Performance"},
    {3, "Spin Up Time"},
    {4, "Start/Stop Count"},
    {5, "Reallocated Sector Count"},
    {7, "Seek Error Rate"},
    {8, "Seek Time Performance"},
    {9, "Power-on Hours Count"},
    {10, "Spin Retry Count"},
    {12, "Device Power Cycle Count"},
    {192, "Power-off Retract Count"},
    {193, "Load Cycle Count"},
    {194, "Temperature"},
    {196, "Reallocation Event Count"},
    {197, "Current Pending Sector Count"},
    {198, "Off-line Scan Uncorrectable Sector Count"},
    {199, "Ultra DMA CRC Error Count"},
};

} // namespace

SmartDataFields ReadSmartDataFields(const SmartPage& data) {
    SmartDataFields fields;
    // Byte 362 keeps its low six bits and byte 363 its high nibble, so selfTestStatus is always in
    // 0..15.
    fields.offlineStatus = static_cast<std::uint8_t>(data[362] & 0x3F);
    fields.selfTestStatus = static_cast<std::uint8_t>(data[363] >> 4);
    // A little-endian 16-bit value over bytes 364 and 365.
    fields.offlineSeconds = platform::LoadLe16(data.data() + 364);
    fields.checkpoint = data[371];
    fields.shortPollMinutes = data[372];
    fields.extendedPollMinutes = data[373];
    return fields;
}

const char* SmartAttributeName(std::uint8_t id) {
    // A linear scan over the 17 entries; the first matching id wins.
    for (const AttributeName& entry : kAttributeNames) {
        if (entry.id == id) {
            return entry.name;
        }
    }
    return nullptr;
}

std::vector<std::string> ThresholdsExceeded(const SmartPage& data, const SmartPage& thresholds) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        // Entry i starts at 2 + 12·i: entry 0 at byte 2 and entry 29 at byte 350, so the last
        // entry ends at byte 361, just before the status byte at 362.
        const std::size_t at = kEntryStart + i * kEntrySize;
        // The entry's first byte is its id; an empty entry (id 0) has no name and is skipped.
        const char* name = SmartAttributeName(data[at]);
        if (name == nullptr) {
            continue;
        }
        // The worst value is byte 4 of the data entry, the threshold byte 1 of the threshold entry
        // at the same offset, so both pages must list attributes in the same order.
        const int worst = data[at + 4];
        const int threshold = thresholds[at + 1];
        // Equal counts as exceeded: worst 36 against threshold 36 adds a line.
        if (worst <= threshold) {
            lines.push_back(platform::StrFormat(
                "&nbsp;&nbsp;&nbsp; %s threshold exceeded, attribute data = [%d], threshold "
                "data = [%d]",
                name, worst, threshold));
        }
    }
    return lines;
}

OfflinePoll OfflineStatusMessage(int drive, std::uint8_t status) {
    OfflinePoll poll;
    poll.done = true;
    // Status 2 passes, 0 never started, 4 is still running (not done, empty message), 5 was
    // aborted by an interrupt command; any other value is reported as a fatal error.
    switch (status) {
    case 2:
        poll.passed = true;
        poll.message =
            platform::StrFormat("Drive [%d] ==> Off-line data collection Passed!!", drive);
        break;
    case 0:
        poll.message =
            platform::StrFormat("Drive [%d] ==> Off-line data collection never started!!", drive);
        break;
    case 4:
        poll.done = false;
        break;
    case 5:
        poll.message = platform::StrFormat(
            "Drive [%d] ==> Off-line data collection abort by interrupt command!!", drive);
        break;
    default:
        poll.message = platform::StrFormat(
            "Drive [%d] ==>Off-line data collection abort by fatal error!!", drive);
        break;
    }
    return poll;
}

SelfTestPoll SelfTestStatusMessages(int drive, std::uint8_t status, const std::string& title,
                                    std::uint8_t checkpoint) {
    SelfTestPoll poll;
    // Status 15 returns the default poll, not done and with no messages, so the caller keeps
    // polling.
    if (status == 0x0F) {
        return poll;
    }
    poll.done = true;
    // Only status 0 passes; every other value below 15 gives the single failure line.
    if (status == 0) {
        poll.passed = true;
        poll.messages.push_back(
            platform::StrFormat("Drive [%d] ==> %s Passed!!", drive, title.c_str()));
        poll.messages.push_back(platform::StrFormat(
            "&nbsp;&nbsp;&nbsp;Self%stest failure check point[%d]", kBig5Dash, checkpoint));
    } else {
        poll.messages.push_back(
            platform::StrFormat("Drive [%d] ==> Offline Self-Test Faliure!!", drive));
    }
    return poll;
}

ReadWriteProgress ReadReadWriteProgress(const link::SmartTestResult& record) {
    ReadWriteProgress p;
    const std::uint8_t* b = record.bytes;
    p.state = b[1];
    // A finished record carries four 32-bit figures from byte 2; a running one carries positions
    // at bytes 4 and 8. Fields that are not read stay 0.
    if (p.state == link::kRwTestFinished) {
        p.readRate = platform::LoadLe32(b + 2);
        p.readErrors = platform::LoadLe32(b + 6);
        p.writeRate = platform::LoadLe32(b + 10);
        p.writeErrors = platform::LoadLe32(b + 14);
    } else {
        p.readPosition = platform::LoadLe32(b + 4);
        p.writePosition = platform::LoadLe32(b + 8);
    }
    return p;
}

std::vector<std::string> ReadWriteFinishedMessages(int drive, const ReadWriteProgress& p) {
    const struct {
        const char* label;
        std::uint32_t figure;
    } figures[] = {{"Read xfer rate", p.readRate},
                   {"Read error count", p.readErrors},
                   {"Write xfer rate", p.writeRate},
                   {"Write error count", p.writeErrors}};
    std::vector<std::string> lines = {
        platform::StrFormat("Drive [%d] ==> Read/Write Testing finished!!", drive)};
    for (const auto& f : figures) {
        // The figures are in units of 10 KB/s; ten times a 32-bit figure fits a 64-bit long.
        lines.push_back(
            platform::StrFormat("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;%s = %ld KBytes/sec",
                                f.label, static_cast<long>(f.figure) * 10L));
    }
    return lines;
}

std::string ReadWriteProgressText(const ReadWriteProgress& p, std::uint64_t scale) {
    // A drive smaller than 256 sectors has a scale of 0; count it as 1 rather than divide by 0.
    const double span = scale == 0 ? 1.0 : static_cast<double>(scale);
    // The write pass is reported while its position is below the scale, the read pass after that:
    // with a scale of 1000 and a write position of 250 the text is " 25 %" followed by the writing
    // text.
    if (p.writePosition < scale) {
        return platform::StrFormat("%3.0f %%", p.writePosition / span * 100.0) +
               settings::LoadString(settings::kTextWriting);
    }
    return platform::StrFormat("%3.0f %%", p.readPosition / span * 100.0) +
           settings::LoadString(settings::kTextReading);
}

std::string WaitProgressText(long elapsed, long total) {
    // A zero or negative total shows 0 % instead of dividing by it.
    const double share =
        total <= 0 ? 0.0 : static_cast<double>(elapsed) / static_cast<double>(total);
    return platform::StrFormat("%3.0f %%", share * 100.0);
}

std::string ChannelText(int portCount, std::uint32_t freeMask) {
    std::string text;
    for (int port = 0; port < portCount; ++port) {
        if (port > 0) {
            text += '-';
        }
        // The mask has 32 bits, so ports from 32 on always show "X"; 4 ports with mask 0b1011 give
        // "1-2-X-4".
        const bool free = port < 32 && (freeMask & (1U << port)) != 0;
        text += free ? std::to_string(port + 1) : "X";
    }
    return text;
}

std::string ErrorCodeText(std::int32_t status) {
    // The cast to unsigned prints a negative code in its two's-complement hex form.
    return platform::StrFormat("0x%X(%s)", static_cast<unsigned>(status), link::StatusText(status));
}

} // namespace raidmon::maintenance
