// raidmonctl mail-test: one alarm mail sent with the current settings, every step shown.
#include <cstdio>
#include <string>
#include <vector>

#include "books/address_book.h"
#include "cli/commands.h"
#include "mail/alarm_mail.h"
#include "notify/notifier.h"
#include "settings/locations.h"
#include "settings/preferences.h"

namespace raidmon::cli {
namespace {

constexpr const char* kTestEventText = "Mail test from raidmonctl";
constexpr const char* kTestAgentAddress = "127.0.0.1";

// Each line of a reply, prefixed so that the dialogue reads as one.
void PrintReply(const std::string& reply) {
    std::size_t start = 0;
    while (start <= reply.size()) {
        std::size_t end = reply.find('\n', start);
        if (end == std::string::npos) {
            end = reply.size();
        }
        std::string line = reply.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::printf("< %s\n", line.c_str());
        start = end + 1;
    }
}

void PrintStep(const mail::MailTestStep& step) {
    if (step.code < 0) {
        std::printf("%s: %s\n", step.command.c_str(), step.reply.c_str());
    } else {
        std::printf("> %s\n", step.command.c_str());
        if (step.code == 0) {
            std::printf("< (no complete reply)\n");
        } else {
            PrintReply(step.reply);
        }
    }
    std::fflush(stdout);
}

} // namespace

int RunMailTestCommand(const GlobalOptions& global, const MailTestOptions& options) {
    const std::string& to = options.to;
    settings::CPreferences preferences(global.iniPath);
    preferences.SetSaveOnDestroy(false); // a test changes no setting
    std::vector<std::string> recipients;
    if (!to.empty()) {
        recipients.push_back(to);
    } else {
        books::MailBook book;
        book.Load(settings::DataFilePath(global.dataDir, books::kMailFile));
        for (const books::CMailItem& item : book.EnabledItems()) {
            recipients.emplace_back(item.Address());
        }
    }
    if (recipients.empty()) {
        return Fail("no recipient: the mail book has no enabled address (or give --to ADDR)");
    }
    const mail::AlarmMailSettings settings = notify::AlarmMailSettingsOf(preferences.Get());
    if (settings.server.empty()) {
        return Fail("no SMTP server is set ([SMTP] Server)");
    }
    // An account or password the file holds too long would be tried without authentication:
    // the test says so instead of passing where the alarm mail may not.
    if (const std::string problem = preferences.SmtpAuthProblem(); !problem.empty()) {
        return Fail(problem);
    }
    const mail::MailDelivery result =
        mail::RunMailTest(settings, recipients, kTestEventText, kTestAgentAddress, &PrintStep);
    if (!result.Sent()) {
        return Fail("the test mail was not sent: " + result.reason);
    }
    std::printf("the server accepted the test mail for %zu recipient%s\n", recipients.size(),
                recipients.size() == 1 ? "" : "s");
    return kExitSuccess;
}

} // namespace raidmon::cli
