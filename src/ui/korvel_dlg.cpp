/*
 * Provides the main window as both the engine's IMainWindow and discovery's front end. The window
 * is built before the application core exists, and Attach later links the agent list to the core's
 * services. The first show runs OnInitDialog, which labels the window and, once attached, starts
 * the clock, the agent list and any agents named at start. Toolbar commands reach OnCommand, which
 * opens the dialogs or calls discovery. Alarms run as UI-thread timers and restore the saved
 * caption when stopped. Every way of closing goes through OnClose, and m_Closing then lets the
 * close through and stops further event rows.
 */
#include "ui/korvel_dlg.h"

#include <arpa/inet.h>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "discovery/discovery.h"
#include "platform/trace.h"
#include "platform/udp_socket.h"
#include "settings/strings.h"
#include "ui/book_dialogs.h"
#include "ui/desc_input_dlg.h"
#include "ui/discovery_settings_dlg.h"
#include "ui/desktop_app.h"
#include "ui/list_ctrls.h"
#include "ui/message_box.h"
#include "ui/progress_window.h"
#include "ui/setup_sheet.h"
#include "ui/status_bar_kv.h"
#include "ui/tool_bar_kv.h"

namespace raidmon::ui {

namespace {

// Wide enough for the event list's columns (800 pixels) without a scroll bar.
constexpr int kWindowWidth = 820;
// The agent list has a fixed height, and the event list takes the rest of the 600 pixels.
constexpr int kWindowHeight = 600;
constexpr int kAgentListHeight = 190;
// The beep and the flash are both repeated at this period until StopAlarm.
constexpr std::chrono::milliseconds kAlarmPeriod{1000};
constexpr int kFlashMilliseconds = 900;
// The window menu: its texts and the About command.
constexpr unsigned kAboutItemString = 101;
constexpr unsigned kMinimizeString = 813;
constexpr unsigned kCloseString = 814;
// The data of the About action; OnSysCommand treats every command from 16 to 31 as About.
constexpr int kSysCommandAbout = 16;
constexpr int kLastAboutCommand = 31;
// The list headers.
constexpr unsigned kAgentColumnStrings[] = {800, 801, 802, 803};
constexpr unsigned kEventColumnStrings[] = {804, 805, 806};

} // namespace

// The child widgets are parented to the window, so Qt deletes them with it.
CKorvelDlg::CKorvelDlg(CDesktopApp& app, QWidget* parent)
    : QDialog(parent), m_ToolBar(new CToolBarKv(this)), m_AgentList(new CAgentListCtrl(this)),
      m_EventList(new CEventListCtrl(this)), m_StatusBar(new CStatusBarKv(this)), m_App(app) {
    setObjectName(QStringLiteral("CKorvelDlg"));
    setWindowTitle(QString::fromLatin1(kMainCaption));
    setWindowIcon(QIcon(QStringLiteral(":/icons/raidmon.svg")));
    // The window gets minimise and close buttons but no maximise button, which matches the fixed
    // size set below.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kWindowWidth, kWindowHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_ToolBar);
    layout->addWidget(m_AgentList);
    // The stretch factor of 1 gives the event list all height that the toolbar, the agent list and
    // the status bar leave.
    layout->addWidget(m_EventList, 1);
    layout->addWidget(m_StatusBar);
    m_AgentList->setFixedHeight(kAgentListHeight);
    connect(m_ToolBar, &CToolBarKv::Command, this, &CKorvelDlg::OnCommand);
}

CKorvelDlg::~CKorvelDlg() = default;

// Must run before the first show for OnInitDialog to do more than label the window. Close and
// Escape also check m_Attached before touching the core's main loop.
void CKorvelDlg::Attach() {
    m_Attached = true;
    ReportServices services;
    services.preferences = &m_App.Preferences();
    services.mailBook = &m_App.Core().MailBook();
    services.messages = m_App.Core().Messages();
    m_AgentList->SetReportServices(std::move(services));
}

void CKorvelDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show initialises, so later show events do not rebuild columns or add agents
    // twice.
    if (!m_Started) {
        m_Started = true;
        OnInitDialog();
    }
}

void CKorvelDlg::OnInitDialog() {
    platform::Trace("CKorvelDlg::OnInitDialog()\r\n");
    // The caption is kept here so that StopAlarm can restore it after an alarm replaced the title.
    m_Caption = windowTitle();
    m_AgentList->SetColumns(
        {{QString(), 64}, // 50 clips the icon and the "%03d" number
         {QString(), 150},
         {QString(), 150},
         // The last column takes what the first three leave, so no scroll bar shows.
         {QString(), m_AgentList->viewport()->width() - 364}});
    // The window was built before the language was chosen: labels from the current table.
    Relabel();
    // Without the core, nothing below has anything to drive, so an unattached window stops after
    // labelling.
    if (!m_Attached) {
        return;
    }
    UpdateNotifyButton();
    m_App.Core().MainLoop().UpdateClock();
    m_StatusBar->SetMessage(monitor::LocalTimeNow(), settings::kMessageStarted);
    m_App.Core().Discovery().FillAgentList();
    if (!m_App.Options().agents.empty()) {
        // Once the window is on screen.
        QTimer::singleShot(0, this, [this] { AddAgents(m_App.Options().agents); });
    }
}

