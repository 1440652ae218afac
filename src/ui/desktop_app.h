#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/korvel_app.h"
#include "ui/enter_password_dlg.h"
#include "ui/message_box.h"
#include "ui/qt_ui_thread.h"

namespace raidmon::ui {

class CKorvelDlg;

/// What a run of the desktop program is given beside the ini file.
struct AppOptions {
    app::AppOptions core = app::AppOptions(); // ini path, trace path, timer periods (tests)
    std::vector<std::string> agents;          // "a.b.c.d[:port]" added when the window opens
    /// Asks for the login; empty: the login dialog.
    std::function<std::optional<LoginInput>()> askLogin;
    /// Called once the main window is shown, before the user works in it (tests, screenshots).
    std::function<void(CKorvelDlg&)> onWindowShown;
};

/// The desktop program: one run of it over the application object `app::CKorvelApp`, its
/// settings, language, the login gate, then the core's start (log file, data files, timers),
/// the main window until the user leaves it, and the core's exit (agent list and settings
/// saved, log file closed).
class CDesktopApp {
public:
    explicit CDesktopApp(AppOptions options);
    ~CDesktopApp();
    CDesktopApp(const CDesktopApp&) = delete;
    CDesktopApp& operator=(const CDesktopApp&) = delete;

    /// Performs the run; always false (the process ends after it).
    bool InitInstance();

    [[nodiscard]] app::CKorvelApp& Core() { return *m_Core; }
    [[nodiscard]] settings::CPreferences& Preferences() { return m_Core->Preferences(); }
    [[nodiscard]] CKorvelDlg* MainWindow() { return m_MainWindow.get(); }
    [[nodiscard]] QtUiThread& Ui() { return *m_Ui; }
    [[nodiscard]] const AppOptions& Options() const { return m_Options; }

private:
    AppOptions m_Options;
    std::unique_ptr<QtUiThread> m_Ui;
    std::unique_ptr<QtMessagePresenter> m_Presenter;
    std::unique_ptr<CKorvelDlg> m_MainWindow;
    // After the window: the core reports to it, so it goes first.
    std::unique_ptr<app::CKorvelApp> m_Core;
};

} // namespace raidmon::ui
