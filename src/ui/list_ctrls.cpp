/*
 * Report-style lists for the desktop window: CListCtrlKv sets up a flat, single-selection tree
 * widget with fixed column widths, and the agent and event lists build on it. The agent list
 * stores each agent's pointer in column 0 of its row under Qt::UserRole. Every lookup (the
 * selected agent, an agent's row, a double-clicked row) goes through that pointer. Context-menu
 * commands and double clicks act on the agent found this way. They open the configuration, disk
 * checking, description or report dialogs, or the agent's web page through the replaceable URL
 * opener.
 */
#include "ui/list_ctrls.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QUrl>

#include "ui/configure_dlg.h"
#include "ui/desc_input_dlg.h"
#include "ui/disk_checking_dlg.h"
#include "ui/desktop_app.h"
#include "ui/korvel_dlg.h"
#include "ui/message_box.h"

namespace raidmon::ui {

namespace {

// Agents whose controller family equals this value get no disk checking entry in their context
// menu.
constexpr std::uint8_t kSasFamily = 3;
// The port used in the web address of an agent that is not multi-controller.
constexpr int kDefaultWebPort = 80;

} // namespace

// Each of the four states maps to an icon from the Qt resources; any other value falls through to
// an empty icon.
QIcon StateIcon(monitor::AgentState state) {
    switch (state) {
    case monitor::AgentState::Normal:
        return QIcon(QStringLiteral(":/icons/state_normal.svg"));
    case monitor::AgentState::Warning:
        return QIcon(QStringLiteral(":/icons/state_warning.svg"));
    case monitor::AgentState::Error:
        return QIcon(QStringLiteral(":/icons/state_error.svg"));
    case monitor::AgentState::Down:
        return QIcon(QStringLiteral(":/icons/state_down.svg"));
    }
    return {};
}

CListCtrlKv::CListCtrlKv(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIconSize(QSize(16, 16));
    // The last column is not stretched, so the pixel widths given by SetColumns stay as set.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

// The column count comes from the vector's size. For example, {{"Time", 150}, {"Source", 150}}
// gives two columns, each 150 pixels wide.
void CListCtrlKv::SetColumns(const std::vector<std::pair<QString, int>>& columns) {
    setColumnCount(static_cast<int>(columns.size()));
    QStringList labels;
    for (const auto& column : columns) {
        labels << column.first;
    }
    setHeaderLabels(labels);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        setColumnWidth(i, columns[static_cast<std::size_t>(i)].second);
    }
}

QTreeWidgetItem* CListCtrlKv::InsertRow(int row, const QString& text) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    // After insertion the widget owns the item; callers keep only the returned pointer for filling
    // other columns.
    insertTopLevelItem(row, item);
    return item;
}

void CListCtrlKv::SetItemText(int row, int column, const QString& text) {
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        item->setText(column, text);
    }
}

CAgentListCtrl::CAgentListCtrl(QWidget* parent)
    : CListCtrlKv(parent),
      m_OpenUrl([](const QString& url) { QDesktopServices::openUrl(QUrl(url)); }),
      m_DiskCheckingDlg(new CDiskCheckingMainDlg(this)) {
    setObjectName(QStringLiteral("agentList"));
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnDoubleClick(item); });
}

CAgentListCtrl::~CAgentListCtrl() = default;

// The selection is remembered as an agent pointer because clear() deletes every item. The row
// built for the same agent is made current again, so a refresh keeps the user's selection.
void CAgentListCtrl::ShowRows(const std::vector<discovery::AgentRow>& rows) {
    const monitor::CAgentItem* selected = SelectedAgent();
    clear();
    for (const discovery::AgentRow& row : rows) {
        QTreeWidgetItem* item = InsertRow(topLevelItemCount(), QString::fromStdString(row.number));
        item->setIcon(0, StateIcon(row.state));
        item->setText(1, QString::fromStdString(row.displayName));
        item->setText(2, QString::fromStdString(row.serialNumber));
        item->setText(3, QString::fromStdString(row.description));
        // The list only shows the agent; the description command is the one change made here.
        item->setData(
            0, Qt::UserRole,
            QVariant::fromValue(static_cast<void*>(const_cast<monitor::CAgentItem*>(row.agent))));
        // The null check stops a row without an agent from being selected when nothing was
        // selected before.
        if (row.agent == selected && selected != nullptr) {
            setCurrentItem(item);
        }
    }
}

monitor::CAgentItem* CAgentListCtrl::AgentOf(const QTreeWidgetItem* item) const {
    if (item == nullptr) {
        return nullptr;
    }
    // Reads back the pointer that ShowRows stored under Qt::UserRole of column 0.
    return static_cast<monitor::CAgentItem*>(item->data(0, Qt::UserRole).value<void*>());
}

monitor::CAgentItem* CAgentListCtrl::SelectedAgent() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // The list allows single selection only, so the first selected item is the only one.
    return selected.isEmpty() ? nullptr : AgentOf(selected.front());
}

// Linear scan that compares agent addresses, not agent contents.
QTreeWidgetItem* CAgentListCtrl::RowOf(const monitor::CAgentItem& agent) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (AgentOf(topLevelItem(i)) == &agent) {
            return topLevelItem(i);
        }
    }
    return nullptr;
}

