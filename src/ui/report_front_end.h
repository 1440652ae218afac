#pragma once

#include <optional>
#include <string>

#include "report/subsystem_report.h"

class QWidget;

namespace raidmon::books {
template <class Item> class AddressBook;
class CMailItem;
} // namespace raidmon::books
namespace raidmon::monitor {
class CAgentItem;
}
namespace raidmon::notify {
class MessageBoard;
}
namespace raidmon::settings {
class CPreferences;
}

namespace raidmon::ui {

/// The desktop program's side of the subsystem report: message boxes, the subsystem password
/// prompt, the save-file dialog and the progress window, all modal over `parent`.
class QtReportFrontEnd final : public report::ReportFrontEnd {
public:
    explicit QtReportFrontEnd(QWidget* parent) : m_Parent(parent) {}

    void ShowMessage(const std::string& text) override;
    bool AskPassword(std::string* password) override;
    bool AskSavePath(const std::string& baseName, std::string* path) override;
    int RunWithProgress(const std::string& caption, bool allowCancel,
                        const progress::Worker& worker) override;

    /// The folder the save dialog opens in; empty: the working directory.
    void SetDirectory(const std::string& directory) { m_Directory = directory; }

private:
    QWidget* m_Parent;
    std::string m_Directory;
};

/// What the report commands use of the running program.
struct ReportServices {
    settings::CPreferences* preferences = nullptr;                  // NotifyType, the SMTP settings
    const books::AddressBook<books::CMailItem>* mailBook = nullptr; // the recipients
    notify::MessageBoard* messages = nullptr;                       // the mail's own failures
    std::string directory = ".";                                    // where report files go
};

/// The report of the agent's subsystem ("Save All Events To File..." with
/// report::kReportModeSave, "Send Log To Mail Recipients" with report::kReportModeMail): the
/// controller operations run under the agent's m_Lock, the mail goes out as the alarm mail with
/// the file attached.  Returns the path written, or nothing when the job did not run.
std::optional<std::string> RunAgentReport(monitor::CAgentItem& agent, int mode,
                                          const ReportServices& services, QWidget* parent);

} // namespace raidmon::ui