bool CKorvelDlg::OnClose() {
    if (m_Closing || !raidmon::ui::AskOkCancel(this, Str(settings::kMessageAreYouSure))) {
        return false;
    }
    m_Closing = true;
    if (m_Attached) {
        m_App.Core().MainLoop().StopAlarm();
    }
    // The agent list, the queue and the settings are saved by the application's exit.
    QDialog::done(0);
    return true;
}

// Each address is parsed independently, and a bad one is skipped rather than ending the call. The
// return value is the growth of the agent list, which can differ from the number of targets.
int CKorvelDlg::AddAgents(const std::vector<std::string>& addresses) {
    std::vector<platform::Ipv4Endpoint> targets;
    for (const std::string& text : addresses) {
        const std::size_t colon = text.find(':');
        platform::Ipv4Endpoint target{0, discovery::DISCOVERY_PORT};
        // With no colon, substr(0, npos) is the whole text, and the port stays DISCOVERY_PORT.
        if (!platform::ParseIpv4(text.substr(0, colon).c_str(), &target.address)) {
            continue;
        }
        if (colon != std::string::npos) {
            const int value = QString::fromStdString(text.substr(colon + 1)).toInt();
            if (value < 1 || value > 65535) {
                continue;
            }
            target.port = static_cast<std::uint16_t>(value);
        }
        targets.push_back(target);
    }
    if (targets.empty()) {
        return 0;
    }
    // Addresses named at start are probed whatever their octets: the rule of the Add dialog
    // (no 0 in the first two) would refuse the loopback subsystems of a test bed.  They are
    // probed as raidmonctl's --add does: side by side under the progress window, each
    // controller of a multi-controller subsystem as its own agent, listed in the order given.
    discovery::Discovery& discovery = m_App.Core().Discovery();
    const std::size_t before = m_App.Core().Agents().Size();
    RunWithProgress(settings::LoadString(settings::kTextPleaseWait), false,
                    [&](progress::IProgress& progress) {
                        // The work is one blocking call, so the bar has a single step, from 0 to
                        // 1.
                        progress.SetRange(0, 1);
                        progress.Step(discovery::kScanningText, 0);
                        discovery.AddSubsystemsByAddress(targets);
                        progress.SetPos(1);
                        return true;
                    });
    UpdateAgentListCtrl();
    ApplyPollTimeout();
    // Counting before and after gives the number actually added, for example 3 agents before and 5
    // after returns 2.
    return static_cast<int>(m_App.Core().Agents().Size() - before);
}

void CKorvelDlg::AddAgentByAddress() {
    CIPInputDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const std::uint32_t host = ntohl(dialog.Address());
    const std::uint8_t octets[4] = {
        static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
        static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
    m_App.Core().Discovery().AddAgentByAddress(octets, dialog.Filled());
}

void CKorvelDlg::DeleteAgent() {
    m_App.Core().Discovery().DeleteAgent(m_AgentList->SelectedAgent());
}

void CKorvelDlg::UpdateAgentListCtrl() {
    m_App.Core().Discovery().UpdateAgentListCtrl();
}

void CKorvelDlg::ApplyPollTimeout() {
    m_App.Core().Discovery().ApplyPollTimeout();
}

void CKorvelDlg::UpdateNotifyButton() {
    m_ToolBar->SetNotificationOn(m_App.Preferences().Get().EnableNotify);
}

void CKorvelDlg::Relabel() {
    m_ToolBar->Relabel();
    // The generic lambda accepts any array of string ids and sets the headers in the current
    // language.
    const auto headers = [](CListCtrlKv& list, const auto& ids) {
        QStringList labels;
        for (const unsigned id : ids) {
            labels << Str(id);
        }
        list.setHeaderLabels(labels);
    };
    headers(*m_AgentList, kAgentColumnStrings);
    headers(*m_EventList, kEventColumnStrings);
}

QMenu* CKorvelDlg::BuildWindowMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("windowMenu"));
    connect(menu->addAction(Str(kMinimizeString)), &QAction::triggered, this,
            &QWidget::showMinimized);
    // Close from the menu asks the same question as every other close path.
    connect(menu->addAction(Str(kCloseString)), &QAction::triggered, this, [this] { OnClose(); });
    const QString about = Str(kAboutItemString);
    // The About item and its separator exist only when the string has a text.
    if (!about.isEmpty()) {
        menu->addSeparator();
        QAction* action = menu->addAction(about);
        action->setData(kSysCommandAbout);
        connect(action, &QAction::triggered, this, [this] { OnSysCommand(kSysCommandAbout); });
    }
    return menu;
}

