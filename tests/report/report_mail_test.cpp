/*
 * Tests the mailed report end to end against a simulated subsystem. RunSubsystemReport writes the
 * log and hands it to an SMTP mailer, and a front end answers every prompt without a user. The
 * first test needs a local mail server and is skipped when none starts; it checks that the
 * attachment decodes to the written file. The second points the mailer at a port where nothing
 * listens, and checks that the report is still written and the failure is recorded.
 */
#include "report/report_mailer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "mail/base64.h"
#include "mail/exim_server.h"
#include "report/sim_subsystem.h"
#include "report/subsystem_report.h"

namespace raidmon::report::testing {
namespace {

using namespace std::chrono_literals;
using mail::testing::EximServer;

// Answers the report's questions: an empty password and nothing else.
class QuietFrontEnd final : public ReportFrontEnd {
public:
    // Keeps only the latest message, which the tests compare with the success text.
    void ShowMessage(const std::string& text) override { last = text; }
    // Clears the password and answers only the first call; later calls return false, as a closed
    // dialog would.
    bool AskPassword(std::string* password) override {
        password->clear();
        return asked++ == 0;
    }
    // Declines any save dialog, so these tests rely on mail mode writing its own file.
    bool AskSavePath(const std::string&, std::string*) override { return false; }
    // Runs the worker at once on a progress sink that ignores every call, and maps its result onto
    // the done or failed code.
    int RunWithProgress(const std::string&, bool, const progress::Worker& worker) override {
        progress::NullProgress progress;
        return worker(progress) ? progress::kProgressDone : progress::kProgressFailed;
    }
    std::string last;
    int asked = 0;
};

// The mailed report reaches a real mail server as an attachment that decodes to the file.
TEST(ReportMail, TheReportArrivesAsAnAttachment) {
    std::string whyNot;
    // Start fills whyNot when no server can run, and the test is then skipped rather than failed.
    const std::unique_ptr<EximServer> server = EximServer::Start(whyNot);
    if (!server) {
        GTEST_SKIP() << "no local mail server for this test: " << whyNot;
    }
    SimSubsystem subsystem;
    std::string error;
    // Each test gives the subsystem a loopback address of its own, and that address also names the
    // report file.
    ASSERT_TRUE(subsystem.Start("family2.json", &error, "127.0.9.36")) << error;

    mail::AlarmMailSettings settings;
    settings.server = "127.0.0.1";
    // The mailer is pointed at the server's STARTTLS port and given the server's CA file and test
    // account.
    settings.port = server->StartTlsPort();
    settings.caFile = server->CaFile();
    settings.account = EximServer::kUser;
    settings.password = EximServer::kPassword;
    settings.senderAddr = "raidmon@raidmon.test";
    SmtpReportMailer mailer(settings, {"admin@raidmon.test"});

    ReportTarget target{&subsystem.link, &subsystem.lock, {subsystem.address, false, 0}};
    QuietFrontEnd frontEnd;
    TempDir dir;
    // Mail mode needs NOTIFY_MAIL and a server name, or the report stops before anything is
    // written (see MailModeNeedsMailNotificationAndAServer); the result is an optional path.
    const auto path = RunSubsystemReport(target, kReportModeMail, {NOTIFY_MAIL, settings.server},
                                         frontEnd, &mailer, dir.Path());
    ASSERT_TRUE(path);
    // On failure the message carries the mailer's reason and the server's log.
    EXPECT_TRUE(mailer.Sent()) << mailer.Failure() << "\n" << server->MainLog();
    EXPECT_EQ("Operation successfully", frontEnd.last);

    // Waits up to ten seconds for a message with the report's subject line.
    const std::string mail = server->WaitForMessage("Subject: Raid Subsystem Log\n", 10s);
    ASSERT_FALSE(mail.empty()) << server->MainLog();
    // The attachment body starts after its filename header and a blank line. The name is the
    // address with counter 000, the first free one in the fresh directory.
    const std::string start = "filename=127.0.9.36-000.log\n\n";
    const std::size_t data = mail.find(start);
    ASSERT_NE(data, std::string::npos) << mail;
    // The body ends at the closing boundary marker the mailer writes.
    const std::size_t end = mail.find("--#BD52063318#--", data);
    ASSERT_NE(end, std::string::npos) << mail;
    // The base64 text between the two markers is decoded and compared byte for byte with the file
    // on disk.
    const auto decoded = mail::CBase64().Decode(
        std::string_view(mail).substr(data + start.size(), end - data - start.size()));
    const std::string file = ReadFile(*path);
    EXPECT_NE(file.find("[Events Infomration]\r\n"), std::string::npos);
    EXPECT_EQ(file, std::string(decoded.begin(), decoded.end()));
}

// A server that cannot be reached leaves the report written and the failure known.
TEST(ReportMail, AnUnreachableServerStillWritesTheReport) {
    SimSubsystem subsystem;
    std::string error;
    ASSERT_TRUE(subsystem.Start("family2.json", &error, "127.0.9.37")) << error;
    mail::AlarmMailSettings settings;
    settings.server = "127.0.0.1";
    settings.port = 1; // nothing listens there
    settings.senderAddr = "raidmon@raidmon.test";
    SmtpReportMailer mailer(settings, {"admin@raidmon.test"});
    ReportTarget target{&subsystem.link, &subsystem.lock, {subsystem.address, false, 0}};
    QuietFrontEnd frontEnd;
    TempDir dir;
    const auto path = RunSubsystemReport(target, kReportModeMail, {NOTIFY_MAIL, settings.server},
                                         frontEnd, &mailer, dir.Path());
    // The path is still returned and the front end still shows success, although the mail was
    // never sent.
    ASSERT_TRUE(path);
    EXPECT_FALSE(mailer.Sent());
    // When Sent is false, Failure holds a reason that is not empty.
    EXPECT_FALSE(mailer.Failure().empty());
    EXPECT_EQ("Operation successfully", frontEnd.last);
    EXPECT_NE(ReadFile(*path).find("[Events Infomration]"), std::string::npos);
}

} // namespace
} // namespace raidmon::report::testing
