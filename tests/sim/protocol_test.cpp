// Frames, status letters, request gathering, answer splitting and the request record.
#include "sim_fixture.h"
#include "tiny_client.h"

#include <gtest/gtest.h>

#include <thread>

namespace simtest {
namespace {

// Each row sends a whole frame and compares the whole answer frame. The last byte of a frame is
// its checksum, as the bad-checksum row shows by adding 1 to it. All rows share one client and run
// in order.
TEST(ProtocolTest, AnswersWithFramesAndStatusLetters) {
    RunningSim sim(
        OneSubsystem("127.0.3.1", {{"events", json::array({{{"type", 5}, {"code", 38}}})}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.1");

    struct Row {
        const char* name;
        Bytes request; // whole request frame
        Bytes answer;  // whole answer frame expected
    };
    // Adding 1 to the last byte leaves the frame otherwise valid, so only the checksum check can
    // reject it.
    Bytes badChecksum = BuildFrame(0x24, {});
    badChecksum.back() = std::uint8_t(badChecksum.back() + 1);
    // The 0x19 row answers the byte 0x00 as payload rather than as a status letter.
    const Row rows[] = {
        {"clear events answers A",
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x24, 0x25},
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x41, 0x42}},
        {"event index is data even in the letter range",
         BuildFrame(0x19, {}),
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x00, 0x01}},
        {"unknown command is UNSUPPORTED",
         BuildFrame(0x77, {}),
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x48, 0x49}},
        {"wrong request checksum is CHECKSUM_ERROR",
         badChecksum,
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x4C, 0x4D}},
        {"single controller refuses the multi-controller probe",
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0xF4, 0xF5},
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x48, 0x49}},
        {"wrong configuration guard is PARAMETER_ERROR",
         BuildFrame(0x1F, Concat({{0x08}, Text("CFGGUARX"), {0x40, 0x00, 0x00}})),
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x47, 0x48}},
        {"wrong S.M.A.R.T. tag is PARAMETER_ERROR",
         BuildFrame(0x1C, Concat({{0}, Text("SMRX"), {0, 0}})),
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x47, 0x48}},
        {"raid set beyond the limit is PARAMETER_ERROR",
         BuildFrame(0x20, {200}),
         {0x5E, 0x01, 0x61, 0x01, 0x00, 0x47, 0x48}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        client.SendRaw(row.request);
        auto answer = client.Receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->frame, row.answer);
        // Answers come from the subsystem's own address on port 7890.
        EXPECT_EQ(answer->from, "127.0.3.1:7890");
    }
}

TEST(ProtocolTest, GathersARequestSentInSeveralDatagrams) {
    RunningSim sim(OneSubsystem("127.0.3.2"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.2");
    // A logo block: 2,005 data bytes, so the 2,012-byte frame goes out as 1,400 + 612 bytes.
    Bytes block(2000, 0xAB);
    // 0x1F3E = 7998.
    block[0] = 0x3E; // image length 7998, low byte first
    block[1] = 0x1F;
    EXPECT_EQ(client.Letter(0x18, Concat({{0}, kLogoGuard, block})), 'A');
    EXPECT_EQ(sim->Control({{"cmd", "state"}, {"target", "127.0.3.2"}})["logoBytes"], 7998);
    // 7998 bytes at 2,000 per block need blocks 0 to 3, so block index 4 is refused.
    EXPECT_EQ(client.Letter(0x18, Concat({{4}, kLogoGuard, block})), 'G') << "block 4 of 4";
    // A wrong guard ("LOGX" in place of the logo guard) is also refused with 'G'.
    EXPECT_EQ(client.Letter(0x18, Concat({{0xFF}, Text("LOGX")})), 'G');

    // A request is recorded once after its datagrams are joined, not once per datagram. So there
    // are three records, the first carries all 2,005 bytes, and the image length's low byte sits
    // at data index 5, after the index byte and the 4-byte guard.
    const auto record = sim->Requests("127.0.3.2");
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].command, 0x18);
    EXPECT_EQ(record[0].data.size(), 2005u);
    EXPECT_EQ(record[0].data[5], 0x3E);
}

