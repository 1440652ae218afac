#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "maintenance/disk_check.h"
#include "ui/list_ctrls.h"

class QPushButton;

namespace raidmon::ui {

/// The list of a disk check's test item dialog: one row per chosen subsystem with its address,
/// the test in progress, its progress and the channel map of its free disks.
class CTestListCtrl : public CListCtrlKv {
    Q_OBJECT
public:
    explicit CTestListCtrl(QWidget* parent = nullptr);
};

/// "Test items list": starts the disk check of the chosen subsystems when it opens and shows
/// each one's progress.  "Quit" (and closing the window) asks "Are you sure"; on OK the workers
/// are asked to stop and the dialog closes once all have ended, staying responsive meanwhile.
///
/// The workers' row updates are posted to the user-interface thread and never wait for it.
class CTestListDlg : public QDialog, public maintenance::ITestListView {
    Q_OBJECT
public:
    /// `clock` (null: the real one) and `directory` ("" : the working directory) are handed to
    /// the run; the items' agents must outlive the dialog.
    CTestListDlg(std::vector<maintenance::_TESTITEM> items, maintenance::TestSettings settings,
                 QWidget* parent = nullptr, maintenance::ITestClock* clock = nullptr,
                 std::string directory = "");
    /// Stops and joins the workers that still run.
    ~CTestListDlg() override;

    /// The Quit question; on OK the stop request (the dialog closes when the workers end).
    void OnQuit();
    /// Whether any worker still runs.
    [[nodiscard]] bool IsRunning() const { return m_Run != nullptr && m_Run->IsRunning(); }

    // The run's view of the list (Start's thread, or the workers' threads; see ITestListView).
    void AddRow() override;
    void SetItemText(int row, maintenance::TestColumn column, const std::string& text) override;
    void ReportFileError(const std::string& path, const std::string& reason) override;
    void RunEnded() override;

    CTestListCtrl* m_List;
    QPushButton* m_Quit;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CloseWhenEnded();

    std::vector<maintenance::_TESTITEM> m_Items;
    maintenance::TestSettings m_Settings;
    maintenance::ITestClock* m_Clock;
    std::string m_Directory;
    bool m_Started = false;
    bool m_Quitting = false;
    bool m_Ended = false; // every worker has ended (the run said so)
    // Last: destroyed (its workers joined) before the list they post to.
    std::unique_ptr<maintenance::CDiskCheckRun> m_Run;
};

} // namespace raidmon::ui
