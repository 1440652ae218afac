#include "discovery/discovery.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery_fixture.h"
#include "link/frame.h"
#include "settings/temp_dir.h"

namespace raidmon::testing {
namespace {

using discovery::AgentInfo;
using discovery::Discovery;
using nlohmann::json;

// Built in a vector of its final size, byte by byte: growing a small vector by insert()
// makes g++ 12 report a false out-of-bounds copy in optimised builds.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> frame(payload.size() + 6, 0);
    frame[0] = 0x5E;
    frame[1] = 0x01;
    frame[2] = 0x61;
    frame[3] = static_cast<std::uint8_t>(payload.size());
    frame[4] = static_cast<std::uint8_t>(payload.size() >> 8);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame[5 + i] = payload[i];
    }
    frame.back() = link::FrameChecksum(frame.data(), static_cast<std::int32_t>(frame.size()));
    return frame;
}

TEST(DiscoveryAnswers, OnlyWholeFramesCount) {
    const std::vector<std::uint8_t> good = Frame({0x00, 3, 81, 0, 0xD3, 0x1E});
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<std::uint8_t> badSum = good;
    badSum.at(badSum.size() - 1) ^= 1; // at(): g++ 12 -O2 takes back() for a subscript of -1
    std::vector<std::uint8_t> badMagic = good;
    badMagic[0] = 0x5F;
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool expected;
    };
    for (const Row& row : {Row{"good", good, true}, Row{"a byte after the frame", trailing, false},
                           Row{"checksum", badSum, false}, Row{"magic", badMagic, false},
                           Row{"cut", {good.begin(), good.end() - 1}, false},
                           Row{"header only", {0x5E, 0x01, 0x61}, false}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(discovery::IsStrictAnswerFrame(row.bytes.data(),
                                                 static_cast<std::int32_t>(row.bytes.size())),
                  row.expected);
    }
    // n = 3, web port 81, UDP port 7891 (offsets 5, 6 and 8 of the frame).
    const std::vector<std::uint8_t> multi = Frame({3, 81, 0, 0xD3, 0x1E});
    discovery::MultiControllerAnswer answer;
    ASSERT_TRUE(discovery::DecodeMultiControllerAnswer(
        multi.data(), static_cast<std::int32_t>(multi.size()), &answer));
    EXPECT_EQ(answer.count, 3);
    EXPECT_EQ(answer.webPortBase, 81);
    EXPECT_EQ(answer.udpPortBase, 7891);
    const std::vector<std::uint8_t> refusal = Frame({'H'});
    EXPECT_FALSE(discovery::DecodeMultiControllerAnswer(refusal.data(), 7, &answer));
}

TEST(DiscoveryAnswers, ManualAddressNeedsTwoFieldsAndNonZeroFirstOctets) {
    struct Row {
        std::uint8_t octets[4];
        int filled;
        bool expected;
    };
    const Row rows[] = {{{0, 0, 0, 7}, 4, false},     {{192, 168, 0, 0}, 2, true},
                        {{192, 168, 0, 0}, 1, false}, {{10, 0, 1, 2}, 4, false},
                        {{10, 1, 0, 0}, 4, true},     {{127, 0, 0, 1}, 4, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.octets[0]) + "." + std::to_string(row.octets[1]) + "/" +
                     std::to_string(row.filled));
        EXPECT_EQ(discovery::IsAcceptableManualAddress(row.octets, row.filled), row.expected);
    }
}

TEST(Discovery, OneHostSweepAddsTheControllerOnceAndShowsItsRow) {
    DiscoveryEngine e(Subsystems{Subsystem(
        "127.0.61.1", {{"sysInfo", {{"serial", "S61A"}, {"controllerName", "QEL-61"}}}})});
    e.m_Discovery.UpdateAgentList(DiscoveryEngine::Ip("127.0.61.1"), nullptr);
    e.m_Discovery.UpdateAgentList(DiscoveryEngine::Ip("127.0.61.1"), nullptr);
    ASSERT_EQ(e.Names(), std::vector<std::string>{"127.0.61.1"});
    monitor::CAgentItem* agent = e.Find("127.0.61.1");
    EXPECT_TRUE(agent->IsMonitorRunning());
    e.m_Discovery.UpdateAgentListCtrl();
    const auto rows = e.m_FrontEnd.Rows();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].number, "000");
    EXPECT_EQ(rows[0].agent, agent);
    EXPECT_EQ(rows[0].serialNumber, "S61A");
    EXPECT_EQ(rows[0].description, "QEL-61");
    EXPECT_EQ(agent->Description(), "QEL-61"); // the controller name became the description
}

