// The SMTP client against a real mail server (the system's Exim, started by the fixture): every
// mechanism verified by an implementation that is not ours, with and without TLS, and the mail
// checked as it lands in the Maildir.
#include <random>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exim_server.h"
#include "tarpit.h"
#include "mail/alarm_mail.h"
#include "mail/base64.h"
#include "mail/smtp_attachment.h"
#include "mail/smtp_connection.h"
#include "mail/smtp_message.h"

namespace raidmon::mail {
namespace {

using testing::EximServer;
using namespace std::chrono_literals;

class RealSmtpServer : public ::testing::Test {
protected:
    // The server is started once for the whole suite. Start hands over ownership, which the raw
    // static pointer keeps until TearDownTestSuite. When the server is not there, s_WhyNot is
    // printed when each test is skipped.
    static void SetUpTestSuite() { s_Server = EximServer::Start(s_WhyNot).release(); }
    static void TearDownTestSuite() {
        delete s_Server;
        s_Server = nullptr;
    }
    void SetUp() override {
        if (s_Server == nullptr) {
            GTEST_SKIP() << "no local mail server for this test: " << s_WhyNot;
        }
    }

    // Trusts the test server's own CA. ByPort is the default mode, and ImplicitTlsPort passes
    // Implicit.
    static SmtpTlsOptions TrustTestCa(SmtpTlsMode mode = SmtpTlsMode::ByPort) {
        return SmtpTlsOptions{mode, s_Server->CaFile()};
    }

    // A file of random bytes, so that the attachment's round trip checks every byte value.
    std::string MakeAttachmentFile(std::size_t size, std::string& contents) {
        // Seeding from the size makes the contents the same on every run of a given size.
        std::mt19937 random(static_cast<unsigned>(size));
        contents.clear();
        for (std::size_t i = 0; i < size; ++i) {
            // The cast to char keeps only the low byte of each 32-bit random value.
            contents += static_cast<char>(random());
        }
        // Every call writes the same path, so the attachment name in the checks below is fixed.
        const std::string path = s_Server->Dir() + "/raid-report.log";
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(contents.data(), 1, contents.size(), file);
        std::fclose(file);
        return path;
    }

    // Sends a mail with an attachment and checks it arrived whole, with the client's header.
    void SendAndCheck(CSMTPConnection& connection, const std::string& subject,
                      const std::string& receivedWith) {
        std::string contents;
        CSMTPAttachment attachment;
        ASSERT_TRUE(attachment.Attach(MakeAttachmentFile(5000, contents)));
        CSMTPMessage message = ComposeAlarmMessage("raidmon@raidmon.test", {"admin@raidmon.test"},
                                                   subject, "127.0.0.21");
        message.AddRecipient({"Copy", "copy@raidmon.test"}, RECIPIENT_CC);
        message.AddRecipient({"", "hidden@raidmon.test"}, RECIPIENT_BCC);
        message.AddAttachment(&attachment);
        ASSERT_TRUE(connection.Transfer(message));
        EXPECT_EQ(connection.GetLastCode(), 250) << connection.GetLastReply();
        EXPECT_TRUE(connection.Quit());

        // One copy per recipient arrives; any of them shows the message.
        const std::string mail = s_Server->WaitForMessage("Subject: " + subject + "\n", 5s);
        // On failure, the server's main log is printed to help find the cause.
        ASSERT_FALSE(mail.empty()) << s_Server->MainLog();
        // These header lines are checked with bare "\n", because the delivered copy stores line
        // feeds only.
        for (const char* line :
             {"From: raidmon@raidmon.test\n", "To: admin@raidmon.test\n",
              "Cc: Copy <copy@raidmon.test>\n", "X-Mailer: CSMTPConnection v1.3\n",
              "MIME-Version: 1.0\n", "Content-type: multipart/mixed; boundary=\"#BD52063318#\"\n",
              "Content-Type: application/octet-stream; name=raid-report.log\n",
              "Content-Disposition: attachment; filename=raid-report.log\n",
              "[SYSTEM ALARM]\n\n\t\t\t\t\tEvent: "}) {
            EXPECT_NE(mail.find(line), std::string::npos) << line << "\n" << mail;
        }
        EXPECT_TRUE(std::regex_search(
            mail, std::regex("\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                             "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) 2[0-9]{3} "
                             "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}\n")))
            << mail;
        // The blind copy travels in the envelope only.
        const std::string hiddenCopy = s_Server->WaitForMessage(
            "Subject: " + subject + "\n", 5s, "Envelope-to: hidden@raidmon.test\n");
        ASSERT_FALSE(hiddenCopy.empty()) << s_Server->MainLog();
        for (const std::string& copy : {mail, hiddenCopy}) {
            // The header of each copy runs up to the first blank line.
            const std::string header = copy.substr(0, copy.find("\n\n"));
            EXPECT_EQ(header.find("\nBcc:"), std::string::npos) << header;
            EXPECT_EQ(header.find("<hidden@"), std::string::npos) << header;
            EXPECT_EQ(header.find(",hidden@"), std::string::npos) << header;
        }
        // The caller passes "esmtpsa" for encrypted, authenticated sessions and "esmtpa" for
        // authenticated sessions in the clear, and the copy must record that protocol word.
        EXPECT_NE(mail.find("with " + receivedWith + " "), std::string::npos) << mail;
        // Maildir files hold the lines with bare line feeds.
        const std::string start = "filename=raid-report.log\n\n";
        const std::size_t data = mail.find(start);
        ASSERT_NE(data, std::string::npos);
        // The slice between the attachment's blank line and the closing boundary still holds line
        // feeds. Decode must skip them and give back exactly the 5000 random bytes.
        const std::size_t end = mail.find("--#BD52063318#--", data);
        ASSERT_NE(end, std::string::npos);
        const auto decoded = CBase64().Decode(
            std::string_view(mail).substr(data + start.size(), end - data - start.size()));
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), contents);
    }

    // Inline statics let the fixture keep a single server for all the tests in the class.
    static inline EximServer* s_Server = nullptr;
    static inline std::string s_WhyNot;
};

