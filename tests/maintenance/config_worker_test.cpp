/*
 * Tests the configuration run against simulated subsystems: the command bytes each controller
 * receives, the result page, and the progress shown. RunConfiguration reads the file and hands a
 * worker to a runner. The runners here call the worker at once on the calling thread and map its
 * result to kProgressDone or kProgressFailed. Some tests call ConfigWorker directly with a record
 * filled by ReadConfigFile. RecordingProgress captures every text, range and position, and can ask
 * to cancel after a chosen number of positions.
 */
#include "maintenance/config_worker.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "config_fixture.h"

namespace raidmon::maintenance::testing {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::WriteFile;

// Records what the worker reports; cancels once `cancelAfterSteps` steps were shown.
class RecordingProgress final : public progress::IProgress {
public:
    void SetText(const std::string& text) override { texts.push_back(text); }
    void SetRange(int low, int high) override { range = {low, high}; }
    void SetPos(int position) override { positions.push_back(position); }
    // A negative cancelAfterSteps never cancels. With 1, the request to cancel appears right after
    // the first SetPos.
    [[nodiscard]] bool IsCancelled() const override {
        return cancelAfterSteps >= 0 && static_cast<int>(positions.size()) >= cancelAfterSteps;
    }

    std::vector<std::string> texts;
    std::vector<int> positions;
    // {-1, -1} means SetRange was never called.
    std::pair<int, int> range{-1, -1};
    int cancelAfterSteps = -1;
};

// The four logo requests sent even when no logo is given.
const std::vector<std::uint8_t> kClearLogo = {0x18, 0x18, 0x18, 0x18};

// Concatenates the parts in order.
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Three chosen subsystems: the first takes every setting, the second is Down and is skipped,
// the third (one controller of a multi-controller subsystem) refuses the password, so every
// change fails there.  The page must match the hand-written golden page byte for byte.
TEST(ConfigWorker, WritesThePageOfEverySubsystem) {
    ConfigSubsystems s;
    nlohmann::json a = Subsystem("127.0.82.1", "CFG-A0001");
    a["password"] = "Pw42";
    a["requirePassword"] = true;
    nlohmann::json c = Subsystem("127.0.82.3", "CFG-C0003");
    c["password"] = "9999";
    c["requirePassword"] = true;
    std::string error;
    ASSERT_TRUE(s.Start({a, Subsystem("127.0.82.2", "CFG-B0002"), c}, &error)) << error;
    // A Down agent gets no command, text or position, yet its pause is still counted.
    s.agents[1]->m_State = monitor::AgentState::Down;
    s.agents[2]->m_bMultiController = 1;
    // Index 1 shows as ":Controller02" in the progress text below.
    s.agents[2]->m_ControllerIndex = 1;

    std::string logo(7998, '\x5A');
    WriteFile(s.dir.File("logo.bmp"), logo);
    const std::string config = s.WriteConfig(
        "[SETTINGS]\r\nPASSWORD=Pw42\r\nVENDOR=Tavro Storage\r\nMODEL=TR8\r\n"
        "NEW_PASSORD=Secret9\r\nRAID_FUNCTION=1\r\nREBUILD_PRIORITY=2\r\nMAX_ATA_MODE=1\r\n"
        "DHCP_FUNCTION=0\r\nLOCAL_IP_ADDRESS=127.0.82.201\r\nLOGO_FILE_NAME=" +
        s.dir.File("logo.bmp") + "\r\n");

    ConfigJob job = s.Job(s.Agents());
    RecordingProgress progress;
    const int result = RunConfiguration(
        config, "7069", job,
        [&](const progress::CUPDialog::Worker& worker) {
            // Runs the worker synchronously with the recording progress and maps true to done,
            // false to failed.
            return worker(progress) ? progress::kProgressDone : progress::kProgressFailed;
        },
        &error);
    ASSERT_EQ(result, progress::kProgressDone) << error;
    EXPECT_EQ(ConfigResultText(result), "Operation successfully");

    const std::string page = ReadFile(job.pagePath);
    const std::string golden = ReadFile(GoldenPath("config_result.html"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(page, golden);
    // Neither password reaches the page.
    EXPECT_EQ(page.find("Pw42"), std::string::npos);
    EXPECT_EQ(page.find("Secret9"), std::string::npos);
    EXPECT_EQ(job.failedSteps, 10);

    // The range spans all three subsystems. Positions {0, 2} are the indices of the subsystems
    // actually configured.
    EXPECT_EQ(progress.range, std::make_pair(0, 3));
    EXPECT_EQ(progress.texts,
              (std::vector<std::string>{"(1/3)Configuring...127.0.82.1",
                                        "(3/3)Configuring...127.0.82.3:Controller02"}));
    EXPECT_EQ(progress.positions, (std::vector<int>{0, 2}));
    EXPECT_EQ(s.pauses, 3); // the skipped subsystem too

    // Both configured controllers receive the same requests up to the first logo block. The
    // refused one stops after that block and then gets the final request.
    const std::vector<std::uint8_t> all =
        Join({{0x14, 0x11, 0x12, 0x33, 0x34, 0x35, 0x24, 0x32}, {0x18, 0x18, 0x18, 0x18}, {0x39}});
    EXPECT_EQ(s.Commands("127.0.82.1"), all);
    EXPECT_TRUE(s.Commands("127.0.82.2").empty());
    // Without the password the first logo block is refused and the transfer stops there.
    EXPECT_EQ(s.Commands("127.0.82.3"), (std::vector<std::uint8_t>{0x14, 0x11, 0x12, 0x33, 0x34,
                                                                   0x35, 0x24, 0x32, 0x18, 0x39}));

    const nlohmann::json state = s.sim.Control({{"cmd", "state"}, {"target", "127.0.82.1"}});
    EXPECT_EQ(state["model"], "TR8     "); // space-padded to 8
    EXPECT_EQ(state["hostMode"], 1);
    EXPECT_EQ(state["rebuildPriority"], 2);
    EXPECT_EQ(state["maxAtaMode"], 2); // family 1 takes 3 - mode
    EXPECT_EQ(state["logoBytes"], 7998);
    EXPECT_EQ(state["events"], 0);
    const auto requests = s.sim.Requests("127.0.82.1");
    // DHCP_FUNCTION=0 followed by the four bytes of LOCAL_IP_ADDRESS 127.0.82.201.
    EXPECT_EQ(requests.back().data, (std::vector<std::uint8_t>{0x00, 127, 0, 82, 201}));
    // The ninth request is the first of the four logo blocks. The 2-byte length plus 7998 image
    // bytes make 8000, which fills four 2000-byte payloads behind five leading bytes (2005 each).
    const auto& firstBlock = requests[8].data;
    ASSERT_EQ(firstBlock.size(), 2005U);
    EXPECT_EQ(firstBlock[5], 0x3E); // the length 7998, little-endian, before the image
    EXPECT_EQ(firstBlock[6], 0x1F);
    EXPECT_EQ(firstBlock[7], 0x5A);
}

// One subsystem, one file each: what the controller receives.
TEST(ConfigWorker, SendsWhatTheFileAsks) {
    ConfigSubsystems s;
    std::string error;
    ASSERT_TRUE(s.Start({Subsystem("127.0.82.11", "CFG-K0011")}, &error)) << error;
    WriteFile(s.dir.File("7998.bmp"), std::string(7998, 'a'));
    WriteFile(s.dir.File("7999.bmp"), std::string(7999, 'a'));
    WriteFile(s.dir.File("empty.bmp"), "");
    ::mkdir(s.dir.File("folder.bmp").c_str(), 0700);
    ASSERT_EQ(::mkfifo(s.dir.File("fifo.bmp").c_str(), 0600), 0);
    // Begins with a newline, so its lines follow the LOGO line, showing whether the address is
    // still sent after a logo outcome.
    const std::string ip = "\nDHCP_FUNCTION=0\nLOCAL_IP_ADDRESS=127.0.82.202\n";
    const std::vector<std::uint8_t> base = {0x14, 0x24};
    // The same page fragment is expected for a missing file, a folder, a FIFO and a device: none
    // is a readable regular file.
    const std::string notFound = "color=\"#FF0000\">Can not find the logo image file!!</font>";

    struct Row {
        const char* name;
        std::string settings; // the lines of [SETTINGS]
        std::vector<std::uint8_t> commands;
        std::string onPage; // a text the page must hold, or empty
    };
    // Every run sends the two base requests. RAID_FUNCTION=1 adds one request between them, an
    // empty key adds nothing, and DHCP_FUNCTION=1 alone sends no address. When the logo is refused
    // (7999 bytes or an unreadable path), neither logo requests nor the address request follow.
    const Row rows[] = {
        {"raid function empty", "RAID_FUNCTION=", Join({base, kClearLogo}), ""},
        {"raid function 1", "RAID_FUNCTION=1", Join({{0x14, 0x33, 0x24}, kClearLogo}),
         "Set host mode OK"},
        {"no logo key clears the logo", "VENDOR=", Join({base, kClearLogo}), "Set Logo OK"},
        {"dhcp without address", "DHCP_FUNCTION=1", Join({base, kClearLogo}), ""},
        {"logo of 7998 bytes", "LOGO_FILE_NAME=" + s.dir.File("7998.bmp") + ip,
         Join({base, kClearLogo, {0x39}}), "Set DHCP/IP OK"},
        {"empty logo file is sent", "LOGO_FILE_NAME=" + s.dir.File("empty.bmp"),
         Join({base, kClearLogo}), "Set Logo OK"},
        {"logo of 7999 bytes", "LOGO_FILE_NAME=" + s.dir.File("7999.bmp") + ip, base,
         "color=\"#FF0000\">Logo image file should <= 7998 bytes</font></p>\r\r\n</body>"},
        {"logo missing", "LOGO_FILE_NAME=" + s.dir.File("nosuch.bmp") + ip, base, notFound},
        {"logo is a folder", "LOGO_FILE_NAME=" + s.dir.File("folder.bmp") + ip, base, notFound},
        {"logo is a FIFO", "LOGO_FILE_NAME=" + s.dir.File("fifo.bmp") + ip, base, notFound},
        {"logo is a device", "LOGO_FILE_NAME=/dev/zero" + ip, base, notFound},
        {"max ATA mode failure has no line end", "MAX_ATA_MODE=7", Join({{0x14, 0x24}, kClearLogo}),
         "Set max ATA mode failed, Return Code = 6</font></p><p><font face=\"Arial\" "
         "color=\"#008000\">Clear event OK"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The simulator is shared by all rows, so its log is cleared for each row.
        s.sim.ClearRequests("127.0.82.11");
        const std::string config = s.WriteConfig("[SETTINGS]\n" + row.settings + "\n");
        ConfigJob job = s.Job(s.Agents());
        progress::NullProgress none;
        // The files carry no PASSWORD, so the record takes the default "7069".
        ASSERT_TRUE(ReadConfigFile(config, "7069", &job.record, &error)) << error;
        ASSERT_TRUE(ConfigWorker(none, job));
        EXPECT_EQ(s.Commands("127.0.82.11"), row.commands);
        const std::string page = ReadFile(job.pagePath);
        // An empty onPage is found at position 0, so such rows only check the commands.
        EXPECT_NE(page.find(row.onPage), std::string::npos) << page;
        // The first logo request is 2005 bytes whenever LOGO_FILE_NAME is set, even for an empty
        // file, and 5 bytes when the logo is only cleared.
        if (row.commands.size() > 2 && row.commands[2] == 0x18) {
            EXPECT_EQ(s.sim.Requests("127.0.82.11")[2].data.size(),
                      row.settings.rfind("LOGO", 0) == 0 ? 2005U : 5U);
        }
    }
}

// Nothing chosen, a file that cannot be read, or a page that cannot be created: nothing is sent
// and the previous page stays as it was.
TEST(ConfigWorker, LeavesThePreviousPageWhenItCannotRun) {
    ConfigSubsystems s;
    std::string error;
    ASSERT_TRUE(s.Start({Subsystem("127.0.82.21", "CFG-N0021")}, &error)) << error;
    const std::string config = s.WriteConfig("[SETTINGS]\nVENDOR=x\n");
    // Calls the worker at once with a progress that never cancels.
    const auto runInline = [](const progress::CUPDialog::Worker& worker) {
        progress::NullProgress none;
        return worker(none) ? progress::kProgressDone : progress::kProgressFailed;
    };

    // No agents: the run reports failure, which reads as cancelled, and the page is not rewritten.
    ConfigJob nothingChosen = s.Job({});
    WriteFile(nothingChosen.pagePath, "previous page");
    const int result = RunConfiguration(config, "7069", nothingChosen, runInline, &error);
    EXPECT_EQ(result, progress::kProgressFailed);
    EXPECT_EQ(ConfigResultText(result), "Operation was cancelled");

    ConfigJob missingFile = s.Job(s.Agents());
    bool ran = false;
    // A missing file stops the run before the runner is called, with an error naming the path.
    EXPECT_EQ(RunConfiguration(
                  s.dir.File("typo.ini"), "7069", missingFile,
                  [&](const progress::CUPDialog::Worker&) {
                      ran = true;
                      return progress::kProgressDone;
                  },
                  &error),
              kConfigNotStarted);
    EXPECT_FALSE(ran);
    EXPECT_NE(error.find(s.dir.File("typo.ini")), std::string::npos);

    ConfigJob noPage = s.Job(s.Agents());
    // A page whose folder does not exist fails the run, and the system's reason is kept in
    // pageError.
    noPage.pagePath = s.dir.File("no/such/folder/configresult.html");
    EXPECT_EQ(RunConfiguration(config, "7069", noPage, runInline, &error),
              progress::kProgressFailed);
    EXPECT_NE(noPage.pageError.find("No such file or directory"), std::string::npos);

    // Checked after all three runs, each sharing the same page path except the last: none rewrote
    // the page or sent anything.
    EXPECT_EQ(ReadFile(nothingChosen.pagePath), "previous page");
    EXPECT_TRUE(s.Commands("127.0.82.21").empty());
    // A cancelled result has no text, unlike a failed one.
    EXPECT_TRUE(ConfigResultText(progress::kProgressCancelled).empty());
}

// A cancel request is looked at before each subsystem: the one in progress finishes, the next
// gets nothing.
TEST(ConfigWorker, StopsBeforeTheNextSubsystemOnCancel) {
    ConfigSubsystems s;
    std::string error;
    ASSERT_TRUE(s.Start(
        {Subsystem("127.0.82.31", "CFG-X0031"), Subsystem("127.0.82.32", "CFG-X0032")}, &error))
        << error;
    ConfigJob job = s.Job(s.Agents());
    RecordingProgress progress;
    // Cancellation is requested after the first subsystem has reported its position.
    progress.cancelAfterSteps = 1;
    ASSERT_TRUE(ConfigWorker(progress, job));
    // The first subsystem completes its base and logo requests; the second receives nothing and is
    // absent from the page.
    EXPECT_EQ(s.Commands("127.0.82.31"), Join({{0x14, 0x24}, kClearLogo}));
    EXPECT_TRUE(s.Commands("127.0.82.32").empty());
    EXPECT_EQ(ReadFile(job.pagePath).find("127.0.82.32"), std::string::npos);
}

} // namespace
} // namespace raidmon::maintenance::testing
