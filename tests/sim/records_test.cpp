// An independent client's reads of system information, raid sets, volume sets, devices, the
// hardware monitor and enclosures agree with the scenario.
#include "sim_fixture.h"
#include "tiny_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace simtest {
namespace {

// Builds a family 1 scenario with 8 device ports and four devices. It has raid set 1 over ports 0
// to 2, volume sets 3 and 4 on that raid set, and a classic hardware monitor. Each test passes its
// own address.
json ClassicSubsystem(const std::string& address) {
    return {{"address", address},
            {"product", "Tavro RAID Subsystem"},
            {"model", "QEL-1260"},
            {"sysInfo",
             {{"vendorModel", "Tavro Test 8-Bay"},
              {"serial", "SER12345"},
              {"firmware", "V1.49 2025-06-01"},
              {"family", 1},
              {"devicePorts", 8},
              {"raidSetLimit", 4},
              {"volumeSetLimit", 8},
              {"eventCapacity", 128},
              {"mac", "00-1B-4D-12-34-FF"},
              {"hostChannels", 2}}},
            {"devices",
             json::array(
                 {{{"port", 0}, {"capacity", 1000000}, {"state", "member"}, {"serial", "D0"}},
                  {{"port", 1}, {"capacity", 900000}, {"state", "member"}, {"serial", "D1"}},
                  {{"port", 2}, {"capacity", 1000000}, {"state", "member"}, {"temperature", 41}},
                  {{"port", 5}, {"capacity", 2000000}, {"state", "free"}}})},
            {"raidSets", json::array({{{"number", 1}, {"name", "RS1"}, {"members", {0, 1, 2}}}})},
            {"volumeSets", json::array({{{"number", 3},
                                         {"name", "V3"},
                                         {"raidSet", 1},
                                         {"capacity", 512000},
                                         {"level", 3},
                                         {"extFlags", 1048576},
                                         {"span", 2},
                                         {"extValues", {11, 12, 13, 14}},
                                         {"extBytes", {21, 22}},
                                         {"wideValues", {30, 31, 32, 33, 34}}},
                                        {{"number", 4},
                                         {"name", "V4"},
                                         {"raidSet", 1},
                                         {"capacity", 256000},
                                         {"channel", 128},
                                         {"wideValues", {40, 41, 42, 43, 44}}}})},
            {"hwmon",
             {{"fans", {3000, 0xFFFF}},
              {"voltages", {{12000, 12100}, {3300, 3700}}},
              {"temperatures", {40, 128}},
              {"power", {true, false, true}},
              {"battery", 87}}}};
}

TEST(RecordsTest, SystemInformationAndControllerNameAgreeWithTheScenario) {
    RunningSim sim(json{
        {"timeScale", 0}, {"broadcast", false}, {"subsystems", {ClassicSubsystem("127.0.3.20")}}});
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.20");
    const Bytes name = client.Payload(0x13);
    // The name answer is 44 bytes: the product in 20 bytes at 0, then the model in 8 bytes at 20.
    ASSERT_EQ(name.size(), 44u);
    EXPECT_EQ(TextAt(name, 0, 20), "Tavro RAID Subsystem");
    EXPECT_EQ(TextAt(name, 20, 8), "QEL-1260");
    // Bytes 24 to 27 are the digits of the model after "QEL-", so atoi gives 1260.
    EXPECT_EQ(std::atoi(TextAt(name, 24, 4).c_str()), 1260);

    const Bytes s = client.Payload(0x23);
    ASSERT_EQ(s.size(), 256u);
    EXPECT_EQ(TextAt(s, 0, 40), "Tavro Test 8-Bay");
    EXPECT_EQ(TextAt(s, 40, 16), "SER12345");
    EXPECT_EQ(TextAt(s, 56, 16).substr(0, 5), "V1.49");
    // Bytes 116 to 119 hold the subsystem's IPv4 address. Bytes 152 to 157 hold the MAC from the
    // scenario's hyphenated text.
    EXPECT_EQ(Bytes(s.begin() + 116, s.begin() + 120), (Bytes{127, 0, 3, 20}));
    // The event capacity is a little-endian 32-bit value at 148.
    EXPECT_EQ(Le32At(s, 148), 128u);
    EXPECT_EQ(Bytes(s.begin() + 152, s.begin() + 158), (Bytes{0x00, 0x1B, 0x4D, 0x12, 0x34, 0xFF}));
    // Byte 174 is the device port count, 175 the host channels, 177 the volume set limit, 178 the
    // raid set limit and 189 the family.
    EXPECT_EQ(s[174], 8);
    EXPECT_EQ(s[175], 2);
    EXPECT_EQ(s[177], 8);
    EXPECT_EQ(s[178], 4);
    EXPECT_EQ(s[188], 5) << "layout 0 needs a kind other than 8 and 9";
    EXPECT_EQ(s[189], 1);
}

TEST(RecordsTest, RaidSetRecordListsMembersVolumesAndFreeSpace) {
    RunningSim sim(json{
        {"timeScale", 0}, {"broadcast", false}, {"subsystems", {ClassicSubsystem("127.0.3.21")}}});
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.21");
    const Bytes r = client.Payload(0x20, {1});
    // A raid set record is 272 bytes, whether or not the set exists.
    ASSERT_EQ(r.size(), 272u);
    EXPECT_EQ(TextAt(r, 0, 16), "RS1");
    // The capacity is that of the smallest member, port 1 at 900000, not that of the other
    // members.
    EXPECT_EQ(Le64At(r, 16), 900000u) << "smallest member";
    EXPECT_EQ(r[61], 3);
    // Member ports are listed from byte 28, with 255 after the last one.
    EXPECT_EQ(Bytes(r.begin() + 28, r.begin() + 32), (Bytes{0, 1, 2, 255}));
    EXPECT_EQ(r[62] & 0x04, 0x04);
    // Byte 63 counts the volume sets on this raid set, and bytes 64 and 65 list their numbers, 3
    // and 4.
    EXPECT_EQ(r[63], 2);
    EXPECT_EQ(r[64], 3);
    EXPECT_EQ(r[65], 4);
    // RAID5 over 3 members: 512000 + 256000 sectors take 384000 per member; 516000 remain.
    EXPECT_EQ(r[83], 1);
    // 900000 - 384000 = 516000 sectors, stored in units of 512 with integer division: 516000 / 512
    // = 1007.
    EXPECT_EQ(Le32At(r, 84), 516000u / 512);

    const Bytes absent = client.Payload(0x20, {0});
    ASSERT_EQ(absent.size(), 272u);
    EXPECT_EQ(absent, Bytes(272, 0)) << "member count 0 marks an absent raid set";
}

TEST(RecordsTest, VolumeSetAnswersCarryBothLayouts) {
    RunningSim sim(json{
        {"timeScale", 0}, {"broadcast", false}, {"subsystems", {ClassicSubsystem("127.0.3.22")}}});
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.22");
    const Bytes v = client.Payload(0x21, {3});
    // Only the first 116 bytes are checked, so a longer answer still passes.
    ASSERT_GE(v.size(), 116u);
    EXPECT_EQ(TextAt(v, 0, 16), "V3");
    EXPECT_EQ(Le64At(v, 16), 512000u);
    EXPECT_EQ(Le32At(v, 28), 128u);
    // Byte 54 is taken from the raid set's member count rather than from the volume set's own
    // entry.
    EXPECT_EQ(v[54], 3) << "member count from the raid set";
    EXPECT_EQ(v[55], 3);
    EXPECT_EQ(v[58], 1);
    EXPECT_EQ(Le32At(v, 64), 1048576u);
    // extValues fill the four 32-bit words from 68 to 80, span is at 84, and extBytes follow at 85
    // and 86.
    EXPECT_EQ(Le32At(v, 68), 11u);
    EXPECT_EQ(Le32At(v, 80), 14u);
    EXPECT_EQ(v[84], 2);
    EXPECT_EQ(v[85], 21);
    EXPECT_EQ(v[86], 22);
    // First layout: the four values sit at 94, 98, 102 and 106.
    EXPECT_EQ(v[48], 0);
    EXPECT_EQ(Le32At(v, 94), 31u);
    EXPECT_EQ(Le32At(v, 98), 32u);
    EXPECT_EQ(Le32At(v, 106), 34u);

    const Bytes w = client.Payload(0x21, {4});
    ASSERT_GE(w.size(), 116u);
    EXPECT_EQ(w[48], 0x80) << "channel 0x80 selects the second layout";
    // In the second layout wideValues[0] is at 88 and wideValues[1..4] are at 100, 104, 108 and
    // 112.
    EXPECT_EQ(Le32At(w, 88), 40u);
    EXPECT_EQ(Le32At(w, 100), 41u);
    EXPECT_EQ(Le32At(w, 104), 42u);
    EXPECT_EQ(Le32At(w, 108), 43u);
    EXPECT_EQ(Le32At(w, 112), 44u);

    // A volume set that is not in the scenario reads a capacity of 0.
    EXPECT_EQ(Le32At(client.Payload(0x21, {0}), 16), 0u) << "absent volume set";
}

TEST(RecordsTest, DeviceRecordsUseTheAtaOrSasLayout) {
    // On a family 3 subsystem a device is addressed by {slot, enclosure}, where the classic
    // subsystem uses {port, 0}.
    json sas = {
        {"address", "127.0.3.24"},
        {"sysInfo", {{"family", 3}}},
        {"enclosures", json::array({{{"slots", 4}}, {{"type", 0}}})},
        {"devices",
         json::array({{{"enclosure", 0},
                       {"slot", 2},
                       {"capacity", 5000},
                       {"rpm", 15000},
                       {"temperature", 33},
                       {"sasCounters", {1, 2, 3}}},
                      {{"enclosure", 0}, {"slot", 3}, {"capacity", 6000}, {"sata", true}}})}};
    RunningSim sim(json{{"timeScale", 0},
                        {"broadcast", false},
                        {"subsystems", {ClassicSubsystem("127.0.3.23"), sas}}});
    ASSERT_TRUE(sim.Ok());
    TinyClient classic("127.0.3.23");
    const Bytes d = classic.Payload(0x22, {2, 0});
    // Device records are 274 bytes in both layouts.
    ASSERT_EQ(d.size(), 274u);
    EXPECT_EQ(Le64At(d, 68), 1000000u);
    // The flag word at 76 has bits 0x0188 set for the SATA member on port 2. Byte 81 is its raid
    // set and byte 130 its temperature, 41.
    EXPECT_EQ(Le16At(d, 76) & 0x0188, 0x0188) << "SATA member";
    EXPECT_EQ(d[81], 1) << "raid set";
    EXPECT_EQ(d[106], 100);
    EXPECT_EQ(d[107], 50);
    EXPECT_EQ(d[126], 255) << "calibration retries not available";
    EXPECT_EQ(d[130], 41);
    // A free device reports raid set 255, and an empty port has a zero low flag byte.
    EXPECT_EQ(classic.Payload(0x22, {5, 0})[81], 255) << "free device";
    EXPECT_EQ(Le16At(classic.Payload(0x22, {3, 0}), 76) & 0xFF, 0) << "empty port";
    // Port 8 is outside the 8 device ports (0 to 7), so the request is refused.
    EXPECT_EQ(classic.Letter(0x22, {8, 0}), 'G') << "beyond the port count";

    TinyClient enclosure("127.0.3.24");
    const Bytes s = enclosure.Payload(0x22, {2, 0});
    ASSERT_EQ(s.size(), 274u);
    // A SAS device leaves bit 0x0100 clear. Its rpm is at 104, its temperature at 106, and
    // sasCounters are 64-bit values at 112, 120 and 128.
    EXPECT_EQ(Le16At(s, 76) & 0x0100, 0) << "SAS device";
    EXPECT_EQ(Le16At(s, 104), 15000);
    EXPECT_EQ(Le16At(s, 106), 33);
    EXPECT_EQ(Le64At(s, 112), 1u);
    EXPECT_EQ(Le64At(s, 128), 3u);
    EXPECT_NE(Le64At(s, 96), 0u) << "SAS address";
    const Bytes sata = enclosure.Payload(0x22, {3, 0});
    EXPECT_EQ(Le16At(sata, 76) & 0x0100, 0x0100);
    // The SATA device in the enclosure has bit 0x0100 set. It has no temperature in the scenario
    // and reads 35.
    EXPECT_EQ(sata[130], 35);
}

TEST(RecordsTest, ClassicHardwareMonitorBlock) {
    // This copy replaces the whole hwmon object, so it has one fan, one supply and no voltages,
    // temperatures or battery.
    json noBattery = ClassicSubsystem("127.0.3.26");
    noBattery["hwmon"] = {{"fans", {2500}}, {"power", {true}}};
    RunningSim sim(json{{"timeScale", 0},
                        {"broadcast", false},
                        {"subsystems", {ClassicSubsystem("127.0.3.25"), noBattery}}});
    ASSERT_TRUE(sim.Ok());
    const Bytes h = TinyClient("127.0.3.25").Payload(0x1B);
    // 25 bytes: 4 header bytes, 2 fans × 2 bytes, 2 voltage pairs × 2 × 2 bytes, 2 temperatures, 3
    // power bytes and a 4-byte tail.
    ASSERT_EQ(h.size(), 4u + 4 + 8 + 2 + 3 + 4);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 4), (Bytes{2, 2, 2, 3}));
    EXPECT_EQ(Le16At(h, 4), 3000);
    EXPECT_EQ(Le16At(h, 6), 0xFFFF);
    // Voltage pairs are stored in order, so 12000 opens the first pair at 8 and 3700 closes the
    // second pair at 14.
    EXPECT_EQ(Le16At(h, 8), 12000);
    EXPECT_EQ(Le16At(h, 14), 3700);
    EXPECT_EQ(h[16], 40);
    EXPECT_EQ(h[17], 128);
    // Bit i is set for each true entry of power {true, false, true}, which gives 0b101.
    EXPECT_EQ(h[18], 0b101) << "status bits of supplies 0 and 2";
    // The tail ends with the battery charge, 87.
    EXPECT_EQ(Bytes(h.begin() + 21, h.end()), (Bytes{0x55, 0xAA, 0x01, 87}));

    const Bytes plain = TinyClient("127.0.3.26").Payload(0x1B);
    // Without a battery the block shrinks to 8 bytes.
    EXPECT_EQ(plain, (Bytes{1, 0, 0, 1, 0xC4, 0x09, 0x01, 0x55}));
}