TEST_F(RealSmtpServer, EachMechanismOverStartTls) {
    const struct {
        int mechanism;
        const char* name;
    } rows[] = {{kAuthLogin, "LOGIN"},
                {kAuthPlain, "PLAIN"},
                {kAuthCramMd5, "CRAM-MD5"},
                {kAuthNtlm, "NTLM"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CSMTPConnection connection;
        ASSERT_TRUE(connection.Connect("127.0.0.1", s_Server->StartTlsPort(), TrustTestCa()))
            << connection.GetTlsError() << connection.GetLastReply();
        EXPECT_TRUE(connection.IsTls());
        // A wrong password must be refused first. The right one must then still work on the same
        // connection.
        EXPECT_FALSE(connection.Authenticate(row.mechanism, EximServer::kUser, "wrong-password"));
        ASSERT_TRUE(
            connection.Authenticate(row.mechanism, EximServer::kUser, EximServer::kPassword))
            << connection.GetLastReply() << "\n"
            << s_Server->MainLog();
        // Each mechanism sends its own subject, so the messages it looks for in the mailbox never
        // mix with those of another row.
        SendAndCheck(connection, std::string("Mail with ") + row.name, "esmtpsa");
    }
}

TEST_F(RealSmtpServer, ImplicitTlsPort) {
    CSMTPConnection connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1", s_Server->ImplicitTlsPort(),
                                   TrustTestCa(SmtpTlsMode::Implicit)))
        << connection.GetTlsError();
    EXPECT_TRUE(connection.IsTls());
    // Over implicit TLS, NTLM is the first mechanism in the order, and the test expects it to
    // succeed.
    EXPECT_EQ(AuthenticateInOrder(connection, EximServer::kUser, EximServer::kPassword), kAuthNtlm);
    SendAndCheck(connection, "Mail over implicit TLS", "esmtpsa");
}

TEST_F(RealSmtpServer, ServerWithoutStartTlsWorksInTheClear) {
    CSMTPConnection connection;
    // Trusting the CA does not force TLS. On a port with no STARTTLS the client stays in the
    // clear.
    ASSERT_TRUE(connection.Connect("127.0.0.1", s_Server->PlainPort(), TrustTestCa()));
    EXPECT_FALSE(connection.ServerOffersStartTls());
    EXPECT_FALSE(connection.IsTls());
    ASSERT_TRUE(connection.Authenticate(kAuthCramMd5, EximServer::kUser, EximServer::kPassword));
    SendAndCheck(connection, "Mail in the clear", "esmtpa");
}

