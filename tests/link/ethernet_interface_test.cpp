#include "link/ethernet_interface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/frame.h"
#include "link/qellib.h"
#include "link/scripted_peer.h"
#include "link/test_data.h"

namespace raidmon::link {
namespace {

using namespace std::chrono_literals;
using testing::AnswerFrame;
using testing::Bytes;
using testing::GoldenBytes;
using testing::Reply;
using testing::ScriptedPeer;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPort = 7890;

Bytes Request(std::uint8_t command, std::int32_t dataLength = 0) {
    Bytes frame(static_cast<std::size_t>(dataLength) + 7);
    BuildRequestFrame(command, nullptr, dataLength, frame.data(),
                      static_cast<std::int32_t>(frame.size()));
    return frame;
}

// Runs one exchange of the request through the transport.
struct ExchangeRun {
    std::int32_t result = 0;
    Bytes answer;
    std::chrono::milliseconds elapsed{0};
};

ExchangeRun RunExchange(QelInterface& transport, const Bytes& request,
                        std::int32_t capacity = kAssemblyAreaSize) {
    ExchangeRun run;
    run.answer.assign(static_cast<std::size_t>(capacity), 0);
    _XFER_DESC xfer;
    xfer.request = request.data();
    xfer.requestLength = static_cast<std::int32_t>(request.size());
    xfer.answer = run.answer.data();
    xfer.answerCapacity = capacity;
    xfer.frameLength = &ControllerFrameLength;
    const auto start = Clock::now();
    run.result = transport.Exchange(&xfer);
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    run.answer.resize(static_cast<std::size_t>(std::max(run.result, 0)));
    return run;
}

// A transport opened on a peer at the address (the probe is answered with a name record).
std::unique_ptr<EthernetInterface> OpenOn(const char* ip, std::int32_t timeoutSeconds = 1) {
    auto transport = std::make_unique<EthernetInterface>();
    transport->timeoutSeconds = timeoutSeconds;
    EXPECT_TRUE(transport->Open(ip, kPort)) << ip;
    return transport;
}

std::vector<Reply> AnswerAsController(const Bytes& request) {
    switch (request.size() >= 6 ? request[5] : 0) {
    case 0x13:
        return {{GoldenBytes("answer_controller_name.bin")}};
    case 0x23:
        return {{GoldenBytes("answer_sys_info.bin")}};
    default:
        return {{GoldenBytes("answer_letter_A.bin")}};
    }
}

TEST(ExchangeBudget, ByCommand) {
    struct Row {
        const char* name;
        Bytes request;
        std::int32_t timeoutSeconds;
        std::int32_t expected;
    };
    Bytes configRead = Request(0x1F, 20);
    Bytes configWrite = configRead;
    configWrite[15] = 1;
    const Row rows[] = {
        {"ordinary command", Request(0x23), 5, 5000},
        {"ordinary command, one second", Request(0x23), 1, 1000},
        {"configuration memory, byte 15 zero", configRead, 1, 60000},
        {"configuration memory, byte 15 set", configWrite, 3, 3000},
        {"configuration memory, short frame", Request(0x1F), 1, 60000},
        {"no-answer command", Request(0x36, 4), 10, 0},
        // A time-out too long for milliseconds in 32 bits is cut, never wrapped round.
        {"time-out past 32-bit milliseconds", Request(0x23), 2147484, 2147483000},
        {"largest time-out", Request(0x23), INT32_MAX, 2147483000},
        {"negative time-out", Request(0x23), -5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExchangeBudgetMs(row.request.data(),
                                   static_cast<std::int32_t>(row.request.size()),
                                   row.timeoutSeconds),
                  row.expected);
    }
}

// The frame assembly on its own, fed datagram by datagram as every transport feeds it.
TEST(GatherAnswerFrame, DatagramByDatagram) {
    struct Row {
        const char* name;
        std::vector<Bytes> datagrams;
        std::int32_t capacity;
        std::vector<std::int32_t> results; // after each datagram
        FrameLengthFn frameLength = &ControllerFrameLength;
    };
    // A header that never completes.
    const FrameLengthFn stillHeader = [](std::uint8_t*, std::int32_t) { return std::int32_t{-1}; };
    const Bytes frame = AnswerFrame(Bytes(10, 7));
    const auto size = static_cast<std::int32_t>(frame.size());
    const auto part = [&](std::size_t from, std::size_t to) {
        return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from),
                     frame.begin() + static_cast<std::ptrdiff_t>(to));
    };
    const Row rows[] = {
        {"whole frame", {frame}, 64, {size}},
        {"header cut inside", {part(0, 2), part(2, frame.size())}, 64, {kFrameIncomplete, size}},
        {"body in two", {part(0, 9), part(9, frame.size())}, 64, {kFrameIncomplete, size}},
        {"larger than the answer area", {frame}, size - 1, {0}},
        {"no frame: the count, nothing copied", {Bytes{1, 2, 3, 4, 5, 6, 7, 8}}, 64, {8}},
        {"announces more than the assembly area",
         {GoldenBytes("answer_extended_huge.bin")},
         64,
         {kXferAnswerTooLarge}},
        // Such a header cannot wait for bytes the area has no room for.
        {"full area, header unfinished",
         {Bytes(2, 0), Bytes(kAssemblyAreaSize - 2, 0)},
         64,
         {kFrameIncomplete, kXferAnswerTooLarge},
         stillHeader},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes area(kAssemblyAreaSize, 0);
        Bytes answer(static_cast<std::size_t>(row.capacity), 0);
        _XFER_DESC xfer;
        xfer.answer = answer.data();
        xfer.answerCapacity = row.capacity;
        xfer.frameLength = row.frameLength;
        std::int32_t gathered = 0;
        std::int32_t expected = -1;
        for (std::size_t i = 0; i < row.datagrams.size(); ++i) {
            std::copy(row.datagrams[i].begin(), row.datagrams[i].end(), area.begin() + gathered);
            gathered += static_cast<std::int32_t>(row.datagrams[i].size());
            EXPECT_EQ(GatherAnswerFrame(xfer, area.data(), gathered, expected), row.results[i])
                << "after datagram " << i;
        }
        const bool delivered = row.results.back() == size;
        EXPECT_EQ(answer.size() >= frame.size() &&
                      std::equal(frame.begin(), frame.end(), answer.begin()),
                  delivered);
    }
}

