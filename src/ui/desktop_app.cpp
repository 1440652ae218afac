#include "ui/desktop_app.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "platform/trace.h"
#include "settings/strings.h"
#include "ui/korvel_dlg.h"

namespace raidmon::ui {

CDesktopApp::CDesktopApp(AppOptions options) : m_Options(std::move(options)) {}

CDesktopApp::~CDesktopApp() {
    // The core destroys the agents while the window they report to still exists.
    m_Core.reset();
    m_MainWindow.reset();
}

bool CDesktopApp::InitInstance() {
    platform::Trace("\r\n\r\n\r\n");
    platform::Trace("Application Starting up...\r\n");
    m_Ui = std::make_unique<QtUiThread>();
    m_Presenter = std::make_unique<QtMessagePresenter>(
        [this](std::function<void()> call) { return m_Ui->Post(std::move(call)); });
    m_MainWindow = std::make_unique<CKorvelDlg>(*this);
    app::AppOptions core = m_Options.core;
    // Failures of the notification channels show in the status bar too; it is changed on the
    // user-interface thread, while the window exists.
    core.tellChannelFailure =
        [this, window = QPointer<CKorvelDlg>(m_MainWindow.get())](const std::string& text) {
            (void)m_Ui->Post([window, text] {
                if (window) {
                    window->ShowStatusMessage(text);
                }
            });
        };
    m_Core = std::make_unique<app::CKorvelApp>(std::move(core), *m_Ui, *m_MainWindow, *m_MainWindow,
                                               m_Presenter.get());
    settings::SetUILanguage(m_Core->Preferences().Get().Language != 0);
    (void)UseQtTranslations();

    const bool passed = RunLoginGate(m_Core->Preferences(), [this]() -> std::optional<LoginInput> {
        if (m_Options.askLogin) {
            return m_Options.askLogin();
        }
        CEnterPasswordDlg dialog;
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.Input();
    });
    // A failed login ends the run before anything is opened or written.
    if (!passed || !m_Core->InitInstance()) {
        m_Ui->Stop();
        return false;
    }
    // Data files that could not be read are said once, in one box, before the window opens;
    // the run goes on without what they held.
    if (const std::vector<std::string>& problems = m_Core->FileProblems(); !problems.empty()) {
        std::string text;
        for (const std::string& problem : problems) {
            text += (text.empty() ? "" : "\n") + problem;
        }
        m_MainWindow->ShowMessageText(text);
    }
    m_Presenter->SetParent(m_MainWindow.get());
    m_MainWindow->Attach();
    if (m_Options.onWindowShown) {
        QTimer::singleShot(0, m_MainWindow.get(),
                           [this] { m_Options.onWindowShown(*m_MainWindow); });
    }
    m_MainWindow->exec();
    m_Core->ExitInstance();
    m_Presenter->SetParent(nullptr);
    platform::Trace("End Application\r\n");
    return false;
}

} // namespace raidmon::ui
