/*
 * Drives a real CQellibALL over the loopback network against the simulator. Each fixture test
 * loads a JSON scenario, starts the simulator, and attaches an EthernetInterface to one
 * subsystem's address on port 7890. It then compares what the link's getters return with the
 * scenario. One test puts a scripted relay between link and simulator that answers each request
 * with the previous request's answer. Another forks a real snmpd and reads the standard system
 * group through the simulator's SNMP forwarding.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "link/ethernet_interface.h"
#include "link/qellib.h"
#include "link/scripted_peer.h"
#include "link/snmp_message.h"
#include "sim/simulator.h"

namespace raidmon::link {
namespace {

// Every controller of these tests lives on 127.0.61.x, apart from the other tests' addresses;
// each test starts its own simulator, so that tests running in parallel never collide.
const char* const kPortScenario = R"({
  "timeScale": 0,
  "port": 7890,
  "broadcast": 0,
  "subsystems": [
    {
      "address": "127.0.73.1", "product": "Tavro RAID Subsystem", "model": "QEL-1260",
      "configLayout": 0,
      "sysInfo": {"firmware": "V1.49 2025-06-01", "family": 1, "kind": 5, "devicePorts": 6,
                  "raidSetLimit": 4, "volumeSetLimit": 8, "eventCapacity": 256,
                  "mac": "00-1B-4D-12-34-FF"},
      "config": {"15": 1, "42": "127.0.0.1", "43": "raid-alerts", "66": "RAID 1",
                 "67": "Storage Admin", "72": "public", "75": "raid1"},
      "devices": [
        {"port": 0, "model": "SIMDISK A", "serial": "S0", "capacityGB": 2000.4, "state": "member"},
        {"port": 1, "model": "SIMDISK A", "serial": "S1", "capacityGB": 2000.4, "state": "member"},
        {"port": 4, "model": "SIMDISK B", "serial": "S4", "capacityGB": 1000.2, "state": "hotspare"}
      ],
      "raidSets": [{"number": 0, "name": "Raid Set # 000", "members": [0, 1]}],
      "volumeSets": [
        {"number": 0, "name": "DATA", "raidSet": 0, "capacityGB": 1000, "level": 1, "stripe": 128},
        {"number": 3, "name": "LOGS", "raidSet": 0, "capacityGB": 500, "level": 1, "stripe": 64}
      ],
      "hwmon": {"fans": [3200, 3150], "voltages": [[12000, 12100], [5000, 5050]],
                "temperatures": [41, 36, 33], "power": [true, false], "battery": 96}
    }
  ]
})";

// Config layout 3 with no device ports: the first enclosure has 4 slots, only two of which hold
// disks, and the second reports a controller temperature and a battery of 88.
const char* const kEnclosureScenario = R"({
  "timeScale": 0,
  "port": 7890,
  "broadcast": 0,
  "subsystems": [
    {
      "address": "127.0.73.3", "product": "Tavro RAID Subsystem", "model": "QEL-1883",
      "configLayout": 3,
      "sysInfo": {"firmware": "V1.56 2026-02-11", "family": 3, "devicePorts": 0,
                  "eventCapacity": 256},
      "config": {"75": "raid3", "99": [1, 2, 3]},
      "enclosures": [
        {"vendor": "TAVRO", "product": "SAS EXPANDER 8", "revision": "0200", "type": 1, "slots": 4,
         "voltages": [{"name": "Enclosure 12V", "value": 12050}],
         "fans": [{"name": "Enclosure Fan 1", "value": 5200}, {"name": "Enclosure Fan 2", "value": 5180}],
         "powerSupplies": [{"name": "PSU A", "value": 1}],
         "temperatures": [{"name": "Enclosure Temp", "value": 31}]},
        {"vendor": "TAVRO", "product": "CTRL", "revision": "0156", "type": 0,
         "temperatures": [{"name": "Controller Temp", "value": 48}], "battery": 88}
      ],
      "devices": [
        {"enclosure": 0, "slot": 0, "number": 0, "model": "SIMSAS C", "serial": "C0", "capacityGB": 1200.2, "state": "member"},
        {"enclosure": 0, "slot": 1, "number": 1, "model": "SIMSAS C", "serial": "C1", "capacityGB": 1200.2, "state": "member"}
      ],
      "raidSets": [{"number": 0, "name": "SAS SET", "members": [0, 1]}],
      "volumeSets": [{"number": 0, "name": "VMSTORE", "raidSet": 0, "capacityGB": 1000, "level": 1, "stripe": 256}]
    }
  ]
})";

class AgainstSimulator : public ::testing::Test {
protected:
    // A failure stops the test with the simulator's error text. A fatal assertion here returns
    // only from this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void Start(const char* scenario) {
        std::string error;
        ASSERT_TRUE(simulator.Load(scenario, error)) << error;
        ASSERT_TRUE(simulator.Start(error)) << error;
    }

    // After attaching, the simulator's request record for the address is cleared, so later checks
    // see only the test's own requests.
    void Attach(CQellibALL& link, const char* address) {
        auto transport = std::make_unique<EthernetInterface>();
        ASSERT_TRUE(transport->Open(address, 7890));
        ASSERT_EQ(link.AttachInterface(std::move(transport)), kStatusSuccess);
        simulator.ClearRequests(address);
    }

    raidsim::Simulator simulator;
};

TEST_F(AgainstSimulator, PortAddressedController) {
    ASSERT_NO_FATAL_FAILURE(Start(kPortScenario));
    CQellibALL link;
    ASSERT_NO_FATAL_FAILURE(Attach(link, "127.0.73.1"));

    auto devices = std::make_unique<DeviceList>();
    ASSERT_EQ(link.GetDeviceList(devices.get()), kStatusSuccess);
    // devicePorts 6 gives six entries although only ports 0, 1 and 4 hold disks; empty port 2
    // reports state 0.
    ASSERT_EQ(ToU32(devices->count), 6u);
    EXPECT_EQ(platform::ReadFixedText(devices->entries[4].info.model), "SIMDISK B");
    EXPECT_EQ(ToU16(devices->entries[4].info.state) & kDeviceHotSpare, kDeviceHotSpare);
    EXPECT_EQ(ToU16(devices->entries[2].info.state), 0);

    auto volumes = std::make_unique<VolumeSetList>();
    ASSERT_EQ(link.GetVolumeSetList(volumes.get()), kStatusSuccess);
    ASSERT_EQ(ToU32(volumes->count), 2u);
    // Entries carry the configured volume set numbers, 0 and 3, not their positions in the list.
    EXPECT_EQ(ToU32(volumes->entries[1].number), 3u);
    EXPECT_EQ(platform::ReadFixedText(volumes->entries[1].info.name), "LOGS");

    std::uint16_t values[kHWMonWords];
    ASSERT_EQ(link.QelGetHWMon(HWMON_FAN_INFO, values), kStatusSuccess);
    // The first word is the number of readings, here the scenario's two fans, and the readings
    // follow in order.
    EXPECT_EQ(values[0], 2);
    EXPECT_EQ(values[1], 3200);
    ASSERT_EQ(link.QelGetHWMon(HWMON_PWR_INFO, values), kStatusSuccess);
    ASSERT_EQ(values[0], 2);
    // Power [true, false] gives a non-zero word for the first supply and 0 for the second.
    EXPECT_NE(values[1], 0);
    EXPECT_EQ(values[2], 0);
    ASSERT_EQ(link.QelGetHWMon(HWMON_BAT_INFO, values), kStatusSuccess);
    ASSERT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 96);

    // The configuration getters read what the controller's memory holds.
    MailConfig mail;
    // The account and sender name come from config items 43 and 66, and the SNMP system name comes
    // from item 75.
    ASSERT_EQ(link.GetMailConfig(&mail), kStatusSuccess);
    EXPECT_EQ(platform::ReadFixedText(mail.account), "raid-alerts");
    EXPECT_EQ(platform::ReadFixedText(mail.sender.name), "RAID 1");
    SnmpConfig snmp;
    ASSERT_EQ(link.GetSnmpConfig(&snmp), kStatusSuccess);
    EXPECT_EQ(platform::ReadFixedText(snmp.sysName), "raid1");

    // Settings the controller refuses come back as status 72 ('H').
    EXPECT_EQ(link.GetFibreChannelInfo(0, nullptr), kStatusBadParameter);
    FibreChannelInfo fibre;
    EXPECT_EQ(link.GetFibreChannelInfo(0, &fibre), kStatusUnsupportedCommand);
}

// The frame carries neither the command nor a sequence number, so an answer given in the
// wrong turn shows only by its length.  A peer that answers every request with the answer of
// the request before it must make reads fail, never fill a record with another command's bytes:
// each read either fails or gives what the controller itself says.  (Two reads of one command
// in a row cannot be told apart this way, so each read here follows another command's.)
TEST_F(AgainstSimulator, AnswersOfThePreviousRequestAreRefused) {
    ASSERT_NO_FATAL_FAILURE(Start(kPortScenario));
    CQellibALL truth;
    ASSERT_NO_FATAL_FAILURE(Attach(truth, "127.0.73.1"));

    // For each request, the relay asks the real controller, keeps that answer and returns the one
    // kept from the request before. The link therefore always receives the previous turn's answer.
    testing::ScriptedPeer relay("127.0.73.11", 7890);
    auto previous = std::make_shared<testing::Bytes>();
    relay.SetHandler([previous](const testing::Bytes& request) -> std::vector<testing::Reply> {
        testing::Bytes stale =
            std::exchange(*previous, testing::AskController("127.0.73.1", 7890, request));
        if (stale.empty()) {
            // The very first request has no earlier answer; replying with nothing makes the link
            // wait out its timeout.
            return {};
        }
        return {{stale}};
    });
    CQellibALL link;
    auto transport = std::make_unique<EthernetInterface>();
    // One second keeps the unanswered first request from slowing the test.
    transport->timeoutSeconds = 1;
    (void)transport->Open("127.0.73.11", 7890);
    (void)link.AttachInterface(std::move(transport));

    int refused = 0;
    // A failed read counts as a refusal. A successful read must equal the controller's own answer
    // byte for byte, so a record filled from another command's answer fails the test.
    auto check = [&](const char* what, Status status, const void* got, const void* want,
                     std::size_t size) {
        SCOPED_TRACE(what);
        if (status != kStatusSuccess) {
            ++refused;
            return;
        }
        EXPECT_EQ(std::memcmp(got, want, size), 0) << "another request's answer was taken";
    };
    auto poll = [&] {
        std::int32_t index = 0;
        std::int32_t wantIndex = 0;
        // The truth link talks to the controller directly, so its reads do not shift the relay's
        // stored answer.
        ASSERT_EQ(truth.PollEvent(&wantIndex), kStatusSuccess);
        check("poll", link.PollEvent(&index), &index, &wantIndex, sizeof index);
    };
    // Each round makes 15 link reads, 30 in all, and at least 20 of them must come back refused.
    for (int round = 0; round < 2; ++round) {
        // Polls sit between reads of the same command, so such a read receives a poll's answer
        // rather than one of its own kind that could pass for it.
        poll();

        _SYS_INFO info{};
        _SYS_INFO wantInfo{};
        ASSERT_EQ(truth.GetSysInfo(&wantInfo), kStatusSuccess);
        check("system information", link.GetSysInfo(&info), &info, &wantInfo, sizeof info);

        for (const std::int32_t kind : {HWMON_FAN_INFO, HWMON_PWR_INFO, HWMON_VOLT_INFO}) {
            poll();
            std::uint16_t values[kHWMonWords] = {};
            std::uint16_t want[kHWMonWords] = {};
            ASSERT_EQ(truth.QelGetHWMon(kind, want), kStatusSuccess);
            check("hardware monitor", link.QelGetHWMon(kind, values), values, want, sizeof values);
        }

        _RAIDSET_INFO raidSet{};
        _RAIDSET_INFO wantRaidSet{};
        ASSERT_EQ(truth.GetRaidSetInfo(0, &wantRaidSet), kStatusSuccess);
        check("raid set", link.GetRaidSetInfo(0, &raidSet), &raidSet, &wantRaidSet, sizeof raidSet);

        for (const int port : {0, 1, 4}) {
            poll();
            _DEVICE_INFO device{};
            _DEVICE_INFO wantDevice{};
            ASSERT_EQ(truth.GetDeviceInfo(static_cast<std::uint8_t>(port), &wantDevice),
                      kStatusSuccess);
            check("device", link.GetDeviceInfo(static_cast<std::uint8_t>(port), &device), &device,
                  &wantDevice, sizeof device);
        }
    }
    // Every answer came in the wrong turn, and only those of a poll after a poll fit.
    EXPECT_GE(refused, 20);
}

TEST_F(AgainstSimulator, EnclosureController) {
    ASSERT_NO_FATAL_FAILURE(Start(kEnclosureScenario));
    CQellibALL link;
    ASSERT_NO_FATAL_FAILURE(Attach(link, "127.0.73.3"));
    // The scenario sets configLayout 3.
    EXPECT_EQ(link.GetConfigLayout(), 3);

    auto devices = std::make_unique<DeviceList>();
    ASSERT_EQ(link.GetDeviceList(devices.get()), kStatusSuccess);
    // Four entries, the first enclosure's slot count, though only slots 0 and 1 hold disks.
    ASSERT_EQ(ToU32(devices->count), 4u);
    EXPECT_EQ(platform::ReadFixedText(devices->entries[1].info.model), "SIMSAS C");

    auto raidSets = std::make_unique<RaidSetList>();
    ASSERT_EQ(link.GetRaidSetList(raidSets.get()), kStatusSuccess);
    ASSERT_EQ(ToU32(raidSets->count), 1u);
    EXPECT_EQ(platform::ReadFixedText(raidSets->entries[0].info.name), "SAS SET");
    auto volumes = std::make_unique<VolumeSetList>();
    ASSERT_EQ(link.GetVolumeSetList(volumes.get()), kStatusSuccess);
    ASSERT_EQ(ToU32(volumes->count), 1u);
    EXPECT_EQ(platform::ReadFixedText(volumes->entries[0].info.name), "VMSTORE");

    auto hwmon = std::make_unique<_ENCLOSURE_HWMON>();
    ASSERT_EQ(link.GetEnclosureHWMon(0, hwmon.get()), kStatusSuccess);
    EXPECT_EQ(hwmon->fans.count, 2);
    EXPECT_EQ(platform::ReadFixedText(hwmon->fans.names[1], 24), "Enclosure Fan 2");
    EXPECT_EQ(ToU32(hwmon->fans.first[1]), 5180u);
    // The scenario gives enclosure 0 no battery, so its battery group is empty.
    EXPECT_EQ(hwmon->battery.count, 0);
    ASSERT_EQ(link.GetEnclosureHWMon(1, hwmon.get()), kStatusSuccess);
    EXPECT_EQ(ToU32(hwmon->temperatures.first[0]), 48u);
    EXPECT_EQ(hwmon->battery.count, 1);
    EXPECT_EQ(ToU32(hwmon->battery.first[0]), 88u);
    // The battery's one byte is its charge, also where it looks like a status letter.
    for (const int charge : {65, 72, 77, 84}) {
        SCOPED_TRACE(charge);
        // 65, 72, 77 and 84 are the ASCII codes of A, H, M and T, and each must still read back as
        // a charge. Inject returns an empty string on success.
        ASSERT_EQ(
            simulator.Inject(
                "127.0.73.3",
                {{"cmd", "sensor"}, {"kind", "battery"}, {"enclosure", 1}, {"value", charge}}),
            "");
        ASSERT_EQ(link.GetEnclosureHWMon(1, hwmon.get()), kStatusSuccess);
        EXPECT_EQ(hwmon->battery.count, 1);
        EXPECT_EQ(ToU32(hwmon->battery.first[0]), static_cast<std::uint32_t>(charge));
    }

    // A layout-3 item far above the short area is readable.
    std::uint8_t item[3];
    std::int32_t length = 0;
    // Config item 99 holds [1, 2, 3], so the third byte read is 3.
    ASSERT_EQ(link.ReadConfigItem(99, item, sizeof item, &length), kStatusSuccess);
    EXPECT_EQ(item[2], 3);
}

// A real SNMP agent on loopback, answering through the simulator's forwarding.
class SnmpAgent {
public:
    // Writes an snmpd configuration into a fresh temporary directory and forks the agent with it.
    // If the directory cannot be made or the fork fails, m_Pid stays non-positive and Started
    // reports false.
    SnmpAgent(const std::string& address, int port) {
        char dir[] = "/tmp/raidmon-snmpd-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return;
        }
        m_Dir = dir;
        const std::string config = m_Dir + "/snmpd.conf";
        std::ofstream(config) << "agentAddress udp:" << address << ":" << port << "\n"
                              << "rocommunity public 127.0.0.0/8\n"
                              << "sysDescr raidmon test agent\n"
                              << "sysName raidsim-agent\n";
        m_Pid = fork();
        // In the child, a failed exec exits with 127, so the child never returns into the test.
        if (m_Pid == 0) {
            // Quiet: the agent's start-up chatter is not the test's output.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // -f keeps snmpd in the foreground, so the forked pid is the agent itself and the
            // destructor's SIGTERM reaches it.
            execl("/usr/sbin/snmpd", "snmpd", "-f", "-Lo", "-C", "-c", config.c_str(), "-r", "-p",
                  (m_Dir + "/pid").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Stops and reaps the agent before removing its files and then the emptied directory.
    ~SnmpAgent() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
        if (!m_Dir.empty()) {
            std::remove((m_Dir + "/snmpd.conf").c_str());
            std::remove((m_Dir + "/pid").c_str());
            rmdir(m_Dir.c_str());
        }
    }
    bool Started() const { return m_Pid > 0; }

private:
    std::string m_Dir;
    pid_t m_Pid = -1;
};

TEST(SnmpThroughSimulator, ReadsSystemGroupFromRealAgent) {
    // Without an executable snmpd the test is skipped rather than failed.
    if (access("/usr/sbin/snmpd", X_OK) != 0) {
        GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
    }
    SnmpAgent agent("127.0.73.9", 16161);
    ASSERT_TRUE(agent.Started());
    raidsim::Simulator simulator;
    std::string error;
    ASSERT_TRUE(simulator.Load(
        R"({"timeScale": 0, "port": 7890, "broadcast": 0, "snmpAgent": "127.0.73.9:16161",
        "subsystems": [{"address": "127.0.73.8", "snmpTimeoutMs": 2000}]})",
        error))
        << error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    CQellibALL link;
    auto transport = std::make_unique<EthernetInterface>();
    ASSERT_TRUE(transport->Open("127.0.73.8", 7890));
    transport->timeoutSeconds = 2;
    ASSERT_EQ(link.AttachInterface(std::move(transport)), kStatusSuccess);

    std::uint32_t components[kSnmpMaxOidComponents];
    std::uint8_t type = 0;
    const void* value = nullptr;
    std::int32_t length = 0;
    // Flag 1 asks for the exact OID and 0 for the next one. count goes in as the request's
    // component count and comes back as the answer's, which sizes the returned OID.
    auto get = [&](std::vector<std::uint32_t> oid, std::int32_t flag) {
        std::int32_t count = static_cast<std::int32_t>(oid.size());
        type = 0;
        value = nullptr;
        const Status status =
            link.SnmpGet(oid.data(), &count, nullptr, components, &type, &value, &length, flag);
        return std::make_pair(status, std::vector<std::uint32_t>(components, components + count));
    };
    // The agent may take a moment to start listening: ask until it answers.
    std::pair<Status, std::vector<std::uint32_t>> answer;
    // Up to 20 tries 100 ms apart, stopping at the first success that carries a value.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // sysDescr.0 of the standard system group.
        answer = get({1, 3, 6, 1, 2, 1, 1, 1, 0}, 1);
        if (answer.first == kStatusSuccess && value != nullptr) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(answer.first, kStatusSuccess);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(type, kSnmpOctetString);
    EXPECT_STREQ(static_cast<const char*>(value), "raidmon test agent");
    // 18 is the length of the configured sysDescr text "raidmon test agent".
    EXPECT_EQ(length, 18);

    answer = get({1, 3, 6, 1, 2, 1, 1, 5, 0}, 1);
    ASSERT_EQ(answer.first, kStatusSuccess);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(static_cast<const char*>(value), "raidsim-agent");

    // Get-next from the group's sysName column gives sysName.0.
    answer = get({1, 3, 6, 1, 2, 1, 1, 5}, 0);
    ASSERT_EQ(answer.first, kStatusSuccess);
    EXPECT_EQ(answer.second, (std::vector<std::uint32_t>{1, 3, 6, 1, 2, 1, 1, 5, 0}));
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(static_cast<const char*>(value), "raidsim-agent");
    // Get-next from the sysDescr column likewise lands on its .0 instance.
    answer = get({1, 3, 6, 1, 2, 1, 1, 1}, 0);
    ASSERT_EQ(answer.first, kStatusSuccess);
    EXPECT_EQ(answer.second, (std::vector<std::uint32_t>{1, 3, 6, 1, 2, 1, 1, 1, 0}));
}

} // namespace
} // namespace raidmon::link
