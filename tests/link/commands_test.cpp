/*
 * Tests for the CQellibALL command methods, run against a FakeController that records each
 * request's command byte and data and can be steered by a hook that returns a reply or an empty
 * optional. Each test attaches the link first, then calls a method and compares the recorded
 * request bytes with the expected encoding, including fixed-width text padding, per-family value
 * mapping and multi-block logo transfers. The Sent helper expects exactly one request for a
 * command and clears the log, so checks read in call order. Argument checks are expected to return
 * kStatusBadParameter without sending anything.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fake_controller.h"
#include "link/qellib.h"

namespace raidmon::link {
namespace {

using testing::Bytes;
using testing::FakeController;
using testing::Reply;

// Joins byte vectors in order, so expected requests read as header, text and padding.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class Commands : public ::testing::Test {
protected:
    // Sets the family before attaching, because SetMaxAtaMode and SetLogo give different results
    // per family. The ASSERT only ends this helper, so the calling test goes on after a failed
    // attach.
    void Attach(int family = 1) {
        controller.SetFamily(family);
        ASSERT_EQ(controller.Attach(link), kStatusSuccess);
    }
    /// The data of the only request sent since the last call.
    Bytes Sent(std::uint8_t command) {
        // Fails the test when zero or several requests used this command; an empty vector is
        // returned then, so the following comparison also fails instead of indexing past the end.
        const auto seen = controller.Seen(command);
        EXPECT_EQ(seen.size(), 1u);
        controller.requests.clear();
        return seen.empty() ? Bytes{} : seen[0].data;
    }

    FakeController controller;
    CQellibALL link;
};

TEST_F(Commands, PasswordsAndTextPaddings) {
    Attach();
    ASSERT_EQ(link.CheckPassword("0000"), kStatusSuccess);
    // The password goes as a length byte plus the text, zero-padded to 16 bytes: 1 + 4 + 11.
    EXPECT_EQ(Sent(0x14), Concat({{4}, Text("0000"), Bytes(11, 0)}));
    ASSERT_EQ(link.CheckPassword(""), kStatusSuccess);
    // An empty password is accepted and is sent as a zero length and 15 zero bytes.
    EXPECT_EQ(Sent(0x14), Concat({{0}, Bytes(15, 0)}));
    ASSERT_EQ(link.SetPassword("Abc123"), kStatusSuccess);
    EXPECT_EQ(Sent(0x32), Concat({{6}, Text("Abc123"), Bytes(9, 0)}));

    // Vendor and model requests start with the same 17-byte header: 0x08, the eight letters and
    // eight spaces.
    const Bytes setupHeader = Concat({{0x08}, Text("SETGUARD"), Bytes(8, ' ')});
    const std::string vendor40(40, 'V');
    ASSERT_EQ(link.SetVendor(vendor40.c_str()), kStatusSuccess);
    // Exactly 40 characters fill the vendor field with no padding. Shorter names are padded with
    // spaces, not zeros: "Acme" gets 36 spaces.
    EXPECT_EQ(Sent(0x11), Concat({setupHeader, Text(vendor40)}));
    ASSERT_EQ(link.SetVendor("Acme"), kStatusSuccess);
    EXPECT_EQ(Sent(0x11), Concat({setupHeader, Text("Acme"), Bytes(36, ' ')}));
    ASSERT_EQ(link.SetModel("R5"), kStatusSuccess);
    // The model field is 8 bytes, so "R5" gets six spaces, and the nine-character model further
    // down is refused.
    EXPECT_EQ(Sent(0x12), Concat({setupHeader, Text("R5"), Bytes(6, ' ')}));

    // Argument checks return 6 and send nothing.
    const std::string long16(16, 'a');
    // One character over the 40-byte vendor field.
    const std::string vendor41(41, 'V');
    // All calls run before the check, so any one of them sending a request fails the final
    // empty-log expectation.
    const Status refused[] = {
        link.CheckPassword(long16.c_str()),
        link.CheckPassword(nullptr),
        link.SetPassword("under_score"),
        link.SetPassword(long16.c_str()),
        link.SetVendor(vendor41.c_str()),
        link.SetVendor(""),
        link.SetModel("123456789"),
        link.SetHostMode(2),
        link.SetRebuildPriority(4),
        link.SetRebuildPriority(-1),
        link.SetDhcpIp(0, "255.255.255.255"),
        link.SetDhcpIp(0, "192.168.1"),
        link.SetDhcpIp(0, nullptr),
        link.SetTime(true), // the controller keeps no UTC clock
        link.CreateVolumeSet(nullptr, 0),
    };
    for (Status status : refused) {
        EXPECT_EQ(status, kStatusBadParameter);
    }
    EXPECT_TRUE(controller.requests.empty());
}

TEST_F(Commands, SmallSettings) {
    Attach();
    ASSERT_EQ(link.SetHostMode(1), kStatusSuccess);
    EXPECT_EQ(Sent(0x33), Bytes{1});
    ASSERT_EQ(link.SetRebuildPriority(3), kStatusSuccess);
    EXPECT_EQ(Sent(0x34), Bytes{3});
    ASSERT_EQ(link.SetDhcpIp(0, "192.168.1.100"), kStatusSuccess);
    // The set index byte comes first, then the four address octets: 192, 168, 1, 100 become C0 A8
    // 01 64.
    EXPECT_EQ(Sent(0x39), (Bytes{0x00, 0xC0, 0xA8, 0x01, 0x64}));
    ASSERT_EQ(link.CreateRaidSet(0x0000000F, "Data"), kStatusSuccess);
    // The 32-bit drive mask is sent little-endian (0x0F, 0, 0, 0), followed by a 16-byte name
    // padded with spaces.
    EXPECT_EQ(Sent(0x50), Concat({{0x0F, 0, 0, 0}, Text("Data"), Bytes(12, ' ')}));
    // A null name is accepted. The high mask byte 0x80 lands in byte 3, and byte 4 is zero, so
    // this name field is not space-padded.
    ASSERT_EQ(link.CreateRaidSet(0x80000001, nullptr), kStatusSuccess);
    const Bytes unnamed = Sent(0x50);
    ASSERT_EQ(unnamed.size(), 20u);
    EXPECT_EQ(unnamed[3], 0x80);
    EXPECT_EQ(unnamed[4], 0);

    // A command the controller refuses gives its letter's status.
    controller.hook = [](std::uint8_t, const Bytes&) { return Reply::Letter('H'); };
    // The status follows the letter the controller answers with: 'H' gives
    // kStatusUnsupportedCommand and 'M' gives kStatusPasswordRequired.
    EXPECT_EQ(link.SetHostMode(0), kStatusUnsupportedCommand);
    controller.hook = [](std::uint8_t, const Bytes&) { return Reply::Letter('M'); };
    EXPECT_EQ(link.SetHostMode(0), kStatusPasswordRequired);
}

TEST_F(Commands, MaxAtaModePerFamily) {
    struct Row {
        int family;
        int mode;
        Status status;
        // The expected data byte for command 0x35, or -1 when the mode must be refused before
        // sending.
        int sent; // -1: nothing
    };
    // Family 1 maps mode 1 to 2 and mode 0 to 3 and refuses 4. Families 2 and 3 send the mode
    // unchanged.
    const Row rows[] = {
        {1, 1, kStatusSuccess, 2}, {1, 0, kStatusSuccess, 3}, {1, 4, kStatusBadParameter, -1},
        {2, 1, kStatusSuccess, 1}, {2, 4, kStatusSuccess, 4}, {3, 6, kStatusSuccess, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "family " << row.family << " mode " << row.mode);
        // Attaching again inside the loop switches the family. The request log is not cleared, but
        // each mode matches at most one row per family.
        Attach(row.family);
        EXPECT_EQ(link.SetMaxAtaMode(row.mode), row.status);
        const auto seen = controller.Seen(0x35);
        if (row.sent < 0) {
            EXPECT_TRUE(seen.empty());
        } else {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].data, Bytes{static_cast<std::uint8_t>(row.sent)});
        }
    }
}

TEST_F(Commands, LogoBlocks) {
    Attach();
    Bytes image(7998);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // A position-dependent pattern, so a misplaced or reordered byte changes the compared
        // values.
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Each block is 2005 bytes: an index byte, "LOGO", then 2000 bytes. Block 0 also carries a
    // two-byte length, so 1998 + 3 × 2000 = 7998, which is the family 1 limit.
    ASSERT_EQ(link.SetLogo(image.data(), 7998), kStatusSuccess);
    auto blocks = controller.Seen(0x18);
    ASSERT_EQ(blocks.size(), 4u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i].data.size(), 2005u);
        EXPECT_EQ(blocks[i].data[0], i);
        EXPECT_EQ(Bytes(blocks[i].data.begin() + 1, blocks[i].data.begin() + 5), Text("LOGO"));
    }
    EXPECT_EQ(blocks[0].data[5], 0x3E); // 7,998 little-endian
    EXPECT_EQ(blocks[0].data[6], 0x1F);
    // Image data in block 0 starts after the length, at byte 7.
    EXPECT_EQ(blocks[0].data[7], image[0]);
    // The last image byte fills the last position of block 3, which shows that the blocks carry no
    // gaps.
    EXPECT_EQ(blocks[3].data[2004], image[7997]);

    controller.requests.clear();
    Bytes tooLong(7999);
    EXPECT_EQ(link.SetLogo(tooLong.data(), 7999), kStatusBadParameter);
    // A negative length is refused like an oversized one, and neither sends anything.
    EXPECT_EQ(link.SetLogo(image.data(), -1), kStatusBadParameter);
    EXPECT_TRUE(controller.requests.empty());

    // Clearing sends FF and the guard once per block; the transfer stops at the first failure.
    ASSERT_EQ(link.SetLogo(nullptr, 0), kStatusSuccess);
    blocks = controller.Seen(0x18);
    ASSERT_EQ(blocks.size(), 4u);
    // A cleared logo still goes as four blocks, each holding only 0xFF and "LOGO", with no index
    // or length.
    EXPECT_EQ(blocks[0].data, Concat({{0xFF}, Text("LOGO")}));
    controller.requests.clear();
    controller.hook = [](std::uint8_t command, const Bytes& data) -> std::optional<Reply> {
        // Only the second block (index 1) is refused.
        if (command == 0x18 && data[0] == 1) {
            return Reply::Letter('L');
        }
        return std::nullopt;
    };
    // The letter comes back as the status ('L' is 76), and no block after the refused one is sent,
    // so the count is 2.
    EXPECT_EQ(link.SetLogo(image.data(), 100), 76);
    EXPECT_EQ(controller.Count(0x18), 2u);

    // Family 3 moves 32 blocks and takes up to 63,998 bytes.
    controller.hook = nullptr;
    // With the same layout, 32 blocks give 32 × 2000 − 2 = 63998 bytes.
    Attach(3);
    Bytes big(63998, 0x5A);
    ASSERT_EQ(link.SetLogo(big.data(), 63998), kStatusSuccess);
    EXPECT_EQ(controller.Count(0x18), 32u);
    EXPECT_EQ(link.SetLogo(big.data(), 63999), kStatusBadParameter);
}

TEST(CommandEncoding, SetTimeBytes) {
    std::tm when{};
    // The fields give 2024-03-05 14:07:09, since tm_mon counts months from 0 and tm_year counts
    // years from 1900.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    std::uint8_t data[kSetTimeRequestMax];
    // Fifteen bytes: the 9-byte header, then year − 2000, month, day, hour, minute and second.
    ASSERT_EQ(BuildSetTimeRequest(when, false, data), 15u);
    EXPECT_EQ(Bytes(data, data + 15), Concat({{0x08}, Text("SETGUARD"), {24, 3, 5, 14, 7, 9}}));
    // The UTC form adds the two marker bytes 0x55 0xAA, giving 17 bytes.
    ASSERT_EQ(BuildSetTimeRequest(when, true, data), 17u);
    EXPECT_EQ(data[15], 0x55);
    EXPECT_EQ(data[16], 0xAA);
}

TEST_F(Commands, SetTimeSendsTheClock) {
    // With this byte set, SetTime(true) is accepted here, while the earlier test refused it with
    // the byte unset.
    controller.sysInfo[195] = 1;
    Attach();
    ASSERT_EQ(link.SetTime(false), kStatusSuccess);
    Bytes sent = Sent(0x1D);
    ASSERT_EQ(sent.size(), 15u);
    // Byte 9 follows the 9-byte header and is the year byte. It is checked with a bound because
    // the host clock is used.
    EXPECT_GE(sent[9], 24); // years since 2000
    ASSERT_EQ(link.SetTime(true), kStatusSuccess);
    sent = Sent(0x1D);
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent[16], 0xAA);
}

TEST_F(Commands, CreateVolumeSet) {
    Attach();
    _VOLUMESET_CAP cap{};
    // The first call below uses a size of 45 and is accepted. The same call with size 44 and a
    // count of 0 is refused further down.
    cap.size = platform::FromU32(45);
    cap.raidSetNumber = 2;
    // Fills the name with spaces before copying 15 characters, so the 16th byte is a space in the
    // sent name.
    std::memset(cap.name, ' ', sizeof cap.name);
    std::memcpy(cap.name, "Volume Set # 00", 15);
    SetVolumeCapacityGb(cap, 100.0);
    cap.raidLevel = 5;
    cap.stripeSize = 4;
    cap.scsiChannel = 1;
    cap.scsiId = 3;
    cap.scsiLun = 7;
    cap.taggedQueuing = platform::FromU32(1);
    cap.cacheMode = platform::FromU32(1);
    cap.maxSpeed = 4;
    cap.initMode = 0xFF;
    cap.extra = 0x42;
    ASSERT_EQ(link.CreateVolumeSet(&cap, 1), kStatusSuccess);
    const Bytes sent = Sent(0x60);
    // Layout: the set number, a 16-byte name, capacity as two little-endian 32-bit halves (bytes
    // 17 and 21), ten setting bytes, and six zero bytes, 41 in all.
    ASSERT_EQ(sent.size(), 41u);
    EXPECT_EQ(sent[0], 2);
    EXPECT_EQ(Bytes(sent.begin() + 1, sent.begin() + 17), Text("Volume Set # 00 "));
    // 100 GB is 100 × 10^9 / 512 = 195312500 sectors, and the high half is 0.
    EXPECT_EQ(platform::LoadLe32(&sent[17]), 195312500u);
    EXPECT_EQ(platform::LoadLe32(&sent[21]), 0u);
    EXPECT_EQ(Bytes(sent.begin() + 25, sent.begin() + 35),
              (Bytes{5, 4, 1, 3, 7, 1, 1, 4, 0x03, 0x42}));
    EXPECT_EQ(Bytes(sent.begin() + 35, sent.end()), Bytes(6, 0));

    cap.size = platform::FromU32(44);
    EXPECT_EQ(link.CreateVolumeSet(&cap, 0), kStatusBadParameter);

    EXPECT_EQ(GigabytesToSectors(100.0), 195312500u);
    // 0.1 GB gives 195312.5 sectors, and the fraction is dropped.
    EXPECT_EQ(GigabytesToSectors(0.1), 195312u);
    EXPECT_EQ(GigabytesToSectors(2000.0), 3906250000u); // beyond 32 bits
    // A negative size gives 0 sectors instead of wrapping.
    EXPECT_EQ(GigabytesToSectors(-1.0), 0u);
}

TEST_F(Commands, SmartCommandResults) {
    Attach();
    // The reply carries 2 bytes ahead of a 512-byte sector. The first four bytes double as the
    // word and status values that are checked later.
    Bytes answer(514, 0);
    answer[0] = 0x34;
    answer[1] = 0x05;
    answer[2] = 0x10;
    answer[3] = 0x00;
    answer[513] = 0x99;
    controller.hook = [&answer](std::uint8_t command, const Bytes&) -> std::optional<Reply> {
        if (command == 0x1C) {
            return Reply::Data(answer);
        }
        return std::nullopt;
    };
    SmartTestResult result{};
    ASSERT_EQ(link.SmartCommand(18, 3, 9, &result), 0);
    EXPECT_EQ(result.bytes[1], kRwTestRunning);
    // Operation 18 sends the drive and a zero, not the value 9; the value is placed only for
    // operations 4 and 16.
    EXPECT_EQ(Sent(0x1C), Concat({{18}, Text("SMRT"), {3, 0}})); // value only for 4 and 16

    std::uint8_t sector[512];
    ASSERT_EQ(link.SmartCommand(0, 2, 0, sector), 0);
    // The sector is copied from reply byte 2 onward, so sector[0] is answer[2] and sector[511] is
    // answer[513].
    EXPECT_EQ(sector[0], 0x10);
    EXPECT_EQ(sector[511], 0x99);
    controller.requests.clear();
    // With a null output this operation returns 1, and the value 0x7F is sent after the drive.
    EXPECT_EQ(link.SmartCommand(4, 2, 0x7F, nullptr), 1);
    EXPECT_EQ(Sent(0x1C), Concat({{4}, Text("SMRT"), {2, 0x7F}}));
    std::uint16_t word = 0;
    ASSERT_EQ(link.SmartCommand(17, 2, 0, &word), 0);
    // The word is read little-endian from reply bytes 0 and 1, and the status from bytes 0 to 3.
    EXPECT_EQ(word, 0x0534);
    std::uint32_t status = 0;
    ASSERT_EQ(link.SmartCommand(10, 2, 0, &status), 0);
    EXPECT_EQ(status, 0x00100534u);

    answer.assign(2, 0);
    // A 2-byte reply with no output buffer still returns 0.
    EXPECT_EQ(link.SmartCommand(8, 2, 0, nullptr), 0);
    // A transport failure in place of a reply gives kStatusNoAnswer.
    controller.hook = [](std::uint8_t, const Bytes&) { return Reply::Transport(-7); };
    EXPECT_EQ(link.SmartCommand(9, 2, 0, nullptr), kStatusNoAnswer);
}

} // namespace
} // namespace raidmon::link