// Collects the progress texts a sweep shows.
class TextProgress : public progress::IProgress {
public:
    void SetText(const std::string& text) override { texts.push_back(text); }
    void SetRange(int /*low*/, int /*high*/) override {}
    void SetPos(int /*position*/) override {}
    [[nodiscard]] bool IsCancelled() const override { return false; }
    std::vector<std::string> texts;
};

TEST(Discovery, MultiControllerAnswerGivesOneAgentPerController) {
    DiscoveryEngine e(Subsystems{MultiSubsystem("127.0.61.2", 3, 7890, 81)});
    TextProgress progress;
    e.m_Discovery.UpdateMultiAgentList(DiscoveryEngine::Ip("127.0.61.2"), &progress);
    e.m_Discovery.UpdateMultiAgentList(DiscoveryEngine::Ip("127.0.61.2"), &progress);
    ASSERT_EQ(e.Names(),
              (std::vector<std::string>{"127.0.61.2:Controller01", "127.0.61.2:Controller02",
                                        "127.0.61.2:Controller03"}));
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"[ 127.0.61.2:Controller#01 ] added",
                                                        "[ 127.0.61.2:Controller#02 ] added",
                                                        "[ 127.0.61.2:Controller#03 ] added"}));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        monitor::CAgentItem* agent = e.Find("127.0.61.2:Controller0" + std::to_string(k + 1));
        EXPECT_EQ(agent->m_WebPort, 81 + k);
        EXPECT_EQ(agent->m_bMultiController, 1);
        EXPECT_EQ(agent->SerialNumber(), "MC" + std::to_string(k));
        // Each agent talks to its own controller's port.
        EXPECT_GT(e.RequestCount("127.0.61.2:" + std::to_string(7890 + k), 0x23), 0U);
    }
    // A single controller answers the multi-controller probe with a bare refusal: no agent.
    DiscoveryEngine single(Subsystems{Subsystem("127.0.61.3")});
    single.m_Discovery.UpdateMultiAgentList(DiscoveryEngine::Ip("127.0.61.3"), nullptr);
    EXPECT_TRUE(single.Names().empty());
}

// Subsystems named by address on the command line: a multi-controller subsystem named by its
// address, by each controller's port, or both, gives one agent per controller, shown as such.
TEST(Discovery, AddressesGiveOneAgentPerControllerInTheirOrder) {
    DiscoveryEngine e(Subsystems{MultiSubsystem("127.0.86.1", 2, 7890, 81),
                                 Subsystem("127.0.86.2", {{"sysInfo", {{"serial", "S862"}}}})});
    const auto at = [](const char* address, std::uint16_t port) {
        return platform::Ipv4Endpoint{DiscoveryEngine::Ip(address), port};
    };
    e.m_Discovery.AddSubsystemsByAddress({at("127.0.86.1", 7891), at("127.0.86.2", 7890),
                                          at("127.0.86.1", 7890), at("127.0.86.1", 7890)});
    ASSERT_EQ(e.Names(), (std::vector<std::string>{"127.0.86.1:Controller01",
                                                   "127.0.86.1:Controller02", "127.0.86.2"}));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        monitor::CAgentItem* agent = e.Find("127.0.86.1:Controller0" + std::to_string(k + 1));
        EXPECT_EQ(agent->m_Address.port, 7890 + k);
        EXPECT_EQ(agent->m_WebPort, 81 + k);
        EXPECT_EQ(agent->SerialNumber(), "MC" + std::to_string(k));
        EXPECT_TRUE(agent->IsMonitorRunning());
    }
    EXPECT_EQ(e.Find("127.0.86.2")->m_bMultiController, 0);
    // Named again: nothing new.
    e.m_Discovery.AddSubsystemsByAddress({at("127.0.86.1", 7891), at("127.0.86.2", 7890)});
    EXPECT_EQ(e.Names().size(), 3U);
}

