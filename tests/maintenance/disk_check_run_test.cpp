#include "maintenance/disk_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "disk_check_fixture.h"
#include "maintenance/volume_definitions.h"

namespace raidmon::maintenance {
namespace {

using nlohmann::json;
using testing::ReadFile;

// Two subsystems in one scenario, the second a copy of the first at another address.
json TwoSubsystems(const std::string& first, const std::string& second) {
    json scenario = testing::BaseScenario(first);
    json other = scenario["subsystems"][0];
    other["address"] = second;
    scenario["subsystems"].push_back(other);
    return scenario;
}

void WaitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The index and a subsystem's page, byte for byte: an off-line collection and the creation of
// one volume set on two subsystems.
TEST(DiskCheckRunTest, WritesIndexAndPagesAsGolden) {
    testing::TempDir dir;
    TestSettings settings;
    settings.offline = true;
    VolumeDefinitions definitions;
    VolumeInput input = definitions.Proposal();
    input.capacityGb = 5;
    ASSERT_EQ(definitions.Add(input), VolumeError::None);
    settings.volumes = definitions.Records();
    testing::Trial trial;
    std::string error;
    ASSERT_TRUE(
        trial.Run(TwoSubsystems("127.0.80.40", "127.0.80.41"), settings, dir.Path(), &error))
        << error;
    EXPECT_EQ(ReadFile(dir.File("testresult.html")),
              ReadFile(testing::GoldenPath("testresult.html")));
    EXPECT_EQ(ReadFile(dir.File("127.0.80.40.html")),
              ReadFile(testing::GoldenPath("127.0.80.40.html")));
    EXPECT_EQ(trial.view.RowCount(), 2U);
    EXPECT_EQ(trial.view.Text(1, TestColumn::Ip), "127.0.80.41");
    EXPECT_EQ(trial.view.Text(1, TestColumn::TestType), "Done");
    // Both subsystems got the same definitions.
    for (const char* address : {"127.0.80.40", "127.0.80.41"}) {
        EXPECT_EQ(trial.subsystems.State(address)["volumeSets"].size(), 1U) << address;
    }
}

// With no subsystem chosen the index holds its head and end only.
TEST(DiskCheckRunTest, EmptyChoiceWritesBareIndex) {
    testing::TempDir dir;
    testing::RecordingView view;
    CDiskCheckRun run(nullptr, dir.Path());
    ASSERT_TRUE(run.Start({}, TestSettings{}, view));
    run.Wait();
    const std::string index = ReadFile(dir.File("testresult.html"));
    EXPECT_EQ(index.find("<tr>"), std::string::npos);
    // The head ends with the table's start, which the end closes at once.
    EXPECT_TRUE(index.ends_with("id=\"table1\">\r\r\n</table>\r\r\n</body>\r\r\n</html>\r\r\n"));
    EXPECT_EQ(view.RowCount(), 0U);
    EXPECT_EQ(view.RunEndedCount(), 1);
    EXPECT_FALSE(run.IsRunning());
}

// A page that cannot be created is reported with its path and reason; that subsystem gets no
// index row and no worker while the other one runs.  Without the index nothing runs.
TEST(DiskCheckRunTest, ReportsPagesThatCannotBeCreated) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.File("127.0.80.42.html"));
    testing::Trial trial;
    std::string error;
    ASSERT_TRUE(
        trial.Run(TwoSubsystems("127.0.80.42", "127.0.80.43"), TestSettings{}, dir.Path(), &error))
        << error;
    const testing::RecordingView& view = trial.view;
    EXPECT_EQ(view.FileErrors(),
              std::vector<std::string>{dir.File("127.0.80.42.html") + ": Is a directory"});
    EXPECT_EQ(view.Text(0, TestColumn::Ip), "");
    EXPECT_EQ(view.Text(1, TestColumn::TestType), "Done");
    const std::string index = ReadFile(dir.File("testresult.html"));
    EXPECT_EQ(index.find("127.0.80.42"), std::string::npos);
    EXPECT_NE(index.find("<a href=\"127.0.80.43.html\">127.0.80.43</a>"), std::string::npos);

