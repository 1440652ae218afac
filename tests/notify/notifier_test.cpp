// The notification channels: their order and gates, the messenger as the program receives it,
// and the alarm mail against a real mail server.
#include "notify/notifier.h"

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mail/exim_server.h"
#include "mail/smtp_attachment.h"
#include "notify_doubles.h"

namespace raidmon::notify {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using testing::Journal;
using testing::RecordingAlarms;
using testing::RecordingPresenter;
using namespace std::chrono_literals;

// The channels with doubles for what the user sees, the settings in a folder of the test's own.
class NotifierTest : public ::testing::Test {
protected:
    NotifierTest()
        : m_Preferences(m_Dir.File("raidmon.ini"), platform::SecretStore(m_Dir.File("key"))),
          m_Presenter(m_Journal), m_Board(m_Presenter), m_Alarms(m_Journal) {
        m_Preferences.SetSaveOnDestroy(false);
    }

    CNotifier MakeNotifier(NetMessengerOptions options = {}) {
        if (options.program == "smbclient") {
            options.program = testing::WriteFakeSmbclient(m_Dir);
        }
        NotifierOptions notifierOptions;
        notifierOptions.log = [this](std::string_view text) { m_Logged.Add(std::string(text)); };
        notifierOptions.delivery.retryDelays = {200ms};
        return CNotifier(m_Preferences, m_MailBook, m_MsgBook, m_Alarms, m_Board,
                         NetMessenger(options), std::move(notifierOptions));
    }

    // Waits (at most 20 s) until the journal holds `count` entries; the entries then.
    std::vector<std::string> WaitForEntries(std::size_t count) const {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (m_Journal.Entries().size() < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        return m_Journal.Entries();
    }

    void SetEvent(bool enable, std::uint32_t type) {
        m_Preferences.Update([&](settings::Preferences& p) {
            p.EnableNotify = enable;
            p.NotifyType = type;
        });
    }

    // One call's arguments as the messenger program received them, its own path left out.
    std::vector<std::string> Arguments(int call) const {
        const std::string text = ReadFile(m_Dir.File("argv." + std::to_string(call)));
        std::vector<std::string> lines;
        std::size_t start = text.find('\n');
        while (start != std::string::npos && start + 1 < text.size()) {
            const std::size_t end = text.find('\n', start + 1);
            lines.push_back(text.substr(start + 1, end - start - 1));
            start = end;
        }
        return lines;
    }
    int Calls() const { return std::atoi(ReadFile(m_Dir.File("count")).c_str()); }

    TempDir m_Dir;
    settings::CPreferences m_Preferences;
    books::MailBook m_MailBook;
    books::MsgBook m_MsgBook;
    Journal m_Journal;
    Journal m_Logged; // lines written to the log file
    RecordingPresenter m_Presenter;
    MessageBoard m_Board;
    RecordingAlarms m_Alarms;
};

TEST_F(NotifierTest, ChannelsRunInOrderUnderTheirGates) {
    // No server is set, so the mail channel shows up as message 506; the only messenger
    // computer fails, so that channel shows up as its failure.
    ASSERT_EQ(m_MsgBook.Add(books::CMsgItem("fail-pc", true)), books::AddResult::Added);
    const std::string net = "Net Messenger: Connection to fail-pc failed (Error "
                            "NT_STATUS_HOST_UNREACHABLE)";
    const std::string mail = "No SMTP Server Found!!";
    const std::uint32_t all = NOTIFY_MAIL | NOTIFY_NETSEND | NOTIFY_BEEPER | NOTIFY_FLASH;
    struct Row {
        const char* name;
        bool enable;
        std::uint32_t type;
        bool ethernet;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"master switch off", false, all | NOTIFY_MAIL_NO_ETHERNET_ONLY, false, {}},
        {"every channel", true, all, false, {net, mail, "beeper", "flashing"}},
        {"every channel, subsystem with Ethernet",
         true,
         all,
         true,
         {net, mail, "beeper", "flashing"}},
        {"no-Ethernet-only, subsystem with Ethernet",
         true,
         all | NOTIFY_MAIL_NO_ETHERNET_ONLY,
         true,
         {net}},
        {"no-Ethernet-only, subsystem without Ethernet",
         true,
         all | NOTIFY_MAIL_NO_ETHERNET_ONLY,
         false,
         {net, mail, "beeper", "flashing"}},
        {"no-Ethernet-only without mail",
         true,
         NOTIFY_NETSEND | NOTIFY_BEEPER | NOTIFY_FLASH | NOTIFY_MAIL_NO_ETHERNET_ONLY,
         true,
         {net, "beeper", "flashing"}},
        {"mail only", true, NOTIFY_MAIL, false, {mail}},
        {"beeper only", true, NOTIFY_BEEPER, false, {"beeper"}},
        {"flashing only", true, NOTIFY_FLASH, true, {"flashing"}},
        {"unknown bits only", true, 0x4 | 0x20 | 0x80000000, false, {}},
    };
    CNotifier notifier = MakeNotifier();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_Journal.Clear();
        SetEvent(row.enable, row.type);
        notifier.NotifyEvent(NotifyAgent{"127.0.0.5", row.ethernet}, "Device Down", nullptr);
        // The messenger and the mail are delivered by workers of their own, so their messages
        // may come after the alarms; the alarms keep their order.
        std::vector<std::string> shown = WaitForEntries(row.expected.size());
        const auto beeper = std::find(shown.begin(), shown.end(), "beeper");
        const auto flashing = std::find(shown.begin(), shown.end(), "flashing");
        if (beeper != shown.end() && flashing != shown.end()) {
            EXPECT_LT(beeper, flashing);
        }
        std::vector<std::string> expected = row.expected;
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
    }
    // Nothing more came late.
    notifier.Stop();
    EXPECT_EQ(m_Journal.Entries().size(), rows.back().expected.size());
}