void CKorvelDlg::OnSysCommand(int command) {
    if (command >= kSysCommandAbout && command <= kLastAboutCommand) {
        ShowAbout();
    }
}

void CKorvelDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = BuildWindowMenu();
    // A new menu is built on each right click, and this attribute frees it once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

std::unique_ptr<QMessageBox> CKorvelDlg::CreateAboutBox() {
    auto box = std::make_unique<QMessageBox>(this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setWindowTitle(Str(119));
    box->setIconPixmap(QIcon(QStringLiteral(":/icons/raidmon.svg")).pixmap(48, 48));
    box->setText(QStringLiteral("<b>%1</b><br>raidmon %2")
                     .arg(QString::fromLatin1(kMainCaption), QStringLiteral(RAIDMON_VERSION)));
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

void CKorvelDlg::ShowAbout() {
    CreateAboutBox()->exec();
}

void CKorvelDlg::OnCommand(int command) {
    switch (command) {
    case ID_ADD:
        AddAgentByAddress();
        break;
    case ID_DELETE:
        DeleteAgent();
        break;
    case ID_RESCAN:
        m_App.Core().Discovery().Rescan();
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
        CMailbookDlg dialog(m_App.Core().MailBook(), QString::fromLatin1(books::kMailFile), this);
        dialog.exec();
        break;
    }
    case ID_MSG_BOOK: {
        CMsgbookDlg dialog(m_App.Core().MsgBook(), QString::fromLatin1(books::kMsgFile), this);
        dialog.exec();
        break;
    }
    case ID_SETUP: {
        CSetupSheet::Hooks hooks;
        // The hooks let the setup sheet refresh this window, and open its sub-dialogs, without
        // knowing the window.
        hooks.languageChanged = [this] { Relabel(); };
        hooks.applyPollTimeout = [this] { ApplyPollTimeout(); };
        hooks.smtpSettings = [this] {
            CMailserverDlg dialog(m_App.Preferences(), this);
            dialog.exec();
        };
        hooks.subnetSettings = [this] {
            DiscoverySettingsDlg dialog(m_App.Core().Discovery(), m_App.Preferences(), this);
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
    // Once closing has begun, rows that arrive late are dropped instead of being added to a window
    // that is going away.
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
    setWindowTitle(Str(settings::kTextAlarmCaption));
    // Beeps once at once, then again each period through the BEEPER_TIMER timer.
    QApplication::beep();
    m_App.Ui().StartTimer(monitor::BEEPER_TIMER, kAlarmPeriod, [] { QApplication::beep(); });
}

void CKorvelDlg::StartFlashing() {
    setWindowTitle(Str(settings::kTextAlarmCaption));
    // The flash lasts 900 ms within each 1000 ms period, so each flash ends before the next one
    // starts.
    QApplication::alert(this, kFlashMilliseconds);
    m_App.Ui().StartTimer(monitor::FLASH_TIMER, kAlarmPeriod,
                          [this] { QApplication::alert(this, kFlashMilliseconds); });
}

void CKorvelDlg::StopAlarm() {
    m_App.Ui().StopTimer(monitor::BEEPER_TIMER);
    m_App.Ui().StopTimer(monitor::FLASH_TIMER);
    // The caption is empty only before OnInitDialog has run, and the title is then left as it is.
    if (!m_Caption.isEmpty()) {
        setWindowTitle(m_Caption);
    }
}

void CKorvelDlg::ShowMessage(unsigned stringId) {
    // This is the one engine call that may come from another thread, so the box is shown through
    // the UI thread, and the caller waits for it.
    monitor::RunOnUiAndWait(m_App.Ui(), [this, stringId] { ShowMessageBox(this, Str(stringId)); });
}

void CKorvelDlg::ShowMessageText(const std::string& text) {
    ShowMessageBox(this, QString::fromStdString(text));
}

bool CKorvelDlg::AskOkCancel(unsigned stringId) {
    return raidmon::ui::AskOkCancel(this, Str(stringId));
}

int CKorvelDlg::RunWithProgress(const std::string& caption, bool allowCancel,
                                const Worker& worker) {
    CProgressWindow dialog(this);
    return dialog.Run(caption, allowCancel, worker);
}

void CKorvelDlg::ShowAgentRows(const std::vector<discovery::AgentRow>& rows) {
    m_AgentList->ShowRows(rows);
}

void CKorvelDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Escape and Enter are consumed here, so QDialog never treats them as reject or default-button
    // presses; Escape only silences an alarm.
    case Qt::Key_Escape:
        if (m_Attached) {
            m_App.Core().MainLoop().StopAlarm();
        }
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
    // Once OnClose has committed, later close requests pass through. Before that, every close is
    // held back and turned into the OK/Cancel question.
    if (m_Closing) {
        event->accept();
        return;
    }
    event->ignore();
    OnClose();
}

} // namespace raidmon::ui
