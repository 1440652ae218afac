#include "ui/screenshot_dialogs.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include "ui/desc_input_dlg.h"
#include "ui/enter_password_dlg.h"
#include "ui/korvel_dlg.h"
#include "ui/list_ctrls.h"
#include "ui/tool_bar_kv.h"

namespace raidmon::ui {

namespace {

void Shoot(QWidget& widget, const QString& name,
           const std::function<void(QWidget&, const QString&)>& save) {
    widget.show();
    widget.adjustSize();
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
    {
        QMenu* menu = window.m_ToolBar->BooksMenu();
        Shoot(*menu, QStringLiteral("books_menu"), save);
    }
}

} // namespace raidmon::ui