TEST_F(NotifierTest, MessengerSendsToEnabledComputersWithoutAShell) {
    // Names a shell would act on reach the program as plain arguments.
    const std::string odd = "pc;touch hacked$(id)";
    for (const auto& [computer, enabled] : std::vector<std::pair<std::string, bool>>{
             {"ALPHA", true}, {"beta-off", false}, {"fail-gamma", true}, {odd, true}}) {
        ASSERT_EQ(m_MsgBook.Add(books::CMsgItem(computer, enabled)), books::AddResult::Added);
    }
    CNotifier notifier = MakeNotifier();
    const std::string text = "Raid Set # 000 Degraded; 'quoted' & $HOME";
    notifier.SendNetMessage(NotifyAgent{"127.0.0.5", false}, text);

    ASSERT_EQ(Calls(), 3);
    const std::vector<std::string> computers = {"ALPHA", "fail-gamma", odd};
    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Arguments(call), (std::vector<std::string>{
                                       "-M", computers[static_cast<std::size_t>(call - 1)], "-N"}));
        EXPECT_EQ(ReadFile(m_Dir.File("stdin." + std::to_string(call))),
                  "IP:127.0.0.5, Event:" + text);
    }
    // The failure in the middle is shown and the next computer is still tried.
    EXPECT_EQ(m_Journal.Entries(),
              (std::vector<std::string>{"Net Messenger: Connection to fail-gamma failed (Error "
                                        "NT_STATUS_HOST_UNREACHABLE)"}));
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path() / "hacked"));
}

TEST_F(NotifierTest, MessengerProgramIsFoundOnPath) {
    testing::WriteFakeSmbclient(m_Dir);
    const std::string path = m_Dir.Path().string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    const NetSendResult result = NetMessenger().Send("ALPHA", "IP:127.0.0.5, Event:x");
    EXPECT_EQ(result.outcome, NetSendResult::Outcome::Sent) << result.reason;
    EXPECT_EQ(Arguments(1), (std::vector<std::string>{"-M", "ALPHA", "-N"}));
}

