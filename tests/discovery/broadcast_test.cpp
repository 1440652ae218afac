// Discovery over the limited broadcast and a subnet's broadcast address.  These tests send to
// 255.255.255.255 and 127.255.255.255, so they run only inside a network namespace of their own
// (the test command sets RAIDMON_NETNS there); anywhere else they are skipped.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery_fixture.h"
#include "settings/strings.h"

namespace raidmon::testing {
namespace {

using discovery::AgentInfo;

bool InOwnNamespace() {
    return std::getenv("RAIDMON_NETNS") != nullptr;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

int Scan(DiscoveryEngine& e) {
    return e.m_FrontEnd.RunWithProgress(
        settings::LoadString(settings::kTextPleaseWait), true,
        [&](progress::IProgress& progress) { return e.m_Discovery.ScanSubsystems(progress); });
}

TEST(Broadcast, ScanFindsEveryControllerOnceOverBroadcastAndSubnet) {
    if (!InOwnNamespace()) {
        GTEST_SKIP() << "needs a network namespace of its own";
    }
    DiscoveryEngine e(Subsystems{Subsystem("127.0.62.1"), Subsystem("127.0.62.2"),
                                 MultiSubsystem("127.0.62.3", 3, 7891, 81)},
                      /*broadcast=*/true);
    ASSERT_TRUE(e.m_Discovery.AddSubnet(discovery::CSubnetItem(0x7F000000, 0xFF000000)));
    ASSERT_EQ(Scan(e), progress::kProgressDone);
    // Both singles answer the broadcast and the subnet sweep: each is listed once.
    EXPECT_EQ(Sorted(e.Names()),
              (std::vector<std::string>{"127.0.62.1", "127.0.62.2", "127.0.62.3:Controller01",
                                        "127.0.62.3:Controller02", "127.0.62.3:Controller03"}));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        monitor::CAgentItem* agent = e.Find("127.0.62.3:Controller0" + std::to_string(k + 1));
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->m_WebPort, 81 + k);
        EXPECT_GT(e.RequestCount("127.0.62.3:" + std::to_string(7891 + k), 0x23), 0U);
    }
    const auto texts = e.m_FrontEnd.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "caption:Please wait..."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Scanning Subsystem..."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Scanning Subsystem...[127.0.0.0/255.0.0.0]"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[ 127.0.62.1 ] added"), texts.end());
}

// Refresh: with SaveIpList 0 agents that no longer answer go; with 1 they stay and the saved
// single-controller entries come back.
TEST(Broadcast, RefreshDropsOrKeepsSilentAgentsBySaveIpList) {
    if (!InOwnNamespace()) {
        GTEST_SKIP() << "needs a network namespace of its own";
    }
    for (int saveIpList : {0, 1}) {
        SCOPED_TRACE(saveIpList);
        DiscoveryEngine e(Subsystems{Subsystem("127.0.63.1"), Subsystem("127.0.63.2")}, true);
        e.SetPreferences(1);
        AgentInfo silent{};
        silent.SetAddress(0x7F003F02);                 // 127.0.63.2, silenced below
        std::memcpy(silent.sysInfo + 40, "SILENT", 6); // the serial number
        AgentInfo absent{};
        absent.SetAddress(0x7F003F09); // 127.0.63.9: nothing there
        std::memcpy(absent.sysInfo + 40, "ABSENT", 6);
        AgentInfo multi = absent;
        multi.multiController = platform::FromU32(1);
        e.m_Discovery.SavedAgents() = {silent};
        e.m_Discovery.AddSavedAgents();
        ASSERT_EQ(e.Inject("127.0.63.2", {{"cmd", "silent"}}), "");
        e.m_Discovery.SavedAgents() = {silent, absent, multi};
        e.SetPreferences(saveIpList);
        e.m_Discovery.Rescan();
        if (saveIpList == 0) {
            EXPECT_EQ(e.Names(), std::vector<std::string>{"127.0.63.1"});
        } else {
            EXPECT_EQ(Sorted(e.Names()),
                      (std::vector<std::string>{"127.0.63.1", "127.0.63.2", "127.0.63.9"}));
        }
        EXPECT_EQ(e.m_FrontEnd.Rows().size(), e.Names().size());
        EXPECT_TRUE(e.m_FrontEnd.Messages().empty());
    }
}

TEST(Broadcast, CancelledScanEndsQuietly) {
    if (!InOwnNamespace()) {
        GTEST_SKIP() << "needs a network namespace of its own";
    }
    DiscoveryEngine e(Subsystems{Subsystem("127.0.64.1")}, true);
    e.m_FrontEnd.m_CancelOnText = "Scanning Subsystem...";
    e.m_Discovery.Rescan();
    EXPECT_TRUE(e.Names().empty());
    EXPECT_TRUE(e.m_FrontEnd.Messages().empty()); // the user's own cancel: no message
    const auto texts = e.m_FrontEnd.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Terminating..."), texts.end());
}

} // namespace
} // namespace raidmon::testing
