#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QTreeWidget>

#include "discovery/discovery_front_end.h"
#include "monitor/agent_item.h"
#include "monitor/agent_state.h"
#include "ui/report_front_end.h"

class QMenu;

namespace raidmon::ui {

class CDiskCheckingMainDlg;

/// A report-style list: columns with header texts and pixel widths, single selection, whole-row
/// selection, no tree decoration.
class CListCtrlKv : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListCtrlKv(QWidget* parent = nullptr);
    /// Columns from left to right: header text and width in pixels.
    void SetColumns(const std::vector<std::pair<QString, int>>& columns);
    /// Inserts a row at `row` with the text of its first column; returns the row.
    QTreeWidgetItem* InsertRow(int row, const QString& text);
    /// Sets the text of column `column` of row `row`; nothing when there is no such row.
    void SetItemText(int row, int column, const QString& text);
};

/// Commands of the agent list's context menu.
inline constexpr int ID_EDIT_DESCRIPTION = 32779;
inline constexpr int ID_DISK_CHECKING = 32780;
inline constexpr int ID_SAVE_EVENTS = 32782;
inline constexpr int ID_CONFIGURATION = 32784;
inline constexpr int ID_SEND_LOG = 32786;

/// The agent list: one row per agent (number with the state image, name, serial number,
/// description); the row's data is the agent.
class CAgentListCtrl : public CListCtrlKv {
    Q_OBJECT
public:
    /// Opens a URL with the system's default handler.
    using UrlOpener = std::function<void(const QString& url)>;

    explicit CAgentListCtrl(QWidget* parent = nullptr);
    ~CAgentListCtrl() override;

    /// Replaces every row.
    void ShowRows(const std::vector<discovery::AgentRow>& rows);
    /// The agent of a row; null for none.
    [[nodiscard]] monitor::CAgentItem* AgentOf(const QTreeWidgetItem* item) const;
    /// The agent of the selected row; null when none is selected.
    [[nodiscard]] monitor::CAgentItem* SelectedAgent() const;
    /// The row of the agent; null when it has none.
    [[nodiscard]] QTreeWidgetItem* RowOf(const monitor::CAgentItem& agent) const;
    /// Shows the state image of the agent's row.
    void SetRowState(const monitor::CAgentItem& agent, monitor::AgentState state);

    /// The context menu for the agent (ownership to the caller).  Commands that are not
    /// available yet are disabled.
    [[nodiscard]] QMenu* BuildContextMenu(const monitor::CAgentItem& agent);
    /// "http://address:port" of the agent's web interface; empty for a Down agent.
    [[nodiscard]] static QString WebAddress(const monitor::CAgentItem& agent);
    /// Runs a command of the context menu for the selected agent.
    void RunCommand(int command);
    /// Replaces how URLs are opened (tests).
    void SetUrlOpener(UrlOpener opener) { m_OpenUrl = std::move(opener); }
    /// The disk checking dialog, kept for the list's whole life with its settings and volume
    /// definitions.
    [[nodiscard]] CDiskCheckingMainDlg& DiskCheckingDlg() { return *m_DiskCheckingDlg; }
    /// What the two report commands use; until it is given they are greyed.
    void SetReportServices(ReportServices services) { m_Report = std::move(services); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnDoubleClick(QTreeWidgetItem* item);
    void EditDescription(monitor::CAgentItem& agent);
    void CheckDisks();

    UrlOpener m_OpenUrl;
    CDiskCheckingMainDlg* m_DiskCheckingDlg; // owned as a child
    ReportServices m_Report;
};

/// The event list: time, source, event; newest first.
class CEventListCtrl : public CListCtrlKv {
    Q_OBJECT
public:
    explicit CEventListCtrl(QWidget* parent = nullptr);
    /// Inserts the row at the top.
    void AddEventRow(const QString& time, const QString& source, const QString& text);
};

/// The state image of an agent's row.
[[nodiscard]] QIcon StateIcon(monitor::AgentState state);

} // namespace raidmon::ui
