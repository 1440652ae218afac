/*
 * Drives CQellibALL through a fake transport whose answer function each test scripts, checking the
 * request frames it writes and the statuses it maps answers to. Every link is attached first, and
 * attach sends the name and system-information requests that the Controller helper answers, so
 * each attach path depends on those two command bytes being handled. The fixture then replaces the
 * answer function to script single exchanges. FakeState keeps the whole request log, attach
 * traffic included, so request counts are measured as differences from a value taken after attach.
 * Free-standing tests cover attach modes, event-cache sizing and the record queries.
 */
#include "link/qellib.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "link/fake_transport.h"
#include "link/frame.h"
#include "link/test_data.h"

namespace raidmon::link {
namespace {

using testing::AnswerFrame;
using testing::Bytes;
using testing::FakeAnswer;
using testing::FakeState;
using testing::FakeTransport;
using testing::GoldenBytes;

// Exposes the protected state the derived operations use.
class TestLink : public CQellibALL {
public:
    using CQellib::CachedSysInfo;
    using CQellib::ConfigLayout;
    using CQellib::Cursor;
    using CQellib::EventCache;
    using CQellib::EventCacheBytes;
    using CQellib::HasEventBuffers;
    using CQellib::IsRestricted;
    using CQellib::LargestDatagram;
    using CQellib::SetConfigLayout;
};

// Builds a 44-byte zero-filled name record with the text copied at its start; text longer than 44
// bytes is cut, and shorter text leaves zero padding behind it.
Bytes NameRecord(const std::string& text) {
    Bytes record(44, 0);
    std::memcpy(record.data(), text.data(), std::min<std::size_t>(text.size(), 44));
    return record;
}

// Builds a 256-byte system-information record with the serial text at offset 40 and the event-log
// capacity as a little-endian 16-bit value at offsets 148 and 149, so a capacity of 256 stores
// 0x00 then 0x01. Bytes 150 and 151 stay zero unless a test overwrites them.
Bytes SysInfoRecord(std::uint32_t eventCapacity) {
    Bytes record(256, 0);
    std::memcpy(record.data() + 40, "SER-0001", 8);
    record[148] = static_cast<std::uint8_t>(eventCapacity);
    record[149] = static_cast<std::uint8_t>(eventCapacity >> 8);
    record[189] = 2;
    return record;
}

// A controller answering the attach sequence with the given name.
std::function<FakeAnswer(const Bytes&)> Controller(const std::string& name,
                                                   std::uint32_t eventCapacity = 256) {
    // The lambda keys on request byte 5, where CountObserved also finds the command byte; any
    // command other than the two attach reads gets the single letter answer from
    // answer_letter_A.bin.
    return [name, eventCapacity](const Bytes& request) -> FakeAnswer {
        switch (request[5]) {
        case 0x13:
            return {0, AnswerFrame(NameRecord(name))};
        case 0x23:
            return {0, AnswerFrame(SysInfoRecord(eventCapacity))};
        default:
            return {0, GoldenBytes("answer_letter_A.bin")};
        }
    };
}

class TransactTest : public ::testing::Test {
protected:
    // Attach with a RAID name so the fixture's link is unrestricted and its commands reach the
    // transport; the ASSERT stops the test if attach fails.
    void SetUp() override {
        m_State = std::make_shared<FakeState>();
        m_State->answer = Controller("Tavro RAID Subsystem");
        ASSERT_EQ(m_Link.AttachInterface(std::make_unique<FakeTransport>(m_State)), 0);
    }

    // Replaces the attach-time answer function with one that returns the same answer for every
    // request; the answer is captured by value, so it outlives this call.
    void AnswerWith(FakeAnswer answer) {
        m_State->answer = [answer](const Bytes&) { return answer; };
    }

