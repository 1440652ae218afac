#include "ui/korvel_app.h"

#include <QApplication>
#include <QTimer>

#include "books/address_book.h"
#include "discovery/data_files.h"
#include "platform/trace.h"
#include "settings/strings.h"
#include "ui/korvel_dlg.h"

namespace raidmon::ui {

namespace {

constexpr unsigned kMessageLogOpenFailed = 500;
constexpr unsigned kStartedString = 104;
constexpr unsigned kExitString = 160;

} // namespace

CKorvelApp::CKorvelApp(AppOptions options) : m_Options(std::move(options)) {}

CKorvelApp::~CKorvelApp() = default;

void CKorvelApp::WriteLog(std::string_view line) {
    if (m_LogFile) {
        m_LogFile->WriteLogFile(line);
    }
}

bool CKorvelApp::InitInstance() {
    platform::Trace("\r\n\r\n\r\n");
    platform::Trace("Application Starting up...\r\n");
    m_Ui = std::make_unique<QtUiThread>();
    m_Presenter = std::make_unique<QtMessagePresenter>(
        [this](std::function<void()> call) { return m_Ui->Post(std::move(call)); });
    m_Messages = std::make_unique<notify::MessageBoard>(*m_Presenter);
    m_Preferences = std::make_unique<settings::CPreferences>(m_Options.iniPath);
    // Nothing is written back unless the main window ran.
    m_Preferences->SetSaveOnDestroy(false);
    settings::SetUILanguage(m_Preferences->Get().Language != 0);

    const bool passed = RunLoginGate(*m_Preferences, [this]() -> std::optional<LoginInput> {
        if (m_Options.askLogin) {
            return m_Options.askLogin();
        }
        CEnterPasswordDlg dialog;
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.Input();
    });
    if (!passed) {
        return false;
    }

    m_LogFile = std::make_unique<notify::LogFile>(*m_Preferences, *m_Messages);
    if (!m_LogFile->OpenLogFile()) {
        ShowMessageBox(nullptr, Str(kMessageLogOpenFailed));
    }
    m_LogFile->WriteLogString(kStartedString);
    // The sockets need no start-up on this platform, and the system log needs no registered
    // source: syslog takes the program name with each entry.

    m_MainWindow = std::make_unique<CKorvelDlg>(*this);
    m_Presenter->SetParent(m_MainWindow.get());
    LoadDataFiles();
    if (m_Options.onWindowShown) {
        QTimer::singleShot(0, m_MainWindow.get(),
                           [this] { m_Options.onWindowShown(*m_MainWindow); });
    }
    m_MainWindow->exec();

    m_LogFile->WriteLogString(kExitString);
    m_Preferences->Save();
    m_MainWindow.reset();
    m_Presenter->SetParent(nullptr);
    m_LogFile->Close();
    platform::Trace("End Application\r\n");
    return false;
}

void CKorvelApp::LoadDataFiles() {
    CKorvelDlg& window = *m_MainWindow;
    if (window.MailBook().Size() == 0) {
        window.MailBook().Load(books::kMailFile);
    }
    if (window.MsgBook().Size() == 0) {
        window.MsgBook().Load(books::kMsgFile);
    }
    discovery::LoadSubnetFile(discovery::kSubnetFile, window.Subnets());
    discovery::LoadAgentInfoFile(discovery::kAgentInfoFile, window.SavedAgents());
}

} // namespace raidmon::ui
