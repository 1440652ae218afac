// Faults injected at run time, through the in-process API and the control socket.
#include "sim/control_client.h"
#include "sim_fixture.h"
#include "tiny_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

namespace simtest {
namespace {

// Builds one subsystem with three member devices in one raid set, one volume on it, a 30-second
// rebuild, two fans, one voltage pair and two power supplies, so each fault test has something to
// degrade.
json Degradable(const std::string& address) {
    return OneSubsystem(
        address,
        {{"rebuildSeconds", 30},
         {"devices", json::array({{{"port", 0}, {"state", "member"}},
                                  {{"port", 1}, {"state", "member"}},
                                  {{"port", 2}, {"state", "member"}}})},
         {"raidSets", json::array({{{"name", "RS"}, {"members", {0, 1, 2}}}})},
         {"volumeSets", json::array({{{"name", "VOL"}, {"raidSet", 0}, {"capacity", 1000000}}})},
         {"hwmon",
          {{"fans", {3000, 3100}}, {"voltages", {{12000, 12000}}}, {"power", {true, true}}}}});
}

/// Type and code of the newest `n` events, newest first.
std::vector<std::pair<int, int>> NewestEvents(TinyClient& client, int n) {
    // Takes type and code from the first two bytes of each 32-byte record. The newest record is at
    // index 15, so i = 0 reads offset 480 and i = 1 reads offset 448. at() throws if the block is
    // shorter, which fails the test instead of reading past the end.
    const Bytes block = client.Payload(0x1A, {0});
    std::vector<std::pair<int, int>> events;
    for (int i = 0; i < n; ++i) {
        events.emplace_back(block.at(std::size_t(15 - i) * 32),
                            block.at(std::size_t(15 - i) * 32 + 1));
    }
    return events;
}

using Events = std::vector<std::pair<int, int>>;

// The checks right after each Inject expect its effect to be visible at once, with no waiting.
TEST(FaultsTest, FailedDeviceDegradesTheVolumeAndItsReplacementRebuildsIt) {
    RunningSim sim(Degradable("127.0.3.90"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.90");
    sim.Inject("127.0.3.90", {{"cmd", "failDevice"}, {"device", 1}});
    // Bit 0x10 of the 16-bit word at offset 76 of device 1's record is set once the device has
    // failed, and it is clear again after the replacement below.
    EXPECT_EQ(Le16At(client.Payload(0x22, {1, 0}), 76) & 0x10, 0x10);
    // Offset 24 of the raid set and volume records reads 1 while degraded and 0 once the rebuild
    // has finished.
    EXPECT_EQ(Le32At(client.Payload(0x20, {0}), 24), 1u) << "raid set degraded";
    Bytes v = client.Payload(0x21, {0});
    EXPECT_EQ(Le32At(v, 24), 1u);
    EXPECT_EQ(Le32At(v, 40) & 0x002, 0u) << "RAID5 survives one disk";
    // Device Failed, RaidSet Degraded, Volume Degraded.
    EXPECT_EQ(NewestEvents(client, 3), (Events{{2, 11}, {1, 4}, {3, 7}}));
    // Record 13 is the third newest, Device Failed, and its byte 2 holds the failed device's port,
    // 1.
    EXPECT_EQ(client.Payload(0x1A, {0})[13 * 32 + 2], 1) << "device port of Device Failed";

    sim.Inject("127.0.3.90", {{"cmd", "replaceDevice"}, {"device", 1}, {"serial", "NEW1"}});
    const Bytes d = client.Payload(0x22, {1, 0});
    EXPECT_EQ(TextAt(d, 40, 20), "NEW1");
    EXPECT_EQ(Le16At(d, 76) & 0x10, 0);
    v = client.Payload(0x21, {0});
    // Bit 0x008 of the volume's flag word stays set while the rebuild runs.
    EXPECT_EQ(Le32At(v, 40) & 0x008, 0x008u) << "rebuilding";
    EXPECT_EQ(NewestEvents(client, 3), (Events{{1, 3}, {2, 1}, {3, 0}}));
    // rebuildSeconds is 30, so advancing 31 simulated seconds completes the rebuild, and the whole
    // flag word reads 0 afterwards.
    sim->Advance(31);
    v = client.Payload(0x21, {0});
    EXPECT_EQ(Le32At(v, 40), 0u);
    EXPECT_EQ(Le32At(v, 24), 0u);
    EXPECT_EQ(NewestEvents(client, 1), (Events{{2, 5}})) << "Complete Rebuild";
}

TEST(FaultsTest, VolumeDegradesFailsAndRebuilds) {
    RunningSim sim(Degradable("127.0.3.91"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.91");
    sim.Inject("127.0.3.91", {{"cmd", "failVolume"}, {"volume", 0}});
    // Bit 0x002 is set for the failed volume; it stayed clear above, when only one disk failed.
    EXPECT_EQ(Le32At(client.Payload(0x21, {0}), 40) & 0x002, 0x002u);
    EXPECT_EQ(NewestEvents(client, 1), (Events{{2, 12}}));
    sim.Inject("127.0.3.91", {{"cmd", "rebuildVolume"}, {"volume", 0}});
    sim->Advance(31);
    EXPECT_EQ(Le32At(client.Payload(0x21, {0}), 40), 0u);
    // Only volume 0 exists, so the in-process Inject refuses volume 7 and returns a non-empty
    // error.
    EXPECT_NE(sim->Inject("127.0.3.91", {{"cmd", "degradeVolume"}, {"volume", 7}}), "");
}

// Each row injects one sensor action, then checks the value read back from the monitor block and
// the events that were logged. The rows run in order on one simulator, so each starts from the
// state the previous row left; for example, fan 2 turns again after it stopped.
TEST(FaultsTest, SensorsChangeTheMonitorBlockAndLogEvents) {
    RunningSim sim(Degradable("127.0.3.92"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.92");
    struct Row {
        const char* name;
        json action;
        std::size_t offset; // in the monitor block
        int value;
        Events events; // newest first
    };
    const Row rows[] = {
        {"fan 2 stops", {{"kind", "fan"}, {"index", 1}, {"value", 0}}, 6, 0, {{5, 14}}},
        {"fan 2 turns again", {{"kind", "fan"}, {"index", 1}, {"value", 2900}}, 6, 2900, {{5, 32}}},
        {"12 V too high", {{"kind", "voltage"}, {"value", 13500}}, 10, 13500, {{5, 7}}},
        {"12 V back", {{"kind", "voltage"}, {"value", 12100}}, 10, 12100, {{5, 25}}},
        {"supply 1 fails", {{"kind", "power"}, {"value", 0}}, 12, 0b10, {{5, 11}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json action = row.action;
        action["cmd"] = "sensor";
        sim.Inject("127.0.3.92", action);
        const Bytes h = client.Payload(0x1B);
        // Offset 12 is read as a single byte, and the other offsets as 16-bit little-endian
        // values; after supply 1 fails, the byte reads 0b10.
        EXPECT_EQ(row.offset == 12 ? h.at(12) : Le16At(h, row.offset), row.value);
        EXPECT_EQ(NewestEvents(client, int(row.events.size())), row.events);
    }
    // Index 5 is past the two configured fans, so the injection is refused with an error.
    EXPECT_NE(
        sim->Inject("127.0.3.92", {{"cmd", "sensor"}, {"kind", "fan"}, {"index", 5}, {"value", 0}}),
        "");
}

TEST(FaultsTest, EnclosureSensorsSetTheirStatusBits) {
    RunningSim sim(OneSubsystem(
        "127.0.3.93",
        {{"sysInfo", {{"family", 3}}},
         {"enclosures",
          json::array({{{"slots", 2}},
                       {{"type", 0}, {"fans", {{{"name", "CPU Fan"}, {"value", 4000}}}}}})}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.93");
    // With no index given, the fan action changes the enclosure's only fan. Its value word then
    // reads 0, its status word 0x40000002, and the newest event carries the fan's name.
    sim.Inject("127.0.3.93", {{"cmd", "sensor"}, {"kind", "fan"}, {"value", 0}});
    const Bytes values = client.Payload(0x1B, {1, 2, 0});
    EXPECT_EQ(Le32At(values, 0), 0u);
    EXPECT_EQ(Le32At(values, 4), 0x40000002u);
    const Bytes block = client.Payload(0x1A, {0});
    EXPECT_EQ(block[15 * 32], 6);
    EXPECT_EQ(block[15 * 32 + 1], 2) << "Failed";
    EXPECT_EQ(TextAt(block, 15 * 32 + 16, 16), "CPU Fan");
}

// silent lasts until back. drop and badChecksum affect only count requests, after which good
// answers resume.
TEST(FaultsTest, AnswerFaultsSilenceDropDelayAndCorrupt) {
    RunningSim sim(OneSubsystem("127.0.3.94"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.94");
    sim.Inject("127.0.3.94", {{"cmd", "silent"}});
    EXPECT_FALSE(client.Call(0x19, {}, 300));
    sim.Inject("127.0.3.94", {{"cmd", "back"}});
    EXPECT_TRUE(client.Call(0x19));

    sim.Inject("127.0.3.94", {{"cmd", "drop"}, {"count", 2}});
    EXPECT_FALSE(client.Call(0x19, {}, 300));
    EXPECT_FALSE(client.Call(0x19, {}, 300));
    EXPECT_TRUE(client.Call(0x19));

    sim.Inject("127.0.3.94", {{"cmd", "badChecksum"}, {"count", 1}});
    auto bad = client.Call(0x23);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->ChecksumOk());
    EXPECT_TRUE(client.Call(0x23)->ChecksumOk());

    sim.Inject("127.0.3.94", {{"cmd", "delay"}, {"ms", 400}});
    const auto start = std::chrono::steady_clock::now();
    // The 150 ms wait ends before the 400 ms delay runs out; Receive then picks up that same late
    // answer. The 350 ms floor leaves room for timer slack.
    EXPECT_FALSE(client.Call(0x19, {}, 150)) << "not before the delay";
    EXPECT_TRUE(client.Receive(2000)) << "but after it";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
    // The eight requests are two around silent, three around drop, two checksum calls and one
    // delayed call.
    EXPECT_EQ(sim->Requests("127.0.3.94").size(), 8u)
        << "every request is recorded, answered or not";
}

// Before the password is presented, a read of 0x23 still answers in full, but 0x24 and 0x34 answer
// M. A wrong password answers J and the right one A. After that, 0x34 {2} answers A while {4}
// answers G.
TEST(FaultsTest, PasswordGuardsChangesButNotReads) {
    RunningSim sim(OneSubsystem("127.0.3.95"));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.95");
    sim.Inject("127.0.3.95", {{"cmd", "password"}, {"password", "0000"}});
    // Packs a length byte, the text bytes, then zeros up to a fixed 16 bytes; for example, 0000
    // becomes 4, four '0' bytes and 11 zeros.
    auto password = [](const std::string& text) {
        Bytes d = Concat({{std::uint8_t(text.size())}, Text(text)});
        d.resize(16, 0);
        return d;
    };
    EXPECT_EQ(client.Letter(0x24), 'M');
    EXPECT_EQ(client.Letter(0x34, {2}), 'M');
    EXPECT_EQ(client.Payload(0x23).size(), 256u);
    EXPECT_EQ(client.Letter(0x14, password("1234")), 'J');
    EXPECT_EQ(client.Letter(0x14, password("0000")), 'A');
    EXPECT_EQ(client.Letter(0x34, {2}), 'A');
    EXPECT_EQ(client.Letter(0x34, {4}), 'G');
    EXPECT_EQ(client.Letter(0x32, password("bad_one")), 'G');
    EXPECT_EQ(client.Letter(0x32, password("Good1")), 'A');
    // Another sender has not presented the password.
    TinyClient other("127.0.3.95", 7890, "127.0.0.2");
    EXPECT_EQ(other.Letter(0x24), 'M');
}

TEST(FaultsTest, SettingsCommandsCheckTheirGuardAndTakeEffect) {
    RunningSim sim(OneSubsystem("127.0.3.96", {{"sysInfo", {{"utcClock", 0}}}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.96");
    // The command starts with 0x08 and kSetupGuard and is padded with spaces to 57 bytes; the
    // 40-byte vendor field reads back space-padded.
    Bytes vendor = Concat({{0x08}, kSetupGuard, Bytes(8, ' '), Text("New Vendor")});
    vendor.resize(57, ' ');
    EXPECT_EQ(client.Letter(0x11, vendor), 'A');
    EXPECT_EQ(TextAt(client.Payload(0x23), 0, 40), "New Vendor" + std::string(30, ' '));
    Bytes wrong = vendor;
    wrong[1] = 'X';
    // Changing a single guard byte makes the same command answer G.
    EXPECT_EQ(client.Letter(0x11, wrong), 'G');
    const Bytes time = Concat({{0x08}, kSetupGuard, {24, 3, 5, 14, 7, 9}});
    EXPECT_EQ(client.Letter(0x1D, time), 'A');
    // Two extra bytes are refused because the configuration sets utcClock to 0.
    EXPECT_EQ(client.Letter(0x1D, Concat({time, {0x55, 0xAA}})), 'G') << "no UTC clock";
    EXPECT_EQ(client.Letter(0x39, {0, 192, 168, 1, 100}), 'A');
    EXPECT_EQ(client.Letter(0x39, {0, 255, 255, 255, 255}), 'G');
    EXPECT_EQ(client.Payload(0x1F, ConfigRequest(0x40, {0, 0}, 31))[16], 192);

    sim.Inject("127.0.3.96", {{"cmd", "serial"}, {"value", "CHANGED1"}});
    // The injected serial appears at offset 40 of the same block that holds the vendor at offset
    // 0.
    EXPECT_EQ(TextAt(client.Payload(0x23), 40, 16), "CHANGED1");
}

TEST(FaultsTest, ControlSocketAnswersJsonLines) {
    // The socket path includes the process id, so concurrent test runs do not share a socket.
    const std::string path = "/tmp/raidsim-test-" + std::to_string(getpid()) + ".sock";
    RunningSim sim(OneSubsystem("127.0.3.97"), path);
    ASSERT_TRUE(sim.Ok());
    raidsim::ControlClient control(path);
    std::string answer;
    std::string error;
    // A true return only means the exchange itself worked; the answer's ok field tells whether the
    // command succeeded, as the error rows below show.
    ASSERT_TRUE(control.Call(R"({"cmd":"silent","target":"127.0.3.97"})", answer, error)) << error;
    EXPECT_EQ(json::parse(answer)["ok"], true);
    EXPECT_FALSE(TinyClient("127.0.3.97").Call(0x19, {}, 300));
    ASSERT_TRUE(control.Call(R"({"cmd":"list"})", answer, error));
    EXPECT_EQ(json::parse(answer)["controllers"][0]["silent"], true);

    struct Row {
        const char* line;
        const char* error;
    };
    // Each row pairs a bad line with a substring its error must contain: a parse failure, a
    // missing target, an unknown address, an unknown command and a count that is not a number.
    const Row rows[] = {{"not json", "not a JSON line"},
                        {R"({"cmd":"silent"})", "'target'"},
                        {R"({"cmd":"silent","target":"127.0.3.98"})", "no controller"},
                        {R"({"cmd":"explode","target":"127.0.3.97"})", "unknown command"},
                        {R"({"cmd":"drop","target":"127.0.3.97","count":"x"})", "'count'"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        ASSERT_TRUE(control.Call(row.line, answer, error)) << error;
        const json a = json::parse(answer);
        EXPECT_EQ(a["ok"], false);
        EXPECT_NE(a["error"].get<std::string>().find(row.error), std::string::npos) << a["error"];
    }
}

} // namespace
} // namespace simtest

namespace simtest {
namespace {

// A bare address reaches every controller of the subsystem, while address:port picks just one. The
// second controller listens on 7891, the port after 7890.
TEST(FaultsTest, AnAddressTargetsEveryControllerOfASubsystemAndAPortJustOne) {
    RunningSim sim(OneSubsystem("127.0.3.98",
                                {{"controllers", json::array({json::object(), json::object()})}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient first("127.0.3.98", 7890);
    TinyClient second("127.0.3.98", 7891);
    sim.Inject("127.0.3.98:7891", {{"cmd", "silent"}});
    EXPECT_TRUE(first.Call(0x19));
    EXPECT_FALSE(second.Call(0x19, {}, 300));
    // The event reaches both controllers although the second is silent; once it is back, it
    // reports the event too.
    sim.Inject("127.0.3.98", {{"cmd", "event"}, {"type", 4}, {"code", 0}});
    EXPECT_EQ(first.Payload(0x19), (Bytes{1}));
    sim.Inject("127.0.3.98", {{"cmd", "back"}});
    EXPECT_EQ(second.Payload(0x19), (Bytes{1})) << "the event reached both controllers";
    // Each controller logged two requests; the silent one also counts the request it left
    // unanswered.
    EXPECT_EQ(sim->Requests("127.0.3.98:7891").size(), 2u);
    EXPECT_EQ(sim->Requests("127.0.3.98:7890").size(), 2u);
}

} // namespace
} // namespace simtest