TEST_F(NotifierTest, MessengerFailuresAreReportedNotHidden) {
    // A missing program is reported once for the event, however many computers are listed.
    for (const char* computer : {"ALPHA", "BETA", "GAMMA"}) {
        ASSERT_EQ(m_MsgBook.Add(books::CMsgItem(computer, true)), books::AddResult::Added);
    }
    CNotifier missing = MakeNotifier(NetMessengerOptions{(m_Dir.Path() / "no-such").string(), 5s});
    missing.SendNetMessage(NotifyAgent{"127.0.0.5", false}, "Device Down");
    const std::vector<std::string> shown = m_Journal.Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Net Messenger: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("not installed"), std::string::npos) << shown[0];

    // A program that never ends is killed at the time limit and reaped.
    const std::string fake = testing::WriteFakeSmbclient(m_Dir);
    const NetSendResult slow = NetMessenger({fake, 300ms}).Send("slow-pc", "IP:1.2.3.4, Event:x");
    EXPECT_EQ(slow.outcome, NetSendResult::Outcome::TimedOut);
    EXPECT_NE(slow.reason.find("slow-pc"), std::string::npos) << slow.reason;
    const pid_t child = std::atoi(ReadFile(m_Dir.File("pid")).c_str());
    ASSERT_GT(child, 0);
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // A name the program would take for an option never reaches it.
    const NetSendResult option = NetMessenger({fake, 5s}).Send("-c", "x");
    EXPECT_EQ(option.outcome, NetSendResult::Outcome::Failed);
    EXPECT_EQ(Calls(), 1); // only the slow one ran
}

TEST_F(NotifierTest, RealSmbclientReportsAnUnreachablePeer) {
    if (::access("/usr/bin/smbclient", X_OK) != 0) {
        GTEST_SKIP() << "smbclient is not installed";
    }
    // Nothing serves SMB on this loopback address, so the real program fails at once; its
    // reason is what the user is shown.
    ASSERT_EQ(m_MsgBook.Add(books::CMsgItem("127.0.71.9", true)), books::AddResult::Added);
    CNotifier notifier = MakeNotifier(NetMessengerOptions{"/usr/bin/smbclient", 20s});
    notifier.SendNetMessage(NotifyAgent{"127.0.0.5", false}, "Device Down");
    const std::vector<std::string> shown = m_Journal.Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Net Messenger: Connection to 127.0.71.9 failed", 0), 0u) << shown[0];
}

// The alarm mail against the system's Exim on loopback, as the mail client's own tests use it.
class AlarmMailTest : public NotifierTest {
protected:
    static void SetUpTestSuite() {
        s_Server = mail::testing::EximServer::Start(s_WhyNot).release();
    }
    static void TearDownTestSuite() {
        delete s_Server;
        s_Server = nullptr;
    }
    void SetUp() override {
        if (s_Server == nullptr) {
            GTEST_SKIP() << "no local mail server for this test: " << s_WhyNot;
        }
        m_Preferences.Update([](settings::Preferences& p) {
            p.EnableNotify = true;
            p.NotifyType = NOTIFY_MAIL;
            p.Server = "127.0.0.1";
            p.SmtpPort = s_Server->StartTlsPort();
            p.CAFile = s_Server->CaFile();
            p.SenderAddr = "raidmon@raidmon.test";
        });
        for (const auto& [address, enabled] :
             std::vector<std::pair<const char*, bool>>{{"admin@raidmon.test", true},
                                                       {"off@raidmon.test", false},
                                                       {"ops@raidmon.test", true}}) {
            ASSERT_EQ(m_MailBook.Add(books::CMailItem(address, "", enabled)),
                      books::AddResult::Added);
        }
    }
    void SetLogin(const std::string& account, const std::string& password) {
        m_Preferences.Update([&](settings::Preferences& p) {
            p.Account = account;
            p.Password = password;
        });
    }
    // The main-log line of the arrival ("<=") of a delivered message, found by its id.
    static std::string ArrivalLine(const std::string& mail) {
        const std::size_t id = mail.find("\tid ");
        if (id == std::string::npos) {
            return {};
        }
        const std::string marker = " " + mail.substr(id + 4, mail.find(';', id) - id - 4) + " <= ";
        const std::string log = s_Server->MainLog();
        const std::size_t at = log.find(marker);
        if (at == std::string::npos) {
            return {};
        }
        return log.substr(at, log.find('\n', at) - at);
    }

