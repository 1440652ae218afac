// One event from the dispatcher to every place it goes: the main window (event row, status bar,
// log-file line), the notification channels with their real peers (mail server, messenger
// program) and a real syslog daemon.
#include "notify/dispatcher.h"

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mail/exim_server.h"
#include "monitor/agent_item.h"
#include "monitor/agent_list.h"
#include "monitor/event_queue.h"
#include "monitor/main_loop.h"
#include "monitor/ui_loop.h"
#include "notify/log_file.h"
#include "notify/notifier.h"
#include "notify_doubles.h"
#include "syslog_daemon.h"

namespace raidmon::notify {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using testing::Journal;
using testing::RecordingAlarms;
using testing::RecordingPresenter;
using namespace std::chrono_literals;

/// A main window that records its rows, and its alarm starts in the journal.
class RecordingWindow : public monitor::IMainWindow {
public:
    explicit RecordingWindow(Journal& journal) : m_Journal(journal) {}
    void ShowEventRow(const monitor::EventRow& row) override {
        m_Rows.Add(row.source + " " + row.text);
    }
    void ShowStatusMessage(const std::string& /*line*/) override {}
    void ShowClock(const std::string& /*text*/) override {}
    void ShowAgentState(const monitor::CAgentItem& /*agent*/,
                        monitor::AgentState /*state*/) override {}
    void StartBeeper() override { m_Journal.Add("beeper"); }
    void StartFlashing() override { m_Journal.Add("flashing"); }
    void StopAlarm() override { m_Journal.Add("stop"); }
    void ShowMessage(unsigned stringId) override { m_Journal.Add(std::to_string(stringId)); }
    void ShowMessageText(const std::string& text) override { m_Journal.Add(text); }

    [[nodiscard]] std::vector<std::string> Rows() const { return m_Rows.Entries(); }

private:
    Journal& m_Journal;
    Journal m_Rows;
};

/// The dispatcher wired as a front-end wires it, with the settings and books in `dir`.
struct Rig {
    explicit Rig(const TempDir& dir)
        : preferences(dir.File("raidmon.ini"), platform::SecretStore(dir.File("key"))),
          presenter(journal), board(presenter), window(journal), log(preferences, board),
          loop(ui, window, agents, failedDevices,
               [this](std::string_view line) { log.WriteLogFile(line); }),
          alarms(loop), notifier(preferences, mailBook, msgBook, alarms, board,
                                 NetMessenger({testing::WriteFakeSmbclient(dir), 5s})),
          dispatcher(preferences, loop, notifier) {
        preferences.SetSaveOnDestroy(false);
        preferences.Update([&](settings::Preferences& p) { p.Logfilepath = dir.File("Log.log"); });
        log.OpenLogFile();
        ui.Start();
    }
    ~Rig() { ui.Stop(); }

    std::unique_ptr<monitor::CAgentItem> Agent(const char* address, bool ethernet) {
        link::_SYS_INFO info{};
        info.onBoardEthernet = ethernet ? 1 : 0;
        return std::make_unique<monitor::CAgentItem>(preferences, ::inet_addr(address), info);
    }
    void SetEvent(bool enable, std::uint32_t type, int level = 3) {
        preferences.Update([&](settings::Preferences& p) {
            p.EnableNotify = enable;
            p.NotifyType = type;
            p.Level = level;
        });
    }
    /// Waits until the alarm starts posted to the user-interface thread have run.
    void Flush() {
        monitor::RunOnUiAndWait(ui, [] {});
    }

