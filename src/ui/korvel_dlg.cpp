#include "ui/korvel_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "link/ethernet_interface.h"
#include "platform/trace.h"
#include "platform/udp_socket.h"
#include "ui/book_dialogs.h"
#include "ui/desc_input_dlg.h"
#include "ui/korvel_app.h"
#include "ui/list_ctrls.h"
#include "ui/message_box.h"
#include "ui/setup_sheet.h"
#include "ui/status_bar_kv.h"
#include "ui/tool_bar_kv.h"

namespace raidmon::ui {

namespace {

constexpr unsigned kStartedString = 104;
constexpr unsigned kAreYouSure = 159;
// Wide enough for the event list's columns (800 pixels) without a scroll bar.
constexpr int kWindowWidth = 820;
constexpr int kWindowHeight = 600;
constexpr int kAgentListHeight = 190;
constexpr std::chrono::milliseconds kAlarmPeriod{1000};
constexpr int kFlashMilliseconds = 900;

} // namespace

CKorvelDlg::CKorvelDlg(CKorvelApp& app, QWidget* parent)
    : QDialog(parent), m_ToolBar(new CToolBarKv(this)), m_AgentList(new CAgentListCtrl(this)),
      m_EventList(new CEventListCtrl(this)), m_StatusBar(new CStatusBarKv(this)), m_App(app) {
    setObjectName(QStringLiteral("CKorvelDlg"));
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowIcon(QIcon(QStringLiteral(":/icons/raidmon.svg")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kWindowWidth, kWindowHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_ToolBar);
    layout->addWidget(m_AgentList);
    layout->addWidget(m_EventList, 1);
    layout->addWidget(m_StatusBar);
    m_AgentList->setFixedHeight(kAgentListHeight);
    connect(m_ToolBar, &CToolBarKv::Command, this, &CKorvelDlg::OnCommand);
    // TODO(#8): the scan arrives with the discovery work and its progress window.
    m_ToolBar->Button(ID_RESCAN)->setEnabled(false);

    settings::CPreferences& preferences = m_App.Preferences();
    m_MainLoop = std::make_unique<monitor::MainLoop>(
        m_App.Ui(), *this, m_Agents, m_App.FailedDevices(),
        [this](std::string_view line) { m_App.WriteLog(line); });
    m_Alarms = std::make_unique<notify::MainLoopAlarms>(*m_MainLoop);
    m_Notifier = std::make_unique<notify::CNotifier>(preferences, m_MailBook, m_MsgBook, *m_Alarms,
                                                     m_App.Messages());
    m_Dispatcher = std::make_unique<notify::CDispatcher>(preferences, *m_MainLoop, *m_Notifier);
    m_Services = std::make_unique<monitor::MonitorServices>(monitor::MonitorServices{
        *m_Dispatcher, *m_MainLoop, m_App.FailedDevices(), preferences, {}, {}});
    m_Services->pollUnit = std::chrono::milliseconds(1000);
}

CKorvelDlg::~CKorvelDlg() {
    // Agents go first, while the engine they report to still exists.
    while (std::unique_ptr<monitor::CAgentItem> agent = m_Agents.TakeFront()) {
        agent.reset();
    }
}

void CKorvelDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_Started) {
        m_Started = true;
        OnInitDialog();
    }
}

void CKorvelDlg::OnInitDialog() {
    platform::Trace("CKorvelDlg::OnInitDialog()\r\n");
    m_Caption = windowTitle();
    UpdateNotifyButton();
    m_AgentList->SetColumns(
        {{QStringLiteral("State"), 50},
         {QStringLiteral("IP"), 150},
         {QStringLiteral("Controller Serial#"), 150},
         {QStringLiteral("Descriptions"), m_AgentList->viewport()->width() - 350}});
    m_MainLoop->StartTimers();
    m_MainLoop->UpdateClock();
    m_StatusBar->SetMessage(monitor::LocalTimeNow(), kStartedString);
    // TODO(#8): the saved agents and the scan at start-up come with the discovery work; until
    // then the agents named at start are added by address.
    AddAgents(m_App.Options().agents);
    UpdateAgentListCtrl();
    ApplyPollTimeout();
}

