#include "ui/report_front_end.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "books/address_book.h"
#include "mail/smtp_attachment.h"
#include "monitor/agent_item.h"
#include "notify/notifier.h"
#include "progress/progress.h"
#include "settings/preferences.h"
#include "settings/strings.h"
#include "ui/message_box.h"
#include "ui/progress_window.h"
#include "ui/setup_sheet.h"

namespace raidmon::ui {

namespace {

// The report mail starts no beeper and flashes no window.
class NoAlarms final : public notify::IAlarms {
public:
    void StartBeeper() override {}
    void StartFlashing() override {}
};

// Mails the finished report as the alarm mail of the event channels: the same server,
// authentication, recipients and failure messages, with the file as the one attachment.
class AlarmReportMailer final : public report::ReportMailer {
public:
    AlarmReportMailer(const settings::CPreferences& preferences, const books::MailBook& mailBook,
                      notify::MessageBoard& messages, bool onBoardEthernet)
        : m_Notifier(preferences, mailBook, m_NoComputers, m_NoAlarms, messages),
          m_OnBoardEthernet(onBoardEthernet) {}

    void SendAlarmMail(const std::string& agentAddress, const std::string& eventText,
                       const std::string& attachmentPath) override {
        // A file that cannot be read leaves the attachment nameless; it is then left out.
        mail::CSMTPAttachment attachment;
        static_cast<void>(attachment.Attach(attachmentPath));
        m_Notifier.SendAlarmMail(notify::NotifyAgent{agentAddress, m_OnBoardEthernet}, eventText,
                                 &attachment);
    }

private:
    books::MsgBook m_NoComputers;
    NoAlarms m_NoAlarms;
    notify::CNotifier m_Notifier;
    const bool m_OnBoardEthernet;
};

} // namespace

void QtReportFrontEnd::ShowMessage(const std::string& text) {
    ShowMessageBox(m_Parent, QString::fromStdString(text));
}

bool QtReportFrontEnd::AskPassword(std::string* password) {
    CRaidPasswordDlg dialog(m_Parent);
    std::optional<std::string> typed = dialog.Ask();
    if (!typed) {
        return false;
    }
    *password = std::move(*typed);
    return true;
}

bool QtReportFrontEnd::AskSavePath(const std::string& baseName, std::string* path) {
    const QString folder = m_Directory.empty()
                               ? QDir::currentPath()
                               : QDir(QString::fromStdString(m_Directory)).absolutePath();
    QFileDialog dialog(m_Parent, QString(), folder);
    dialog.setObjectName(QStringLiteral("reportSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // An existing file (the program's own Log.log among them) is replaced only when the user
    // confirms it.
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.setNameFilter(Str(settings::kTextEventLogFilter));
    dialog.selectFile(QString::fromStdString(baseName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    QString chosen = dialog.selectedFiles().front();
    // The proposed name has dots of its own (the address), which the dialog takes for an
    // extension: taken as proposed, it still gets the report's extension.
    if (QFileInfo(chosen).fileName() == QString::fromStdString(baseName)) {
        chosen += QStringLiteral(".log");
    }
    *path = QFile::encodeName(chosen).toStdString();
    return true;
}

int QtReportFrontEnd::RunWithProgress(const std::string& caption, bool allowCancel,
                                      const progress::Worker& worker) {
    CProgressWindow window(m_Parent);
    return window.Run(caption, allowCancel, worker);
}

std::optional<std::string> RunAgentReport(monitor::CAgentItem& agent, int mode,
                                          const ReportServices& services, QWidget* parent) {
    if (services.preferences == nullptr) {
        return std::nullopt;
    }
    // The report's operations take the agent's lock, as the monitor thread's polls do.
    report::MutexReportLock<monitor::AgentLock> lock(agent.m_Lock);
    report::ReportTarget target;
    target.link = &agent;
    target.lock = &lock;
    target.source.ipAddress = agent.AddressText();
    target.source.multiController = agent.m_bMultiController != 0;
    target.source.controllerIndex = agent.m_ControllerIndex;

    const settings::Preferences record = services.preferences->Get();
    report::ReportMailSettings mailSettings;
    mailSettings.notifyType = record.NotifyType;
    mailSettings.server = record.Server;
    std::unique_ptr<AlarmReportMailer> mailer;
    if ((mode & report::kReportModeMail) != 0 && services.mailBook != nullptr &&
        services.messages != nullptr) {
        mailer = std::make_unique<AlarmReportMailer>(*services.preferences, *services.mailBook,
                                                     *services.messages,
                                                     agent.m_SysInfo.onBoardEthernet != 0);
    }
    QtReportFrontEnd frontEnd(parent);
    frontEnd.SetDirectory(services.directory);
    return report::RunSubsystemReport(target, mode, mailSettings, frontEnd, mailer.get(),
                                      services.directory);
}

} // namespace raidmon::ui