    settings::CPreferences preferences;
    books::MailBook mailBook;
    books::MsgBook msgBook;
    Journal journal;
    RecordingPresenter presenter;
    MessageBoard board;
    RecordingWindow window;
    monitor::UiLoop ui;
    monitor::AgentList agents;
    monitor::FailedDeviceQueue failedDevices;
    LogFile log;
    monitor::MainLoop loop;
    MainLoopAlarms alarms;
    CNotifier notifier;
    CDispatcher dispatcher;
};

// The journal once it holds `count` entries (waiting at most 20 s for the delivery worker) and
// a moment has passed for any entry that should not come.
std::vector<std::string> Settled(const Journal& journal, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (journal.Entries().size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
    return journal.Entries();
}

// An event text of 200 characters.
std::string LongText(const char* start) {
    std::string text = start;
    while (text.size() < 200) {
        text += static_cast<char>('A' + text.size() % 26);
    }
    return text;
}

// The log file holds `line` (source and text) as one stamped line.
bool HasLogLine(const std::string& log, const std::string& line) {
    const std::regex stamped(
        "(^|\n)[0-9]{4}/[0-9]{1,2}/[0-9]{1,2}  [0-9]{1,2}:[0-9]{1,2}:"
        "[0-9]{1,2} " +
        std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\r\n");
    return std::regex_search(log, stamped);
}

TEST(PassesLevel, EachEntryPassesItsLevelAndTheMoreSevere) {
    // Rows: the Level setting; columns: event levels 1 (urgent) to 4 (information).
    const bool expected[4][4] = {
        {true, false, false, false}, // "Urgent Error Notification"
        {true, true, false, false},  // "Serious Error Notification"
        {true, true, true, false},   // "Warning Level"
        {true, true, true, true},    // "Information Level"
    };
    for (int setting = 0; setting < 4; ++setting) {
        for (int level = 1; level <= 4; ++level) {
            SCOPED_TRACE(::testing::Message() << "setting " << setting << ", level " << level);
            EXPECT_EQ(PassesLevel(level, setting), expected[setting][level - 1]);
        }
    }
}

TEST(Dispatcher, LevelFiltersOnlyTheChannelsOfControllerEvents) {
    TempDir dir;
    Rig rig(dir);
    const auto agent = rig.Agent("127.0.0.31", false);
    for (int setting = 0; setting < 4; ++setting) {
        SCOPED_TRACE(setting);
        rig.SetEvent(true, NOTIFY_BEEPER, setting);
        rig.journal.Clear();
        for (int level = 1; level <= 4; ++level) {
            rig.dispatcher.HandleControllerEvent(*agent, "event of level " + std::to_string(level),
                                                 level);
        }
        rig.Flush();
        EXPECT_EQ(rig.journal.Entries().size(), static_cast<std::size_t>(setting + 1));
        // A status alarm is never filtered.
        rig.dispatcher.HandleStatusAlarm(*agent, "Device Down");
        rig.Flush();
        EXPECT_EQ(rig.journal.Entries().size(), static_cast<std::size_t>(setting + 2));
    }
    // Every event got its row and its log line whatever the setting.
    EXPECT_EQ(rig.window.Rows().size(), 4u * 5u);
    const std::string log = ReadFile(dir.File("Log.log"));
    EXPECT_TRUE(HasLogLine(log, "127.0.0.31 event of level 4")) << log;
}

TEST(Dispatcher, MessagesNeverHoldTheMonitorThread) {
    TempDir dir;
    Rig rig(dir);
    const auto agent = rig.Agent("127.0.0.32", false);
    rig.SetEvent(true, NOTIFY_MAIL); // and no server set
    rig.dispatcher.HandleStatusAlarm(*agent, "Device Down");
    rig.dispatcher.HandleControllerEvent(*agent, "Raid Set # 000 Degraded", 1);
    rig.dispatcher.HandleControllerEvent(*agent, "Volume Set # 000 Failed", 2);
    // Message 506 for every dispatched event while each was dismissed...
    EXPECT_EQ(Settled(rig.journal, 3), std::vector<std::string>(3, "No SMTP Server Found!!"));

    // ...and once while nobody dismisses it: the events go on being dispatched.
    TempDir other;
    Rig unattended(other);
    RecordingPresenter away(unattended.journal, /*keepOpen=*/true);
    MessageBoard board(away);
    CNotifier notifier(unattended.preferences, unattended.mailBook, unattended.msgBook,
                       unattended.alarms, board);
    CDispatcher dispatcher(unattended.preferences, unattended.loop, notifier);
    unattended.SetEvent(true, NOTIFY_MAIL);
    const auto second = unattended.Agent("127.0.0.33", false);
    for (int i = 0; i < 3; ++i) {
        dispatcher.HandleStatusAlarm(*second, "Device Down " + std::to_string(i));
    }
    EXPECT_EQ(Settled(unattended.journal, 1), std::vector<std::string>{"No SMTP Server Found!!"});
    EXPECT_EQ(unattended.window.Rows().size(), 3u);
    away.DismissAll();
}

TEST(Dispatcher, SwitchedOffNotificationStillLogsAndReportsToSyslog) {
    TempDir dir;
    testing::SyslogDaemon daemon(dir);
    if (const std::string why = daemon.Start(); !why.empty()) {
        GTEST_SKIP() << "no test syslog daemon: " << why;
    }
    const std::string longText = LongText("Volume Set # 001 Failed ");
    // Everything runs in a child whose /dev/log is the test daemon's socket; the child records
    // what the user would have seen in files for the checks below.
    const int code = testing::RunWithPrivateDevLog(dir, [&] {
        Rig rig(dir);
        rig.preferences.Update([](settings::Preferences& p) { p.EnableSysLog = true; });
        (void)rig.msgBook.Add(books::CMsgItem("ALPHA", true));
        (void)rig.mailBook.Add(books::CMailItem("admin@raidmon.test", "", true));
        rig.SetEvent(false, NOTIFY_MAIL | NOTIFY_NETSEND | NOTIFY_BEEPER | NOTIFY_FLASH, 3);
        const auto agent = rig.Agent("127.0.0.34", false);
        rig.dispatcher.HandleStatusAlarm(*agent, "Device Down");
        rig.dispatcher.HandleControllerEvent(*agent, "Fan 1 Failed", 3);
        rig.dispatcher.HandleControllerEvent(*agent, "Volume Set # 000 Complete Init", 4);
        rig.dispatcher.HandleControllerEvent(*agent, longText, 1);
        rig.Flush();
        std::string seen;
        for (const std::string& entry : rig.journal.Entries()) {
            seen += "channel " + entry + "\n";
        }
        for (const std::string& row : rig.window.Rows()) {
            seen += "row " + row + "\n";
        }
        raidmon::testing::WriteFile(dir.File("seen"), seen);
    });
    if (code == testing::kNoNamespace) {
        GTEST_SKIP() << "no private mount namespace here (needs root with CAP_SYS_ADMIN)";
    }
    ASSERT_EQ(code, 0);

    // No channel ran: no message, no alarm, the messenger program never started.
    EXPECT_EQ(ReadFile(dir.File("seen")), "row 127.0.0.34 Device Down\n"
                                          "row 127.0.0.34 Fan 1 Failed\n"
                                          "row 127.0.0.34 Volume Set # 000 Complete Init\n"
                                          "row 127.0.0.34 " +
                                              longText + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("count")));
    // The log file has every line whole.
    const std::string log = ReadFile(dir.File("Log.log"));
    for (const std::string& text : {std::string("Device Down"), std::string("Fan 1 Failed"),
                                    std::string("Volume Set # 000 Complete Init"), longText}) {
        EXPECT_TRUE(HasLogLine(log, "127.0.0.34 " + text)) << text << "\nin:\n" << log;
    }
    // The system log has one entry each, of the event's kind, the text cut to 127 bytes.
    const std::string cut = longText.substr(0, 127);
    const std::string output =
        daemon.WaitFor({"Device Down", "Fan 1 Failed", "Complete Init", cut});
    for (const std::string& expected :
         {std::string("3|1|<11>"), std::string("Monitoring Utility["),
          std::string("]: [EventID 0xC0000030] Device Down\n"),
          std::string("]: [EventID 0x80000020] Fan 1 Failed\n"),
          std::string("]: [EventID 0x40000010] Volume Set # 000 Complete Init\n"),
          "]: [EventID 0xC0000030] " + cut + "\n"}) {
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\nin:\n" << output;
    }
    EXPECT_NE(output.find("4|1|<12>"), std::string::npos) << output;
    EXPECT_NE(output.find("6|1|<14>"), std::string::npos) << output;
}

TEST(Dispatcher, EventsMailTheBookThroughARealServer) {
    std::string whyNot;
    const std::unique_ptr<mail::testing::EximServer> server =
        mail::testing::EximServer::Start(whyNot);
    if (!server) {
        GTEST_SKIP() << "no local mail server for this test: " << whyNot;
    }
    TempDir dir;
    Rig rig(dir);
    rig.preferences.Update([&](settings::Preferences& p) {
        p.Server = "127.0.0.1";
        p.SmtpPort = server->StartTlsPort();
        p.CAFile = server->CaFile();
        p.SenderAddr = "raidmon@raidmon.test";
        p.Account = mail::testing::EximServer::kUser;
        p.Password = mail::testing::EximServer::kPassword;
    });
    ASSERT_EQ(rig.mailBook.Add(books::CMailItem("admin@raidmon.test", "Admin", true)),
              books::AddResult::Added);
    rig.SetEvent(true, NOTIFY_MAIL | NOTIFY_FLASH, 0); // urgent controller events only
    const auto agent = rig.Agent("127.0.0.35", false);
    const std::string longText = LongText("Raid Set # 002 Degraded ");
    rig.dispatcher.HandleStatusAlarm(*agent, "Device Down");
    rig.dispatcher.HandleControllerEvent(*agent, longText, 1);
    rig.dispatcher.HandleControllerEvent(*agent, "Fan 2 Low Speed", 3); // filtered
    rig.Flush();

    for (const std::string& text : {std::string("Device Down"), longText}) {
        SCOPED_TRACE(text);
        const std::string mail = server->WaitForMessage("Subject: " + text + "\n", 5s);
        ASSERT_FALSE(mail.empty()) << server->MainLog();
        EXPECT_NE(mail.find("[SYSTEM ALARM]\n\n\t\t\t\t\tEvent: " + text +
                            "\n\t\t\t\t\tIP: 127.0.0.35\n"),
                  std::string::npos)
            << mail;
    }
    EXPECT_EQ(server->WaitForMessage("Subject: Fan 2 Low Speed\n", 0ms), "");
    EXPECT_EQ(rig.journal.Entries(), (std::vector<std::string>{"flashing", "flashing"}));
}

} // namespace
} // namespace raidmon::notify