void CAgentListCtrl::SetRowState(const monitor::CAgentItem& agent, monitor::AgentState state) {
    if (QTreeWidgetItem* item = RowOf(agent)) {
        item->setIcon(0, StateIcon(state));
    }
}

// Every action stores its command id and calls RunCommand when triggered. RunCommand then acts on
// the agent selected at that moment, not on the `agent` given here.
QMenu* CAgentListCtrl::BuildContextMenu(const monitor::CAgentItem& agent) {
    auto* menu = new QMenu(this);
    const auto add = [&](int command, const QString& text, bool available) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        // Maintenance commands arrive with their dialogs; until then they are shown greyed.
        action->setEnabled(available);
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    };
    if (agent.m_SysInfo.controllerFamily != kSasFamily) {
        add(ID_DISK_CHECKING, Str(600), true);
    }
    add(ID_CONFIGURATION, Str(810), true);
    // Both report entries stay disabled until SetReportServices has supplied preferences.
    const bool reports = m_Report.preferences != nullptr;
    add(ID_SAVE_EVENTS, Str(811), reports);
    add(ID_EDIT_DESCRIPTION,
        QStringLiteral("%1 %2 %3")
            .arg(Str(602), QString::fromStdString(agent.AddressText()), Str(601)),
        true);
    menu->addSeparator();
    add(ID_SEND_LOG, Str(812), reports);
    return menu;
}

QString CAgentListCtrl::WebAddress(const monitor::CAgentItem& agent) {
    if (agent.State() == monitor::AgentState::Down) {
        return {};
    }
    const int port = agent.m_bMultiController != 0 ? int{agent.m_WebPort} : kDefaultWebPort;
    return QStringLiteral("http://%1:%2")
        .arg(QString::fromStdString(agent.AddressText()))
        .arg(port);
}

// Does nothing when no row is selected.
void CAgentListCtrl::RunCommand(int command) {
    monitor::CAgentItem* agent = SelectedAgent();
    if (agent == nullptr) {
        return;
    }
    if (command == ID_EDIT_DESCRIPTION) {
        EditDescription(*agent);
    } else if (command == ID_CONFIGURATION) {
        // The configuration dialog receives every listed agent, skipping rows that have no agent,
        // together with the selected agent's preferences.
        std::vector<monitor::CAgentItem*> agents;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (monitor::CAgentItem* listed = AgentOf(topLevelItem(i))) {
                agents.push_back(listed);
            }
        }
        CConfigureDlg dialog(agents, agent->Preferences(), this);
        dialog.exec();
    } else if (command == ID_DISK_CHECKING) {
        CheckDisks();
    } else if (command == ID_SAVE_EVENTS || command == ID_SEND_LOG) {
        // The report's result is discarded here.
        static_cast<void>(RunAgentReport(
            *agent, command == ID_SAVE_EVENTS ? report::kReportModeSave : report::kReportModeMail,
            m_Report, this));
    }
}

void CAgentListCtrl::CheckDisks() {
    // The dialog offers every agent of the program's agent list, held by the main window.
    auto* window = qobject_cast<CKorvelDlg*>(this->window());
    // The same dialog object is reused and gets the agent list again on each run. The list is null
    // when this widget does not sit inside a CKorvelDlg window.
    m_DiskCheckingDlg->SetAgentList(window != nullptr ? &window->App().Core().Agents() : nullptr);
    m_DiskCheckingDlg->exec();
}

void CAgentListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    monitor::CAgentItem* agent = SelectedAgent();
    if (agent == nullptr) {
        // Without a selected agent the base class handles the event, so no agent menu appears.
        CListCtrlKv::contextMenuEvent(event);
        return;
    }
    QMenu* menu = BuildContextMenu(*agent);
    // popup() does not block, so the menu deletes itself when it closes instead of being deleted
    // here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CAgentListCtrl::OnDoubleClick(QTreeWidgetItem* item) {
    monitor::CAgentItem* agent = AgentOf(item);
    if (agent == nullptr) {
        return;
    }
    const QString url = WebAddress(*agent);
    // An empty address means the agent is Down, so nothing is opened.
    if (!url.isEmpty()) {
        m_OpenUrl(url);
    }
}

void CAgentListCtrl::EditDescription(monitor::CAgentItem& agent) {
    CDescInputDlg dialog(QString::fromStdString(agent.Description()), this);
    // A cancelled dialog leaves both the agent and the row unchanged.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // At most 255 characters are kept.
    const QString description = dialog.Description().left(monitor::CAgentItem::kDescriptionMax);
    // The truncated text is stored in the agent and shown in column 3, so the two match.
    agent.SetDescription(description.toStdString());
    if (QTreeWidgetItem* item = RowOf(agent)) {
        item->setText(3, description);
    }
}

CEventListCtrl::CEventListCtrl(QWidget* parent) : CListCtrlKv(parent) {
    setObjectName(QStringLiteral("eventList"));
    SetColumns({{Str(804), 150}, {Str(805), 150}, {Str(806), 500}});
}

void CEventListCtrl::AddEventRow(const QString& time, const QString& source, const QString& text) {
    // Inserting at index 0 keeps the newest event at the top.
    QTreeWidgetItem* item = InsertRow(0, time);
    item->setText(1, source);
    item->setText(2, text);
}

} // namespace raidmon::ui
