// Discovery probes sent to broadcast addresses, and the multi-controller answer.
#include "sim_fixture.h"
#include "tiny_client.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace simtest {
namespace {

constexpr std::uint16_t kPort = 27890; // not 7890, so that other tests' simulators stay out

json TwoSubsystems() {
    return json{
        {"timeScale", 0},
        {"broadcast", true},
        {"discoveryPort", kPort},
        {"port", kPort},
        {"subsystems",
         json::array({{{"address", "127.0.3.110"}, {"sysInfo", {{"serial", "SINGLE"}}}},
                      {{"address", "127.0.3.111"},
                       {"webPort", 8080},
                       {"controllers", json::array({{{"sysInfo", {{"serial", "CTRL-A"}}}},
                                                    {{"sysInfo", {{"serial", "CTRL-B"}}}}})}}})}};
}

/// Every answer to one probe, by sender.
std::map<std::string, Answer> Probe(const std::string& target, std::uint8_t command) {
    TinyClient client(target, kPort);
    client.SendRaw(BuildFrame(command, {}));
    std::map<std::string, Answer> answers;
    while (auto a = client.Receive(500)) {
        answers[a->from] = *a;
    }
    return answers;
}

void CheckDiscovery(const std::string& broadcast) {
    RunningSim sim(TwoSubsystems());
    ASSERT_TRUE(sim.Ok());
    auto names = Probe(broadcast, 0x13);
    ASSERT_EQ(names.size(), 2u);
    for (const auto& [from, a] : names) {
        SCOPED_TRACE(from);
        EXPECT_EQ(a.frame.size(), std::size_t(a.frame[3] | a.frame[4] << 8) + 6)
            << "one whole frame";
        EXPECT_TRUE(a.ChecksumOk());
        EXPECT_EQ(TextAt(a.Payload(), 0, 20), "Tavro RAID Subsystem");
    }
    EXPECT_TRUE(names.count("127.0.3.110:27890"));
    EXPECT_TRUE(names.count("127.0.3.111:27890"));

    auto multi = Probe(broadcast, 0xF4);
    ASSERT_EQ(multi.size(), 2u);
    EXPECT_EQ(multi["127.0.3.110:27890"].Letter(), 'H') << "a single controller answers a letter";
    EXPECT_EQ(multi["127.0.3.111:27890"].Payload(),
              (Bytes{2, 8080 & 0xFF, 8080 >> 8, kPort & 0xFF, kPort >> 8}));
    // The second controller is a controller of its own on the next port.
    TinyClient second("127.0.3.111", kPort + 1);
    EXPECT_EQ(TextAt(second.Payload(0x23), 40, 16), "CTRL-B");
}

TEST(BroadcastTest, LoopbackBroadcastReachesEverySubsystem) {
    CheckDiscovery("127.255.255.255");
    // A datagram to an unbound loopback address reaches a wildcard socket too, but it is not
    // a broadcast and no subsystem answers it.
    RunningSim sim(TwoSubsystems());
    ASSERT_TRUE(sim.Ok());
    EXPECT_TRUE(Probe("127.0.3.112", 0x13).empty());
}

TEST(BroadcastTest, LimitedBroadcastInsideANetworkNamespace) {
    if (std::getenv("RAIDSIM_NETNS_CHILD") != nullptr) {
        CheckDiscovery("255.255.255.255");
        return;
    }
    if (std::system("unshare -n true >/dev/null 2>&1") != 0) {
        GTEST_SKIP()
            << "unshare -n is not permitted here; the limited broadcast needs a network namespace";
    }
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // Inside the namespace only loopback exists; the route sends the limited broadcast there.
    const std::string command =
        "unshare -n sh -c 'ip link set lo up && ip route add broadcast 255.255.255.255 dev lo && "
        "RAIDSIM_NETNS_CHILD=1 exec \"$0\" "
        "--gtest_filter=BroadcastTest.LimitedBroadcastInsideANetworkNamespace' " +
        std::string(self);
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
} // namespace simtest