    static inline mail::testing::EximServer* s_Server = nullptr;
    static inline std::string s_WhyNot;
};

TEST_F(AlarmMailTest, EventMailReachesEnabledRecipientsWhole) {
    SetLogin(mail::testing::EximServer::kUser, mail::testing::EximServer::kPassword);
    // 200 characters: the subject and the body keep all of them.
    std::string text = "Volume Set 7 failed ";
    while (text.size() < 200) {
        text += static_cast<char>('a' + text.size() % 26);
    }
    CNotifier notifier = MakeNotifier();
    notifier.NotifyEvent(NotifyAgent{"127.0.0.21", false}, text, nullptr);

    for (const char* to : {"admin@raidmon.test", "ops@raidmon.test"}) {
        SCOPED_TRACE(to);
        const std::string mail = s_Server->WaitForMessage("Subject: " + text + "\n", 5s,
                                                          std::string("Envelope-to: ") + to);
        ASSERT_FALSE(mail.empty()) << s_Server->MainLog();
        EXPECT_NE(mail.find("From: raidmon@raidmon.test\n"), std::string::npos) << mail;
        EXPECT_NE(mail.find("To: admin@raidmon.test,ops@raidmon.test\n"), std::string::npos)
            << mail;
        const std::string body = "charset=US-ASCII\n\n[SYSTEM ALARM]\n\n\t\t\t\t\tEvent: " + text +
                                 "\n\t\t\t\t\tIP: 127.0.0.21\n";
        EXPECT_NE(mail.find(body), std::string::npos) << mail;
    }
    EXPECT_EQ(s_Server->WaitForMessage(text, 0ms, "Envelope-to: off@"), "");
    // The first mechanism in the order was accepted, over the encrypted connection.
    const std::string arrival = ArrivalLine(s_Server->WaitForMessage(text, 0ms));
    EXPECT_NE(arrival.find(" A=spa_ntlm:alarm "), std::string::npos) << arrival;
    EXPECT_NE(arrival.find(" X=TLS"), std::string::npos) << arrival;
    EXPECT_TRUE(m_Journal.Entries().empty());
}

TEST_F(AlarmMailTest, AccountWithoutPasswordSendsWithoutLogin) {
    SetLogin(mail::testing::EximServer::kUser, "");
    CNotifier notifier = MakeNotifier();
    EXPECT_TRUE(
        notifier.SendAlarmMail(NotifyAgent{"127.0.0.22", false}, "no login alarm", nullptr));
    const std::string mail = s_Server->WaitForMessage("Subject: no login alarm\n", 5s);
    ASSERT_FALSE(mail.empty()) << s_Server->MainLog();
    const std::string arrival = ArrivalLine(mail);
    ASSERT_FALSE(arrival.empty()) << s_Server->MainLog();
    EXPECT_EQ(arrival.find(" A="), std::string::npos) << arrival;
}