TEST(RecordsTest, LegacyModelAnswersTheRawBlockAndHasNoConfigurationMemory) {
    RunningSim sim(OneSubsystem("127.0.3.27", {{"model", "QEL-7730"},
                                               {"legacyHwmon",
                                                {{"fan", 2900},
                                                 {"volts", {12100, 5010, 3290, 1510}},
                                                 {"controllerTemp", 45},
                                                 {"backplaneTemp", 30}}}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.27");
    // The legacy model answers 0x1B with a fixed 12-byte block whose last two bytes are the
    // controller and backplane temperatures, 45 and 30.
    EXPECT_EQ(client.Payload(0x1B),
              (Bytes{0x54, 0x0B, 0x44, 0x2F, 0x92, 0x13, 0xDA, 0x0C, 0xE6, 0x05, 45, 30}));
    EXPECT_EQ(client.Payload(0x23)[174], 5);
    EXPECT_EQ(client.Letter(0x1F, ConfigRequest(0x40, {0x00, 0x00}, 31)), 'H');
}

TEST(RecordsTest, EnclosureInformationPagesValuesAndBattery) {
    json sas = {
        {"address", "127.0.3.28"},
        {"sysInfo", {{"family", 3}}},
        {"enclosures", json::array({{{"vendor", "TAVRO"},
                                     {"product", "EXP8"},
                                     {"revision", "0200"},
                                     {"slots", 3},
                                     {"voltages", {{{"name", "12V"}, {"value", 12050}}}},
                                     {"fans",
                                      {{{"name", "Fan A"}, {"value", 5000}},
                                       {{"name", "Fan B"}, {"value", 0}, {"status", 0x40000002}}}},
                                     {"temperatures", {{{"name", "T1"}, {"value", -20}}}}},
                                    {{"type", 0}, {"battery", 254}}})}};
    RunningSim sim(OneSubsystem("127.0.3.28", sas));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.28");
    EXPECT_EQ(client.Payload(0x23)[193], 1)
        << "the last enclosure carries the controller's sensors";
    // Requests are {enclosure, page, index}; page 0 is the 64-byte information page.
    const Bytes info = client.Payload(0x1B, {0, 0});
    ASSERT_EQ(info.size(), 64u);
    EXPECT_EQ(TextAt(info, 0, 8), "TAVRO");
    EXPECT_EQ(TextAt(info, 8, 16), "EXP8");
    EXPECT_EQ(TextAt(info, 24, 4), "0200");
    EXPECT_EQ(Bytes(info.begin() + 28, info.begin() + 35), (Bytes{1, 0, 3, 1, 2, 0, 1}));

    // Page 1 holds names of 24 bytes each. Index 0 lists slots, so the third slot is at 48; index
    // 2 lists fans, so "Fan B" is at 24.
    const Bytes slots = client.Payload(0x1B, {0, 1, 0});
    ASSERT_EQ(slots.size(), 768u);
    EXPECT_EQ(TextAt(slots, 48, 24), "SLOT 03");
    EXPECT_EQ(TextAt(client.Payload(0x1B, {0, 1, 2}), 24, 24), "Fan B");

    // Voltages, fans, power supplies, temperatures: c readings, then c status words each.
    const Bytes values = client.Payload(0x1B, {0, 2, 0});
    // Eight words: 1 voltage and its status, 2 fan readings and 2 statuses, no power supplies,
    // then 1 temperature and its status, at offsets 0, 4, 8, 12, 16, 20, 24 and 28.
    ASSERT_EQ(values.size(), 8u * 4);
    EXPECT_EQ(Le32At(values, 0), 12050u);
    EXPECT_EQ(Le32At(values, 8), 5000u);
    EXPECT_EQ(Le32At(values, 12), 0u);
    EXPECT_EQ(Le32At(values, 20), 0x40000002u);
    // The negative temperature is stored as a two's-complement 32-bit word.
    EXPECT_EQ(std::int32_t(Le32At(values, 24)), -20);

    // Page 3 is the battery. Enclosure 0 has none and answers an empty payload, while enclosure 1
    // answers its charge of 254.
    EXPECT_EQ(client.Payload(0x1B, {0, 3, 0}), Bytes{}) << "no battery: no value";
    EXPECT_EQ(client.Payload(0x1B, {1, 3, 0}), (Bytes{254}));
    sim.Inject("127.0.3.28",
               {{"cmd", "sensor"}, {"kind", "battery"}, {"enclosure", 1}, {"value", 77}});
    // 77 falls in the range of the status letter codes, yet it is still delivered as a one-byte
    // payload.
    EXPECT_EQ(client.Payload(0x1B, {1, 3, 0}), (Bytes{77})) << "a charge in the letter range";
    // Only enclosures 0 and 1 exist, so {2, 0} is refused with 'G'. A plain 0x1B with no data
    // answers 'H' on family 3.
    EXPECT_EQ(client.Letter(0x1B, {2, 0}), 'G') << "beyond the enclosure count";
    EXPECT_EQ(client.Letter(0x1B), 'H') << "family 3 has no classic block";
}

TEST(RecordsTest, JbodAnswersOnlyTheRestrictedCommands) {
    RunningSim sim(OneSubsystem("127.0.3.29", {{"product", "Tavro 6G JBOD Subsystem"}}));
    ASSERT_TRUE(sim.Ok());
    TinyClient client("127.0.3.29");
    // The 23-character product is longer than the 20-byte product field, so reading 28 bytes picks
    // up its tail.
    EXPECT_EQ(TextAt(client.Payload(0x13), 0, 28), "Tavro 6G JBOD Subsystem")
        << "runs on into the model field";
    EXPECT_EQ(client.Payload(0x23).size(), 256u);
    // The JBOD still answers 0x13 and 0x23, but raid set and event index reads answer 'H'.
    EXPECT_EQ(client.Letter(0x20, {0}), 'H');
    EXPECT_EQ(client.Letter(0x19), 'H');
}

TEST(RecordsTest, DemoScenarioReadsBackAsWritten) {
    // The demo scenario is loaded from the source tree named by RAIDMON_SOURCE_DIR.
    const char* root = std::getenv("RAIDMON_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::ifstream in(std::string(root) + "/sim/scenarios/demo.json");
    std::stringstream text;
    text << in.rdbuf();
    json demo = json::parse(text.str());
    // Move the demo to addresses of this test and keep its clock still.
    for (std::size_t i = 0; i < demo["subsystems"].size(); ++i) {
        demo["subsystems"][i]["address"] = "127.0.3." + std::to_string(30 + i);
    }
    // An empty timeline and a time scale of 0 keep the state as written while it is read back.
    demo["timeline"] = json::array();
    demo["timeScale"] = 0;
    demo["broadcast"] = false;
    RunningSim sim(demo);
    ASSERT_TRUE(sim.Ok());
    for (std::size_t i = 0; i < demo["subsystems"].size(); ++i) {
        const json& sub = demo["subsystems"][i];
        SCOPED_TRACE(sub["model"].get<std::string>());
        TinyClient client("127.0.3." + std::to_string(30 + i));
        const Bytes s = client.Payload(0x23);
        ASSERT_EQ(s.size(), 256u);
        EXPECT_EQ(TextAt(s, 0, 40), sub["sysInfo"]["vendorModel"]);
        EXPECT_EQ(s[189], sub["sysInfo"]["family"]);
        for (const json& r : sub["raidSets"]) {
            const Bytes rec = client.Payload(0x20, {r["number"].get<std::uint8_t>()});
            EXPECT_EQ(TextAt(rec, 0, 16), r["name"]);
            EXPECT_EQ(rec[61], r["members"].size());
        }
        for (const json& v : sub["volumeSets"]) {
            const Bytes rec = client.Payload(0x21, {v["number"].get<std::uint8_t>()});
            EXPECT_EQ(TextAt(rec, 0, 16), v["name"]);
            // capacityGB is converted to 512-byte sectors and truncated: capacityGB × 1e9 / 512.
            EXPECT_EQ(Le64At(rec, 16), std::uint64_t(v["capacityGB"].get<double>() * 1e9 / 512));
        }
        for (const json& d : sub["devices"]) {
            // Family 3 devices are addressed by slot and enclosure, and all other families by port
            // and 0.
            const Bytes request =
                sub["sysInfo"]["family"] == 3
                    ? Bytes{d["slot"].get<std::uint8_t>(), d["enclosure"].get<std::uint8_t>()}
                    : Bytes{d["port"].get<std::uint8_t>(), 0};
            const Bytes rec = client.Payload(0x22, request);
            EXPECT_EQ(TextAt(rec, 40, 20), d["serial"]);
            EXPECT_EQ(TextAt(rec, 0, 40), d["model"]);
        }
        // Only subsystems with a classic hwmon entry are checked: byte 0 is the fan count and the
        // first fan is at 4.
        if (sub.contains("hwmon")) {
            const Bytes h = client.Payload(0x1B);
            ASSERT_GE(h.size(), 6u);
            EXPECT_EQ(h[0], sub["hwmon"]["fans"].size());
            EXPECT_EQ(Le16At(h, 4), sub["hwmon"]["fans"][0]);
        }
    }
}

} // namespace
} // namespace simtest
