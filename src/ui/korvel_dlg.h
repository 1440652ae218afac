#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

class QMenu;
class QMessageBox;

#include "discovery/discovery_front_end.h"
#include "monitor/main_window.h"

namespace raidmon::ui {

class CDesktopApp;
class CAgentListCtrl;
class CEventListCtrl;
class CStatusBarKv;
class CToolBarKv;

/// The caption of the main window (the program's name, the same in both languages).
inline constexpr const char* kMainCaption = "Raid SubSystem Monitoring Utility";

/// The main window: toolbar, agent list, event list and status bar; owns the agents, the
/// subnets, the saved agents and the two address books, and runs the engine's timers.  It runs
/// modally for the whole session; Enter and Escape never close it, Escape stops an alarm.
class CKorvelDlg : public QDialog,
                   public monitor::IMainWindow,
                   public discovery::IDiscoveryFrontEnd {
    Q_OBJECT
public:
    explicit CKorvelDlg(CDesktopApp& app, QWidget* parent = nullptr);
    ~CKorvelDlg() override;

    /// Connects the window to the application core once that has started.
    void Attach();

    /// Window start: timers, the start message, the first agents.
    void OnInitDialog();
    /// The close question; on OK the close steps, then the modal run ends.  True when closed.
    bool OnClose();

    /// Adds agents given as "a.b.c.d" or "a.b.c.d:port", probed under the progress window;
    /// returns how many were added.
    int AddAgents(const std::vector<std::string>& addresses);
    void AddAgentByAddress();
    void DeleteAgent();
    void UpdateAgentListCtrl();
    void ApplyPollTimeout();
    /// Shows the Notification button off while notification is off.
    void UpdateNotifyButton();
    /// Re-reads the toolbar labels and the list headers in the current language.
    void Relabel();
    /// The window menu (a right click on the window outside the agent rows): minimise, close
    /// and, when string 101 has a text, a separator and the About item (command 16).
    [[nodiscard]] QMenu* BuildWindowMenu();
    /// Window commands 16 to 31 open the About box.
    void OnSysCommand(int command);
    void ShowAbout();
    /// The About box, not yet shown.
    [[nodiscard]] std::unique_ptr<QMessageBox> CreateAboutBox();
    void OnCommand(int command);

    // The main window as the engine drives it (GUI thread, except ShowMessage).
    void ShowEventRow(const monitor::EventRow& row) override;
    void ShowStatusMessage(const std::string& line) override;
    void ShowClock(const std::string& text) override;
    void ShowAgentState(const monitor::CAgentItem& agent, monitor::AgentState state) override;
    void StartBeeper() override;
    void StartFlashing() override;
    void StopAlarm() override;
    void ShowMessage(unsigned stringId) override;

    // What discovery needs of the window (GUI thread).
    void ShowMessageText(const std::string& text) override;
    bool AskOkCancel(unsigned stringId) override;
    int RunWithProgress(const std::string& caption, bool allowCancel,
                        const Worker& worker) override;
    void ShowAgentRows(const std::vector<discovery::AgentRow>& rows) override;

    [[nodiscard]] const QString& Caption() const { return m_Caption; }
    [[nodiscard]] CDesktopApp& App() { return m_App; }

    CToolBarKv* m_ToolBar;
    CAgentListCtrl* m_AgentList;
    CEventListCtrl* m_EventList;
    CStatusBarKv* m_StatusBar;

public slots:
    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CDesktopApp& m_App;
    QString m_Caption;
    bool m_Started = false;
    bool m_Closing = false;
    bool m_Attached = false;
};

} // namespace raidmon::ui
