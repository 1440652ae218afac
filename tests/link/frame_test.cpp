/*
 * Checks the frame helpers against stored golden bytes and hand-made cases. It covers building
 * request frames, the checksum, telling a controller frame's length from its first bytes,
 * accepting only whole and correct answer frames, and the texts of status codes.
 */
#include "link/frame.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/scripted_peer.h"
#include "link/status.h"
#include "link/test_data.h"

namespace raidmon::link {
namespace {

using testing::Bytes;
using testing::GoldenBytes;

// Sizes the buffer as data plus 7 bytes and expects the builder to fill it exactly; empty data is
// passed as nullptr.
Bytes Request(std::uint8_t command, const Bytes& data) {
    Bytes out(data.size() + 7);
    const std::int32_t n = BuildRequestFrame(command, data.empty() ? nullptr : data.data(),
                                             static_cast<std::int32_t>(data.size()), out.data(),
                                             static_cast<std::int32_t>(out.size()));
    EXPECT_EQ(n, static_cast<std::int32_t>(out.size()));
    return out;
}

TEST(RequestFrame, MatchesGoldenBytes) {
    EXPECT_EQ(Request(0x24, {}), GoldenBytes("request_0x24.bin"));
    EXPECT_EQ(Request(0x20, {0x03}), GoldenBytes("request_0x20_03.bin"));
    EXPECT_EQ(Request(0x13, {}), Bytes(std::begin(kProbeFrame), std::end(kProbeFrame)));
    EXPECT_EQ(Request(0xF4, {}),
              Bytes(std::begin(kMultiControllerProbeFrame), std::end(kMultiControllerProbeFrame)));
}

TEST(RequestFrame, NullDataIsZerosAndOutOfRangeIsRefused) {
    std::uint8_t out[16];
    std::memset(out, 0xCC, sizeof out);
    // Null data of length 3 writes three zero bytes. The checksum 0x26 is the length byte 0x04
    // plus the command 0x22.
    ASSERT_EQ(BuildRequestFrame(0x22, nullptr, 3, out, sizeof out), 10);
    EXPECT_EQ(Bytes(out, out + 10), (Bytes{0x5E, 0x01, 0x61, 0x04, 0x00, 0x22, 0, 0, 0, 0x26}));
    EXPECT_EQ(out[10], 0xCC) << "wrote past the frame";
    // Ten data bytes need 17 bytes in all, one more than the 16-byte buffer holds.
    EXPECT_EQ(BuildRequestFrame(0x22, nullptr, 10, out, sizeof out), -1) << "does not fit";
    EXPECT_EQ(BuildRequestFrame(0x22, nullptr, -1, out, sizeof out), -1);
    std::vector<std::uint8_t> big(70000);
    // 65535 data bytes plus the command byte make 65536, one more than the two-byte length field
    // can hold.
    EXPECT_EQ(BuildRequestFrame(0x22, nullptr, 65535, big.data(), 70000), -1)
        << "the length field cannot carry it";
}

TEST(FrameChecksum, SumsLengthAndPayload) {
    const Bytes frame = GoldenBytes("answer_sys_info.bin");
    unsigned sum = 0;
    // The checksum covers bytes from index 3 up to, but not including, the final checksum byte.
    for (std::size_t i = 3; i + 1 < frame.size(); ++i) {
        sum += frame[i];
    }
    EXPECT_EQ(FrameChecksum(frame.data(), static_cast<std::int32_t>(frame.size())),
              static_cast<std::uint8_t>(sum));
    // A 4-byte prefix leaves nothing before its last byte to sum, and an empty one leaves nothing
    // at all.
    EXPECT_EQ(FrameChecksum(frame.data(), 4), 0);
    EXPECT_EQ(FrameChecksum(frame.data(), 0), 0);
}

TEST(ControllerFrameLength, Cases) {
    struct Row {
        const char* name;
        Bytes bytes;
        std::int32_t expected;
    };
    // -1 means more bytes are needed before the length is known, and -2 means the bytes cannot
    // start a frame. Otherwise the result is the length field plus 6, e.g. 0x0001 + 6 = 7. A
    // length field of 0xFFFF is followed by a three-byte little-endian length, so 10 27 01 gives
    // 0x012710.
    const Row rows[] = {
        {"empty", {}, -1},
        {"five bytes", {0x5E, 0x01, 0x61, 0x01, 0x00}, -1},
        {"magic cut short", {0x5E, 0x01}, -1},
        // A short datagram whose first bytes are not the magic can never start a frame.
        {"one stray byte", {0x00}, -2},
        {"magic wrong in the third byte", {0x5E, 0x01, 0x62}, -2},
        {"normal", {0x5E, 0x01, 0x61, 0x01, 0x00, 0x41}, 7},
        {"long", {0x5E, 0x01, 0x61, 0x22, 0x0B, 0x00}, 0x0B22 + 6},
        {"bad magic", {0x5E, 0x01, 0x62, 0x01, 0x00, 0x41}, -2},
        {"extended, length not yet whole", {0x5E, 0x01, 0x61, 0xFF, 0xFF, 0x10, 0x00, 0x00}, -1},
        {"extended", {0x5E, 0x01, 0x61, 0xFF, 0xFF, 0x10, 0x27, 0x01, 0x99}, 0x012710 + 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = row.bytes;
        EXPECT_EQ(ControllerFrameLength(bytes.data(), static_cast<std::int32_t>(bytes.size())),
                  row.expected);
    }
    // Besides giving the length, the call is expected to rewrite bytes 5–8 of an extended frame as
    // the text HTTP and to leave byte 9 untouched.
    Bytes extended{0x5E, 0x01, 0x61, 0xFF, 0xFF, 0x10, 0x27, 0x01, 0x99, 0x42};
    ControllerFrameLength(extended.data(), static_cast<std::int32_t>(extended.size()));
    EXPECT_EQ(std::string(extended.begin() + 5, extended.begin() + 9), "HTTP");
    EXPECT_EQ(extended[9], 0x42);
}

TEST(AnswerFrameCheck, AcceptsGoldenAndRejectsDamage) {
    for (const char* name :
         {"answer_letter_A.bin", "answer_controller_name.bin", "answer_sys_info.bin"}) {
        SCOPED_TRACE(name);
        Bytes frame = GoldenBytes(name);
        const auto n = static_cast<std::int32_t>(frame.size());
        EXPECT_TRUE(IsValidAnswerFrame(frame.data(), n));
        frame.push_back(0x77);
        EXPECT_TRUE(IsValidAnswerFrame(frame.data(), n + 1)) << "bytes after the frame count";
        // Every cut short of the whole frame is invalid.
        for (std::int32_t cut = 0; cut < n; ++cut) {
            ASSERT_FALSE(IsValidAnswerFrame(frame.data(), cut)) << cut;
        }
    }
    Bytes bad = GoldenBytes("answer_bad_checksum.bin");
    EXPECT_FALSE(IsValidAnswerFrame(bad.data(), static_cast<std::int32_t>(bad.size())));
}

// Texts are compared exactly as the table stores them, spelling included. Unlisted codes, negative
// and large ones too, get the unknown text, which is the last of the table's 31 entries.
TEST(StatusText, TableTextsAsStored) {
    EXPECT_STREQ(StatusText(kStatusSuccess), "Success");
    EXPECT_STREQ(StatusText(kStatusInvalidData), "Invaild data returned from Rs-232");
    EXPECT_STREQ(StatusText(kStatusInvalidComHandle), "Invaild COM handle");
    EXPECT_STREQ(StatusText(kStatusBadParameter), "The wrong parameter(s)");
    EXPECT_STREQ(StatusText(kStatusUnsupportedCommand), "UNSUPPORTED_COMMAND");
    EXPECT_STREQ(StatusText(kStatusControllerPasswordRequired), "PASSWORD_REQUIRED");
    for (Status unlisted : {17, 18, 19, 20, 21, 63, 78, 84, -1, 1000}) {
        SCOPED_TRACE(unlisted);
        EXPECT_STREQ(StatusText(unlisted), "Unknow Status");
    }
    const auto table = StatusTextTable();
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back().code, kStatusUnknown);
    EXPECT_EQ(table.size(), 31u);
}

} // namespace
} // namespace raidmon::link