bool CKorvelDlg::OnClose() {
    if (m_Closing || !AskOkCancel(this, Str(kAreYouSure))) {
        return false;
    }
    m_Closing = true;
    // TODO(#8): save the agent list once the discovery work supplies it.
    m_App.FailedDevices().Clear();
    m_MainLoop->StopTimers();
    m_MainLoop->StopAlarm();
    m_MailBook.Clear();
    m_MsgBook.Clear();
    m_Subnets.clear();
    m_SavedAgents.clear();
    QDialog::done(0);
    return true;
}

bool CKorvelDlg::AddAgent(std::uint32_t address, std::uint16_t port) {
    const settings::Preferences preferences = m_App.Preferences().Get();
    auto agent = std::make_unique<monitor::CAgentItem>(m_App.Preferences(),
                                                       platform::Ipv4Endpoint{address, port});
    if (port != preferences.AgentPort) {
        agent->m_bMultiController = 1;
        agent->m_ControllerIndex = port > preferences.AgentPort ? port - preferences.AgentPort : 0;
    }
    auto transport = std::make_unique<link::EthernetInterface>();
    transport->timeoutSeconds = preferences.PollTimeout;
    if (!transport->Open(platform::FormatIpv4(address).c_str(), port)) {
        return false;
    }
    if (agent->AttachInterface(std::move(transport)) != link::kStatusSuccess) {
        return false;
    }
    if (m_Agents.FindSame(*agent) != nullptr) {
        return false;
    }
    monitor::CAgentItem* listed = m_Agents.Append(std::move(agent));
    monitor::StartEvtMonitor(*listed, *m_Services);
    return true;
}

int CKorvelDlg::AddAgents(const std::vector<std::string>& addresses) {
    const std::uint16_t agentPort = m_App.Preferences().Get().AgentPort;
    int added = 0;
    for (const std::string& text : addresses) {
        const std::size_t colon = text.find(':');
        std::uint32_t address = 0;
        if (!platform::ParseIpv4(text.substr(0, colon).c_str(), &address)) {
            continue;
        }
        std::uint16_t port = agentPort;
        if (colon != std::string::npos) {
            const int value = QString::fromStdString(text.substr(colon + 1)).toInt();
            if (value < 1 || value > 65535) {
                continue;
            }
            port = static_cast<std::uint16_t>(value);
        }
        added += AddAgent(address, port) ? 1 : 0;
    }
    UpdateAgentListCtrl();
    return added;
}

void CKorvelDlg::AddAgentByAddress() {
    CIPInputDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    AddAgent(dialog.Address(), m_App.Preferences().Get().AgentPort);
    UpdateAgentListCtrl();
}

void CKorvelDlg::DeleteAgent() {
    monitor::CAgentItem* agent = m_AgentList->SelectedAgent();
    if (agent != nullptr && AskOkCancel(this, Str(kAreYouSure))) {
        std::unique_ptr<monitor::CAgentItem> removed = m_Agents.Remove(agent);
        removed.reset();
    }
    UpdateAgentListCtrl();
}

void CKorvelDlg::UpdateAgentListCtrl() {
    m_AgentList->clear();
    m_Agents.ForEach([this](monitor::CAgentItem& agent) { m_AgentList->AddAgentRow(agent); });
}

void CKorvelDlg::ApplyPollTimeout() {
    const std::int32_t timeout = m_App.Preferences().Get().PollTimeout;
    m_Agents.ForEach([timeout](monitor::CAgentItem& agent) {
        if (agent.State() != monitor::AgentState::Down && agent.GetInterface() != nullptr) {
            agent.GetInterface()->timeoutSeconds = timeout;
        }
    });
}

void CKorvelDlg::UpdateNotifyButton() {
    m_ToolBar->SetIndeterminate(ID_NOTIFICATION, !m_App.Preferences().Get().EnableNotify);
}

