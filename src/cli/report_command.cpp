/*
 * Runs the report subcommand. It checks the single subsystem address and the output choice,
 * resolves the controller's port, attaches a link, and hands the work to
 * report::RunSubsystemReport. CliReportFrontEnd answers the report's questions from the command
 * line: it prints messages to stderr, takes the password from RAIDMON_PASSWORD or a prompt without
 * echo, picks the file name and draws progress on the terminal. With --mail, the SMTP settings
 * come from the preferences file and the recipients from the enabled entries of the mail address
 * book. On success the written path goes to stdout, and the exit code separates a refused
 * password, an unwritten report and an unsent mail from success.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include "cli/commands.h"
#include "books/address_book.h"
#include "link/qellib.h"
#include "notify/notifier.h"
#include "platform/str_format.h"
#include "platform/trace.h"
#include "progress/terminal_progress_view.h"
#include "progress/up_dialog.h"
#include "report/report_mailer.h"
#include "report/subsystem_report.h"
#include "settings/locations.h"
#include "settings/preferences.h"

namespace raidmon::cli {
namespace {

// The subsystem and controller to report on, and where the report goes.
struct ReportSubject {
    // The parsed address. ResolveControllerPort later fills its port, using the controller field
    // when that is above zero.
    ControllerAddress target;
    int controller = 0; // 1-based; 0: not given
    // Empty unless -o FILE was given; AskSavePath then returns it unchanged.
    std::string output;
    bool mail = false;
};

// Returns false with a usage message in `error` for no address, more than one address, both -o and
// --mail, or an address and --controller that name different controllers. The first three checks
// return before `out` is touched.
bool ParseReportSubject(const ReportOptions& options, ReportSubject* out, std::string* error) {
    if (options.addresses.empty()) {
        *error = "report needs the subsystem's ADDR[:PORT]";
        return false;
    }
    if (options.addresses.size() > 1) {
        *error = "report takes one ADDR[:PORT], not '" + options.addresses[1] + "'";
        return false;
    }
    if (options.mail && !options.output.empty()) {
        *error = "report takes -o FILE or --mail, not both";
        return false;
    }
    const std::string& address = options.addresses[0];
    out->controller = options.controller;
    out->output = options.output;
    out->mail = options.mail;
    if (!ParseControllerAddress(address, &out->target, error)) {
        return false;
    }
    // ADDR:ControllerNN names the controller; --controller K says the same of a bare ADDR, whose
    // controller K is then asked for its port.  A given port is taken as it is.
    ControllerAddress& target = out->target;
    if (target.controller > 0 && out->controller > 0 && target.controller != out->controller) {
        *error = "'" + address + "' and --controller " + std::to_string(out->controller) +
                 " name different controllers";
        return false;
    }
    if (target.controller > 0) {
        out->controller = target.controller;
    } else if (out->controller > 0 && address.find(':') == std::string::npos) {
        target.controller = out->controller;
    }
    return true;
}

// Reads a line from the terminal without echoing it.
bool PromptWithoutEcho(const char* prompt, std::string* text) {
    // The prompt goes to stderr, so stdout carries nothing but the report path.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // Echo is switched off only when stdin is a terminal; piped input is read as it comes.
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH drops anything typed before the prompt, both here and when the saved settings
        // are restored.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    text->clear();
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        *text += static_cast<char>(c);
    }
    if (haveTerminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    // The user's Enter was not echoed, so a newline is written to keep the next message on its own
    // line.
    std::fputc('\n', stderr);
    // Returns false only when input ended before any character arrived; an empty line still counts
    // as an answer.
    return c != EOF || !text->empty();
}

// raidmonctl's side of the report: the password from the environment or the terminal, the
// file from -o or the free "<address>-NNN.log" name, the progress line on a terminal.
class CliReportFrontEnd final : public report::ReportFrontEnd {
public:
    explicit CliReportFrontEnd(const ReportSubject& options) : m_Options(options) {}

    // The report's success notice is dropped, so a good run prints only the path. Every other
    // message is kept in m_LastMessage for RunReport to classify a failure.
    void ShowMessage(const std::string& text) override {
        if (text == "Operation successfully") {
            return;
        }
        m_LastMessage = text;
        std::fprintf(stderr, "raidmonctl: %s\n", text.c_str());
    }

    // m_Attempts counts every call of the run. With the environment variable or a non-terminal
    // stdin, only the first call returns true, so a refused password ends the report instead of
    // looping. On a terminal each call prompts again until input ends.
    bool AskPassword(std::string* password) override {
        ++m_Attempts;
        if (const char* fromEnvironment = std::getenv("RAIDMON_PASSWORD")) {
            // The same password would only be refused again.
            *password = fromEnvironment;
            return m_Attempts == 1;
        }
        if (isatty(STDIN_FILENO) != 0) {
            return PromptWithoutEcho("Enter Raid Subsystem Password: ", password);
        }
        // With neither a terminal nor the variable, an empty password is offered once.
        password->clear();
        return m_Attempts == 1;
    }

    bool AskSavePath(const std::string& baseName, std::string* path) override {
        if (!m_Options.output.empty()) {
            *path = m_Options.output;
        } else if (m_Options.controller > 0) {
            // One controller of a multi-controller subsystem: its name says which.
            *path =
                report::NextReportBaseName("", platform::StrFormat("%s_Controller%02d",
                                                                   m_Options.target.address.c_str(),
                                                                   m_Options.controller)) +
                ".log";
        } else {
            *path = baseName + ".log";
        }
        return true;
    }

    int RunWithProgress(const std::string& caption, bool allowCancel,
                        const progress::Worker& worker) override {
        progress::TerminalProgressView view;
        // Show runs the worker while the terminal view draws the progress line; its result is
        // returned unchanged.
        progress::CUPDialog dialog(view, worker, caption, allowCancel);
        return dialog.Show();
    }

    [[nodiscard]] const std::string& LastMessage() const { return m_LastMessage; }

private:
    // A reference: the ReportSubject must outlive the front end, as it does in RunReport where
    // both are locals.
    const ReportSubject& m_Options;
    std::string m_LastMessage;
    int m_Attempts = 0;
};

// Traces every exchange of the link for --trace.
void TraceReportExchange(link::_XFER_DESC* xfer) {
    // Byte 5 of the request is traced as the command code; requests of five bytes or fewer trace
    // -1.
    const int command = xfer->requestLength > 5 ? xfer->request[5] : -1;
    platform::Trace("report exchange: command 0x%02X, transport result %d", command, xfer->result);
}

} // namespace

// Bad arguments return UsageError. A port that cannot be resolved or a controller that cannot be
// attached returns Fail before any report begins.
int RunReport(const GlobalOptions& global, const ReportOptions& options) {
    ReportSubject chosen;
    std::string error;
    if (!ParseReportSubject(options, &chosen, &error)) {
        return UsageError(error);
    }
    if (!ResolveControllerPort(&chosen.target, global.timeoutSeconds, &error)) {
        return Fail(error);
    }
    const ControllerAddress& target = chosen.target;
    const std::string where =
        platform::StrFormat("%s:%u", target.address.c_str(), static_cast<unsigned>(target.port));

    report::ReportMailSettings mailSettings;
    std::unique_ptr<report::SmtpReportMailer> mailer;
    // Without --mail, mailSettings stays default and mailer stays null, so RunSubsystemReport gets
    // a null mailer.
    if (options.mail) {
        settings::CPreferences preferences(global.iniPath);
        // The preferences are only read; SetSaveOnDestroy(false) keeps the object from saving when
        // it goes out of scope.
        preferences.SetSaveOnDestroy(false);
        const settings::Preferences record = preferences.Get();
        mailSettings.notifyType = record.NotifyType;
        mailSettings.server = record.Server;
        const mail::AlarmMailSettings smtp = notify::AlarmMailSettingsOf(record);
        books::AddressBook<books::CMailItem> book;
        book.Load(settings::DataFilePath(global.dataDir, books::kMailFile));
        std::vector<std::string> recipients;
        // Only enabled address book entries become recipients; an empty list is still handed to
        // the mailer.
        for (const books::CMailItem& item : book.EnabledItems()) {
            recipients.emplace_back(item.Address());
        }
        mailer = std::make_unique<report::SmtpReportMailer>(smtp, std::move(recipients));
    }

    link::CQellibALL controller;
    // The observer is set before the attach, so the attach's own exchanges are traced too.
    controller.SetObserver(&TraceReportExchange);
    if (!AttachController(controller, target, global.timeoutSeconds, &error)) {
        return Fail(error);
    }

    // raidmonctl has no monitor thread polling this controller; the lock still keeps the
    // report's operations one at a time.
    std::recursive_mutex agentLock;
    report::MutexReportLock<std::recursive_mutex> lock(agentLock);
    report::ReportTarget reportTarget;
    reportTarget.link = &controller;
    reportTarget.lock = &lock;
    reportTarget.source.ipAddress = target.address;
    reportTarget.source.multiController = chosen.controller > 0;
    // The index is 0-based: --controller 2 gives 1. Without a controller, multiController is false
    // and the index is 0.
    reportTarget.source.controllerIndex = chosen.controller > 0 ? chosen.controller - 1 : 0;

    CliReportFrontEnd frontEnd(chosen);
    // A mailed report of one controller is named as a saved one, with the controller.
    int mode = report::kReportModeSave;
    if (options.mail) {
        // Example: --mail with controller 2 gives kReportModeMail | kReportModeSave, --mail alone
        // gives kReportModeMail, and no --mail gives kReportModeSave.
        mode = report::kReportModeMail | (chosen.controller > 0 ? report::kReportModeSave : 0);
    }
    const std::optional<std::string> path =
        report::RunSubsystemReport(reportTarget, mode, mailSettings, frontEnd, mailer.get());
    if (!path) {
        // The last message is compared with the exact text the report shows for a refused
        // password.
        if (frontEnd.LastMessage() == "Invalid Password") {
            return Fail(platform::StrFormat("%s refused the subsystem password", where.c_str()));
        }
        if (frontEnd.LastMessage().empty()) {
            return Fail("the report was not written");
        }
        return kExitFailure; // the reason is already on stderr
    }
    // The path is printed before the mail check, so a mail failure still tells the user where the
    // file is.
    std::printf("%s\n", path->c_str());
    if (mailer && !mailer->Sent()) {
        return Fail("the report was written but not mailed: " + mailer->Failure());
    }
    return kExitSuccess;
}

} // namespace raidmon::cli