TEST(Discovery, SilentAddressAddsNothing) {
    DiscoveryEngine e(Subsystems{Subsystem("127.0.61.4")});
    ASSERT_EQ(e.Inject("127.0.61.4", {{"cmd", "silent"}}), "");
    e.m_Discovery.UpdateAgentList(DiscoveryEngine::Ip("127.0.61.4"), nullptr);
    e.m_Discovery.UpdateAgentList(DiscoveryEngine::Ip("127.0.61.5"), nullptr); // nobody there
    EXPECT_TRUE(e.Names().empty());
}

TEST(Discovery, AddByAddressValidatesThenProbesThatAddress) {
    DiscoveryEngine e(Subsystems{Subsystem("127.61.0.6")});
    const std::uint8_t invalid[4] = {0, 0, 0, 7};
    EXPECT_FALSE(e.m_Discovery.AddAgentByAddress(invalid, 4));
    EXPECT_EQ(e.m_FrontEnd.Messages(), std::vector<std::string>{"163"});
    EXPECT_TRUE(e.Names().empty());
    const std::uint8_t loopback[4] = {127, 0, 61, 6}; // second octet 0: refused too
    EXPECT_FALSE(e.m_Discovery.AddAgentByAddress(loopback, 4));
    const std::uint8_t valid[4] = {127, 61, 0, 6};
    EXPECT_TRUE(e.m_Discovery.AddAgentByAddress(valid, 4));
    EXPECT_EQ(e.Names(), std::vector<std::string>{"127.61.0.6"});
    EXPECT_EQ(e.m_FrontEnd.Rows().size(), 1U);
    EXPECT_EQ(e.m_FrontEnd.Messages(), (std::vector<std::string>{"163", "163"}));
}

TEST(Discovery, DeleteAsksAndRemovesOnlyOnOk) {
    DiscoveryEngine e(Subsystems{Subsystem("127.0.61.7")});
    e.m_Discovery.UpdateAgentList(DiscoveryEngine::Ip("127.0.61.7"), nullptr);
    monitor::CAgentItem* agent = e.Find("127.0.61.7");
    ASSERT_NE(agent, nullptr);
    e.m_FrontEnd.m_Answer = false;
    e.m_Discovery.DeleteAgent(agent);
    EXPECT_EQ(e.Names().size(), 1U);
    e.m_Discovery.DeleteAgent(nullptr); // no row selected: no question, the list is refreshed
    e.m_FrontEnd.m_Answer = true;
    e.m_Discovery.DeleteAgent(agent);
    EXPECT_TRUE(e.Names().empty());
    EXPECT_TRUE(e.m_FrontEnd.Rows().empty());
    EXPECT_EQ(e.m_FrontEnd.Messages(), (std::vector<std::string>{"159", "159"}));
}

