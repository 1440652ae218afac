#include "maintenance/disk_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "disk_check_fixture.h"
#include "maintenance/html_page.h"
#include "maintenance/volume_definitions.h"
#include "settings/strings.h"

namespace raidmon::maintenance {
namespace {

using nlohmann::json;
using testing::Messages;
using testing::ReadFile;

class DiskCheckTest : public ::testing::Test {
protected:
    // Runs the disk check over every subsystem of the scenario to its end.
    void Run(const json& scenario, const TestSettings& settings) {
        std::string error;
        ASSERT_TRUE(m_Trial.Run(scenario, settings, m_Dir.Path(), &error)) << error;
    }
    std::string Page(const std::string& address) { return ReadFile(m_Dir.File(address + ".html")); }
    std::vector<std::string> Progress(int row = 0) {
        return m_Trial.view.History(row, TestColumn::Progress);
    }

    testing::TempDir m_Dir;
    testing::Trial m_Trial;
};

// Volume records as the dialog builds them.
std::vector<link::_VOLUMESET_CAP> Volumes(std::initializer_list<double> capacities) {
    VolumeDefinitions definitions;
    int id = 0;
    for (double capacity : capacities) {
        VolumeInput input = definitions.Proposal();
        input.capacityGb = capacity;
        input.id = id++;
        EXPECT_EQ(definitions.Add(input), VolumeError::None);
    }
    return definitions.Records();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A text as the page stores it: every line feed as CR LF.
std::string OnDisk(const std::string& text) {
    std::string stored;
    for (char c : text) {
        if (c == '\n') {
            stored += '\r';
        }
        stored += c;
    }
    return stored;
}

const std::string kCreationHeading = OnDisk(CHtmlPage::HeadingText(kCreationTitle));
const std::string kParagraphOpen = "<p><font face=\"Arial\" color=\"#0000FF\" size=\"3\">";

// Ports 0, 1 and 3 are free, port 2 belongs to a raid set: three drive blocks, the channels
// 1-2-X-4, and with no test chosen the chain goes straight to the creation step.
TEST_F(DiskCheckTest, FreeDevicesAndChannelText) {
    Run(testing::BaseScenario("127.0.80.1"), TestSettings{});
    EXPECT_EQ(m_Trial.view.Text(0, TestColumn::Ip), "127.0.80.1");
    EXPECT_EQ(m_Trial.view.Text(0, TestColumn::Channels), "1-2-X-4");
    EXPECT_EQ(m_Trial.view.Text(0, TestColumn::TestType), "Done");
    EXPECT_EQ(m_Trial.view.Text(0, TestColumn::Progress), "Done");
    EXPECT_EQ(m_Trial.view.Outcome(0).kind, WorkerOutcome::Kind::Done);
    EXPECT_EQ(m_Trial.view.History(0, TestColumn::TestType),
              (std::vector<std::string>{"waiting...", "Creating RaidSet & VolumeSet", "Done"}));

    const std::string page = Page("127.0.80.1");
    for (const char* drive :
         {"Drive[1] Information", "Drive[2] Information", "Drive[4] Information"}) {
        EXPECT_TRUE(Contains(page, kParagraphOpen + "<p><font color=\"#800000\">" + drive))
            << drive;
    }
    EXPECT_FALSE(Contains(page, "Drive[3] Information"));
    EXPECT_TRUE(Contains(page, "Serial Number: SN-3</font>"));
    EXPECT_TRUE(Contains(page, "Capacity: 10.0G</font>"));
    // The creation heading is written bare, and nothing else follows without definitions.
    EXPECT_TRUE(Contains(page, "</p>\r\r\n" + kCreationHeading + "</body>"));
    EXPECT_TRUE(Messages(page).empty());
    EXPECT_EQ(page.substr(page.size() - 20), "</body>\r\r\n</html>\r\r\n");
}

// In Chinese the test item list reads in Chinese; the page stays the program's English page.
TEST_F(DiskCheckTest, ListSpeaksTheChosenLanguagePageStaysEnglish) {
    settings::SetUILanguage(false);
    Run(testing::BaseScenario("127.0.80.9"), TestSettings{});
    settings::SetUILanguage(true);
    EXPECT_EQ(m_Trial.view.History(0, TestColumn::TestType),
              (std::vector<std::string>{"等待中...", "建立陣列集與磁碟區", "完成"}));
    EXPECT_EQ(m_Trial.view.Text(0, TestColumn::Progress), "完成");
    const std::string page = Page("127.0.80.9");
    EXPECT_TRUE(Contains(page, "</p>\r\r\n" + kCreationHeading + "</body>"));
    EXPECT_TRUE(Contains(page, "Drive[1] Information"));
}

// A collection time of 120 s gives a 180 s wait with one progress update a second; an attribute
// whose worst value equals its threshold is reported, a drive without one says so.
TEST_F(DiskCheckTest, OfflineCollectionWaitsAndChecksThresholds) {
    json scenario = testing::BaseScenario("127.0.80.2");
    auto& devices = scenario["subsystems"][0]["devices"];
    devices[0]["smart"] = {
        {"offlineSeconds", 120},
        {"attributes", {{1, 100, 100, 50, 0}, {5, 90, 36, 36, 0}, {6, 1, 1, 9, 0}}}};
    devices[1]["smart"] = {{"offlineSeconds", 30}, {"attributes", {{194, 40, 40, 0, 40}}}};
    devices[3]["smart"] = {{"offlineSeconds", 60}};
    TestSettings settings;
    settings.offline = true;
    Run(scenario, settings);

    EXPECT_EQ(m_Trial.clock.SecondWaits(), 180);
    const std::vector<std::string> progress = Progress();
    ASSERT_EQ(progress.size(), 1U + 180U + 2U); // waiting..., the wait, creation, Done
    EXPECT_EQ(progress[1], "  0 %");
    EXPECT_EQ(progress[91], " 50 %");
    EXPECT_EQ(progress[180], " 99 %");
    EXPECT_EQ(m_Trial.view.History(0, TestColumn::TestType)[1], "Off-line data collection");

    const std::string page = Page("127.0.80.2");
    EXPECT_TRUE(Contains(page, kParagraphOpen + OnDisk(CHtmlPage::HeadingText(kOfflineTitle))));
    EXPECT_EQ(Messages(page),
              (std::vector<std::string>{
                  "Drive[1] SMART Enabled",
                  "Drive[2] SMART Enabled",
                  "Drive[4] SMART Enabled",
                  "Drive [1] ==> Off-line data collection Passed!!",
                  "&nbsp;&nbsp;&nbsp; Reallocated Sector Count threshold exceeded, attribute "
                  "data = [36], threshold data = [36]",
                  "Drive [2] ==> Off-line data collection Passed!!",
                  "&nbsp;&nbsp;&nbsp;No SMART thresholds exceeded.",
                  "Drive [4] ==> Off-line data collection Passed!!",
                  "&nbsp;&nbsp;&nbsp;No SMART thresholds exceeded.",
              }));
    // The steps ran to their end, but a drive exceeded a threshold: the subsystem failed.
    EXPECT_EQ(m_Trial.view.Outcome(0).kind, WorkerOutcome::Kind::Failed);
    EXPECT_EQ(m_Trial.view.Outcome(0).failedChecks, 1);
    EXPECT_EQ(
        m_Trial.view.Outcome(0).reason,
        "1 check failed (a drive's test or thresholds, or a volume set); the page says which");
}

// The self-test waits (polling minutes + 5) minutes: 420 s for a 2-minute short test.  A passed
// drive gets its checkpoint line (with the Big5 dash), a failed one the failure line.
TEST_F(DiskCheckTest, SelfTestWaitsAndReportsEachDrive) {
    struct Row {
        const char* name;
        int kind;
        int waits;
        const char* title;
    };
    const Row rows[] = {{"short", kShortSelfTest, 420, "Off-line self-test(short)"},
                        {"extended", kExtendedSelfTest, 900, "Off-line self-test(extended)"}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string address = "127.0.80." + std::to_string(10 + n++);
        json scenario = testing::BaseScenario(address);
        auto& devices = scenario["subsystems"][0]["devices"];
        devices[0]["smart"] = {{"shortMinutes", 2}, {"extendedMinutes", 10}, {"checkpoint", 7}};
        devices[1]["smart"] = {{"shortMinutes", 1}, {"extendedMinutes", 4}, {"selfTestResult", 7}};
        devices[3]["state"] = "member"; // no raid set: still free by its state bits
        TestSettings settings;
        settings.selfTest = true;
        settings.selfTestKind = row.kind;
        testing::Trial trial;
        std::string error;
        ASSERT_TRUE(trial.Run(scenario, settings, m_Dir.Path(), &error)) << error;
        EXPECT_EQ(trial.clock.SecondWaits(), row.waits);
        EXPECT_EQ(trial.view.History(0, TestColumn::Progress).size(), 1U + row.waits + 2U);
        EXPECT_EQ(trial.view.History(0, TestColumn::TestType)[1], row.title);
        const std::string checkpoint = "&nbsp;&nbsp;&nbsp;Self\xA1\x56test failure check point[7]";
        EXPECT_EQ(Messages(Page(address)),
                  (std::vector<std::string>{
                      "Drive[1] SMART Enabled", "Drive[2] SMART Enabled", "Drive[4] SMART Enabled",
                      std::string("Drive [1] ==> ") + row.title + " Passed!!", checkpoint,
                      "Drive [2] ==> Offline Self-Test Faliure!!",
                      std::string("Drive [4] ==> ") + row.title + " Passed!!",
                      "&nbsp;&nbsp;&nbsp;Self\xA1\x56test failure check point[0]"}));
    }
}

// The read/write test polls once a second, shows the largest drive's progress, and writes each
// drive's figures multiplied by ten.
TEST_F(DiskCheckTest, ReadWriteTestFiguresTimesTen) {
    json scenario = testing::BaseScenario("127.0.80.3");
    auto& devices = scenario["subsystems"][0]["devices"];
    for (int port : {0, 1, 3}) {
        devices[port]["smart"] = {{"rwSeconds", 20},
                                  {"rwReadRate", 1234},
                                  {"rwReadErrors", 2},
                                  {"rwWriteRate", 567},
                                  {"rwWriteErrors", 0}};
    }
    devices[3]["capacityGB"] = 20;
    devices[3]["smart"]["rwSeconds"] = 40;
    TestSettings settings;
    settings.readWritePercent = 50; // the test takes half of rwSeconds
    Run(scenario, settings);

    const std::vector<std::string> progress = Progress();
    EXPECT_NE(std::find(progress.begin(), progress.end(), "  0 %(Write)"), progress.end());
    EXPECT_NE(std::find(progress.begin(), progress.end(), " 50 %(Write)"), progress.end());
    EXPECT_NE(std::find(progress.begin(), progress.end(), " 50 %(Read)"), progress.end());
    EXPECT_EQ(m_Trial.view.History(0, TestColumn::TestType)[1], "Read/Write Test");
    const std::vector<std::string> messages = Messages(Page("127.0.80.3"));
    const std::string pad = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
    const std::vector<std::string> figures = {
        pad + "Read xfer rate = 12340 KBytes/sec", pad + "Read error count = 20 KBytes/sec",
        pad + "Write xfer rate = 5670 KBytes/sec", pad + "Write error count = 0 KBytes/sec"};
    std::vector<std::string> expected;
    for (int drive : {1, 2, 4}) {
        expected.push_back("Drive [" + std::to_string(drive) +
                           "] ==> Read/Write Testing finished!!");
        expected.insert(expected.end(), figures.begin(), figures.end());
    }
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(m_Trial.view.Outcome(0).kind, WorkerOutcome::Kind::Done);
}

// A drive that refuses the test's start fails the test; the chain ends there and the creation
// step does not run.
TEST_F(DiskCheckTest, RefusedCommandFailsTheTest) {
    struct Row {
        const char* name;
        TestSettings settings;
        const char* message;
    };
    TestSettings offline;
    offline.offline = true;
    TestSettings self;
    self.selfTest = true;
    TestSettings rw;
    rw.readWritePercent = 10;
    const Row rows[] = {
        {"offline", offline,
         "Drive[1] failed to execute S.M.A.R.T test, error code = 0x46(NO_PHYSICAL_DRIVE)"},
        {"self-test", self,
         "Drive[1] failed to execute S.M.A.R.T self-test, error code = 0x46(NO_PHYSICAL_DRIVE)"},
        {"read/write", rw,
         "Drive[1] failed to read/write test, error code = 0x46(NO_PHYSICAL_DRIVE)"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string address = "127.0.80." + std::to_string(20 + n++);
        json scenario = testing::BaseScenario(address);
        // Free by its state, but the drive refuses every S.M.A.R.T. command.
        scenario["subsystems"][0]["devices"][0]["state"] = 0x50;
        testing::Trial trial;
        std::string error;
        ASSERT_TRUE(trial.Run(scenario, row.settings, m_Dir.Path(), &error)) << error;
        const std::string page = Page(address);
        const std::vector<std::string> messages = Messages(page);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], row.message);
        EXPECT_EQ(trial.clock.SecondWaits(), 0);
        EXPECT_FALSE(Contains(page, kCreationHeading));
        EXPECT_EQ(trial.view.Text(0, TestColumn::TestType), "Done");
        EXPECT_EQ(trial.view.Outcome(0).kind, WorkerOutcome::Kind::Failed);
    }
}

// Without free devices the first chosen test says so and ends the chain: no raid set is made.
TEST_F(DiskCheckTest, NoFreeDevicesSkipsCreation) {
    json scenario = testing::BaseScenario("127.0.80.4");
    scenario["subsystems"][0]["raidSets"][0]["members"] = {0, 1, 2, 3};
    for (auto& device : scenario["subsystems"][0]["devices"]) {
        device["state"] = "member";
    }
    TestSettings settings;
    settings.offline = true;
    settings.readWritePercent = 10;
    settings.volumes = Volumes({5.0});
    Run(scenario, settings);
    const std::string page = Page("127.0.80.4");
    EXPECT_EQ(Messages(page),
              std::vector<std::string>{"There are no any free devices in the subsystem!!"});
    EXPECT_FALSE(Contains(page, kCreationHeading));
    EXPECT_EQ(m_Trial.view.Text(0, TestColumn::Channels), "X-X-X-X");
    EXPECT_EQ(m_Trial.view.Outcome(0).reason, "There are no any free devices in the subsystem!!");
    EXPECT_EQ(m_Trial.subsystems.State("127.0.80.4")["raidSets"].size(), 1U);
}

// The creation step presents the password setting, makes one raid set of the free drives, tries
// every volume set (one that does not fit fails alone) and follows the initialisations.
TEST_F(DiskCheckTest, CreatesRaidSetAndVolumeSets) {
    json scenario = testing::BaseScenario("127.0.80.5");
    scenario["subsystems"][0]["password"] = "7069";
    scenario["subsystems"][0]["requirePassword"] = true;
    TestSettings settings;
    settings.volumes = Volumes({5.0, 500.0, 4.0});
    settings.volumes[2].initMode = 0; // background: twice as long as the first
    Run(scenario, settings);

    EXPECT_EQ(
        Messages(Page("127.0.80.5")),
        (std::vector<std::string>{"RaidSet created!!", "VolumeSet[0] created",
                                  "Failed to create VolumeSet, error code = 0x4B(NO_DISK_SPACE)",
                                  "VolumeSet[2] created"}));
    const json state = m_Trial.subsystems.State("127.0.80.5");
    ASSERT_EQ(state["raidSets"].size(), 2U) << state.dump();
    EXPECT_EQ(state["raidSets"][1]["members"], json({0, 1, 3}));
    ASSERT_EQ(state["volumeSets"].size(), 2U) << state.dump();
    EXPECT_EQ(state["volumeSets"][0]["name"], "Volume Set # 00 "); // padded to 16
    EXPECT_EQ(state["volumeSets"][1]["name"], "Volume Set # 02 ");

    // Foreground initialisation takes 10 simulated seconds, one per poll here.
    const std::vector<std::string> types = m_Trial.view.History(0, TestColumn::TestType);
    EXPECT_NE(std::find(types.begin(), types.end(), "Volume[0] initializing\n"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "Volume[1] initializing\n"), types.end());
    const std::vector<std::string> progress = Progress();
    const auto first = std::find(progress.begin(), progress.end(), "  0 %");
    ASSERT_NE(first, progress.end());
    EXPECT_EQ(*(first + 1), "10.0 %");
    EXPECT_EQ(*(first + 9), "90.0 %");
    // The volume set that could not be created fails the subsystem.
    EXPECT_EQ(m_Trial.view.Outcome(0).kind, WorkerOutcome::Kind::Failed);
    EXPECT_EQ(m_Trial.view.Outcome(0).failedChecks, 1);
}

// A refused password and a refused raid set each end the step with their message.
TEST_F(DiskCheckTest, CreationStepFailures) {
    struct Row {
        const char* name;
        json change;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {"password", {{"password", "1234"}, {"requirePassword", true}}, {"Invalid Password"}},
        {"raid set",
         {{"sysInfo", {{"raidSetLimit", 1}}}},
         {"Failed to create RaidSet, error code = 0x47(PARAMETER_ERROR)"}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string address = "127.0.80." + std::to_string(30 + n++);
        json scenario = testing::BaseScenario(address);
        scenario["subsystems"][0].merge_patch(row.change);
        TestSettings settings;
        settings.volumes = Volumes({5.0});
        testing::Trial trial;
        std::string error;
        ASSERT_TRUE(trial.Run(scenario, settings, m_Dir.Path(), &error)) << error;
        EXPECT_EQ(Messages(Page(address)), row.messages);
        EXPECT_EQ(trial.view.Outcome(0).kind, WorkerOutcome::Kind::Failed);
        EXPECT_EQ(trial.subsystems.State(address)["raidSets"].size(), 1U);
        EXPECT_TRUE(trial.subsystems.State(address)["volumeSets"].empty());
    }
}

} // namespace
} // namespace raidmon::maintenance
