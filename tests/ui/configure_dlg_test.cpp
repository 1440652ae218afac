// The batch configuration dialog on the offscreen platform, against simulated subsystems.

// Before any Qt header: the simulator's records have fields named "slots", a Qt keyword macro.
#include "sim/simulator.h"

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "link/qellib.h"
#include "monitor/agent_item.h"
#include "platform/udp_socket.h"
#include "report/loopback_transport.h"
#include "settings/preferences.h"
#include "settings/strings.h"
#include "ui/configure_dlg.h"
#include "ui/list_ctrls.h"

using namespace raidmon;

namespace {

// Returns an empty string when the file cannot be opened, so a page that was never written
// compares as empty instead of failing here.
std::string ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Truncate matters because tests rewrite the same config file with contents of different lengths,
// for example 22 bytes after 23, and no tail of the older contents may remain; a failed QVERIFY or
// QCOMPARE here leaves only this helper, though the failure is still recorded.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

/// Presses OK in every message box that opens and keeps its text.
class MessageBoxes : public QObject {
public:
    // A message box runs its own modal event loop, and the timer keeps firing inside it, so every
    // visible QMessageBox is answered with OK without the test having to return first.
    MessageBoxes() {
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible()) {
                texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        // Polls every 5 ms for as long as the object lives, so a test that needs to press Cancel
        // must make sure no instance is alive at that time.
        m_Timer.start(5);
    }
    // Box texts in the order the boxes appeared, which lets tests assert the whole sequence, for
    // example the warning followed by the result.
    QStringList texts;

private:
    QTimer m_Timer;
};

/// Simulated subsystems, each with an attached agent, and a working folder of its own.
struct Subsystems {
    // Declared before the preferences because members are built in declaration order, and the ini
    // path is taken from this folder.
    QTemporaryDir dir;
    settings::CPreferences preferences{dir.filePath(QStringLiteral("raidmon.ini")).toStdString()};
    raidsim::Simulator sim;
    std::vector<std::unique_ptr<monitor::CAgentItem>> agents;