TEST_F(AlarmMailTest, RefusalsAreToldAndOtherChannelsStillRun) {
    m_Preferences.Update(
        [](settings::Preferences& p) { p.NotifyType = NOTIFY_MAIL | NOTIFY_BEEPER; });
    CNotifier notifier = MakeNotifier();

    // A refused login: each mechanism is tried in order, then the mail is given up, not
    // retried, and the user is told why.
    SetLogin(mail::testing::EximServer::kUser, "wrong password");
    notifier.NotifyEvent(NotifyAgent{"127.0.0.23", false}, "refused login alarm", nullptr);
    std::vector<std::string> shown = WaitForEntries(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "beeper");
    EXPECT_EQ(shown[1].rfind("Failed to send the alarm mail: 127.0.0.1 port ", 0), 0u) << shown[1];
    EXPECT_NE(shown[1].find(" refused the account alarm (NTLM, CRAM-MD5, LOGIN and PLAIN tried): "
                            "535 "),
              std::string::npos)
        << shown[1];
    EXPECT_NE(shown[1].find("; alarm mail \"refused login alarm\" not retried"), std::string::npos)
        << shown[1];
    EXPECT_EQ(m_Logged.Entries(), std::vector<std::string>{shown[1]});
    const std::string log = s_Server->MainLog();
    const std::size_t ntlm = log.find("spa_ntlm authenticator failed");
    const std::size_t cram = log.find("sasl_cram authenticator failed");
    const std::size_t login = log.find("sasl_login authenticator failed");
    const std::size_t plain = log.find("sasl_plain authenticator failed");
    ASSERT_NE(plain, std::string::npos) << log;
    EXPECT_LT(ntlm, cram) << log;
    EXPECT_LT(cram, login) << log;
    EXPECT_LT(login, plain) << log;

    // Every recipient disabled: the transfer is tried and refused, and that is told.
    SetLogin("", "");
    for (std::size_t i = 0; i < m_MailBook.Size(); ++i) {
        m_MailBook.SetEnabled(i, false);
    }
    notifier.NotifyEvent(NotifyAgent{"127.0.0.23", false}, "nobody enabled alarm", nullptr);
    shown = WaitForEntries(4);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NE(shown[3].find(" refused the mail: 503 "), std::string::npos) << shown[3];

    // An empty book: nothing is sent, nothing told.
    m_MailBook.Clear();
    notifier.NotifyEvent(NotifyAgent{"127.0.0.23", false}, "empty book alarm", nullptr);
    EXPECT_EQ(WaitForEntries(5).size(), 5u);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_Journal.Entries().size(), 5u);
    for (const char* subject :
         {"refused login alarm", "nobody enabled alarm", "empty book alarm"}) {
        EXPECT_EQ(s_Server->WaitForMessage("Subject: " + std::string(subject) + "\n", 0ms), "");
    }
}

// A 4xx is tried again after the pause and then delivered; a 5xx is told at once and never
// tried again; a server that stays out of reach is given up after the retries, naming the
// event and the reason.
TEST_F(AlarmMailTest, TransientFailuresAreRetriedPermanentOnesAreNot) {
    m_Preferences.Update([](settings::Preferences& p) { p.RetryCount = 2; });
    CNotifier notifier = MakeNotifier();
    s_Server->DeferNextRecipient();
    notifier.NotifyEvent(NotifyAgent{"127.0.0.26", false}, "deferred once alarm", nullptr);
    EXPECT_FALSE(s_Server->WaitForMessage("Subject: deferred once alarm\n", 10s).empty())
        << s_Server->MainLog();
    EXPECT_NE(s_Server->MainLog().find("temporarily rejected RCPT <admin@raidmon.test>: try again "
                                       "later"),
              std::string::npos)
        << s_Server->MainLog();

    ASSERT_EQ(m_MailBook.Add(books::CMailItem("someone@example.org", "", true)),
              books::AddResult::Added);
    for (std::size_t i = 0; i + 1 < m_MailBook.Size(); ++i) {
        m_MailBook.SetEnabled(i, false);
    }
    notifier.NotifyEvent(NotifyAgent{"127.0.0.26", false}, "relay refused alarm", nullptr);
    std::vector<std::string> shown = WaitForEntries(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("refused the mail: 550 relay not permitted; alarm mail \"relay "
                            "refused alarm\" not retried"),
              std::string::npos)
        << shown[0];
    // Well past the retry pause, the server has still seen one try only.
    std::this_thread::sleep_for(600ms);
    const std::string log = s_Server->MainLog();
    std::size_t tries = 0;
    for (std::size_t at = log.find("<someone@example.org>: relay not permitted");
         at != std::string::npos;
         at = log.find("<someone@example.org>: relay not permitted", at + 1)) {
        ++tries;
    }
    EXPECT_EQ(tries, 1u) << log;

    m_Preferences.Update([](settings::Preferences& p) { p.SmtpPort = 1; });
    notifier.NotifyEvent(NotifyAgent{"127.0.0.26", false}, "unreachable alarm", nullptr);
    shown = WaitForEntries(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Failed to connect SMTP server: cannot connect to 127.0.0.1 port 1: "
                        "Connection refused; alarm mail \"unreachable alarm\" given up after 3 "
                        "tries");
    EXPECT_EQ(m_Logged.Entries(), shown);
}

