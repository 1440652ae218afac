#include "link/ping_host.h"

#include <arpa/inet.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/broadcast_socket.h"
#include "link/scripted_peer.h"
#include "link/test_data.h"

namespace raidmon::link {
namespace {

using testing::Bytes;

TEST(EchoRequest, LayoutAndChecksum) {
    std::uint8_t packet[kEchoRequestSize];
    BuildEchoRequest(packet, 0x0102, 0x0304, 0xA1B2C3D4);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    EXPECT_EQ(packet[4], 0x02);
    EXPECT_EQ(packet[5], 0x01);
    EXPECT_EQ(packet[6], 0x04);
    EXPECT_EQ(packet[7], 0x03);
    EXPECT_EQ(packet[8], 0);
    EXPECT_EQ(packet[9], 0xD4);
    EXPECT_EQ(packet[12], 0xA1);
    EXPECT_EQ(packet[13], 0x20);
    EXPECT_EQ(packet[44], 0x3F);
    // A packet carrying its own checksum sums to zero.
    EXPECT_EQ(InternetChecksum(packet, kEchoRequestSize), 0);
    // The textbook example of RFC 1071, read as little-endian words.
    const std::uint8_t sample[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    // The RFC's checksum is 220D in network order; stored low byte first that is 0x0D22.
    EXPECT_EQ(InternetChecksum(sample, sizeof sample), 0x0D22);
}

TEST(PingHost, LoopbackAnswers) {
    EXPECT_EQ(PingHost(htonl(INADDR_LOOPBACK)), 1);
    EXPECT_EQ(PingHost(htonl(INADDR_LOOPBACK)), 1) << "the counters move on";
}

// Every monitor pings its subsystem when it starts, so a large site sends hundreds at once: each
// probe must see its own reply however many other echo messages the host carries meanwhile.
TEST(PingHost, ManyPingsAtOnceAreAllAnswered) {
    constexpr int kPings = 1000;
    std::latch start(kPings);
    std::atomic<int> unanswered{0};
    std::vector<std::jthread> threads;
    for (int i = 0; i < kPings; ++i) {
        threads.emplace_back([&, i] {
            // 127.0.70.1 .. 127.0.73.232: loopback answers them all.
            const std::uint32_t address = htonl(0x7F004600u + 1u + static_cast<std::uint32_t>(i));
            start.arrive_and_wait();
            if (PingHost(address) != 1) {
                unanswered.fetch_add(1);
            }
        });
    }
    threads.clear();
    EXPECT_EQ(unanswered.load(), 0);
}

TEST(BroadcastSocket, SendAndReceiveOnLoopback) {
    testing::ScriptedPeer peer("127.0.2.30", 7890);
    peer.SetHandler([](const Bytes&) {
        return std::vector<testing::Reply>{{testing::AnswerFrame({1, 0x50, 0x00, 0xD2, 0x1E})}};
    });
    BroadcastSocket socket;
    ASSERT_TRUE(socket.Open());
    const std::uint8_t probe[] = {0x5E, 0x01, 0x61, 0x01, 0x00, 0xF4, 0xF5};
    ASSERT_EQ(socket.Send(probe, sizeof probe, inet_addr("127.0.2.30"), 7890), 7);
    std::uint8_t area[64] = {};
    std::uint32_t from = 0;
    EXPECT_EQ(socket.Receive(area, sizeof area, &from, 2000, 10), 11);
    EXPECT_EQ(from, inet_addr("127.0.2.30"));
    EXPECT_EQ(area[5], 1);
    EXPECT_EQ(socket.Receive(area, sizeof area, &from, 50, 0), 0) << "silence is a time-out";
}

} // namespace
} // namespace raidmon::link