    // Loads a scenario holding one subsystem per address, then gives each address an agent
    // attached through a loopback transport. Returns false on the first failure, and agents made
    // before that failure stay in the list.
    bool Start(const std::vector<std::string>& addresses) {
        preferences.SetSaveOnDestroy(false);
        nlohmann::json subsystems = nlohmann::json::array();
        for (const std::string& address : addresses) {
            subsystems.push_back({{"address", address}, {"sysInfo", {{"serial", "S" + address}}}});
        }
        std::string error;
        const nlohmann::json scenario = {
            {"timeScale", 0}, {"broadcast", false}, {"subsystems", subsystems}};
        // Start runs only after Load has succeeded, and both report through the same error string.
        if (!sim.Load(scenario.dump(), error) || !sim.Start(error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        for (const std::string& address : addresses) {
            // The port is fixed at 7890, and ParseIpv4 fills in the address below.
            platform::Ipv4Endpoint where{0, 7890};
            auto transport = std::make_unique<report::testing::LoopbackTransport>();
            transport->timeoutSeconds = 2;
            if (!platform::ParseIpv4(address.c_str(), &where.address) ||
                !transport->Open(address, where.port)) {
                return false;
            }
            auto agent = std::make_unique<monitor::CAgentItem>(preferences, where);
            // A no-op sleep function, so any wait the agent would make returns immediately.
            agent->SetSleepFunction([](std::int32_t) {});
            if (agent->AttachInterface(std::move(transport)) != link::kStatusSuccess) {
                return false;
            }
            // Drops whatever attaching recorded, so later request counts hold only what the dialog
            // sent; this is why tests can expect zero for an agent that was not chosen.
            sim.ClearRequests(address);
            agents.push_back(std::move(agent));
        }
        return true;
    }
    // The pointers stay owned by `agents`, so any dialog given them must be destroyed before this
    // object; in the tests the dialog is declared later and therefore destroyed first.
    [[nodiscard]] std::vector<monitor::CAgentItem*> All() const {
        std::vector<monitor::CAgentItem*> all;
        for (const auto& agent : agents) {
            all.push_back(agent.get());
        }
        return all;
    }
    [[nodiscard]] std::size_t RequestCount(const std::string& address) {
        return sim.Requests(address).size();
    }
};

/// Makes `folder` the working directory for the object's life.
class WorkingDirectory {
public:
    // Stores the previous folder before switching, so the destructor can restore it. Copying is
    // deleted, so the restore happens exactly once.
    explicit WorkingDirectory(const QString& folder) : m_Previous(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~WorkingDirectory() { QDir::setCurrent(m_Previous); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    QString m_Previous;
};

} // namespace

// QtTest runs these private slots in declaration order, after initTestCase.
class ConfigureDlgTest : public QObject {
    Q_OBJECT

private slots:
    // With `true` the UI strings are the English texts these tests compare against; one test
    // switches to `false` and back.
    void initTestCase() { settings::SetUILanguage(true); }

    // The list holds the agents that are not Down, by display name; "all" keeps it disabled and
    // unselected.
    void OpensWithTheAgentsThatAreNotDown() {
        settings::CPreferences preferences(
            QTemporaryDir().filePath(QStringLiteral("x.ini")).toStdString());
        preferences.SetSaveOnDestroy(false);
        std::vector<std::unique_ptr<monitor::CAgentItem>> agents;
        // None of these agents is attached to a transport; the dialog only needs their state and
        // names.
        for (const char* address : {"127.0.82.41", "127.0.82.42", "127.0.82.43"}) {
            std::uint32_t value = 0;
            QVERIFY(platform::ParseIpv4(address, &value));
            agents.push_back(std::make_unique<monitor::CAgentItem>(
                preferences, platform::Ipv4Endpoint{value, 7890}));
        }
        agents[1]->m_State = monitor::AgentState::Down;
        // Controller index 1 is shown as "Controller02" after the address, as the expected list
        // text below confirms.
        agents[2]->m_bMultiController = 1;
        agents[2]->m_ControllerIndex = 1;
        ui::CConfigureDlg dialog({agents[0].get(), agents[1].get(), agents[2].get()}, preferences);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Agent(s) Configuration"));
        QVERIFY(dialog.m_All->isChecked());
        QVERIFY(!dialog.m_List->isEnabled());
        QCOMPARE(dialog.m_List->count(), 2);
        QCOMPARE(dialog.m_List->item(0)->text(), QStringLiteral("127.0.82.41"));
        QCOMPARE(dialog.m_List->item(1)->text(), QStringLiteral("127.0.82.43:Controller02"));
        dialog.m_Specific->click();
        QVERIFY(dialog.m_List->isEnabled());
        dialog.m_List->item(1)->setSelected(true);
        dialog.m_All->click();
        QVERIFY(!dialog.m_List->isEnabled());
        QVERIFY(dialog.m_List->selectedItems().isEmpty());
    }

    // Start configures the chosen agents and ends with the result box; nothing chosen, an empty
    // path and a file that cannot be read change nothing, and the previous page stays.
    void StartConfiguresTheChosenAgents() {
        Subsystems s;
        QVERIFY(s.Start({"127.0.82.51", "127.0.82.52"}));
        // Declared after `s`, so the old working folder is restored before the temporary folder is
        // removed. The dialog writes configresult.html relative to this folder, which is why
        // `page` is built from s.dir.
        const WorkingDirectory work(s.dir.path());
        const QString config = s.dir.filePath(QStringLiteral("config.ini"));
        WriteFile(config, QByteArrayLiteral("[SETTINGS]\r\nMODEL=TR8\r\n"));
        const QString page = s.dir.filePath(QStringLiteral("configresult.html"));
        ui::CConfigureDlg dialog(s.All(), s.preferences);
        // Created after the dialog and before the first click, so it answers only boxes opened by
        // Start.
        MessageBoxes boxes;

        // With an empty path, Start opens no box at all, not even an error.
        dialog.m_Start->click(); // no path yet
        QVERIFY(boxes.texts.isEmpty());

        dialog.m_Path->setText(config);
        dialog.m_Specific->click();
        dialog.m_List->item(1)->setSelected(true);
        dialog.m_Start->click();
        QCOMPARE(dialog.m_Start->text(), QStringLiteral("Start (1 subsystem)"));
        const QString warning = QStringLiteral(
            "1 subsystem will be changed: 127.0.82.52. The event log of every chosen subsystem "
            "will be cleared and its logo removed.");
        QCOMPARE(boxes.texts, (QStringList{warning, QStringLiteral("Operation successfully")}));
        QCOMPARE(s.RequestCount("127.0.82.51"), std::size_t{0});
        const auto requests = s.sim.Requests("127.0.82.52");
        // Agent .51 got nothing, while .52 got several requests; the second one recorded carries
        // the command checked below.
        QVERIFY(requests.size() >= 3);
        QCOMPARE(int{requests[1].command}, 0x12);
        const std::string written = ReadFile(page);
        QVERIFY(written.find("Set model OK") != std::string::npos);
        QVERIFY(written.find("127.0.82.51") == std::string::npos);

        // With "specific" chosen and nothing selected, Start shows only "Operation was cancelled",
        // which makes three texts so far.
        dialog.m_List->clearSelection();
        dialog.m_Start->click();
        QCOMPARE(boxes.texts.last(), QStringLiteral("Operation was cancelled"));

        dialog.m_Path->setText(s.dir.filePath(QStringLiteral("typo.ini")));
        dialog.m_All->click();
        QCOMPARE(dialog.m_Start->text(), QStringLiteral("Start (2 subsystems)"));
        dialog.m_Start->click();
        // 3 + 1 = 4: the missing file yields one error box and no warning, so the file is read
        // before the question is asked.
        QCOMPARE(boxes.texts.size(), 4);
        QVERIFY(boxes.texts.last().contains(s.dir.filePath(QStringLiteral("typo.ini"))));
        QVERIFY(boxes.texts.last().contains(QStringLiteral("No such file or directory")));

        // Both earlier results must be untouched: the page keeps its earlier contents, and neither
        // simulated subsystem received new requests.
        QCOMPARE(ReadFile(page), written);
        QCOMPARE(s.RequestCount("127.0.82.51"), std::size_t{0});
        QCOMPARE(s.sim.Requests("127.0.82.52").size(), requests.size());
    }

    // In Chinese the Start button, the question and the result box read in Chinese too.
    void StartSpeaksTheChosenLanguage() {
        Subsystems s;
        QVERIFY(s.Start({"127.0.82.66"}));
        const WorkingDirectory work(s.dir.path());
        const QString config = s.dir.filePath(QStringLiteral("config.ini"));
        WriteFile(config, QByteArrayLiteral("[SETTINGS]\r\nMODEL=TR8\r\n"));
        // The language must be set before construction, because the Start label is read right
        // after the dialog is built.
        settings::SetUILanguage(false);
        ui::CConfigureDlg dialog(s.All(), s.preferences);
        const QString start = dialog.m_Start->text();
        MessageBoxes boxes;
        dialog.m_Path->setText(config);
        dialog.m_Start->click();
        // Restored before the comparisons, since a failing QCOMPARE returns early and would
        // otherwise leave later tests in Chinese.
        settings::SetUILanguage(true);
        // With the default "all" and one agent, the label counts one subsystem.
        QCOMPARE(start, QStringLiteral("開始 (1 個子系統)"));
        QCOMPARE(boxes.texts,
                 (QStringList{QStringLiteral("1 個子系統將被變更：127.0.82.66。 "
                                             "每個選定子系統的事件記錄將被清除，標誌將被移除。"),
                              QStringLiteral("作業成功")}));
    }

    // Steps that fail are counted in the result box instead of "Operation successfully"; a file
    // with a typo, or Cancel on the warning, sends nothing.
    void FailuresAndTyposAreNotReportedAsSuccess() {
        Subsystems s;
        QVERIFY(s.Start({"127.0.82.71"}));
        const WorkingDirectory work(s.dir.path());
        const QString config = s.dir.filePath(QStringLiteral("config.ini"));
        ui::CConfigureDlg dialog(s.All(), s.preferences);
        dialog.m_Path->setText(config);

        // "[SETTING]" lacks the final S; the only box is the section error, so the file is checked
        // before the warning.
        WriteFile(config, QByteArrayLiteral("[SETTING]\r\nMODEL=TR8\r\n"));
        {
            MessageBoxes boxes;
            dialog.m_Start->click();
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY(boxes.texts[0].contains(QStringLiteral("no [SETTINGS] section")));
        }
        QCOMPARE(s.RequestCount("127.0.82.71"), std::size_t{0});

        WriteFile(config, QByteArrayLiteral("[SETTINGS]\r\nMODEL=TR8\r\n"));
        // Fires inside the warning's modal loop and presses Cancel, after which no request may
        // reach the subsystem.
        QTimer::singleShot(50, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr) {
                box->button(QMessageBox::Cancel)->click();
            }
        });
        dialog.m_Start->click();
        QCOMPARE(s.RequestCount("127.0.82.71"), std::size_t{0});

        // Out of range for the controller: the step fails with a red paragraph.
        WriteFile(config, QByteArrayLiteral("[SETTINGS]\r\nMAX_ATA_MODE=99\r\n"));
        MessageBoxes boxes;
        dialog.m_Start->click();
        // The warning and the result box; the result box counts the failed steps instead of
        // reporting success.
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY2(boxes.texts[1].contains(QStringLiteral("configuration step(s) failed; see "
                                                        "configresult.html")),
                 qPrintable(boxes.texts[1]));
    }

    // "..." opens the file dialog in the program's folder and leaves the working folder (where
    // the data files and pages live) as it was; "View Configuration Report" opens the page of
    // the working folder.
    void BrowseAndViewKeepTheWorkingFolder() {
        QTemporaryDir elsewhere;
        // The working folder is a temporary folder, so it differs from the program folder checked
        // at the end.
        const WorkingDirectory work(elsewhere.path());
        settings::CPreferences preferences(
            elsewhere.filePath(QStringLiteral("x.ini")).toStdString());
        preferences.SetSaveOnDestroy(false);
        ui::CConfigureDlg dialog({}, preferences);
        const QString programFolder = QCoreApplication::applicationDirPath();
        QString seenDuringDialog;
        // Replaces the file dialog and records which folder is current while it runs.
        dialog.SetFileChooser([&](QWidget*) {
            seenDuringDialog = QDir::currentPath();
            return QStringLiteral("/srv/raid/site.ini");
        });
        dialog.m_Browse->click();
        // The expectation is the canonical path, so a temporary folder reached through a symlink
        // still compares equal; the chooser sees the working folder unchanged, and it is still
        // unchanged afterwards.
        QCOMPARE(seenDuringDialog, QDir(elsewhere.path()).canonicalPath());
        QCOMPARE(QDir::currentPath(), QDir(elsewhere.path()).canonicalPath());
        QCOMPARE(dialog.m_Path->text(), QStringLiteral("/srv/raid/site.ini"));

        // An empty choice, as from a cancelled dialog, keeps the previous path.
        dialog.SetFileChooser([](QWidget*) { return QString(); });
        dialog.m_Browse->click();
        QCOMPARE(dialog.m_Path->text(), QStringLiteral("/srv/raid/site.ini"));

        QString opened;
        dialog.SetFileOpener([&](const QString& path) { opened = path; });
        dialog.m_View->click();
        // The page is resolved against the working folder, not the program folder.
        QCOMPARE(opened, QDir::current().absoluteFilePath(QStringLiteral("configresult.html")));
        // Makes sure the two folders really differ, so the previous check could tell them apart.
        QVERIFY(programFolder != QDir::currentPath());
    }

    // "Configuration..." in the agent list's menu opens the dialog over every listed agent.
    void AgentMenuOpensTheDialog() {
        Subsystems s;
        QVERIFY(s.Start({"127.0.82.61"}));
        ui::CAgentListCtrl list;
        discovery::AgentRow row;
        row.number = "000";
        row.agent = s.agents[0].get();
        row.displayName = "127.0.82.61";
        // The row and current item give the list a selected agent, and the menu is built for it.
        list.ShowRows({row});
        list.setCurrentItem(list.topLevelItem(0));
        std::unique_ptr<QMenu> menu(list.BuildContextMenu(*s.agents[0]));
        QAction* configuration = nullptr;
        // Finds the entry by its command ID stored in the action data; if several match, the last
        // one wins.
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() == ui::ID_CONFIGURATION) {
                configuration = action;
            }
        }
        QVERIFY(configuration != nullptr && configuration->isEnabled());
        QStringList listed;
        // A zero timeout fires once the dialog's modal loop is running; reject closes the dialog
        // so that trigger returns. If no dialog opens, `listed` stays empty and the comparison
        // fails.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ui::CConfigureDlg*>(QApplication::activeModalWidget());
            if (dialog != nullptr) {
                listed << dialog->m_List->item(0)->text();
                dialog->reject();
            }
        });
        configuration->trigger();
        QCOMPARE(listed, QStringList{QStringLiteral("127.0.82.61")});
    }
};

// QTEST_MAIN creates the QApplication and runs every slot; the moc include is needed because a
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(ConfigureDlgTest)
#include "configure_dlg_test.moc"