TEST(EthernetExchange, LongRequestGoesOutInTwoDatagrams) {
    ScriptedPeer peer("127.0.2.1", kPort);
    peer.SetHandler([](const Bytes& request) {
        return request.size() == 100 ? std::vector<Reply>{{GoldenBytes("answer_letter_A.bin")}}
                                     : std::vector<Reply>{};
    });
    EthernetInterface transport;
    transport.timeoutSeconds = 1;
    transport.Open("127.0.2.1", kPort);
    const Bytes request = Request(0x24, 1493);
    ASSERT_EQ(request.size(), 1500u);
    const ExchangeRun run = RunExchange(transport, request);
    EXPECT_EQ(run.result, 7);
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 3u); // the probe, then the two parts
    EXPECT_EQ(requests[1], Bytes(request.begin(), request.begin() + 1400));
    EXPECT_EQ(requests[2], Bytes(request.begin() + 1400, request.end()));
}

TEST(EthernetExchange, AnswerInThreeDatagramsIsGathered) {
    ScriptedPeer peer("127.0.2.2", kPort);
    Bytes payload(2844);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 7);
    }
    const Bytes frame = AnswerFrame(payload);
    ASSERT_EQ(frame.size(), 2850u);
    peer.SetHandler([frame](const Bytes& request) -> std::vector<Reply> {
        if (request[5] != 0x24) {
            return AnswerAsController(request);
        }
        return {{Bytes(frame.begin(), frame.begin() + 1400), 20ms},
                {Bytes(frame.begin() + 1400, frame.begin() + 2800), 20ms},
                {Bytes(frame.begin() + 2800, frame.end()), 20ms}};
    });
    CQellib link;
    ASSERT_EQ(link.AttachInterface(OpenOn("127.0.2.2")), kStatusSuccess);
    std::vector<std::uint8_t> area(4096);
    std::int32_t length = 0;
    EXPECT_EQ(link.Transact(0x24, nullptr, 0, area.data(), 4096, &length), kStatusSuccess);
    ASSERT_EQ(length, 2844);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + 2844), payload);
}