// The saved list: written at the end, read back and re-added by the next run.
TEST(Discovery, SavedListComesBackWithItsDescriptions) {
    TempDir dir;
    const std::string file = dir.File(discovery::kAgentInfoFile);
    {
        DiscoveryEngine e(Subsystems{Subsystem("127.0.61.8", {{"sysInfo", {{"serial", "S618"}}}}),
                                     MultiSubsystem("127.0.61.9", 2, 7890, 80)});
        e.m_Discovery.UpdateAgentList(DiscoveryEngine::Ip("127.0.61.8"), nullptr);
        e.m_Discovery.UpdateMultiAgentList(DiscoveryEngine::Ip("127.0.61.9"), nullptr);
        e.Find("127.0.61.8")->SetDescription("Rack 7");
        ASSERT_TRUE(e.m_Discovery.SaveAgentList(file));
        EXPECT_TRUE(e.Names().empty());
        ASSERT_EQ(e.m_Discovery.SavedAgentItems().size(), 3U);
        EXPECT_TRUE(e.m_Discovery.SavedAgentItems()[0]->IsMonitorRunning()); // alive till the end
        const std::string bytes = ReadFile(file);
        ASSERT_EQ(bytes.size(), 3 * sizeof(AgentInfo));
        EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\0\x7F\0\x3D\x08", 8));
        EXPECT_EQ(bytes.substr(264, 7), std::string("Rack 7\0", 7));
        EXPECT_EQ(bytes.substr(520, 4), std::string("\1\0\0\0", 4)); // multi-controller flag
        const auto& first = *e.m_Discovery.SavedAgentItems()[0];
        EXPECT_EQ(bytes.substr(8, 256),
                  std::string(reinterpret_cast<const char*>(&first.m_SysInfo), 256));
    }
    for (int saveIpList : {0, 1}) {
        SCOPED_TRACE(saveIpList);
        DiscoveryEngine e(Subsystems{Subsystem("127.0.61.8", {{"sysInfo", {{"serial", "S618"}}}}),
                                     MultiSubsystem("127.0.61.9", 2, 7890, 80)});
        e.SetPreferences(saveIpList);
        ASSERT_EQ(discovery::LoadAgentInfoFile(file, e.m_Discovery.SavedAgents()), 3U);
        e.m_Discovery.FillAgentList();
        if (saveIpList == 0) {
            EXPECT_TRUE(e.Names().empty());
            continue;
        }
        // Multi-controller entries come back through the multi-controller probe to their
        // address, each as its own controller.
        ASSERT_EQ(e.Names(), (std::vector<std::string>{"127.0.61.8", "127.0.61.9:Controller01",
                                                       "127.0.61.9:Controller02"}));
        EXPECT_EQ(e.Find("127.0.61.9:Controller02")->m_Address.port, 7891);
        EXPECT_EQ(e.Find("127.0.61.9:Controller02")->SerialNumber(), "MC1");
        monitor::CAgentItem* agent = e.Find("127.0.61.8");
        EXPECT_EQ(agent->Description(), "Rack 7");
        // The saved system information identifies it: found again, it only takes the text.
        e.m_Discovery.SavedAgents()[0].SetDescription("Rack 8");
        e.m_Discovery.SavedAgents()[2].SetDescription("Rack 9, B");
        e.m_Discovery.AddSavedAgents();
        EXPECT_EQ(e.Names().size(), 3U);
        EXPECT_EQ(agent->Description(), "Rack 8");
        EXPECT_EQ(e.Find("127.0.61.9:Controller02")->Description(), "Rack 9, B");
        // It was attached without asking for the system information again.
        EXPECT_EQ(agent->SerialNumber(), "S618");

        // The list read again with other texts for two entries (saved again while the monitor
        // runs): their running agents take them and stay as they are.
        std::vector<AgentInfo> edited = e.m_Discovery.SavedAgents();
        edited[0].SetDescription("Rack 10");
        edited[2].SetDescription("Rack 11, B");
        const auto change = e.m_Discovery.ApplySavedList(edited);
        EXPECT_EQ(change.added + change.removed, 0U);
        EXPECT_EQ(e.Find("127.0.61.8"), agent);
        EXPECT_TRUE(agent->IsMonitorRunning());
        EXPECT_EQ(agent->Description(), "Rack 10");
        EXPECT_EQ(e.Find("127.0.61.9:Controller02")->Description(), "Rack 11, B");
        EXPECT_EQ(e.Find("127.0.61.9:Controller01")->Description(), "CTRL");
        // An entry no longer saved: its agent (listed from the saved list) goes.
        edited.erase(edited.begin());
        EXPECT_EQ(e.m_Discovery.ApplySavedList(edited).removed, 1U);
        EXPECT_EQ(e.Find("127.0.61.8"), nullptr);
    }
}

TEST(Discovery, SavedAgentThatDoesNotAnswerIsListedAndRemovedAsAbnormal) {
    DiscoveryEngine e(Subsystems{Subsystem("127.0.61.10"), Subsystem("127.0.61.11")});
    e.SetPreferences(1);
    e.m_Discovery.UpdateAgentList(DiscoveryEngine::Ip("127.0.61.10"), nullptr);
    AgentInfo dead{};
    dead.SetAddress(0x7F003D0C);               // 127.0.61.12: nobody answers there
    std::memcpy(dead.sysInfo + 40, "DEAD", 4); // the serial number
    e.m_Discovery.SavedAgents().push_back(dead);
    e.m_Discovery.AddSavedAgents();
    ASSERT_EQ(e.Names(), (std::vector<std::string>{"127.0.61.10", "127.0.61.12"}));
    // Its monitor marks it Down in time; the row's state is what counts here.
    e.m_MainLoop.SetAgentState(*e.Find("127.0.61.12"), monitor::AgentState::Down);
    e.m_Preferences.Update([](settings::Preferences& p) { p.PollTimeout = 3; });
    e.m_Discovery.ApplyPollTimeout();
    EXPECT_EQ(e.Find("127.0.61.10")->GetInterface()->timeoutSeconds, 3);
    EXPECT_NE(e.Find("127.0.61.12")->GetInterface()->timeoutSeconds, 3); // Down: untouched
    e.m_Discovery.RemoveAbnormalAgent();
    EXPECT_EQ(e.Names(), std::vector<std::string>{"127.0.61.10"});
}