// Events of the grouping time go out as one mail: the first event's text, the subsystem when
// asked for, how many more, and every event's body in order.
TEST_F(AlarmMailTest, GroupedEventsGoOutAsOneMail) {
    m_Preferences.Update([](settings::Preferences& p) {
        p.GroupSeconds = 1;
        p.SubjectSource = 1;
    });
    CNotifier notifier = MakeNotifier();
    const NotifyAgent agent{"127.0.0.27", false, "127.0.0.27:Controller01"};
    for (const char* text : {"Fan 1 Failed", "Fan 1 Recovered", "Fan 1 Failed"}) {
        notifier.NotifyEvent(agent, text, nullptr);
    }
    const std::string mail = s_Server->WaitForMessage(
        "Subject: Fan 1 Failed - 127.0.0.27:Controller01 (+2 more)\n", 10s);
    ASSERT_FALSE(mail.empty()) << s_Server->MainLog();
    const auto body = [](const char* text) {
        return "[SYSTEM ALARM]\n\n\t\t\t\t\tEvent: " + std::string(text) +
               "\n\t\t\t\t\tIP: 127.0.0.27\n";
    };
    EXPECT_NE(mail.find(body("Fan 1 Failed") + "\n" + body("Fan 1 Recovered") + "\n" +
                        body("Fan 1 Failed")),
              std::string::npos)
        << mail;
    EXPECT_FALSE(
        s_Server->WaitForMessage("Subject: Fan 1 Failed - ", 10s, "Envelope-to: ops@raidmon.test")
            .empty());
    notifier.Stop();
    std::size_t mails = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(s_Server->Dir()) / "Maildir" / "new")) {
        mails += ReadFile(entry.path().string()).find("Fan 1 ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(mails, 2u); // one per enabled recipient
}

TEST_F(AlarmMailTest, UnreachableOrUnsetServerShowsItsMessage) {
    CNotifier notifier = MakeNotifier();
    // A port nobody listens on.
    m_Preferences.Update([](settings::Preferences& p) { p.SmtpPort = 1; });
    EXPECT_FALSE(notifier.SendAlarmMail(NotifyAgent{"127.0.0.24", false}, "x", nullptr));
    m_Preferences.Update([](settings::Preferences& p) { p.Server.clear(); });
    EXPECT_FALSE(notifier.SendAlarmMail(NotifyAgent{"127.0.0.24", false}, "x", nullptr));
    EXPECT_FALSE(notifier.SendAlarmMail(NotifyAgent{"127.0.0.24", false}, "x", nullptr));
    EXPECT_EQ(m_Journal.Entries(),
              (std::vector<std::string>{"Failed to connect SMTP server: cannot connect to "
                                        "127.0.0.1 port 1: Connection refused; alarm mail \"x\" "
                                        "not sent",
                                        "No SMTP Server Found!!", "No SMTP Server Found!!"}));
}

TEST_F(AlarmMailTest, ReportMailCarriesItsAttachment) {
    const std::string path = m_Dir.File("127.0.0.25-001.log");
    raidmon::testing::WriteFile(path, "Raid Subsystem report\r\nline two\r\n");
    mail::CSMTPAttachment attachment;
    ASSERT_TRUE(attachment.Attach(path));
    CNotifier notifier = MakeNotifier();
    EXPECT_TRUE(notifier.SendAlarmMail(NotifyAgent{"127.0.0.25", false}, "Raid Subsystem Log",
                                       &attachment));
    const std::string mail = s_Server->WaitForMessage("Subject: Raid Subsystem Log\n", 5s);
    ASSERT_FALSE(mail.empty()) << s_Server->MainLog();
    EXPECT_NE(mail.find("filename=127.0.0.25-001.log"), std::string::npos) << mail;
}

} // namespace
} // namespace raidmon::notify