TEST(EthernetExchange, SilentPeerTimesOutAfterTheBudget) {
    ScriptedPeer peer("127.0.2.3", kPort);
    EthernetInterface transport;
    transport.timeoutSeconds = 1;
    EXPECT_FALSE(transport.Open("127.0.2.3", kPort)) << "the probe is not answered";
    const ExchangeRun run = RunExchange(transport, Request(0x23));
    EXPECT_EQ(run.result, kXferNoAnswer);
    EXPECT_GE(run.elapsed, 1000ms) << "gave up before the silence limit";

    // No waiting at all for the no-answer command.
    const ExchangeRun quick = RunExchange(transport, Request(0x36));
    EXPECT_EQ(quick.result, kXferNoAnswer);
}

TEST(EthernetExchange, OpenToSilentAddressKeepsTheSocketUsable) {
    auto transport = std::make_unique<EthernetInterface>();
    transport->timeoutSeconds = 1;
    EXPECT_FALSE(transport->Open("127.0.2.4", kPort));
    EXPECT_GE(transport->GetHandle(), 0);
    ScriptedPeer peer("127.0.2.4", kPort);
    peer.SetHandler(&AnswerAsController);
    CQellib link;
    EXPECT_EQ(link.AttachInterface(std::move(transport)), kStatusSuccess);
    _CONTROLLER_NAME name;
    EXPECT_EQ(link.GetControllerName(&name), kStatusSuccess);
    EXPECT_EQ(platform::ReadFixedText(name.model), "QEL-7730");

    // A probe that cannot be sent (here a broadcast from a socket without SO_BROADCAST, refused
    // locally) is not waited for: with an hour's time-out, this returns at once.
    EthernetInterface unsendable;
    unsendable.timeoutSeconds = 3600;
    EXPECT_FALSE(unsendable.Open("255.255.255.255", kPort));
    EXPECT_GE(unsendable.GetHandle(), 0);

    EthernetInterface bad;
    EXPECT_FALSE(bad.Open("not an address", kPort));
    EXPECT_EQ(RunExchange(bad, Request(0x23)).result, kXferSendTimeout);
}

