#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "maintenance/disk_check.h"
#include "maintenance/volume_definitions.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace raidmon::monitor {
class AgentList;
class CAgentItem;
} // namespace raidmon::monitor

namespace raidmon::ui {

class CListCtrlStyled;

/// "Disk Checking Dialog": which subsystems to check, the tests to run, and the volume sets to
/// create afterwards.  "Start" (labelled with the number of subsystems it checks) asks once,
/// then runs the check in the test item dialog and the dialog stays open.
/// One object serves the whole program run: the test settings and the volume definitions it
/// keeps last as long as it does.
class CDiskCheckingMainDlg : public QDialog {
    Q_OBJECT
public:
    /// Runs the test item dialog over the chosen items (tests replace it).
    using TestRunner = std::function<void(std::vector<maintenance::_TESTITEM> items,
                                          const maintenance::TestSettings& settings)>;

    explicit CDiskCheckingMainDlg(QWidget* parent = nullptr);
    ~CDiskCheckingMainDlg() override;

    /// The agents offered when the dialog opens (every one that is not Down and not of the SAS
    /// family).  Must outlive the dialog's modal run.
    void SetAgentList(const monitor::AgentList* agents) { m_Agents = agents; }
    void SetTestRunner(TestRunner runner) { m_RunTest = std::move(runner); }

    /// The agent of a row of the subsystem list.
    [[nodiscard]] monitor::CAgentItem* AgentAt(int row) const;
    /// The rows a Start would check: every row with "Test all agents", else the selected ones.
    [[nodiscard]] std::vector<int> ChosenRows() const;

    void OnAddVolume();
    void OnDeleteVolume();
    void OnViewReport();
    void OnStart();

    [[nodiscard]] maintenance::VolumeDefinitions& Definitions() { return m_Definitions; }
    [[nodiscard]] const maintenance::TestSettings& Settings() const { return m_Settings; }

    QRadioButton* m_AllAgents;
    QRadioButton* m_SpecificAgents;
    QListWidget* m_AgentList;
    QCheckBox* m_Offline;
    QCheckBox* m_SelfTest;
    QRadioButton* m_Short;
    QRadioButton* m_Extended;
    QLineEdit* m_Percentage;
    QPushButton* m_ViewReport;
    QPushButton* m_AddVolume;
    QPushButton* m_DeleteVolume;
    CListCtrlStyled* m_VolumeList;
    QPushButton* m_Start;
    QPushButton* m_Cancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void AddVolumeRow(std::size_t index);
    /// Shows on the Start button how many subsystems it checks.
    void UpdateStartLabel();
    void RunTestListDialog(std::vector<maintenance::_TESTITEM> items,
                           const maintenance::TestSettings& settings);

    const monitor::AgentList* m_Agents = nullptr;
    maintenance::VolumeDefinitions m_Definitions;
    maintenance::TestSettings m_Settings;
    std::vector<maintenance::_TESTITEM> m_TestItems; // filled by Start, emptied after the run
    TestRunner m_RunTest;
};

} // namespace raidmon::ui
