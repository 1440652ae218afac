#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "books/address_book.h"
#include "discovery/data_records.h"
#include "discovery/subnet_item.h"
#include "monitor/agent_list.h"
#include "monitor/event_monitor.h"
#include "monitor/main_loop.h"
#include "monitor/main_window.h"
#include "notify/dispatcher.h"
#include "notify/notifier.h"

namespace raidmon::ui {

class CKorvelApp;
class CAgentListCtrl;
class CEventListCtrl;
class CStatusBarKv;
class CToolBarKv;

/// The caption of the main window, and the one it shows while an alarm runs.
inline constexpr const char* kMainCaption = "Raid SubSystem Monitoring Utility";
inline constexpr const char* kAlarmCaption = "Press \"ESC\" to mute beeper or stop flashing window";

/// The main window: toolbar, agent list, event list and status bar; owns the agents, the
/// subnets, the saved agents and the two address books, and runs the engine's timers.  It runs
/// modally for the whole session; Enter and Escape never close it, Escape stops an alarm.
class CKorvelDlg : public QDialog, public monitor::IMainWindow {
    Q_OBJECT
public:
    explicit CKorvelDlg(CKorvelApp& app, QWidget* parent = nullptr);
    /// Stops every agent's monitor thread before the engine they report to goes away.
    ~CKorvelDlg() override;

    /// Window start: timers, the start message, the first agents.
    void OnInitDialog();
    /// The close question; on OK the close steps, then the modal run ends.  True when closed.
    bool OnClose();

    /// Adds the agent at `address` (network byte order) and `port` when it answers; false when
    /// it does not, or is listed already.  A port other than the agent port makes it one
    /// controller of a multi-controller subsystem (controller index = port - agent port).
    bool AddAgent(std::uint32_t address, std::uint16_t port);
    /// Adds agents given as "a.b.c.d" or "a.b.c.d:port"; returns how many were added.
    int AddAgents(const std::vector<std::string>& addresses);
    void AddAgentByAddress();
    void DeleteAgent();
    void UpdateAgentListCtrl();
    void ApplyPollTimeout();
    /// Shows the Notification button indeterminate while notification is off.
    void UpdateNotifyButton();
    void ShowAbout();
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

    [[nodiscard]] monitor::MainLoop& Engine() { return *m_MainLoop; }
    [[nodiscard]] monitor::AgentList& Agents() { return m_Agents; }
    [[nodiscard]] books::MailBook& MailBook() { return m_MailBook; }
    [[nodiscard]] books::MsgBook& MsgBook() { return m_MsgBook; }
    [[nodiscard]] std::vector<discovery::CSubnetItem>& Subnets() { return m_Subnets; }
    [[nodiscard]] std::vector<discovery::AgentInfo>& SavedAgents() { return m_SavedAgents; }
    [[nodiscard]] const QString& Caption() const { return m_Caption; }
    [[nodiscard]] CKorvelApp& App() { return m_App; }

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

private:
    CKorvelApp& m_App;
    QString m_Caption;
    bool m_Started = false;
    bool m_Closing = false;
    books::MailBook m_MailBook;
    books::MsgBook m_MsgBook;
    std::vector<discovery::CSubnetItem> m_Subnets;
    std::vector<discovery::AgentInfo> m_SavedAgents;
    std::unique_ptr<monitor::MainLoop> m_MainLoop;
    std::unique_ptr<notify::MainLoopAlarms> m_Alarms;
    std::unique_ptr<notify::CNotifier> m_Notifier;
    std::unique_ptr<notify::CDispatcher> m_Dispatcher;
    std::unique_ptr<monitor::MonitorServices> m_Services;
    // Declared last: the agents (and their monitor threads) go before what they report to.
    monitor::AgentList m_Agents;
};

} // namespace raidmon::ui
