#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/event_queue.h"
#include "notify/log_file.h"
#include "notify/message_board.h"
#include "settings/preferences.h"
#include "ui/enter_password_dlg.h"
#include "ui/message_box.h"
#include "ui/qt_ui_thread.h"

namespace raidmon::ui {

class CKorvelDlg;

/// What a run is given beside the ini file.
struct AppOptions {
    std::string iniPath;             // empty: beside the executable
    std::vector<std::string> agents; // "a.b.c.d[:port]" added when the window opens
    /// Asks for the login; empty: the login dialog.
    std::function<std::optional<LoginInput>()> askLogin;
    /// Called once the main window is shown, before the modal run (tests, screenshots).
    std::function<void(CKorvelDlg&)> onWindowShown;
};

/// One run of the desktop program: settings, language, login, log file, data files, the main
/// window until the user leaves it, then the settings saved and the log file closed.
class CKorvelApp {
public:
    explicit CKorvelApp(AppOptions options = {});
    ~CKorvelApp();
    CKorvelApp(const CKorvelApp&) = delete;
    CKorvelApp& operator=(const CKorvelApp&) = delete;

    /// Performs the run; always false (the process ends after it).
    bool InitInstance();

    /// Loads the two address books, the subnets and the saved agents into the window's lists
    /// from the working directory; lists that hold entries already are left alone.
    void LoadDataFiles();

    [[nodiscard]] settings::CPreferences& Preferences() { return *m_Preferences; }
    [[nodiscard]] CKorvelDlg* MainWindow() { return m_MainWindow.get(); }
    [[nodiscard]] notify::LogFile* LogFile() { return m_LogFile.get(); }
    [[nodiscard]] monitor::FailedDeviceQueue& FailedDevices() { return m_FailedDevices; }
    [[nodiscard]] QtUiThread& Ui() { return *m_Ui; }
    [[nodiscard]] notify::MessageBoard& Messages() { return *m_Messages; }
    [[nodiscard]] const AppOptions& Options() const { return m_Options; }
    /// Writes one line to the log file when there is one.
    void WriteLog(std::string_view line);

private:
    const AppOptions m_Options;
    std::unique_ptr<QtUiThread> m_Ui;
    std::unique_ptr<QtMessagePresenter> m_Presenter;
    std::unique_ptr<notify::MessageBoard> m_Messages;
    std::unique_ptr<settings::CPreferences> m_Preferences;
    std::unique_ptr<notify::LogFile> m_LogFile;
    monitor::FailedDeviceQueue m_FailedDevices;
    std::unique_ptr<CKorvelDlg> m_MainWindow;
};

} // namespace raidmon::ui
