#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QString>

#include "monitor/agent_item.h"
#include "settings/preferences.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace raidmon::ui {

/// The batch configuration dialog, "Agent(s) Configuration": which agents to configure (all, or
/// those selected in a list of the agents that are not Down), the configuration file, and the
/// buttons that view the last result page and start a run.
class CConfigureDlg : public QDialog {
    Q_OBJECT
public:
    /// Shows a file-open dialog and returns the chosen file's full path, or an empty text.
    using FileChooser = std::function<QString(QWidget* parent)>;
    /// Opens a local file with the system's default handler.
    using FileOpener = std::function<void(const QString& path)>;

    /// `agents`: the agent list in its order (the dialog lists those that are not Down); they
    /// outlive the dialog.  `preferences` gives the subsystem password presented when the file
    /// names none.
    CConfigureDlg(const std::vector<monitor::CAgentItem*>& agents,
                  const settings::CPreferences& preferences, QWidget* parent = nullptr);

    /// Replaces the file-open dialog and the default handler (tests).
    void SetFileChooser(FileChooser chooser) { m_ChooseFile = std::move(chooser); }
    void SetFileOpener(FileOpener opener) { m_OpenFile = std::move(opener); }

    /// "...": makes the program's folder the working directory, asks for the file and, on OK,
    /// puts its path in the field and makes the program's folder the working directory again.
    void OnBrowse();
    /// "View Configuration Report": opens configresult.html of the working directory.
    void OnViewReport();
    /// "Start" (labelled with the number of agents it changes): reads the file, asks once
    /// naming every chosen agent, and configures them under the progress window.  A file that
    /// cannot be read is reported and nothing is sent.
    void OnStart();

    QRadioButton* m_All;
    QRadioButton* m_Specific;
    QListWidget* m_List;
    QLineEdit* m_Path;
    QPushButton* m_Browse;
    QPushButton* m_View;
    QPushButton* m_Start;
    QPushButton* m_Cancel;

private:
    void UpdateStartLabel();
    const settings::CPreferences& m_Preferences;
    std::vector<monitor::CAgentItem*> m_Agents; // the agent of each list row
    FileChooser m_ChooseFile;
    FileOpener m_OpenFile;
};

} // namespace raidmon::ui
