/*
 * Builds the disk-check setup dialog and turns its choices into a test run. Each program-requested
 * show resets the controls through OnInitDialog. It also lists the testable agents with a pointer
 * to each stored in its row, and rebuilds the volume list from m_Definitions, which, like
 * m_Settings, lasts across openings. Add and Delete change m_Definitions first and mirror the
 * result in the volume list row for row. Start checks the percentage, stores the settings, asks
 * once, builds one _TESTITEM per chosen row and hands them to m_RunTest, which by default opens
 * the test item dialog modally.
 */
#include "ui/disk_checking_dlg.h"

#include <array>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "monitor/agent_list.h"
#include "settings/strings.h"
#include "ui/enter_volume_info_dlg.h"
#include "ui/list_ctrl_styled.h"
#include "ui/message_box.h"
#include "ui/setup_sheet.h"
#include "ui/disk_check_list_dlg.h"

namespace raidmon::ui {

namespace {

// Agents whose controller family has this value are left out of the subsystem list.
constexpr std::uint8_t kSasFamily = 3;
// Item data role that holds each row's agent pointer; AgentAt reads it back.
constexpr int kAgentRole = Qt::UserRole;

// The headers of the volume list, in its columns' order.
constexpr std::array<unsigned, 9> kVolumeColumnStrings = {
    settings::kTextColumnName,          settings::kTextColumnRaidLevel,
    settings::kTextColumnCapacity,      settings::kTextColumnInitMode,
    settings::kTextColumnStripeSize,    settings::kTextColumnCacheMode,
    settings::kTextColumnTaggedQueuing, settings::kTextColumnSpeed,
    settings::kTextColumnAddress};
// Keeps the header texts and the column widths the same length, so a column added to one table
// without the other stops the build.
static_assert(kVolumeColumnStrings.size() == maintenance::kVolumeListColumns.size());

// Turns autoDefault off so that a button does not become the dialog's default just because it has
// focus, and Enter does not click it.
QPushButton* Button(unsigned text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(Str(text), parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// m_RunTest starts out as RunTestListDialog; SetTestRunner can replace it.
CDiskCheckingMainDlg::CDiskCheckingMainDlg(QWidget* parent)
    : QDialog(parent), m_AllAgents(new QRadioButton(Str(settings::kTextTestAll), this)),
      m_SpecificAgents(new QRadioButton(Str(settings::kTextTestSpecific), this)),
      m_AgentList(new QListWidget(this)),
      m_Offline(new QCheckBox(Str(settings::kTextOfflineCollection), this)),
      m_SelfTest(new QCheckBox(Str(settings::kTextSelfTest), this)),
      m_Short(new QRadioButton(Str(settings::kTextShort), this)),
      m_Extended(new QRadioButton(Str(settings::kTextExtended), this)),
      m_Percentage(new QLineEdit(this)),
      m_ViewReport(Button(settings::kTextViewTestReport, "viewReport", this)),
      m_AddVolume(Button(settings::kTextAddVolume, "addVolume", this)),
      m_DeleteVolume(Button(settings::kTextDeleteFromList, "deleteVolume", this)),
      m_VolumeList(new CListCtrlStyled(this)), m_Start(Button(settings::kTextStart, "start", this)),
      m_Cancel(Button(settings::kTextCancel, "cancel", this)),
      m_RunTest([this](std::vector<maintenance::_TESTITEM> items,
                       const maintenance::TestSettings& settings) {
          RunTestListDialog(std::move(items), settings);
      }) {
    setWindowTitle(Str(settings::kTextDiskChecking));
    setObjectName(QStringLiteral("CDiskCheckingMainDlg"));
    m_AllAgents->setObjectName(QStringLiteral("allAgents"));
    m_SpecificAgents->setObjectName(QStringLiteral("specificAgents"));
    m_AgentList->setObjectName(QStringLiteral("agents"));
    // MultiSelection toggles a row on each click, so several subsystems can be chosen without
    // modifier keys.
    m_AgentList->setSelectionMode(QAbstractItemView::MultiSelection);
    m_Offline->setObjectName(QStringLiteral("offline"));
    m_SelfTest->setObjectName(QStringLiteral("selfTest"));
    m_Short->setObjectName(QStringLiteral("short"));
    m_Extended->setObjectName(QStringLiteral("extended"));
    m_Percentage->setObjectName(QStringLiteral("percentage"));
    m_Percentage->setText(QStringLiteral("0"));
    m_VolumeList->setObjectName(QStringLiteral("volumeList"));
    // Two groups of radio buttons in one window.
    auto* agentChoice = new QButtonGroup(this);
    // All four radio buttons share one parent, so without these groups Qt's auto-exclusivity would
    // let only one of the four be checked.
    agentChoice->addButton(m_AllAgents);
    agentChoice->addButton(m_SpecificAgents);
    auto* kindChoice = new QButtonGroup(this);
    kindChoice->addButton(m_Short);
    kindChoice->addButton(m_Extended);

    std::vector<std::pair<QString, int>> columns;
    // Headers come from the string table and widths from the shared column table, matched by
    // index.
    for (std::size_t i = 0; i < kVolumeColumnStrings.size(); ++i) {
        columns.emplace_back(Str(kVolumeColumnStrings[i]),
                             maintenance::kVolumeListColumns[i].width);
    }
    m_VolumeList->SetColumns(columns);
    const auto [red, green, blue] = maintenance::kVolumeListBackground;
    m_VolumeList->SetTextBkColor(QColor(red, green, blue));
    // The texts the columns can show; the narrow columns are widened so that none is cut.
    namespace m = maintenance;
    // Turns one table of C strings into the candidate texts of one column.
    const auto texts = [](const auto& table) {
        std::vector<QString> all;
        for (const char* text : table) {
            all.push_back(QString::fromLatin1(text));
        }
        return all;
    };
    // FitColumns measures every candidate text per column and widens the narrow ones. The sample
    // texts are volume 99's default name, "9999.9 GB" and "1:15:7". The total width it returns
    // sets the minimum size below.
    const int width =
        FitColumns(*m_VolumeList, {{QString::fromStdString(m::VolumeDefinitions::DefaultName(99))},
                                   texts(m::kRaidLevelTexts),
                                   {QStringLiteral("9999.9 GB")},
                                   texts(m::kInitModeTexts),
                                   texts(m::kStripeSizeTexts),
                                   texts(m::kCacheModeTexts),
                                   texts(m::kTaggedQueuingTexts),
                                   texts(m::kSpeedTexts),
                                   {QStringLiteral("1:15:7")}});
    // Every column without a horizontal scroll bar.
    m_VolumeList->setMinimumSize(width + 2 * m_VolumeList->frameWidth() + 4, 130);

    auto* agentsGroup = new QGroupBox(this);
    auto* agentsLayout = new QVBoxLayout(agentsGroup);
    agentsLayout->addWidget(m_AllAgents);
    agentsLayout->addWidget(m_SpecificAgents);
    agentsLayout->addWidget(m_AgentList, 1);

    auto* testsGroup = new QGroupBox(this);
    auto* testsLayout = new QGridLayout(testsGroup);
    // Offline and self-test span all three grid columns, while Short and Extended sit in columns 1
    // and 2. Column 0 is at least 16 pixels wide, which indents them under self-test.
    testsLayout->addWidget(m_Offline, 0, 0, 1, 3);
    testsLayout->addWidget(m_SelfTest, 1, 0, 1, 3);
    testsLayout->addWidget(m_Short, 2, 1);
    testsLayout->addWidget(m_Extended, 2, 2);
    testsLayout->setColumnMinimumWidth(0, 16);
    auto* percentage = new QHBoxLayout;
    percentage->addWidget(m_Percentage);
    percentage->addWidget(new QLabel(Str(settings::kTextPercentageToTest), testsGroup), 1);
    m_Percentage->setMaximumWidth(60);
    testsLayout->addLayout(percentage, 3, 0, 1, 3);
    // Row 4 takes the spare height, which pushes the report button to the bottom of the group.
    testsLayout->setRowStretch(4, 1);
    testsLayout->addWidget(m_ViewReport, 5, 0, 1, 3);

    auto* top = new QHBoxLayout;
    top->addWidget(agentsGroup, 1);
    top->addWidget(testsGroup, 1);

    auto* volumesGroup = new QGroupBox(Str(settings::kTextVolumeCreation), this);
    auto* volumesLayout = new QVBoxLayout(volumesGroup);
    auto* volumeButtons = new QHBoxLayout;
    volumeButtons->addWidget(m_AddVolume);
    volumeButtons->addWidget(m_DeleteVolume);
    volumeButtons->addStretch(1);
    volumesLayout->addLayout(volumeButtons);
    volumesLayout->addWidget(m_VolumeList, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_Start);
    buttons->addWidget(m_Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(volumesGroup, 1);
    layout->addLayout(buttons);

    // "Test all" disables the list because ChosenRows then ignores the selection; the Start label
    // is recounted on every change.
    connect(m_AllAgents, &QRadioButton::toggled, this, [this](bool all) {
        m_AgentList->setEnabled(!all);
        UpdateStartLabel();
    });
    connect(m_AgentList, &QListWidget::itemSelectionChanged, this,
            &CDiskCheckingMainDlg::UpdateStartLabel);
    // Short and Extended can only be chosen while self-test is checked.
    connect(m_SelfTest, &QCheckBox::toggled, this, [this](bool on) {
        m_Short->setEnabled(on);
        m_Extended->setEnabled(on);
    });
    connect(m_ViewReport, &QPushButton::clicked, this, &CDiskCheckingMainDlg::OnViewReport);
    connect(m_AddVolume, &QPushButton::clicked, this, &CDiskCheckingMainDlg::OnAddVolume);
    connect(m_DeleteVolume, &QPushButton::clicked, this, &CDiskCheckingMainDlg::OnDeleteVolume);
    connect(m_Start, &QPushButton::clicked, this, &CDiskCheckingMainDlg::OnStart);
    connect(m_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CDiskCheckingMainDlg::~CDiskCheckingMainDlg() = default;

void CDiskCheckingMainDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows that the program asks for reinitialize the dialog; spontaneous ones, such as
    // restoring a minimized window, keep the user's choices.
    if (!event->spontaneous()) {
        OnInitDialog();
    }
}

void CDiskCheckingMainDlg::OnInitDialog() {
    // setChecked emits toggled only on a change, so the enabled states are also set directly for
    // the case where a button already had this state.
    m_AllAgents->setChecked(true);
    m_AgentList->setEnabled(false);
    m_Short->setChecked(true);
    m_SelfTest->setChecked(false);
    m_Short->setEnabled(false);
    m_Extended->setEnabled(false);
    // Offline and the percentage come back from the last Start's settings, while the agent choice
    // and self-test are reset on every opening.
    m_Offline->setChecked(m_Settings.offline);
    m_Percentage->setText(QString::number(m_Settings.readWritePercent));

    // The list is rebuilt on each opening, so earlier selections are lost.
    m_AgentList->clear();
    if (m_Agents != nullptr) {
        m_Agents->ForEach([this](monitor::CAgentItem& agent) {
            // Down subsystems cannot be tested and the SAS family has no such tests.
            if (agent.State() == monitor::AgentState::Down ||
                agent.m_SysInfo.controllerFamily == kSasFamily) {
                return;
            }
            auto* item = new QListWidgetItem(QString::fromStdString(agent.DisplayName()));
            // This raw pointer stays valid only while m_Agents keeps the agent, which SetAgentList
            // requires for the modal run.
            item->setData(kAgentRole, QVariant::fromValue(static_cast<void*>(&agent)));
            m_AgentList->addItem(item);
        });
    }

    // Volume rows are rebuilt from m_Definitions, so row i always shows record i.
    m_VolumeList->clear();
    for (std::size_t i = 0; i < m_Definitions.Count(); ++i) {
        AddVolumeRow(i);
    }
    UpdateStartLabel();
}

// With "Test all" every row is chosen. Otherwise only selected rows are: with three rows and rows
// 0 and 2 selected, the result is {0, 2}.
std::vector<int> CDiskCheckingMainDlg::ChosenRows() const {
    std::vector<int> rows;
    for (int row = 0; row < m_AgentList->count(); ++row) {
        if (m_AllAgents->isChecked() || m_AgentList->item(row)->isSelected()) {
            rows.push_back(row);
        }
    }
    return rows;
}

void CDiskCheckingMainDlg::UpdateStartLabel() {
    m_Start->setText(StartLabel(static_cast<int>(ChosenRows().size())));
}

// Gives null for a row outside the list.
monitor::CAgentItem* CDiskCheckingMainDlg::AgentAt(int row) const {
    const QListWidgetItem* item = m_AgentList->item(row);
    return item == nullptr
               ? nullptr
               : static_cast<monitor::CAgentItem*>(item->data(kAgentRole).value<void*>());
}

// Inserts at `index` so that the list order matches the definitions. InsertRow sets the first of
// the nine texts and the loop fills the rest.
void CDiskCheckingMainDlg::AddVolumeRow(std::size_t index) {
    const std::array<std::string, 9> texts = m_Definitions.Row(index).Columns();
    QTreeWidgetItem* item =
        m_VolumeList->InsertRow(static_cast<int>(index), QString::fromStdString(texts[0]));
    for (std::size_t column = 1; column < texts.size(); ++column) {
        item->setText(static_cast<int>(column), QString::fromStdString(texts[column]));
    }
}

void CDiskCheckingMainDlg::OnAddVolume() {
    // Checked before the entry dialog opens, so the user is not asked for a volume that could not
    // be stored.
    if (!m_Definitions.CanAdd()) {
        ShowMessageBox(this, QString::fromStdString(
                                 maintenance::VolumeErrorText(maintenance::VolumeError::TooMany)));
        return;
    }
    CEnterVolumeInfoDlg dialog(m_Definitions, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Add can still refuse the input; the list changes only when it returns None.
    const maintenance::VolumeError error = m_Definitions.Add(dialog.Input());
    if (error != maintenance::VolumeError::None) {
        ShowMessageBox(this, QString::fromStdString(maintenance::VolumeErrorText(error)));
        return;
    }
    // A successful Add appends the record, so its row is the last index.
    AddVolumeRow(m_Definitions.Count() - 1);
}

void CDiskCheckingMainDlg::OnDeleteVolume() {
    const QList<QTreeWidgetItem*> selected = m_VolumeList->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // Only the first selected row is deleted.
    const int row = m_VolumeList->indexOfTopLevelItem(selected.front());
    // The list row is removed only if m_Definitions removed the record, which keeps the row
    // indices and record indices in step.
    if (row < 0 || !m_Definitions.Remove(static_cast<std::size_t>(row))) {
        return;
    }
    // takeTopLevelItem hands over ownership, so the item is deleted here.
    delete m_VolumeList->takeTopLevelItem(row);
}

void CDiskCheckingMainDlg::OnViewReport() {
    // The report path is resolved against the working directory at the time of the click.
    QDesktopServices::openUrl(QUrl::fromLocalFile(
        QDir::current().absoluteFilePath(QString::fromLatin1(maintenance::kTestResultFile))));
}

void CDiskCheckingMainDlg::OnStart() {
    int percentage = 0;
    // Anything that is not an integer from 0 to 100 stops the Start here.
    if (!TakeInteger(this, m_Percentage, 0, 100, &percentage)) {
        return;
    }
    // The settings are stored before the question, so they are kept even if the user answers
    // Cancel.
    m_Settings.offline = m_Offline->isChecked();
    m_Settings.selfTest = m_SelfTest->isChecked();
    m_Settings.selfTestKind =
        m_Short->isChecked() ? maintenance::kShortSelfTest : maintenance::kExtendedSelfTest;
    m_Settings.readWritePercent = percentage;
    m_Settings.volumes = m_Definitions.Records();
    const std::vector<int> rows = ChosenRows();
    // With no rows chosen there is no question, and the runner is still called with an empty list.
    if (!rows.empty()) {
        // Asked once for the whole run: every chosen subsystem is named.
        QStringList names;
        for (const int row : rows) {
            names << m_AgentList->item(row)->text();
        }
        if (!AskOkCancel(this,
                         ChangedSubsystemsText(names) + Str(settings::kTextStartDiskChecking))) {
            return;
        }
    }
    if (m_AllAgents->isChecked()) {
        // Selects every row so that the list shows what was tested.
        m_AgentList->selectAll();
    }
    m_TestItems.clear();
    // Each item's index is its position in the run: rows {0, 2} give (agent 0, 0) and (agent 2,
    // 1).
    for (const int row : rows) {
        m_TestItems.push_back({AgentAt(row), static_cast<int>(m_TestItems.size())});
    }
    // The runner receives its own copy, and the member is emptied once the run returns.
    m_RunTest(m_TestItems, m_Settings);
    m_TestItems.clear();
}

void CDiskCheckingMainDlg::RunTestListDialog(std::vector<maintenance::_TESTITEM> items,
                                             const maintenance::TestSettings& settings) {
    // exec blocks until the test dialog closes; this dialog stays open afterwards.
    CTestListDlg dialog(std::move(items), settings, this);
    dialog.exec();
}

} // namespace raidmon::ui