// Both spellings of the 6G enclosures' name are kept by the abnormal-agent check; a
// controller that names itself otherwise is dropped.
TEST(Discovery, AbnormalAgentCheckKeepsBothJbodSpellings) {
    DiscoveryEngine e(Subsystems{Subsystem("127.0.61.13", {{"product", "Tavro 6G JBOD Subsystem"}}),
                                 Subsystem("127.0.61.14", {{"product", "Tavro JBOD 6G Subsystem"}}),
                                 Subsystem("127.0.61.15", {{"product", "Other Box"}})});
    for (const char* address : {"127.0.61.13", "127.0.61.14", "127.0.61.15"}) {
        e.m_Discovery.UpdateAgentList(DiscoveryEngine::Ip(address), nullptr);
    }
    ASSERT_EQ(e.Names().size(), 3U);
    e.m_Discovery.RemoveAbnormalAgent();
    EXPECT_EQ(e.Names(), (std::vector<std::string>{"127.0.61.13", "127.0.61.14"}));
}

// A saved multi-controller subsystem that does not answer at start-up is still listed, each
// controller as its own agent at the port its place in the file gives, so that its monitor
// finds it again once it answers and the next save keeps it.
TEST(Discovery, SilentSavedMultiControllerSubsystemIsListedPerController) {
    DiscoveryEngine e(Subsystems{MultiSubsystem("127.0.86.3", 2, 7890, 80)});
    ASSERT_EQ(e.Inject("127.0.86.3", {{"cmd", "silent"}}), "");
    e.SetPreferences(1);
    for (const char* serial : {"MC0", "MC1"}) {
        AgentInfo entry{};
        entry.multiController = platform::FromU32(1);
        entry.SetAddress(0x7F005603); // 127.0.86.3
        std::memcpy(entry.sysInfo + 40, serial, 3);
        std::memcpy(entry.sysInfo + 104, "CTRL", 4); // the controller name
        e.m_Discovery.SavedAgents().push_back(entry);
    }
    e.m_Discovery.AddSavedAgents();
    ASSERT_EQ(e.Names(),
              (std::vector<std::string>{"127.0.86.3:Controller01", "127.0.86.3:Controller02"}));
    EXPECT_EQ(e.Find("127.0.86.3:Controller02")->SerialNumber(), "MC1");
    // Once the subsystem answers, the second agent polls the second controller's port.
    ASSERT_EQ(e.Inject("127.0.86.3", {{"cmd", "back"}}), "");
    EXPECT_TRUE(Engine::Eventually([&] { return e.RequestCount("127.0.86.3:7891", 0x19) > 0; }));
    TempDir dir;
    ASSERT_TRUE(e.m_Discovery.SaveAgentList(dir.File(discovery::kAgentInfoFile)));
    std::vector<AgentInfo> saved;
    ASSERT_EQ(discovery::LoadAgentInfoFile(dir.File(discovery::kAgentInfoFile), saved), 2U);
    EXPECT_TRUE(saved[0].IsMultiController() && saved[1].IsMultiController());
}

TEST(Discovery, SubnetListKeepsEachSubnetOnce) {
    DiscoveryEngine e(Subsystems{});
    const discovery::CSubnetItem subnet(0xC0A80500, 0xFFFFFF00);
    EXPECT_EQ(subnet.BroadcastAddress(), 0xC0A805FFu); // 192.168.5.255
    EXPECT_TRUE(e.m_Discovery.AddSubnet(subnet));
    EXPECT_FALSE(e.m_Discovery.AddSubnet(subnet));
    EXPECT_TRUE(e.m_Discovery.AddSubnet(discovery::CSubnetItem(0x0A000000, 0xFF000000)));
    EXPECT_TRUE(e.m_Discovery.DeleteSubnet(1));
    EXPECT_FALSE(e.m_Discovery.DeleteSubnet(1));
    TempDir dir;
    ASSERT_TRUE(e.m_Discovery.SaveSubnets(dir.File("Subnet.dat")));
    EXPECT_EQ(ReadFile(dir.File("Subnet.dat")), std::string("\x00\x05\xA8\xC0\x00\xFF\xFF\xFF", 8));
}

} // namespace
} // namespace raidmon::testing
