/*
 * Takes pictures of the program's dialogs, menus and message boxes without running their event
 * loops: each one is built over the main window, shown, grown to at least its size hint, given one
 * pass of the event queue so it is laid out and painted, handed to the caller's `save` with a
 * fixed name, and closed again. Most dialogs are built in their own block, so each is destroyed
 * before the next one opens. Sample data (address book entries, volume definitions, test rows) is
 * made up locally, and no subsystem is contacted. The disk checking pictures come last and can
 * also be taken on their own.
 */
#include "ui/screenshot_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QToolButton>

#include "settings/strings.h"
#include "ui/book_dialogs.h"
#include "ui/configure_dlg.h"
#include "ui/desc_input_dlg.h"
#include "ui/discovery_settings_dlg.h"
#include "ui/disk_checking_dlg.h"
#include "ui/enter_volume_info_dlg.h"
#include "ui/enter_password_dlg.h"
#include "ui/korvel_dlg.h"
#include "ui/desktop_app.h"
#include "ui/list_ctrls.h"
#include "ui/list_ctrl_styled.h"
#include "ui/progress_window.h"
#include "ui/setup_sheet.h"
#include "ui/disk_check_list_dlg.h"
#include "ui/tool_bar_kv.h"

namespace raidmon::ui {

namespace {

// Only grows the widget, never shrinks it below its current size. The processEvents call lets the
// show and resize be handled before `save` reads the widget. Widgets whose close has side effects
// cannot come through here.
void Shoot(QWidget& widget, const QString& name,
           const std::function<void(QWidget&, const QString&)>& save) {
    widget.show();
    widget.resize(widget.size().expandedTo(widget.sizeHint()));
    QApplication::processEvents();
    save(widget, name);
    widget.close();
}

} // namespace

void SaveDialogPictures(CKorvelDlg& window,
                        const std::function<void(QWidget&, const QString& name)>& save) {
    {
        CEnterPasswordDlg dialog(&window);
        Shoot(dialog, QStringLiteral("login"), save);
    }
    {
        CIPInputDlg dialog(&window);
        Shoot(dialog, QStringLiteral("input_ip"), save);
    }
    {
        CDescInputDlg dialog(QStringLiteral("Rack 2, upper shelf"), &window);
        Shoot(dialog, QStringLiteral("description"), save);
    }
    // The context menu is built for the first agent row, so it is shot only when the list has one.
    // Making that row current is what gives SelectedAgent a non-null agent.
    if (window.m_AgentList->topLevelItemCount() > 0) {
        window.m_AgentList->setCurrentItem(window.m_AgentList->topLevelItem(0));
        monitor::CAgentItem* agent = window.m_AgentList->SelectedAgent();
        QMenu* menu = window.m_AgentList->BuildContextMenu(*agent);
        Shoot(*menu, QStringLiteral("context_menu"), save);
        // The menu built for the agent is deleted here. The toolbar's books menu further down is
        // left alone.
        delete menu;
    }
    settings::CPreferences& preferences = window.App().Preferences();
    {
        // With the buttons the program connects, so that they show as they do there.
        CSetupSheet::Hooks hooks;
        // Empty hooks still count as set: the sheet connects both buttons and keeps the subnet
        // button enabled, which it would otherwise disable.
        hooks.smtpSettings = [] {};
        hooks.subnetSettings = [] {};
        CSetupSheet sheet(preferences, std::move(hooks), &window);
        const char* names[] = {"setup_general", "setup_network", "setup_security"};
        // Switching tabs before each shot picks the page the picture shows. The sheet is never
        // accepted, so the Network page's "shown" state has no effect.
        for (int i = 0; i < 3; ++i) {
            sheet.m_Tabs->setCurrentIndex(i);
            Shoot(sheet, QLatin1String(names[i]), save);
        }
    }
    {
        CNotifyDlg dialog(preferences, {}, &window);
        Shoot(dialog, QStringLiteral("notification"), save);
    }
    {
        CMailserverDlg dialog(preferences, &window);
        Shoot(dialog, QStringLiteral("smtp"), save);
    }
    {
        DiscoverySettingsDlg dialog(window.App().Core().Discovery(), preferences, &window);
        Shoot(dialog, QStringLiteral("discovery_settings"), save);
    }
    {
        CRaidPasswordDlg dialog(&window);
        Shoot(dialog, QStringLiteral("raid_password"), save);
    }
    {
        CAddressBookSelect dialog({}, &window);
        Shoot(dialog, QStringLiteral("books_select"), save);
    }
    {
        // A local book with one entry flagged true and one flagged false, so both states appear in
        // the list. The add dialogs are opened over the same book.
        books::MailBook book;
        (void)book.Add(books::CMailItem("storage-admin@example.com", "Storage Admin", true));
        (void)book.Add(books::CMailItem("oncall@example.com", "On call", false));
        CMailbookDlg dialog(book, QString(), &window);
        Shoot(dialog, QStringLiteral("mail_book"), save);
        CMailppDlg add(book, &window);
        Shoot(add, QStringLiteral("mail_add"), save);
    }
    {
        books::MsgBook book;
        (void)book.Add(books::CMsgItem("OPS-DESK-01", true));
        CMsgbookDlg dialog(book, QString(), &window);
        Shoot(dialog, QStringLiteral("msg_book"), save);
        CMsgppDlg add(book, &window);
        Shoot(add, QStringLiteral("msg_add"), save);
    }
    {
        QMenu* menu = window.m_ToolBar->BooksMenu();
        Shoot(*menu, QStringLiteral("books_menu"), save);
    }
    {
        std::unique_ptr<QMessageBox> about = window.CreateAboutBox();
        Shoot(*about, QStringLiteral("about"), save);
    }
    {
        // The progress window as a report shows it half way.
        CProgressWindow dialog(&window);
        // Filled by hand to a fixed 40 of 0..100. LockClose and an extra event pass come before
        // the shot, so the picture shows the window as it looks during a running job.
        dialog.Open(settings::LoadString(settings::kTextPleaseWait));
        dialog.SetText("Saving RaidSet Information...");
        dialog.SetRange(0, 100);
        dialog.SetPos(40);
        dialog.LockClose();
        QApplication::processEvents();
        Shoot(dialog, QStringLiteral("progress"), save);
    }
    {
        // Offered the subsystems the agent list shows, as its Configuration command does.
        std::vector<monitor::CAgentItem*> agents;
        // Every agent of the core's list is offered to the dialog, in the order ForEach visits
        // them.
        window.App().Core().Agents().ForEach(
            [&agents](monitor::CAgentItem& agent) { agents.push_back(&agent); });
        CConfigureDlg dialog(agents, preferences, &window);
        Shoot(dialog, QStringLiteral("configuration"), save);
    }
    SaveDiskCheckingPictures(window, save);
}

void SaveDiskCheckingPictures(CKorvelDlg& window,
                              const std::function<void(QWidget&, const QString& name)>& save) {
    CDiskCheckingMainDlg dialog(&window);
    dialog.SetAgentList(&window.App().Core().Agents());
    // Each definition starts from a fresh Proposal. The second one, at 40.5 GB, RAID level 1 and
    // LUN 1, gives the list a row unlike the first, 120 GB one.
    maintenance::VolumeInput input = dialog.Definitions().Proposal();
    input.capacityGb = 120;
    (void)dialog.Definitions().Add(input);
    input = dialog.Definitions().Proposal();
    input.capacityGb = 40.5;
    input.raidLevel = 1;
    input.lun = 1;
    (void)dialog.Definitions().Add(input);
    {
        // Built over the two definitions just added, so it shows them rather than an empty list.
        CEnterVolumeInfoDlg volume(dialog.Definitions(), &window);
        Shoot(volume, QStringLiteral("volume_information"), save);
    }
    dialog.show();
    dialog.m_SpecificAgents->setChecked(true);
    dialog.m_SelfTest->setChecked(true);
    // Selects the second volume row, the one added second, so the picture shows a selection that
    // is not the default first row.
    dialog.m_VolumeList->setCurrentItem(dialog.m_VolumeList->topLevelItem(1));
    Shoot(dialog, QStringLiteral("disk_checking"), save);

    // The test item list with rows as a run shows them (no subsystem is tested).
    CTestListDlg list({}, {}, &window);
    list.show();
    const char* rows[][4] = {{"127.0.0.21", "Read/Write Test", " 42 %(Write)", "1-2-X-4"},
                             {"127.0.0.22", "Off-line data collection", " 17 %", "1-2-3-4-5"},
                             {"127.0.0.23", "Done", "Done", "X-2-3-X"}};
    // Three rows of four columns. Each column number 0..3 is cast to maintenance::TestColumn, so
    // the enum's first four values must be the list's columns in this order.
    for (int row = 0; row < 3; ++row) {
        list.AddRow();
        for (int column = 0; column < 4; ++column) {
            list.SetItemText(row, static_cast<maintenance::TestColumn>(column), rows[row][column]);
        }
    }
    // The steps of Shoot are repeated by hand because Shoot ends with close, which this dialog
    // answers by asking whether to quit.
    list.resize(list.size().expandedTo(list.sizeHint()));
    QApplication::processEvents();
    save(list, QStringLiteral("test_items"));
    // Hidden, not closed: closing asks whether to quit.
    list.hide();
}

} // namespace raidmon::ui