    // Shared with the FakeTransport so the test can keep scripting answers and reading the request
    // log after the link owns the transport.
    std::shared_ptr<FakeState> m_State;
    TestLink m_Link;
};

TEST_F(TransactTest, SendsTheGoldenFrames) {
    AnswerWith({0, GoldenBytes("answer_letter_A.bin")});
    const std::uint8_t data = 0x03;
    std::int32_t length = -1;
    // A command with no data and no answer area still reports a zero length for a letter answer.
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, &length), kStatusSuccess);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(m_Link.Transact(0x20, &data, 1, nullptr, 0, nullptr), kStatusSuccess);
    // The last two entries are the frames of these two calls; earlier entries are attach traffic.
    const auto requests = m_State->requests;
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2], GoldenBytes("request_0x24.bin"));
    EXPECT_EQ(requests.back(), GoldenBytes("request_0x20_03.bin"));
}

TEST_F(TransactTest, StatusLetters) {
    struct Row {
        char letter;
        std::uint8_t command;
        Status expected;
    };
    const Row rows[] = {
        {'A', 0x24, kStatusSuccess},
        {'M', 0x24, kStatusPasswordRequired},
        {'H', 0x24, kStatusUnsupportedCommand},
        {'B', 0x24, 66},
        {'N', 0x24, 78},
        {'T', 0x24, 84},
    };
    // Named letters map to named statuses; the other letters come back as their character code, so
    // 'B' gives 66.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.letter);
        AnswerWith({0, AnswerFrame({static_cast<std::uint8_t>(row.letter)})});
        EXPECT_EQ(m_Link.Transact(row.command, nullptr, 0, nullptr, 0, nullptr), row.expected);
    }
    // Outside the letter range a one-byte answer is data.
    AnswerWith({0, AnswerFrame({'U'})});
    std::uint8_t byte = 0;
    std::int32_t length = 0;
    // With a one-byte answer area, 'U' is copied into it and counted as one byte of data.
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, &byte, 1, &length), kStatusSuccess);
    EXPECT_EQ(byte, 'U');
    EXPECT_EQ(length, 1);
}

TEST_F(TransactTest, EventPollLetterIsData) {
    AnswerWith({0, GoldenBytes("answer_letter_A.bin")});
    std::uint8_t index = 0;
    std::int32_t length = 0;
    // For command 0x19 even the 'A' letter is data: the byte 0x41 lands in the area instead of
    // becoming the success status.
    EXPECT_EQ(m_Link.Transact(0x19, nullptr, 0, &index, 1, &length), kStatusSuccess);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(index, 0x41);
}

TEST_F(TransactTest, InvalidAndShortAnswers) {
    AnswerWith({0, GoldenBytes("answer_bad_checksum.bin")});
    // A frame with a wrong checksum is invalid data for 0x24, yet command 0x36 reports success on
    // the same answer, just as it does when no answer arrives.
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusInvalidData);
    EXPECT_EQ(m_Link.Transact(0x36, nullptr, 0, nullptr, 0, nullptr), kStatusSuccess);
    AnswerWith({0, {0x5E, 0x01, 0x61, 0x05, 0x00}});
    // A five-byte frame with nothing after it and an empty answer both count as read failures
    // rather than invalid data.
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusReadFailed);
    AnswerWith({0, {}});
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusReadFailed);
    // The announced length exceeds what arrived.
    AnswerWith({0, {0x5E, 0x01, 0x61, 0x09, 0x00, 0x41, 0x4A}});
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusInvalidData);
}

// The answer areas are reused between exchanges: an exchange that delivers nothing must never
// see the previous exchange's frame.
TEST_F(TransactTest, UndeliveredAnswerNeverSeesTheLastFrame) {
    std::uint8_t answer[64] = {};
    std::int32_t length = 0;
    // The first exchange fills 20 bytes so the second can be checked for stale data.
    AnswerWith({0, AnswerFrame(Bytes(20, 0x33))});
    ASSERT_EQ(m_Link.Transact(0x20, nullptr, 0, answer, sizeof answer, &length), kStatusSuccess);
    ASSERT_EQ(length, 20);
    // The second exchange delivers no bytes; it must fail as invalid data and reset length to 0
    // instead of leaving the 20 from before.
    AnswerWith({0, {}, 26});
    EXPECT_EQ(m_Link.Transact(0x20, nullptr, 0, answer, sizeof answer, &length),
              kStatusInvalidData);
    EXPECT_EQ(length, 0);
}