void CKorvelDlg::ShowAbout() {
    QMessageBox box(this);
    box.setWindowTitle(Str(119));
    box.setIconPixmap(QIcon(QStringLiteral(":/icons/raidmon.svg")).pixmap(48, 48));
    box.setText(QStringLiteral("<b>%1</b><br>raidmon %2")
                    .arg(QString::fromLatin1(kMainCaption), QStringLiteral(RAIDMON_VERSION)));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void CKorvelDlg::OnCommand(int command) {
    switch (command) {
    case ID_ADD:
        AddAgentByAddress();
        break;
    case ID_DELETE:
        DeleteAgent();
        break;
    case ID_NOTIFICATION: {
        CNotifyDlg dialog(
            m_App.Preferences(), [this] { UpdateNotifyButton(); }, this);
        dialog.exec();
        break;
    }
    case ID_ADDRESS_BOOKS: {
        CAddressBookSelect chooser(
            [this](int book) { OnCommand(book == 0 ? ID_MAIL_BOOK : ID_MSG_BOOK); }, this);
        chooser.exec();
        break;
    }
    case ID_MAIL_BOOK: {
        CMailbookDlg dialog(m_MailBook, QString::fromLatin1(books::kMailFile), this);
        dialog.exec();
        break;
    }
    case ID_MSG_BOOK: {
        CMsgbookDlg dialog(m_MsgBook, QString::fromLatin1(books::kMsgFile), this);
        dialog.exec();
        break;
    }
    case ID_SETUP: {
        CSetupSheet::Hooks hooks;
        hooks.languageChanged = [this] { m_ToolBar->Relabel(); };
        hooks.applyPollTimeout = [this] { ApplyPollTimeout(); };
        hooks.smtpSettings = [this] {
            CMailserverDlg dialog(m_App.Preferences(), this);
            dialog.exec();
        };
        CSetupSheet sheet(m_App.Preferences(), std::move(hooks), this);
        sheet.exec();
        break;
    }
    case ID_ABOUT:
        ShowAbout();
        break;
    case ID_EXIT:
        OnClose();
        break;
    default:
        break;
    }
}

void CKorvelDlg::ShowEventRow(const monitor::EventRow& row) {
    if (m_Closing) {
        return;
    }
    m_EventList->AddEventRow(QString::fromStdString(row.time), QString::fromStdString(row.source),
                             QString::fromStdString(row.text));
}

void CKorvelDlg::ShowStatusMessage(const std::string& line) {
    m_StatusBar->SetLine(line);
}

void CKorvelDlg::ShowClock(const std::string& text) {
    m_StatusBar->SetClock(text);
}

void CKorvelDlg::ShowAgentState(const monitor::CAgentItem& agent, monitor::AgentState state) {
    m_AgentList->SetRowState(agent, state);
}

void CKorvelDlg::StartBeeper() {
    setWindowTitle(QString::fromLatin1(kAlarmCaption));
    QApplication::beep();
    m_App.Ui().StartTimer(monitor::BEEPER_TIMER, kAlarmPeriod, [] { QApplication::beep(); });
}

void CKorvelDlg::StartFlashing() {
    setWindowTitle(QString::fromLatin1(kAlarmCaption));
    QApplication::alert(this, kFlashMilliseconds);
    m_App.Ui().StartTimer(monitor::FLASH_TIMER, kAlarmPeriod,
                          [this] { QApplication::alert(this, kFlashMilliseconds); });
}

void CKorvelDlg::StopAlarm() {
    m_App.Ui().StopTimer(monitor::BEEPER_TIMER);
    m_App.Ui().StopTimer(monitor::FLASH_TIMER);
    if (!m_Caption.isEmpty()) {
        setWindowTitle(m_Caption);
    }
}

void CKorvelDlg::ShowMessage(unsigned stringId) {
    monitor::RunOnUiAndWait(m_App.Ui(), [this, stringId] { ShowMessageBox(this, Str(stringId)); });
}

void CKorvelDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        m_MainLoop->StopAlarm();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CKorvelDlg::closeEvent(QCloseEvent* event) {
    if (m_Closing) {
        event->accept();
        return;
    }
    event->ignore();
    OnClose();
}

} // namespace raidmon::ui
