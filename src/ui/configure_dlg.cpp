/*
 * Picks agents and a configuration file and runs a batch configuration over them. The constructor
 * lists only agents that are not Down and keeps m_Agents parallel to the list rows; the All radio
 * button disables the list and counts every row. Start reads and checks the file, asks once for
 * confirmation, hands the job to maintenance::RunConfiguration under a progress window and reports
 * a single outcome. The file chooser and opener are stored functions, defaulting to a file dialog
 * and the desktop handler, so they can be replaced.
 */
#include "ui/configure_dlg.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "maintenance/config_worker.h"
#include "settings/strings.h"
#include "ui/message_box.h"
#include "ui/progress_window.h"

namespace raidmon::ui {

namespace {

// Returns the first selected path, or an empty string when the dialog is cancelled or nothing is
// selected; OnBrowse treats empty as no change.
QString ChooseConfigFile(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(Str(settings::kTextConfigFileFilter));
    dialog.setDefaultSuffix(QStringLiteral("ini"));
    // The dialog opens in the program's folder; the process's working folder, where the data
    // files and the result pages live, stays as it is.
    dialog.setDirectory(QCoreApplication::applicationDirPath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

} // namespace

CConfigureDlg::CConfigureDlg(const std::vector<monitor::CAgentItem*>& agents,
                             const settings::CPreferences& preferences, QWidget* parent)
    : QDialog(parent), m_All(new QRadioButton(Str(settings::kTextConfigureAll), this)),
      m_Specific(new QRadioButton(Str(settings::kTextConfigureSpecific), this)),
      m_List(new QListWidget(this)), m_Path(new QLineEdit(this)),
      m_Browse(new QPushButton(QStringLiteral("..."), this)),
      m_View(new QPushButton(Str(settings::kTextViewConfigReport), this)),
      m_Start(new QPushButton(Str(settings::kTextStart), this)),
      m_Cancel(new QPushButton(Str(settings::kTextCancel), this)), m_Preferences(preferences),
      m_ChooseFile(&ChooseConfigFile), m_OpenFile([](const QString& path) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(path));
      }) {
    setWindowTitle(Str(settings::kTextConfigureCaption));
    setObjectName(QStringLiteral("CConfigureDlg"));
    m_List->setObjectName(QStringLiteral("agents"));
    m_Path->setObjectName(QStringLiteral("configPath"));
    m_List->setSelectionMode(QAbstractItemView::MultiSelection);
    // Row r of the list and m_Agents[r] name the same agent; OnStart depends on this pairing, and
    // nothing here sorts the list.
    for (monitor::CAgentItem* agent : agents) {
        if (agent->State() != monitor::AgentState::Down) {
            m_List->addItem(QString::fromStdString(agent->DisplayName()));
            m_Agents.push_back(agent);
        }
    }
    // All starts checked, so the list starts disabled and Start counts every listed agent.
    m_All->setChecked(true);
    m_List->setEnabled(false);
    // Switching to All clears the selection, so switching back to Specific starts with no agent
    // chosen.
    connect(m_All, &QRadioButton::toggled, this, [this](bool all) {
        if (all) {
            m_List->clearSelection();
        }
        m_List->setEnabled(!all);
        UpdateStartLabel();
    });
    connect(m_List, &QListWidget::itemSelectionChanged, this, &CConfigureDlg::UpdateStartLabel);
    UpdateStartLabel();
    connect(m_Browse, &QPushButton::clicked, this, &CConfigureDlg::OnBrowse);
    connect(m_View, &QPushButton::clicked, this, &CConfigureDlg::OnViewReport);
    connect(m_Start, &QPushButton::clicked, this, &CConfigureDlg::OnStart);
    connect(m_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* group = new QGroupBox(Str(settings::kTextConfigureSelect), this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_All);
    groupLayout->addWidget(m_Specific);
    groupLayout->addWidget(m_List);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_Path, 1);
    pathRow->addWidget(m_Browse);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_View);
    buttons->addStretch(1);
    buttons->addWidget(m_Start);
    buttons->addWidget(m_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(new QLabel(Str(settings::kTextConfigFilePath), this));
    layout->addLayout(pathRow);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

// Under All every row counts; otherwise only selected rows count. With four listed agents and two
// selected under Specific, StartLabel gets 2.
void CConfigureDlg::UpdateStartLabel() {
    int count = 0;
    for (int row = 0; row < m_List->count(); ++row) {
        count += m_All->isChecked() || m_List->item(row)->isSelected() ? 1 : 0;
    }
    m_Start->setText(StartLabel(count));
}

void CConfigureDlg::OnBrowse() {
    const QString chosen = m_ChooseFile(this);
    if (chosen.isEmpty()) {
        return;
    }
    m_Path->setText(chosen);
}

void CConfigureDlg::OnViewReport() {
    // The page name is resolved against the current working directory at the moment of the click.
    m_OpenFile(QDir::current().absoluteFilePath(QString::fromLatin1(maintenance::kConfigPageFile)));
}

void CConfigureDlg::OnStart() {
    const QString path = m_Path->text();
    // An empty path does nothing and shows no message.
    if (path.isEmpty()) {
        return;
    }
    maintenance::ConfigJob job;
    QStringList names;
    // Under All every row is taken, in list order; names collects the displayed names for the
    // confirmation question.
    for (int row = 0; row < m_List->count(); ++row) {
        if (m_All->isChecked() || m_List->item(row)->isSelected()) {
            job.agents.push_back(m_Agents[static_cast<std::size_t>(row)]);
            names << m_List->item(row)->text();
        }
    }
    std::string error;
    // The file is checked, and the user told what every run does, before anything is sent.
    maintenance::ConfigRecord record;
    // With no agent chosen, the file is not read here and no question is asked; the run is still
    // started with the empty job.
    if (!job.agents.empty()) {
        // QFile::encodeName gives the path in the local file-system encoding before it becomes a
        // std::string.
        if (!maintenance::ReadConfigFile(QFile::encodeName(path).toStdString(),
                                         m_Preferences.Get().DefaultSubsystemPassword, &record,
                                         &error)) {
            ShowMessageBox(this, QString::fromStdString(error));
            return;
        }
        // Asked once for the whole run: every chosen subsystem is named.
        if (!AskOkCancel(this, ChangedSubsystemsText(names) + QLatin1Char(' ') +
                                   QString::fromStdString(maintenance::ConfigWarning(record)))) {
            return;
        }
    }
    // Each call of the lambda shows a progress window over this dialog and returns what its Run
    // returns for the given worker.
    const int result = maintenance::RunConfiguration(
        QFile::encodeName(path).toStdString(), m_Preferences.Get().DefaultSubsystemPassword, job,
        [this](const progress::CUPDialog::Worker& worker) {
            CProgressWindow progress(this);
            return progress.Run(settings::LoadString(settings::kTextPleaseWait), false, worker);
        },
        &error);
    // The outcomes are checked in order and only the first one that applies is shown: not started,
    // then a result page error, then a finished run with failed steps, then the general result
    // text, which shows nothing when empty.
    if (result == maintenance::kConfigNotStarted) {
        ShowMessageBox(this, QString::fromStdString(error));
        return;
    }
    if (!job.pageError.empty()) {
        ShowMessageBox(this, QString::fromStdString(job.pageError));
        return;
    }
    if (result == progress::kProgressDone && job.failedSteps > 0) {
        // The page says which steps failed; "Operation successfully" would hide them.
        ShowMessageBox(this, QString::fromStdString(maintenance::FailedStepsText(job)));
        return;
    }
    const std::string text = maintenance::ConfigResultText(result);
    if (!text.empty()) {
        ShowMessageBox(this, QString::fromStdString(text));
    }
}

} // namespace raidmon::ui