TEST_F(TransactTest, EveryAnswerCutShortGivesAStatus) {
    const Bytes whole = GoldenBytes("answer_sys_info.bin");
    std::uint8_t area[2048];
    // Every prefix of a valid answer, from empty to one byte short, must map to one of the two
    // failure statuses; the streamed cut value names the failing prefix.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        AnswerWith({0, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))});
        const Status status = m_Link.Transact(0x23, nullptr, 0, area, sizeof area, nullptr);
        ASSERT_TRUE(status == kStatusReadFailed || status == kStatusInvalidData) << cut;
    }
}

TEST_F(TransactTest, OversizedAnswerNeverOverrunsTheCallersArea) {
    AnswerWith({0, AnswerFrame(Bytes(2000, 0x5A))});
    // 16 guard bytes lie past the 1024 the call may use, all set to 0xEE so any write past the
    // limit shows.
    std::uint8_t area[1024 + 16];
    std::memset(area, 0xEE, sizeof area);
    std::int32_t length = 0;
    // A 2000-byte answer into a 1024-byte area fails, reports the 2000 bytes it needed through
    // length, and writes nothing into the area.
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, area, 1024, &length), kStatusBufferTooSmall);
    EXPECT_EQ(length, 2000);
    for (std::uint8_t byte : area) {
        ASSERT_EQ(byte, 0xEE);
    }
    // Exactly fitting data is delivered.
    AnswerWith({0, AnswerFrame(Bytes(1024, 0x5A))});
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, area, 1024, &length), kStatusSuccess);
    EXPECT_EQ(length, 1024);
    // The last byte in range holds data while the first guard byte stays 0xEE.
    EXPECT_EQ(area[1023], 0x5A);
    EXPECT_EQ(area[1024], 0xEE);
}

TEST_F(TransactTest, TransportResultsBecomeStatuses) {
    struct Row {
        std::int32_t result;
        std::uint8_t command;
        Status expected;
    };
    // Transport results map to statuses: unknown codes such as -1 and -1000 fall to
    // kStatusTransportOther, and for command 0x36 a missing answer again counts as success.
    const Row rows[] = {
        {kXferReceiveError, 0x24, kStatusReadFailed},
        {kXferWriteError, 0x24, kStatusWriteFailed},
        {kXferWriteAborted, 0x24, kStatusWriteFailed},
        {kXferAnswerTooLarge, 0x24, kStatusTransportOther},
        {kXferNoAnswer, 0x24, kStatusNoAnswer},
        {kXferNoAnswer, 0x36, kStatusSuccess},
        {kXferSendTimeout, 0x24, kStatusSendTimeout},
        {kXferAborted, 0x24, kStatusTransportAborted},
        {kXferOutOfMemory, 0x24, kStatusTransportOther},
        {-1, 0x24, kStatusTransportOther},
        {-1000, 0x24, kStatusTransportOther},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        AnswerWith({row.result, {}});
        EXPECT_EQ(m_Link.Transact(row.command, nullptr, 0, nullptr, 0, nullptr), row.expected);
    }
}

TEST_F(TransactTest, SendAgainRebuildsAndResends) {
    int calls = 0;
    // Two send-again results come before a real answer; each one makes Transact resend the
    // request, so three requests arrive.
    m_State->answer = [&calls](const Bytes&) -> FakeAnswer {
        return ++calls < 3 ? FakeAnswer{kXferSendAgain, {}}
                           : FakeAnswer{0, GoldenBytes("answer_letter_A.bin")};
    };
    const std::size_t before = m_State->RequestCount();
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusSuccess);
    EXPECT_EQ(m_State->RequestCount() - before, 3u);
}

TEST_F(TransactTest, BadArgumentsSendNothing) {
    const std::size_t before = m_State->RequestCount();
    // A negative request length, an answer capacity of 10 with a null area, and a request length
    // of 65535 are each rejected; the count check below shows that no request was written.
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, -1, nullptr, 0, nullptr), kStatusBadParameter);
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 10, nullptr), kStatusBadParameter);
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 65535, nullptr, 0, nullptr), kStatusBadParameter);
    EXPECT_EQ(m_Link.GetSysInfo(nullptr), kStatusBadParameter);
    EXPECT_EQ(m_Link.GetControllerName(nullptr), kStatusBadParameter);
    EXPECT_EQ(m_State->RequestCount(), before);
}

