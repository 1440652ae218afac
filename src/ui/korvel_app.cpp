#include "ui/korvel_app.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "notify/notifier.h"
#include "platform/trace.h"
#include "settings/strings.h"
#include "ui/korvel_dlg.h"

namespace raidmon::ui {

namespace {

/// The notification channels of the desktop program, with the alarms they start.
class WindowNotifier : public notify::INotifier {
public:
    using StatusLine = std::function<void(const std::string& text)>;

    WindowNotifier(app::CKorvelApp& core, notify::MessageBoard& messages, StatusLine status)
        : m_Alarms(core.MainWindow()),
          m_Notifier(core.Preferences(), core.MailBook(), core.MsgBook(), m_Alarms, messages,
                     notify::NetMessenger(), Options(core, std::move(status))) {}
    void NotifyEvent(monitor::CAgentItem& agent, const std::string& text,
                     const mail::CSMTPAttachment* attachment) override {
        m_Notifier.NotifyEvent(agent, text, attachment);
    }
    void Stop() override { m_Notifier.Stop(); }

private:
    // Failures of the channels go to the log file and the status bar as well as to the
    // message board.
    static notify::NotifierOptions Options(app::CKorvelApp& core, StatusLine status) {
        notify::NotifierOptions options;
        options.log = [&core, status = std::move(status)](std::string_view text) {
            core.Log().WriteLogFile(text);
            status(std::string(text));
        };
        return options;
    }

    notify::MainLoopAlarms m_Alarms;
    notify::CNotifier m_Notifier;
};

} // namespace

CKorvelApp::CKorvelApp(AppOptions options) : m_Options(std::move(options)) {}

CKorvelApp::~CKorvelApp() {
    // The core destroys the agents while the window they report to still exists.
    m_Core.reset();
    m_MainWindow.reset();
}

bool CKorvelApp::InitInstance() {
    platform::Trace("\r\n\r\n\r\n");
    platform::Trace("Application Starting up...\r\n");
    m_Ui = std::make_unique<QtUiThread>();
    m_Presenter = std::make_unique<QtMessagePresenter>(
        [this](std::function<void()> call) { return m_Ui->Post(std::move(call)); });
    m_Messages = std::make_unique<notify::MessageBoard>(*m_Presenter);
    m_MainWindow = std::make_unique<CKorvelDlg>(*this);
    m_Core = std::make_unique<app::CKorvelApp>(
        m_Options.core, *m_Ui, *m_MainWindow, *m_MainWindow,
        [this](app::CKorvelApp& core) -> std::unique_ptr<notify::INotifier> {
            // The status bar is changed on the user-interface thread, while the window exists.
            QPointer<CKorvelDlg> window(m_MainWindow.get());
            return std::make_unique<WindowNotifier>(
                core, *m_Messages, [this, window](const std::string& text) {
                    (void)m_Ui->Post([window, text] {
                        if (window) {
                            window->ShowStatusMessage(text);
                        }
                    });
                });
        });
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