TEST(ProtocolTest, RecordsEveryRequestAndClearsOnDemand) {
    RunningSim sim(OneSubsystem("127.0.3.3"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.3");
    client.Payload(0x20, {1});
    client.Payload(0x22, {3, 0});
    // The control target may carry the port or leave it off. Request data comes back as lowercase
    // hex, and a "command" field filters the list.
    auto requests = sim->Control({{"cmd", "requests"}, {"target", "127.0.3.3:7890"}})["requests"];
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["cmd"], 0x20);
    EXPECT_EQ(requests[0]["data"], "01");
    EXPECT_EQ(requests[1]["data"], "0300");
    EXPECT_EQ(
        sim->Control({{"cmd", "requests"}, {"target", "127.0.3.3"}, {"command", 0x22}})["requests"]
            .size(),
        1u);
    // ClearRequests empties the record for that subsystem.
    sim->ClearRequests("127.0.3.3");
    EXPECT_TRUE(sim->Requests("127.0.3.3").empty());
}

/// A stand-in SNMP agent: answers each datagram with `answerSize` bytes, or not at all.
class FakeAgent {
public:
    FakeAgent(std::uint16_t port, std::size_t answerSize) : m_AnswerSize(answerSize) {
        m_Fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.3.250", &a.sin_addr);
        bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        m_Thread = std::thread([this] {
            pollfd p{m_Fd, POLLIN, 0};
            if (poll(&p, 1, 3000) != 1) {
                return;
            }
            std::uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(m_Fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A failed receive (n < 0) is stored as an empty message.
            m_Received.assign(buffer, buffer + std::max<ssize_t>(n, 0));
            if (m_AnswerSize > 0) {
                Bytes answer(m_AnswerSize);
                for (std::size_t i = 0; i < answer.size(); ++i) {
                    answer[i] = std::uint8_t(i * 7);
                }
                sendto(m_Fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       len);
            }
        });
    }
    ~FakeAgent() {
        m_Thread.join();
        close(m_Fd);
    }
    // Waits for the agent thread to finish, then replaces it with an empty thread so that the join
    // in the destructor still has a joinable thread.
    Bytes Received() {
        m_Thread.join();
        m_Thread = std::thread([] {});
        return m_Received;
    }

private:
    int m_Fd = -1;
    std::size_t m_AnswerSize;
    Bytes m_Received;
    std::thread m_Thread;
};

// An answer of 3000 payload bytes plus 6 framing bytes is 3006 bytes, sent as datagrams of 1400,
// 1400 and 206.
TEST(ProtocolTest, TunnelsSnmpAndSplitsALongAnswerIntoDatagrams) {
    FakeAgent agent(16101, 3000);
    RunningSim sim(OneSubsystem("127.0.3.4", {{"snmpAgent", "127.0.3.250:16101"}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.4");
    const Bytes message = {0x30, 0x05, 0x02, 0x01, 0x00, 0x04, 0x00};
    auto answer = client.Call(0x1E, message);
    ASSERT_TRUE(answer);
    // The tunnel passes the client's message to the agent byte for byte.
    EXPECT_EQ(agent.Received(), message);
    EXPECT_EQ(answer->datagrams, (std::vector<std::size_t>{1400, 1400, 206}));
    EXPECT_TRUE(answer->ChecksumOk());
    const Bytes payload = answer->Payload();
    ASSERT_EQ(payload.size(), 3000u);
    // 2999 × 7 = 20993, and 20993 % 256 = 1.
    EXPECT_EQ(payload[2999], std::uint8_t(2999 * 7));
}

TEST(ProtocolTest, SnmpTunnelWithoutAgentIsRefusedAndASilentAgentGivesNoAnswer) {
    RunningSim sim(json{{"timeScale", 0},
                        {"broadcast", false},
                        {"subsystems", json::array({{{"address", "127.0.3.5"}},
                                                    {{"address", "127.0.3.6"},
                                                     {"snmpAgent", "127.0.3.250:16102"},
                                                     {"snmpTimeoutMs", 200}}})}});
    ASSERT_TRUE(sim.Ok());
    // The agent is created after the simulator starts and keeps listening for up to 3000 ms.
    FakeAgent silent(16102, 0);
    EXPECT_EQ(TinyClient("127.0.3.5").Letter(0x1E, {0x30, 0x00}), 'H');
    EXPECT_FALSE(TinyClient("127.0.3.6").Call(0x1E, {0x30, 0x00}, 600));
}

TEST(ProtocolTest, FireAndForgetCommandIsRecordedButNotAnswered) {
    RunningSim sim(OneSubsystem("127.0.3.7"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.7");
    // Command 0x36 gets no answer within 300 ms, yet it appears in the request record.
    EXPECT_FALSE(client.Call(0x36, {}, 300));
    ASSERT_EQ(sim->Requests("127.0.3.7").size(), 1u);
    EXPECT_EQ(sim->Requests("127.0.3.7")[0].command, 0x36);
}

TEST(ProtocolTest, IgnoresDatagramsThatAreNotFrames) {
    RunningSim sim(OneSubsystem("127.0.3.8"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.8");
    for (const Bytes& junk : {Bytes{}, Bytes{0x00}, Bytes{0x5E, 0x01},
                              Bytes{0x5E, 0x01, 0x61, 0x00, 0x00, 0x19, 0x19}, Bytes(3000, 0xFF)}) {
        client.SendRaw(junk);
    }
    // Still serving, and nothing was taken for a request.
    EXPECT_EQ(client.Payload(0x19).size(), 1u);
    EXPECT_EQ(sim->Requests("127.0.3.8").size(), 1u);
}

} // namespace
} // namespace simtest

namespace simtest {
namespace {

// Sends every listed command with its data cut at every length, to a classic subsystem (layout 1,
// an SNMP agent with a 10 ms timeout that nothing serves) and to a family 3 subsystem. After each
// batch it checks that system information still answers.
TEST(ProtocolTest, SurvivesEveryCommandWithDataCutAtEveryLength) {
    json subsystem = {{"configLayout", 1},
                      {"snmpAgent", "127.0.3.250:16103"},
                      {"snmpTimeoutMs", 10},
                      {"devices", json::array({{{"port", 0}}, {{"port", 1}}})}};
    json sas = {
        {"address", "127.0.3.10"},
        {"sysInfo", {{"family", 3}}},
        {"enclosures", json::array({{{"slots", 2}, {"fans", {{{"name", "F"}, {"value", 1}}}}},
                                    {{"battery", 50}}})},
        {"devices", json::array({{{"slot", 0}}})}};
    json scenario = OneSubsystem("127.0.3.9", subsystem);
    scenario["subsystems"].push_back(sas);
    RunningSim sim(scenario);
    ASSERT_TRUE(sim.Ok());
    const std::uint8_t commands[] = {0x11, 0x12, 0x13, 0x14, 0x18, 0x19, 0x1A, 0x1B, 0x1C,
                                     0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x32,
                                     0x33, 0x34, 0x35, 0x36, 0x39, 0x50, 0x60, 0xF4};
    for (const char* address : {"127.0.3.9", "127.0.3.10"}) {
        TinyClient client(address);
        for (std::uint8_t command : commands) {
            // Plausible prefixes (the right guard tokens) cut short, and noise.
            Bytes data = command == 0x1F
                             ? ConfigRequest(0x42, {0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 40)
                         : command == 0x1C ? SmartRequest(18, 0, 0)
                         : command == 0x18 ? Concat({{0}, kLogoGuard})
                                           : Concat({{0x08}, kSetupGuard, Bytes(60, 0xFF)});
            // n runs from 0 up to and including data.size(), so the empty prefix and the full data
            // are both sent.
            for (std::size_t n = 0; n <= data.size(); ++n) {
                client.SendRaw(
                    BuildFrame(command, Bytes(data.begin(), data.begin() + std::ptrdiff_t(n))));
            }
        }
        // Drain what came back, then check the controller still answers properly.
        while (client.Receive(100)) {
        }
        EXPECT_EQ(client.Payload(0x23).size(), 256u) << address;
    }
}

} // namespace
} // namespace simtest