// A global counter, because CountObserved is a function with no captures; it counts only
// seven-byte requests whose command byte is 0x24.
int g_Observed = 0;
void CountObserved(_XFER_DESC* xfer) {
    if (xfer != nullptr && xfer->requestLength == 7 && xfer->request[5] == 0x24) {
        ++g_Observed;
    }
}

TEST_F(TransactTest, ObserverSeesEachExchange) {
    AnswerWith({0, GoldenBytes("answer_letter_A.bin")});
    g_Observed = 0;
    m_Link.SetObserver(&CountObserved);
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusSuccess);
    // The observer also sees an exchange that got no answer, so two calls are counted; the third
    // runs after the observer is cleared.
    AnswerWith({kXferNoAnswer, {}});
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusNoAnswer);
    m_Link.SetObserver(nullptr);
    EXPECT_EQ(m_Link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusNoAnswer);
    EXPECT_EQ(g_Observed, 2);
}

TEST(LinkAttach, WithoutTransport) {
    TestLink link;
    // With no attached transport each query reports kStatusNoInterface, a null transport is
    // refused, and the config layout reads -1.
    EXPECT_EQ(link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusNoInterface);
    _SYS_INFO info;
    EXPECT_EQ(link.GetSysInfo(&info), kStatusNoInterface);
    EXPECT_EQ(link.AttachInterface(nullptr), kStatusBadParameter);
    EXPECT_EQ(link.GetInterface(), nullptr);
    EXPECT_EQ(link.ConfigLayout(), -1);
}