TEST(EthernetExchange, StrayAndEmptyDatagramsAreIgnored) {
    // Strays from another host and from another port of the controller's own host: only the
    // address and port the request went to answer it.
    struct Row {
        const char* name;
        const char* ip;
        const char* strayIp;
    };
    const Row rows[] = {
        {"another host", "127.0.2.5", "127.0.2.105"},
        {"another port of the controller's host", "127.0.2.10", "127.0.2.10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPeer peer(row.ip, kPort, row.strayIp);
        peer.SetHandler([](const Bytes& request) -> std::vector<Reply> {
            if (request[5] != 0x24) {
                return AnswerAsController(request);
            }
            return {{GoldenBytes("answer_letter_M.bin"), 0ms, /*fromStray=*/true},
                    {Bytes{}, 10ms},
                    {GoldenBytes("answer_letter_A.bin"), 10ms}};
        });
        CQellib link;
        ASSERT_EQ(link.AttachInterface(OpenOn(row.ip)), kStatusSuccess);
        EXPECT_EQ(link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusSuccess);
        EXPECT_EQ(link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusSuccess);
    }
}

// Peers that send something other than the whole answer in good time.  The time-out bounds the
// whole answer, not the silence between its datagrams; bytes that cannot start a frame before
// the answer are the tail of an earlier one and are passed over.
TEST(EthernetExchange, HostilePeers) {
    const Bytes frame = AnswerFrame(Bytes(10, 0x07));
    std::vector<Reply> drip{{Bytes(frame.begin(), frame.begin() + 6)}};
    for (std::size_t i = 6; i < frame.size(); ++i) {
        drip.push_back({Bytes{frame[i]}, 300ms});
    }
    struct Row {
        const char* name;
        const char* ip;
        std::vector<Reply> replies;
        Status expected;
    };
    const Row rows[] = {
        {"the answer one byte every 0.3 s, 3 s in all for a time-out of 1 s", "127.0.2.20", drip,
         kStatusNoAnswer},
        {"an earlier answer's tail, then the answer",
         "127.0.2.21",
         {{Bytes{0x07, 0x07, 0x07}}, {frame, 20ms}},
         kStatusSuccess},
        {"a stray byte, then the answer in two datagrams",
         "127.0.2.22",
         {{Bytes{0x00}},
          {Bytes(frame.begin(), frame.begin() + 4), 20ms},
          {Bytes(frame.begin() + 4, frame.end()), 20ms}},
         kStatusSuccess},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPeer peer(row.ip, kPort);
        peer.SetHandler([&row](const Bytes& request) -> std::vector<Reply> {
            if (request[5] != 0x24) {
                return AnswerAsController(request);
            }
            return row.replies;
        });
        CQellib link;
        ASSERT_EQ(link.AttachInterface(OpenOn(row.ip)), kStatusSuccess);
        std::uint8_t answer[64] = {};
        std::int32_t length = 0;
        EXPECT_EQ(link.Transact(0x24, nullptr, 0, answer, sizeof answer, &length), row.expected);
        if (row.expected == kStatusSuccess) {
            EXPECT_EQ(Bytes(answer, answer + length), Bytes(10, 0x07));
        }
    }
}

TEST(EthernetExchange, LateAnswerIsNotTakenForTheNextOne) {
    auto seen = std::make_shared<int>(0);
    ScriptedPeer peer("127.0.2.6", kPort);
    peer.SetHandler([seen](const Bytes& request) -> std::vector<Reply> {
        if (request[5] != 0x24) {
            return AnswerAsController(request);
        }
        if (++*seen == 1) {
            return {{GoldenBytes("answer_letter_M.bin"), 1300ms}};
        }
        return {{GoldenBytes("answer_letter_A.bin")}};
    });
    CQellib link;
    ASSERT_EQ(link.AttachInterface(OpenOn("127.0.2.6")), kStatusSuccess);
    EXPECT_EQ(link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusNoAnswer);
    std::this_thread::sleep_for(300ms); // the late answer arrives meanwhile
    EXPECT_EQ(link.Transact(0x24, nullptr, 0, nullptr, 0, nullptr), kStatusSuccess);
}

TEST(EthernetExchange, OversizedAnswers) {
    // Declared before the peer, whose thread uses them until it is destroyed.
    Bytes next;
    std::mutex nextLock;
    ScriptedPeer peer("127.0.2.7", kPort);
    peer.SetHandler([&](const Bytes& request) -> std::vector<Reply> {
        if (request[5] == 0x13) {
            return AnswerAsController(request);
        }
        std::scoped_lock lock(nextLock);
        return {{next}};
    });
    auto transport = OpenOn("127.0.2.7");
    auto setNext = [&](Bytes bytes) {
        std::scoped_lock lock(nextLock);
        next = std::move(bytes);
    };

    // A single datagram longer than any the controller sends.
    setNext(AnswerFrame(Bytes(1395, 1)));
    EXPECT_EQ(RunExchange(*transport, Request(0x24)).result, kXferReceiveError);

    // A frame announcing more than the assembly area holds.
    setNext(GoldenBytes("answer_extended_huge.bin"));
    EXPECT_EQ(RunExchange(*transport, Request(0x24)).result, kXferAnswerTooLarge);

    // A whole frame longer than the caller's area.
    setNext(AnswerFrame(Bytes(100, 2)));
    EXPECT_EQ(RunExchange(*transport, Request(0x24), 50).result, 0);

    // Something that cannot start a frame is passed over as the tail of an earlier answer:
    // nothing is delivered, and without an answer after it there is none.
    setNext(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    const ExchangeRun junk = RunExchange(*transport, Request(0x24), 64);
    EXPECT_EQ(junk.result, kXferNoAnswer);

    // After all that the transport still works.
    setNext(GoldenBytes("answer_letter_A.bin"));
    EXPECT_EQ(RunExchange(*transport, Request(0x24)).result, 7);
}

class FailingSend : public EthernetInterface {
public:
    std::int32_t Send(_XFER_DESC*) override {
        ++attempts;
        return -1;
    }
    int attempts = 0;
};

TEST(EthernetExchange, UnsendableRequestEndsWithSendTimeout) {
    FailingSend transport;
    transport.timeoutSeconds = 0;
    transport.Open("127.0.2.8", kPort);
    EXPECT_EQ(RunExchange(transport, Request(0x24)).result, kXferSendTimeout);
    EXPECT_EQ(transport.attempts, 1);

    // The budget is the time-out, not a count of 10-ms steps that each cost a send pause too:
    // one second holds about nine attempts of 110 ms, where counting steps made a hundred.
    transport.timeoutSeconds = 1;
    transport.attempts = 0;
    EXPECT_EQ(RunExchange(transport, Request(0x24)).result, kXferSendTimeout);
    EXPECT_GE(transport.attempts, 2);
    EXPECT_LE(transport.attempts, 10);
}

TEST(EthernetExchange, AbortCheckEndsEveryWait) {
    // A silent controller and time-outs of an hour: only the abort check can end these waits.
    ScriptedPeer peer("127.0.2.11", kPort);
    std::atomic<int> asked{0};
    std::atomic<int> giveUpFrom{3}; // the check asks to give up from its n-th question on
    const auto check = [&] { return ++asked >= giveUpFrom.load(); };
    EthernetInterface transport;
    transport.timeoutSeconds = 3600;
    transport.SetAbortCheck(check);
    EXPECT_FALSE(transport.Open("127.0.2.11", kPort)) << "the probe's wait";
    asked = 0;
    EXPECT_EQ(RunExchange(transport, Request(0x23)).result, kXferAborted) << "the answer's wait";
    for (int i = 0; i < 100 && peer.Requests().size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(peer.Requests().size(), 2u) << "the probe and the request";

    // Once the check asks to give up, nothing more goes out.
    asked = 0;
    giveUpFrom = 1;
    EXPECT_EQ(RunExchange(transport, Request(0x23)).result, kXferAborted);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(peer.Requests().size(), 2u);

    // A request that cannot be sent stops being tried.
    FailingSend unsendable;
    unsendable.timeoutSeconds = 3600;
    giveUpFrom = 3;
    unsendable.SetAbortCheck(check);
    EXPECT_FALSE(unsendable.Open("127.0.2.12", kPort));
    asked = 0;
    EXPECT_EQ(RunExchange(unsendable, Request(0x23)).result, kXferAborted);
    EXPECT_LE(unsendable.attempts, 2);

    // A check that never asks to give up leaves the time-out as it was.
    giveUpFrom = INT_MAX;
    transport.timeoutSeconds = 1;
    const ExchangeRun run = RunExchange(transport, Request(0x23));
    EXPECT_EQ(run.result, kXferNoAnswer);
    EXPECT_GE(run.elapsed, 1000ms);
}

TEST(EthernetExchange, ThreadsSharingOneLinkNeverMixAnswers) {
    ScriptedPeer peer("127.0.2.9", kPort);
    peer.SetHandler([](const Bytes& request) -> std::vector<Reply> {
        if (request[5] == 0x13 || request[5] == 0x23) {
            return AnswerAsController(request);
        }
        // Echo the command byte twice as the answer data.
        return {{AnswerFrame({request[5], request[5]})}};
    });
    CQellib link;
    ASSERT_EQ(link.AttachInterface(OpenOn("127.0.2.9")), kStatusSuccess);
    auto worker = [&link](std::uint8_t command, int* mismatches) {
        for (int i = 0; i < 4; ++i) {
            std::uint8_t area[16] = {};
            std::int32_t length = 0;
            const Status status = link.Transact(command, nullptr, 0, area, 16, &length);
            if (status != kStatusSuccess || length != 2 || area[0] != command) {
                ++*mismatches;
            }
            _SYS_INFO info;
            _CONTROLLER_NAME name;
            if (link.GetSysInfo(&info) != kStatusSuccess ||
                link.GetControllerName(&name) != kStatusSuccess) {
                ++*mismatches;
            }
        }
    };
    int first = 0;
    int second = 0;
    std::thread a(worker, std::uint8_t{0x24}, &first);
    std::thread b(worker, std::uint8_t{0x25}, &second);
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

} // namespace
} // namespace raidmon::link
