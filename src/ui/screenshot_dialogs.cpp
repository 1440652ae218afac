#include "ui/screenshot_dialogs.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include "ui/book_dialogs.h"
#include "ui/desc_input_dlg.h"
#include "ui/discovery_settings_dlg.h"
#include "ui/enter_password_dlg.h"
#include "ui/korvel_dlg.h"
#include "ui/korvel_app.h"
#include "ui/list_ctrls.h"
#include "ui/setup_sheet.h"
#include "ui/tool_bar_kv.h"
#include "ui/up_dialog.h"

namespace raidmon::ui {

namespace {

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
    if (window.m_AgentList->topLevelItemCount() > 0) {
        window.m_AgentList->setCurrentItem(window.m_AgentList->topLevelItem(0));
        monitor::CAgentItem* agent = window.m_AgentList->SelectedAgent();
        QMenu* menu = window.m_AgentList->BuildContextMenu(*agent);
        Shoot(*menu, QStringLiteral("context_menu"), save);
        delete menu;
    }
    settings::CPreferences& preferences = window.App().Preferences();
    {
        // With the buttons the program connects, so that they show as they do there.
        CSetupSheet::Hooks hooks;
        hooks.smtpSettings = [] {};
        hooks.subnetSettings = [] {};
        CSetupSheet sheet(preferences, std::move(hooks), &window);
        const char* names[] = {"setup_general", "setup_network", "setup_security"};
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
        CUPDialog dialog(&window);
        dialog.Open("Please wait...");
        dialog.SetText("Saving RaidSet Information...");
        dialog.SetRange(0, 100);
        dialog.SetPos(40);
        dialog.LockClose();
        QApplication::processEvents();
        Shoot(dialog, QStringLiteral("progress"), save);
    }
}

} // namespace raidmon::ui