TEST(LinkAttach, ModeFollowsTheControllerName) {
    struct Row {
        const char* name;
        bool restricted;
    };
    // Only the three JBOD names marked restricted switch the link to restricted mode; 'Tavro JBOD
    // 6G Subsystem' and unrelated names do not.
    const Row rows[] = {
        {"Tavro RAID Subsystem", false},    {"Tavro JBOD Subsystem", true},
        {"Tavro 6G JBOD Subsystem", true},  {"Tavro JBOD Subsystem V2", true},
        {"Tavro JBOD 6G Subsystem", false}, {"Other Box", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto state = std::make_shared<FakeState>();
        state->answer = Controller(row.name, 256);
        TestLink link;
        ASSERT_EQ(link.AttachInterface(std::make_unique<FakeTransport>(state)), kStatusSuccess);
        EXPECT_EQ(link.IsRestricted(), row.restricted);
        EXPECT_EQ(link.HasEventBuffers(), !row.restricted);
        // Unrestricted links size the event cache as capacity / 16 blocks of 512 bytes, so 256
        // gives 16 blocks, or 8192 bytes; restricted links get none.
        EXPECT_EQ(link.EventCacheBytes(), row.restricted ? 0u : 256u / 16 * 512);
        EXPECT_EQ(link.LargestDatagram(), 1400);
        EXPECT_EQ(platform::ReadFixedText(link.CachedSysInfo().serialNumber), "SER-0001");
        // The product field keeps at most 20 characters of the name, so longer names are compared
        // by their first 20.
        EXPECT_EQ(platform::ReadFixedText(link.CachedControllerName().product),
                  std::string(row.name).substr(0, 20));
    }
}

TEST(LinkAttach, RestrictedModeRefusesWithoutTraffic) {
    auto state = std::make_shared<FakeState>();
    state->answer = Controller("Tavro 6G JBOD Subsystem");
    TestLink link;
    ASSERT_EQ(link.AttachInterface(std::make_unique<FakeTransport>(state)), kStatusSuccess);
    const std::size_t before = state->RequestCount();
    std::uint8_t area[2048];
    // In restricted mode 0x20 and 0x1F are refused with kStatusUnsupportedCommand and no request
    // is sent.
    EXPECT_EQ(link.Transact(0x20, nullptr, 1, area, sizeof area, nullptr),
              kStatusUnsupportedCommand);
    EXPECT_EQ(link.Transact(0x1F, nullptr, 20, area, sizeof area, nullptr),
              kStatusUnsupportedCommand);
    EXPECT_EQ(state->RequestCount(), before);
    _SYS_INFO info;
    EXPECT_EQ(link.GetSysInfo(&info), kStatusSuccess);
    // These command bytes stay allowed in restricted mode, and the system-information read above
    // still succeeds.
    for (int allowed : {0x10, 0x11, 0x12, 0x13, 0x15, 0x17, 0x23, 0x32, 0xEE, 0xEF}) {
        EXPECT_TRUE(link.IsCommandAllowed(static_cast<std::uint8_t>(allowed))) << allowed;
    }
}

TEST(LinkAttach, FailedNameReadLeavesRestrictedAndFailedSysInfoIsReturned) {
    auto state = std::make_shared<FakeState>();
    // The name read gets no answer while the system-information read succeeds.
    state->answer = [](const Bytes& request) -> FakeAnswer {
        if (request[5] == 0x13) {
            return {kXferNoAnswer, {}};
        }
        return {0, AnswerFrame(SysInfoRecord(64))};
    };
    TestLink link;
    // Attach still succeeds, leaves the link restricted with no event buffers, and keeps the
    // failed name status and an empty product.
    EXPECT_EQ(link.AttachInterface(std::make_unique<FakeTransport>(state)), kStatusSuccess);
    EXPECT_TRUE(link.IsRestricted());
    EXPECT_FALSE(link.HasEventBuffers());
    EXPECT_EQ(link.NameReadStatus(), kStatusNoAnswer);
    EXPECT_EQ(platform::ReadFixedText(link.CachedControllerName().product), "");

    // A fresh FakeState left unscripted makes attach fail with kStatusNoAnswer while the link
    // still owns the transport.
    auto silent = std::make_shared<FakeState>();
    TestLink silentLink;
    EXPECT_EQ(silentLink.AttachInterface(std::make_unique<FakeTransport>(silent)), kStatusNoAnswer);
    EXPECT_FALSE(silentLink.HasEventBuffers());
    EXPECT_NE(silentLink.GetInterface(), nullptr) << "the transport is owned even so";
}

TEST(LinkAttach, SecondAttachStartsOver) {
    auto first = std::make_shared<FakeState>();
    first->answer = Controller("Tavro RAID Subsystem", 512);
    TestLink link;
    ASSERT_EQ(link.AttachInterface(std::make_unique<FakeTransport>(first)), kStatusSuccess);
    // Change the event cursor and config layout so the second attach can be shown to reset them.
    link.Cursor().lastIndex = 7;
    link.SetConfigLayout(2);
    // A capacity of 512 gives 512 / 16 = 32 blocks of 512 bytes, or 16384 bytes.
    EXPECT_EQ(link.EventCacheBytes(), 512u / 16 * 512);

    auto second = std::make_shared<FakeState>();
    second->answer = Controller("Tavro JBOD Subsystem");
    ASSERT_EQ(link.AttachInterface(std::make_unique<FakeTransport>(second)), kStatusSuccess);
    EXPECT_EQ(platform::ReadFixedText(link.CachedControllerName().product), "Tavro JBOD Subsystem");
    // A use_count of 1 means only the test still holds the first state, so re-attaching destroyed
    // the first transport.
    EXPECT_EQ(first.use_count(), 1) << "the old transport is destroyed";
    EXPECT_EQ(link.Cursor().lastIndex, 0);
    EXPECT_EQ(link.ConfigLayout(), -1);
    EXPECT_TRUE(link.IsRestricted());
    EXPECT_FALSE(link.HasEventBuffers());
}

TEST(LinkAttach, AbsurdEventLogCapacityCostsNoMemory) {
    auto state = std::make_shared<FakeState>();
    state->answer = [](const Bytes& request) -> FakeAnswer {
        if (request[5] == 0x13) {
            return {0, AnswerFrame(NameRecord("Tavro RAID Subsystem"))};
        }
        Bytes record = SysInfoRecord(0);
        // Setting all four capacity bytes to 0xFF gives the largest 32-bit value; the cache must
        // still stop at 256 blocks.
        record[148] = record[149] = record[150] = record[151] = 0xFF;
        return {0, AnswerFrame(record)};
    };
    // Only the 256 blocks a one-byte block number reaches are ever read and cached.
    TestLink link;
    EXPECT_EQ(link.AttachInterface(std::make_unique<FakeTransport>(state)), kStatusSuccess);
    EXPECT_TRUE(link.HasEventBuffers());
    EXPECT_EQ(link.EventCacheBytes(), 256u * kEventBlockBytes);
}

TEST(LinkQueries, SysInfoAndNameRecords) {
    auto state = std::make_shared<FakeState>();
    state->answer = [](const Bytes& request) -> FakeAnswer {
        // The golden files supply the real name record for 0x13 and the system-information record
        // for every other request.
        return {0, GoldenBytes(request[5] == 0x13 ? "answer_controller_name.bin"
                                                  : "answer_sys_info.bin")};
    };
    TestLink link;
    ASSERT_EQ(link.AttachInterface(std::make_unique<FakeTransport>(state)), kStatusSuccess);
    _SYS_INFO info;
    ASSERT_EQ(link.GetSysInfo(&info), kStatusSuccess);
    EXPECT_EQ(platform::ReadFixedText(info.vendorModel), "Tavro QEL-7730 RAID Controller");
    EXPECT_EQ(platform::ReadFixedText(info.serialNumber), "Y123456789");
    EXPECT_EQ(platform::ReadFixedText(info.firmwareVersion), "V1.42 2026-01-05");
    EXPECT_EQ(platform::ReadFixedText(info.controllerName), "QEL7730");
    EXPECT_EQ(ToU32(info.cpuClockMhz), 400u);
    EXPECT_EQ(ToU32(info.memoryMb), 512u);
    EXPECT_EQ(ToU32(info.eventLogCapacity), 256u);
    EXPECT_EQ(info.ipAddress[3], 21);
    EXPECT_EQ(info.macAddress[1], 0x1B);
    EXPECT_EQ(info.devicePortCount, 16);
    EXPECT_EQ(info.raidSetLimit, 8);
    EXPECT_EQ(info.controllerFamily, 2);

    _CONTROLLER_NAME name;
    ASSERT_EQ(link.GetControllerName(&name), kStatusSuccess);
    EXPECT_EQ(platform::ReadFixedText(name.product), "Tavro RAID Subsystem");
    EXPECT_EQ(platform::ReadFixedText(name.model), "QEL-7730");
    // VerifySubsystem returns 0 once the name read gives a known subsystem name.
    EXPECT_EQ(link.VerifySubsystem(), 0);

    // A failed read leaves the name record untouched.
    state->answer = [](const Bytes&) { return FakeAnswer{0, GoldenBytes("answer_letter_H.bin")}; };
    // Fill the record with 0x11 so any write by the failing read would show.
    std::memset(&name, 0x11, sizeof name);
    EXPECT_EQ(link.GetControllerName(&name), kStatusUnsupportedCommand);
    EXPECT_EQ(name.product[0], 0x11);
    // VerifySubsystem passes on the status of the failing name read.
    EXPECT_EQ(link.VerifySubsystem(), kStatusUnsupportedCommand);
}

TEST(LinkQueries, VerifySubsystemNames) {
    struct Row {
        const char* name;
        Status expected;
    };
    // Full subsystem names pass with 0, while names cut short to 'Tavro JBOD' or 'Tavro RAID'
    // return 1.
    const Row rows[] = {{"Tavro RAID Subsystem", 0},
                        {"Tavro JBOD Subsystem", 0},
                        {"Tavro JBOD 6G Subsystem", 0},
                        {"Tavro 6G JBOD Subsystem", 0},
                        {"Tavro 6G JBOD Subsystem V2", 0},
                        {"Tavro JBOD", 1},
                        {"Tavro RAID", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto state = std::make_shared<FakeState>();
        state->answer = Controller(row.name);
        TestLink link;
        ASSERT_EQ(link.AttachInterface(std::make_unique<FakeTransport>(state)), kStatusSuccess);
        EXPECT_EQ(link.VerifySubsystem(), row.expected);
    }
}

} // namespace
} // namespace raidmon::link
