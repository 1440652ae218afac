#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/report_job.h"

namespace raidmon::report {

/// Mode bits of RunSubsystemReport: ask the user for the file; mail the report.
inline constexpr int kReportModeSave = 0x1;
inline constexpr int kReportModeMail = 0x2;

/// The notification channel bit of the mail in the NotifyType setting.
inline constexpr std::uint32_t NOTIFY_MAIL = 0x1;

/// Password attempts before the report gives up.
inline constexpr int kPasswordAttempts = 3;

/// What the front-end (the desktop program or raidmonctl) does for the report: its dialogs and
/// its progress display.  Called on the thread that runs RunSubsystemReport.
class ReportFrontEnd {
public:
    virtual ~ReportFrontEnd() = default;
    /// A message box titled "Monitoring Utility" with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    /// The subsystem password dialog ("Password", "Enter Raid Subsystem Password:", masked);
    /// false when it was closed without OK.
    virtual bool AskPassword(std::string* password) = 0;
    /// The save-file dialog proposing baseName, default extension "log", the one filter
    /// "History Event Log" (*.log), no read-only box and no overwrite prompt; false when
    /// cancelled.
    virtual bool AskSavePath(const std::string& baseName, std::string* path) = 0;
    /// Runs the worker on a thread of its own under the modal progress display with the
    /// caption, and returns the run's result (progress::kProgressDone, kProgressFailed or
    /// kProgressCancelled).
    virtual int RunWithProgress(const std::string& caption, bool allowCancel,
                                const progress::Worker& worker) = 0;
};

/// The subsystem to report on: the agent's link, its lock and how the report names it.
struct ReportTarget {
    link::CQellibALL* link = nullptr;
    ReportLock* lock = nullptr;
    ReportSource source;
};

/// The settings the report checks before mailing.
struct ReportMailSettings {
    std::uint32_t notifyType = 0; // NotifyType
    std::string server;           // the SMTP Server
};

/// The first free report base name in directory: "<ip>-NNN" with NNN counting from 000, the
/// first for which no "<base>.log" exists there.
[[nodiscard]] std::string NextReportBaseName(const std::string& directory, const std::string& ip);

/// The subsystem text report: checks the mail settings (mail mode), asks for the subsystem
/// password (at most three attempts), names the file, opens it and runs ReportWorker under the
/// front-end's progress display, then tells the user how it ended.  Mail mode names the file
/// itself in directory and mails it through mailer.  Returns the path written, or nothing when
/// the job did not run.
std::optional<std::string> RunSubsystemReport(const ReportTarget& target, int mode,
                                              const ReportMailSettings& settings,
                                              ReportFrontEnd& frontEnd, ReportMailer* mailer,
                                              const std::string& directory = ".");

} // namespace raidmon::report
