#include "ui/disk_check_list_dlg.h"

#include <array>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/strings.h"
#include "ui/list_ctrl_styled.h"
#include "ui/message_box.h"

namespace raidmon::ui {

namespace {

// The headers of the test item list, in its columns' order.
constexpr std::array<unsigned, 4> kColumnStrings = {
    settings::kTextColumnIp, settings::kTextColumnTestType, settings::kTextColumnProgress,
    settings::kTextColumnChannels};
static_assert(kColumnStrings.size() == maintenance::kTestListColumns.size());

} // namespace

CTestListCtrl::CTestListCtrl(QWidget* parent) : CListCtrlKv(parent) {
    setObjectName(QStringLiteral("testList"));
    std::vector<std::pair<QString, int>> columns;
    for (std::size_t i = 0; i < kColumnStrings.size(); ++i) {
        columns.emplace_back(Str(kColumnStrings[i]), maintenance::kTestListColumns[i].width);
    }
    SetColumns(columns);
}

CTestListDlg::CTestListDlg(std::vector<maintenance::_TESTITEM> items,
                           maintenance::TestSettings settings, QWidget* parent,
                           maintenance::ITestClock* clock, std::string directory)
    : QDialog(parent), m_List(new CTestListCtrl(this)),
      m_Quit(new QPushButton(Str(settings::kTextQuit), this)), m_Items(std::move(items)),
      m_Settings(std::move(settings)), m_Clock(clock), m_Directory(std::move(directory)) {
    setWindowTitle(Str(settings::kTextTestItemsList));
    setObjectName(QStringLiteral("CTestListDlg"));
    m_Quit->setObjectName(QStringLiteral("quit"));
    m_Quit->setAutoDefault(false);
    connect(m_Quit, &QPushButton::clicked, this, &CTestListDlg::OnQuit);
    // The texts a run shows; the columns are widened where one of them would be cut.
    const int width = FitColumns(*m_List, {{QStringLiteral("255.255.255.255:Controller16")},
                                           {QStringLiteral("Off-line self-test(extended)"),
                                            QStringLiteral("Creating RaidSet & VolumeSet")},
                                           {QStringLiteral("100 %(Write)")},
                                           {QStringLiteral("1-2-3-4-5-6-7-8")}});
    // Every column without a horizontal scroll bar.
    m_List->setMinimumSize(width + 2 * m_List->frameWidth() + 4, 160);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_Quit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_List, 1);
    layout->addLayout(buttons);
}

CTestListDlg::~CTestListDlg() {
    // Joins the workers while the list they post to still exists; calls they posted and that
    // were not run are dropped with this object.
    m_Run.reset();
}

void CTestListDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_Started) {
        return;
    }
    m_Started = true;
    m_Run = std::make_unique<maintenance::CDiskCheckRun>(m_Clock, m_Directory);
    (void)m_Run->Start(m_Items, m_Settings, *this);
}

void CTestListDlg::AddRow() {
    (void)m_List->InsertRow(m_List->topLevelItemCount(), QString());
}

void CTestListDlg::SetItemText(int row, maintenance::TestColumn column, const std::string& text) {
    QMetaObject::invokeMethod(
        this,
        [this, row, column, value = QString::fromStdString(text)] {
            // "Volume[n] initializing" ends in a line feed, which a one-line row cannot show.
            QString shown = value;
            while (shown.endsWith(QLatin1Char('\n'))) {
                shown.chop(1);
            }
            m_List->SetItemText(row, static_cast<int>(column), shown);
        },
        Qt::QueuedConnection);
}

void CTestListDlg::ReportFileError(const std::string& path, const std::string& reason) {
    // Shown once the run has started the workers it can.
    QMetaObject::invokeMethod(
        this,
        [this, text = Str(settings::kTextCannotCreateFile)
                          .arg(QString::fromStdString(path), QString::fromStdString(reason))] {
            ShowMessageBox(this, text);
        },
        Qt::QueuedConnection);
}

void CTestListDlg::RunEnded() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_Ended = true;
            CloseWhenEnded();
        },
        Qt::QueuedConnection);
}

void CTestListDlg::OnQuit() {
    if (m_Quitting || !AskOkCancel(this, Str(settings::kTextQuitTests))) {
        return;
    }
    m_Quitting = true;
    m_Quit->setEnabled(false);
    if (m_Run != nullptr) {
        m_Run->RequestStop();
    }
    CloseWhenEnded();
}

void CTestListDlg::CloseWhenEnded() {
    if (!m_Quitting || (!m_Ended && IsRunning())) {
        return; // RunEnded comes back here once the last worker has ended
    }
    if (m_Run != nullptr) {
        m_Run->Wait();
    }
    QDialog::done(QDialog::Accepted);
}

void CTestListDlg::reject() {
    OnQuit();
}

void CTestListDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnQuit();
}

} // namespace raidmon::ui