    testing::RecordingView nothing;
    CDiskCheckRun noIndex(&trial.clock, dir.File("missing"));
    EXPECT_FALSE(noIndex.Start(trial.subsystems.Items(), TestSettings{}, nothing));
    EXPECT_EQ(nothing.FileErrors(), std::vector<std::string>{dir.File("missing/testresult.html") +
                                                             ": No such file or directory"});
    EXPECT_EQ(nothing.RowCount(), 0U);
    EXPECT_EQ(nothing.RunEndedCount(), 1);
}

// A controller of a multi-controller subsystem is named by its address and number.
TEST(DiskCheckRunTest, NamesControllerPages) {
    testing::SimSubsystems subsystems;
    std::string error;
    ASSERT_TRUE(subsystems.Start(testing::BaseScenario("127.0.80.44"), &error)) << error;
    EXPECT_EQ(CDiskCheckRun::PageName(subsystems.Agent(0)), "127.0.80.44.html");
    subsystems.Agent(0).m_bMultiController = 1;
    subsystems.Agent(0).m_ControllerIndex = 1;
    EXPECT_EQ(CDiskCheckRun::PageName(subsystems.Agent(0)), "127.0.80.44_Controller02.html");
}

// A stop request ends a worker in the middle of a real 420-second wait: the page is closed with
// its end and the row never reaches "Done".
TEST(DiskCheckRunTest, RequestStopEndsWorkersMidWait) {
    json scenario = testing::BaseScenario("127.0.80.45");
    scenario["subsystems"][0]["devices"][0]["smart"] = {{"shortMinutes", 2}};
    testing::SimSubsystems subsystems;
    std::string error;
    ASSERT_TRUE(subsystems.Start(scenario, &error)) << error;
    testing::TempDir dir;
    testing::RecordingView view;
    TestSettings settings;
    settings.selfTest = true;
    CDiskCheckRun run(nullptr, dir.Path()); // the real clock
    ASSERT_TRUE(run.Start(subsystems.Items(), settings, view));
    WaitUntil([&] { return view.Text(0, TestColumn::Progress) == "  0 %"; });
    EXPECT_TRUE(run.IsRunning());
    run.RequestStop();
    run.Wait();
    EXPECT_FALSE(run.IsRunning());
    EXPECT_EQ(view.Outcome(0).kind, WorkerOutcome::Kind::Stopped);
    EXPECT_EQ(view.Text(0, TestColumn::TestType), "Off-line self-test(short)");
    const std::string page = ReadFile(dir.File("127.0.80.45.html"));
    EXPECT_EQ(page.substr(page.size() - 20), "</body>\r\r\n</html>\r\r\n");
}

// The workers hold the agent's lock for every controller operation: while another thread holds
// it, the run sends nothing.
TEST(DiskCheckRunTest, ControllerOperationsHoldTheAgentLock) {
    testing::SimSubsystems subsystems;
    std::string error;
    ASSERT_TRUE(subsystems.Start(testing::BaseScenario("127.0.80.46"), &error)) << error;
    subsystems.Sim().ClearRequests("127.0.80.46");
    testing::TempDir dir;
    testing::SimulatedClock clock;
    testing::RecordingView view;
    CDiskCheckRun run(&clock, dir.Path());
    {
        std::scoped_lock hold(subsystems.Agent(0).m_Lock);
        ASSERT_TRUE(run.Start(subsystems.Items(), TestSettings{}, view));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(subsystems.Sim().Requests("127.0.80.46").empty());
        EXPECT_TRUE(run.IsRunning());
    }
    run.Wait();
    EXPECT_FALSE(subsystems.Sim().Requests("127.0.80.46").empty());
    EXPECT_EQ(view.Text(0, TestColumn::TestType), "Done");
}

} // namespace
} // namespace raidmon::maintenance
