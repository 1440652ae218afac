/*
 * Runs one subsystem text report from the request to its end: the mail settings are checked first,
 * then the subsystem password, then a free "<ip>-NNN" name is chosen and either offered in the
 * save dialog or used in directory. A ReportJob gathers the link, lock, source, path, mail flag
 * and mailer, opens its file and is handed by reference to ReportWorker under the front-end's
 * progress display. After the run, the file's failure state and the run result decide which
 * message is shown.
 */
#include "report/subsystem_report.h"

#include <sys/stat.h>

#include "platform/str_format.h"
#include "platform/trace.h"
#include "report/report_worker.h"
#include "settings/strings.h"

namespace raidmon::report {
namespace {

constexpr unsigned kStringEnableMail = 507;

// An empty directory or "." leaves the bare name; a trailing slash is not doubled.
std::string InDirectory(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory == ".") {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Any existing entry counts, a directory included.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Presents passwords until the controller accepts one: at most kPasswordAttempts.
bool PasswordAccepted(const ReportTarget& target, ReportFrontEnd& frontEnd) {
    // Closing the dialog ends at once; the lock is held only around CheckPassword, never while the
    // dialog is open.
    for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
        std::string password;
        if (!frontEnd.AskPassword(&password)) {
            return false;
        }
        link::Status status;
        {
            std::scoped_lock guard(*target.lock);
            status = target.link->CheckPassword(password.c_str());
        }
        if (status == link::kStatusSuccess) {
            return true;
        }
        platform::Trace("report: password refused by %s (status %d)",
                        target.source.ipAddress.c_str(), status);
        frontEnd.ShowMessage(settings::LoadString(settings::kMessageInvalidSubsystemPassword));
    }
    return false;
}

} // namespace

std::string NextReportBaseName(const std::string& directory, const std::string& ip) {
    // Past 999 the counter simply grows a fourth digit.
    for (int counter = 0;; ++counter) {
        // Counter 0 gives "<ip>-000"; the first base whose .log is absent is returned.
        std::string base = platform::StrFormat("%s-%03d", ip.c_str(), counter);
        if (!Exists(InDirectory(directory, base + ".log"))) {
            return base;
        }
    }
}

std::optional<std::string> RunSubsystemReport(const ReportTarget& target, int mode,
                                              const ReportMailSettings& settings,
                                              ReportFrontEnd& frontEnd, ReportMailer* mailer,
                                              const std::string& directory) {
    const bool mail = (mode & kReportModeMail) != 0;
    if (mail) {
        if ((settings.notifyType & NOTIFY_MAIL) == 0) {
            frontEnd.ShowMessage(settings::LoadString(kStringEnableMail));
            return std::nullopt;
        }
        if (settings.server.empty()) {
            frontEnd.ShowMessage(settings::LoadString(settings::kMessageNoSmtpServer));
            return std::nullopt;
        }
    }
    // A null link or lock ends quietly, without asking for a password.
    if (target.link == nullptr || target.lock == nullptr || !PasswordAccepted(target, frontEnd)) {
        return std::nullopt;
    }
    const std::string base = NextReportBaseName(directory, target.source.ipAddress);
    std::string path;
    if ((mode & kReportModeSave) != 0) {
        if (!frontEnd.AskSavePath(base, &path)) {
            return std::nullopt;
        }
    } else {
        path = InDirectory(directory, base + ".log");
    }

    ReportJob job;
    job.link = target.link;
    job.lock = target.lock;
    job.source = target.source;
    job.path = path;
    job.mail = mail;
    job.mailer = mailer;
    if (!job.file.Open(path)) {
        frontEnd.ShowMessage(settings::LoadString(settings::kMessageLogFileOpenFailed) + " " +
                             job.file.ErrorText());
        return std::nullopt;
    }
    const int result = frontEnd.RunWithProgress(
        settings::LoadString(settings::kTextPleaseWait), false,
        [&job](progress::IProgress& progress) { return ReportWorker(progress, job); });
    // A write failure counts as failed whatever the run returned.
    if (job.file.Failed() || result == progress::kProgressFailed) {
        job.file.Abandon();
        frontEnd.ShowMessage("Failed to write the report " + job.file.ErrorText());
        return std::nullopt;
    }
    if (result == progress::kProgressDone) {
        frontEnd.ShowMessage(settings::LoadString(settings::kMessageOperationDone));
    } else if (result < 65536) {
        frontEnd.ShowMessage(settings::LoadString(settings::kMessageOperationCancelled));
    }
    return path;
}

} // namespace raidmon::report