TEST_F(RealSmtpServer, UntrustedCertificateOrWrongNameFailsBeforeAnyCredential) {
    const struct {
        const char* name;
        const char* host;
        std::string caFile;
    } rows[] = {
        {"system trust store only", "127.0.0.1", ""},
        {"another CA", "127.0.0.1", s_Server->OtherCaFile()},
        {"certificate names 127.0.0.1, not localhost", "localhost", s_Server->CaFile()},
        {"CA file missing", "127.0.0.1", s_Server->Dir() + "/missing.pem"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CSMTPConnection connection;
        std::vector<std::string> commands;
        connection.SetReplyObserver(
            [&commands](const std::string& command, int, const std::string&) {
                commands.push_back(command);
            });
        EXPECT_FALSE(connection.Connect(row.host, s_Server->StartTlsPort(),
                                        SmtpTlsOptions{SmtpTlsMode::ByPort, row.caFile}));
        EXPECT_FALSE(connection.IsConnected());
        EXPECT_FALSE(connection.GetTlsError().empty());
        ASSERT_FALSE(commands.empty());
        // The last command sent is STARTTLS. The failure therefore comes during the TLS setup,
        // before any AUTH or credential goes out.
        EXPECT_EQ(commands.back(), "STARTTLS");
    }
}

TEST_F(RealSmtpServer, MailTestReportsEachStep) {
    AlarmMailSettings settings;
    settings.server = "127.0.0.1";
    settings.port = s_Server->StartTlsPort();
    settings.caFile = s_Server->CaFile();
    settings.account = EximServer::kUser;
    settings.password = EximServer::kPassword;
    settings.senderAddr = "raidmon@raidmon.test";
    // This text is expected to appear in brackets in the "security" step of the transcript.
    settings.securityOrigin = "no Security setting: an account is set";
    std::vector<MailTestStep> steps;
    const MailDelivery result =
        RunMailTest(settings, {"admin@raidmon.test"}, "Mail test from raidmon", "127.0.0.21",
                    [&steps](const MailTestStep& step) { steps.push_back(step); });
    EXPECT_TRUE(result.Sent()) << result.reason;
    std::string transcript;
    for (const auto& step : steps) {
        // Each step becomes "command | code | reply". Code -1 marks steps that are the client's
        // own reports rather than server replies.
        transcript += step.command + " | " + std::to_string(step.code) + " | " + step.reply + "\n";
        // No step may carry the password in its command text.
        EXPECT_EQ(step.command.find(EximServer::kPassword), std::string::npos);
    }
    for (const char* expected :
         {"security | -1 | starttls (no Security setting: an account is set)",
          "connect | -1 | 127.0.0.1 port ", "(connect) | 220 |", "STARTTLS | 220 |",
          "TLS | -1 | the connection is encrypted; certificate subject /CN=raidmon-test",
          "authenticate | -1 | accepted with NTLM", "(credentials) | 235 |",
          "MAIL FROM:<raidmon@raidmon.test> | 250 |", "RCPT TO:<admin@raidmon.test> | 250 |",
          "DATA | 354 |", "(end of data) | 250 |", "delivery | -1 | the server accepted the mail",
          "QUIT | 221 |"}) {
        EXPECT_NE(transcript.find(expected), std::string::npos) << expected << "\n" << transcript;
    }
    EXPECT_FALSE(s_Server->WaitForMessage("Subject: Mail test from raidmon\n", 5s).empty());

    settings.password = "wrong";
    const MailDelivery refused =
        RunMailTest(settings, {"admin@raidmon.test"}, "x", "127.0.0.21", {});
    EXPECT_EQ(refused.outcome, MailDelivery::Outcome::Permanent);
    // The reason names the account.
    EXPECT_NE(refused.reason.find("refused the account alarm"), std::string::npos)
        << refused.reason;
    settings.server.clear();
    // An empty server setting gives NoServer.
    EXPECT_EQ(RunMailTest(settings, {}, "x", "", {}).outcome, MailDelivery::Outcome::NoServer);
}

// What a failed delivery says, and whether it is worth another try: a refused certificate or a
// refused relay fail for good, an unreachable server for now; no credential ever goes out over
// a connection that could not be encrypted.
TEST_F(RealSmtpServer, DeliveryFailuresSayWhyAndWhetherToRetry) {
    using Outcome = MailDelivery::Outcome;
    struct Row {
        const char* name;
        std::uint16_t port;
        SmtpSecurity security;
        std::string caFile;
        bool login;
        const char* recipient;
        Outcome outcome;
        // Whether the failure is expected while the connection was being set up (true) or after it
        // was established (false).
        bool connecting;
        const char* reason;
    };
    const std::vector<Row> rows = {
        {"certificate of another CA", s_Server->StartTlsPort(), SmtpSecurity::StartTls,
         s_Server->OtherCaFile(), true, "admin@raidmon.test", Outcome::Permanent, true,
         "certificate verify failed for 127.0.0.1: "},
        {"implicit TLS, untrusted certificate", s_Server->ImplicitTlsPort(), SmtpSecurity::Tls, "",
         false, "admin@raidmon.test", Outcome::Permanent, true,
         "certificate verify failed for 127.0.0.1: "},
        {"no STARTTLS offered, account set", s_Server->PlainPort(), SmtpSecurity::StartTls,
         s_Server->CaFile(), true, "admin@raidmon.test", Outcome::Permanent, false,
         "offers no STARTTLS: the account and password are not sent in clear text"},
        {"relay refused", s_Server->PlainPort(), SmtpSecurity::None, "", false,
         "someone@example.org", Outcome::Permanent, false, "refused the mail: 550 "},
        {"nobody listening", 1, SmtpSecurity::StartTls, "", false, "admin@raidmon.test",
         Outcome::Transient, true, "cannot connect to 127.0.0.1 port 1: Connection refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AlarmMailSettings settings;
        settings.server = "127.0.0.1";
        settings.port = row.port;
        settings.security = row.security;
        settings.caFile = row.caFile;
        if (row.login) {
            settings.account = EximServer::kUser;
            settings.password = EximServer::kPassword;
        }
        settings.senderAddr = "raidmon@raidmon.test";
        std::vector<std::string> commands;
        const MailDelivery delivery = DeliverMail(
            settings,
            ComposeAlarmMessage(settings.senderAddr, {row.recipient}, row.name, "127.0.0.1"),
            nullptr, [&commands](const MailTestStep& step) { commands.push_back(step.command); });
        EXPECT_EQ(delivery.outcome, row.outcome) << delivery.reason;
        EXPECT_EQ(delivery.connecting, row.connecting) << delivery.reason;
        EXPECT_NE(delivery.reason.find(row.reason), std::string::npos) << delivery.reason;
        for (const std::string& command : commands) {
            // No row may send any AUTH command or reach the "(credentials)" step.
            EXPECT_EQ(command.rfind("AUTH", 0), std::string::npos) << command;
            EXPECT_NE(command, "(credentials)");
        }
    }
    // The server saw no authentication attempt at all.
    EXPECT_EQ(s_Server->MainLog().find("authenticator failed"), std::string::npos)
        << s_Server->MainLog();
}

TEST(SmtpDeadlines, TarpitTimesOutAndCancelEndsAtOnce) {
    testing::Tarpit tarpit;
    // The tarpit works only when its accept queue is full, so that a connection attempt hangs
    // instead of completing.
    if (!tarpit.Full()) {
        GTEST_SKIP() << "the accept queue could not be filled here";
    }
    AlarmMailSettings settings;
    settings.server = "127.0.0.1";
    settings.port = tarpit.Port();
    // The connect limit is cut to 300 ms, and the reason is expected to quote that number.
    settings.limits.connect = 300ms;
    const CSMTPMessage message = ComposeAlarmMessage("", {"admin@raidmon.test"}, "x", "127.0.0.1");
    MailDelivery delivery = DeliverMail(settings, message, nullptr, {});
    EXPECT_EQ(delivery.outcome, MailDelivery::Outcome::Transient);
    EXPECT_TRUE(delivery.connecting);
    // The reason names the port and the limit that expired.
    EXPECT_NE(delivery.reason.find("port " + std::to_string(tarpit.Port()) +
                                   ": connect timed out after 300 ms"),
              std::string::npos)
        << delivery.reason;

    // A cancel from another thread ends a connect that would wait a minute.
    settings.limits.connect = 60s;
    SmtpCancel cancel;
    // The cancel comes 200 ms in, long before the 60 s limit could end the connect.
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(200ms);
        cancel.Cancel();
    });
    delivery = DeliverMail(settings, message, &cancel, {});
    // The thread is joined before the result is checked, so it never outlives cancel.
    canceller.join();
    EXPECT_EQ(delivery.outcome, MailDelivery::Outcome::Cancelled) << delivery.reason;
}

} // namespace
} // namespace raidmon::mail
