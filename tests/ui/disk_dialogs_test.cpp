// The disk checking, volume information and test item dialogs on the offscreen platform, with
// simulated subsystems on loopback addresses 127.0.85.x.
// First: the simulator has a field named like a Qt keyword macro.
#include "sim/simulator.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "link/ethernet_interface.h"
#include "maintenance/disk_check.h"
#include "monitor/agent_item.h"
#include "monitor/agent_list.h"
#include "platform/udp_socket.h"
#include "settings/preferences.h"
#include "settings/strings.h"
#include "ui/disk_checking_dlg.h"
#include "ui/enter_volume_info_dlg.h"
#include "ui/list_ctrls.h"
#include "ui/list_ctrl_styled.h"
#include "ui/disk_check_list_dlg.h"

#include "ui_test_support.h"

using namespace raidmon;
using raidmon::ui::testing::BoxAnswerer;
using raidmon::ui::testing::ReadFile;

namespace {

/// Preferences of a settings file that is never written.
struct TestPreferences {
    // Declared before the preferences because members are built in declaration order, so the ini
    // path is taken from a directory that already exists; the directory and its contents are
    // removed when the struct is destroyed.
    QTemporaryDir dir;
    settings::CPreferences preferences{dir.filePath(QStringLiteral("x.ini")).toStdString()};
    // With saving on destroy turned off, destroying the preferences writes nothing into the
    // temporary directory.
    TestPreferences() { preferences.SetSaveOnDestroy(false); }
};

// Returns null when the address text does not parse as IPv4, so callers get no agent rather than
// one with a wrong endpoint.
std::unique_ptr<monitor::CAgentItem> MakeAgent(const settings::CPreferences& preferences,
                                               const char* address) {
    std::uint32_t ip = 0;
    if (!platform::ParseIpv4(address, &ip)) {
        return nullptr;
    }
    // Port 7890 is the same port each transport in SimulatedAgents::Start opens, so agent and
    // transport address the same simulated subsystem.
    return std::make_unique<monitor::CAgentItem>(preferences, platform::Ipv4Endpoint{ip, 7890});
}

/// One subsystem of four device ports of which 1, 2 and 4 hold free disks and port 3 none; the
/// read/write test and the volume initialisation take about a second.
std::string Subsystem(const char* address) {
    // Builds the JSON array of four devices; index 2 (the third port) is the empty one, so the
    // disk check list later shows it as "X" in "1-2-X-4".
    std::string devices;
    for (int port = 0; port < 4; ++port) {
        // The comma prefix for every port after the first keeps the array valid. Port 0 yields
        // {"port": 0, "model": "SimDisk", "serial": "D0", "capacityGB": 80, "state": "free",
        // "smart": {...}}.
        devices += std::string(port > 0 ? "," : "") + "{\"port\": " + std::to_string(port) +
                   ", \"model\": \"SimDisk\", \"serial\": \"D" + std::to_string(port) + "\", " +
                   (port == 2 ? "\"state\": \"empty\"}"
                              : "\"capacityGB\": 80, \"state\": \"free\", \"smart\": "
                                "{\"rwSeconds\": 1, \"offlineSeconds\": 30}}");
    }
    // devicePorts is 4 to match the four entries the loop writes; initSeconds and rwSeconds of 1
    // keep a full run short.
    return std::string("{\"address\": \"") + address +
           "\", \"initSeconds\": 1, \"sysInfo\": {\"devicePorts\": 4}, \"devices\": [" + devices +
           "]}";
}

/// Simulated subsystems with attached agents in an agent list.
struct SimulatedAgents {
    // prefs comes first and agents last, so the agents are destroyed before the simulator and the
    // preferences they were built from.
    TestPreferences prefs;
    raidsim::Simulator sim;
    monitor::AgentList agents;
    // Holds the reason for the last failure, either from the simulator's Load or Start or an agent
    // that did not answer; tests pass it as the QVERIFY2 message.
    std::string error;

    bool Start(const std::vector<const char*>& addresses) {
        std::string scenario = "{\"broadcast\": false, \"subsystems\": [";
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            scenario += (i > 0 ? "," : "") + Subsystem(addresses[i]);
        }
        scenario += "]}";
        // Start runs only if Load succeeded, and either call fills error on failure.
        if (!sim.Load(scenario, error) || !sim.Start(error)) {
            return false;
        }
        for (const char* address : addresses) {
            auto transport = std::make_unique<link::EthernetInterface>();
            transport->timeoutSeconds = 1;
            transport->SetSleepFunction([](std::int32_t) {}); // the simulator needs no pause
            transport->Open(address, 7890);
            std::unique_ptr<monitor::CAgentItem> agent = MakeAgent(prefs.preferences, address);
            // A nonzero result means the agent could not reach its subsystem. Start stops at that
            // address, and agents attached before it stay in the list.
            if (agent->AttachInterface(std::move(transport)) != 0) {
                error = std::string("no answer from ") + address;
                return false;
            }
            agents.Append(std::move(agent));
        }
        return true;
    }
    // Stops the simulator in the destructor body, before any member is destroyed, so no subsystem
    // is still answering while the agents are torn down.
    ~SimulatedAgents() { sim.Stop(); }
};

/// Presses "Add Volumeset..." and, while the volume dialog is open, runs each step in turn on
/// it and presses OK.  Returns the proposed name (empty when no dialog opened).
QString AddVolume(ui::CDiskCheckingMainDlg& main,
                  const std::vector<std::function<void(ui::CEnterVolumeInfoDlg&)>>& steps) {
    // Stays empty when no visible dialog is found, which is how the caller learns that none
    // opened.
    QString proposed;
    // The zero-delay timer fires only when an event loop runs. That is inside the volume dialog's
    // loop when OnAddVolume opens it, or otherwise in the processEvents call below, where it finds
    // nothing visible.
    QTimer::singleShot(0, &main, [&] {
        auto* dialog = main.findChild<ui::CEnterVolumeInfoDlg*>();
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        // Read before any step changes the fields, so the result is the name the dialog proposed.
        proposed = dialog->m_Name->text();
        for (const auto& step : steps) {
            step(*dialog);
            dialog->accept();
            // A refused entry leaves the dialog open, so the next step gets its turn. In the first
            // test, 0.05 GB is refused, then 0.1 GB is accepted, the dialog hides, and the
            // remaining steps are skipped.
            if (!dialog->isVisible()) {
                return;
            }
        }
        // Reached only when every step was refused; rejecting closes the dialog so OnAddVolume can
        // return.
        dialog->reject();
    });
    main.OnAddVolume();
    // Runs the pending timer when OnAddVolume opened no dialog, so the lambda neither lingers nor
    // fires during a later call.
    QApplication::processEvents();
    return proposed;
}

void SetCapacity(ui::CEnterVolumeInfoDlg& dialog, const char* gb) {
    dialog.m_Capacity->setText(QLatin1String(gb));
}

void SetLun(ui::CEnterVolumeInfoDlg& dialog, int lun) {
    // A valid capacity of 2 GB is set first, so only the LUN decides whether the entry is taken.
    dialog.m_Capacity->setText(QStringLiteral("2"));
    dialog.m_Lun->setCurrentIndex(lun);
}

// A missing row gives an empty string, so a comparison fails cleanly instead of dereferencing
// null.
QString Cell(const QTreeWidget& list, int row, int column) {
    const QTreeWidgetItem* item = list.topLevelItem(row);
    return item == nullptr ? QString() : item->text(column);
}

} // namespace

class DiskDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // The compared message and label texts are English ones; the language is set once, before any
    // slot runs.
    void initTestCase() { settings::SetUILanguage(true); }

    void VolumeRulesThroughTheDialogs() {
        ui::CDiskCheckingMainDlg main;
        main.show();
        // Collects the text of each message box shown while it lives; the list is compared after
        // all the additions.
        BoxAnswerer boxes;
        // The first proposal; 0.05 GB is refused and the dialog stays open, 0.1 is taken.
        QCOMPARE(AddVolume(main, {[](auto& d) { SetCapacity(d, "0.05"); },
                                  [](auto& d) {
                                      SetCapacity(d, "0.1");
                                      d.m_Speed->setCurrentIndex(5); // 320MB/Sec
                                  }}),
                 QStringLiteral("Volume Set # 00"));
        QCOMPARE(main.m_VolumeList->topLevelItemCount(), 1);
        QCOMPARE(Cell(*main.m_VolumeList, 0, 7), QStringLiteral("160MB/Sec"));
        QCOMPARE(Cell(*main.m_VolumeList, 0, 2), QStringLiteral(" 0.1 GB"));
        QCOMPARE(Cell(*main.m_VolumeList, 0, 0), QStringLiteral("Volume Set # 00 "));
        // The same channel, id and LUN is refused; another LUN is taken.
        (void)AddVolume(main, {[](auto& d) { SetLun(d, 0); }, [](auto& d) { SetLun(d, 1); }});
        // Six characters of three bytes each: five fit the 16-byte name field.
        (void)AddVolume(main, {[](auto& d) {
                            SetLun(d, 2);
                            // Each character takes three UTF-8 bytes: five make 15 bytes, which
                            // fit the 16-byte field, while six would make 18.
                            d.m_Name->setText(QString::fromUtf8("資料資料資料"));
                        }});
        // Column 8 reads channel:id:LUN, and column 1 shows RAID5 for each definition.
        QCOMPARE(Cell(*main.m_VolumeList, 2, 8), QStringLiteral("0:0:2"));
        QCOMPARE(Cell(*main.m_VolumeList, 2, 0), QString::fromUtf8("資料資料資 "));
        QCOMPARE(Cell(*main.m_VolumeList, 2, 1), QStringLiteral("RAID5"));
        // Deleting keeps the numbering going.
        main.m_VolumeList->setCurrentItem(main.m_VolumeList->topLevelItem(1));
        main.OnDeleteVolume();
        QCOMPARE(main.m_VolumeList->topLevelItemCount(), 2);
        QCOMPARE(Cell(*main.m_VolumeList, 1, 8), QStringLiteral("0:0:2"));
        // Three names (00, 01, 02) were handed out before the deletion, so the next proposal is 03
        // and no freed number is reused.
        QCOMPARE(AddVolume(main, {[](auto& d) { SetLun(d, 3); }}),
                 QStringLiteral("Volume Set # 03"));
        (void)AddVolume(main, {[](auto& d) { SetLun(d, 4); }});
        // Four remain: numbers 00, 02, 03 and 04.
        QCOMPARE(main.Definitions().Count(), std::size_t{4});
        (void)AddVolume(main, {[](auto& d) { SetLun(d, 5); }});
        // The sixth is refused before any dialog opens.
        QVERIFY(AddVolume(main, {[](auto& d) { SetLun(d, 6); }}).isEmpty());
        QCOMPARE(main.Definitions().Count(), std::size_t{5});
        QCOMPARE(main.m_VolumeList->topLevelItemCount(), 5);
        // The boxes appear in the order the refusals happened: the capacity, the duplicate LUN,
        // then the sixth volume.
        const QStringList expected = {QStringLiteral("Invalid Capacity"),
                                      QStringLiteral("Duplicate SCSI CH/ID/LUN "),
                                      QStringLiteral("Too many volume")};
        QCOMPARE(boxes.texts, expected);

        // The kept definitions come back when the dialog opens again.
        main.close();
        // The list widget is emptied by hand. Refilling it on show proves that the rows are
        // rebuilt from Definitions() rather than kept in the widget.
        main.m_VolumeList->clear();
        main.show();
        QCOMPARE(main.m_VolumeList->topLevelItemCount(), 5);
    }

    // Cells without styles show the list's text background; the selected row the system's
    // selection colours; styles merge cell, row and column in that order.
    void StyledListDrawsItsColours() {
        ui::CListCtrlStyled list;
        list.SetColumns({{QStringLiteral("A"), 80}, {QStringLiteral("B"), 80}});
        // The sample point x = left + 150 falls in column B, since both columns are 80 pixels wide
        // (80 to 160).
        const QColor background(217, 245, 245);
        list.SetTextBkColor(background);
        for (int row = 0; row < 2; ++row) {
            list.InsertRow(row, QStringLiteral("row"))->setText(1, QStringLiteral("x"));
        }
        list.resize(200, 120);
        // Row 1 becomes current, so it is drawn with the palette's Highlight colour and row 0 with
        // the text background.
        list.setCurrentItem(list.topLevelItem(1));
        list.show();
        QApplication::processEvents();
        const QImage image = list.viewport()->grab().toImage();
        const QRect first = list.visualItemRect(list.topLevelItem(0));
        const QRect second = list.visualItemRect(list.topLevelItem(1));
        QCOMPARE(image.pixelColor(first.left() + 150, first.center().y()), background);
        QCOMPARE(image.pixelColor(second.left() + 150, second.center().y()),
                 list.palette().color(QPalette::Highlight));

        const QColor red(Qt::red);
        const QColor blue(Qt::blue);
        // Column 1 gives bold and a blue background. Row 0 gives italic and red text, so cell
        // (0,1) merges all four: bold italic red on blue.
        list.SetColumnStyle(1, ui::iLS_item{ui::LIS_BOLD | ui::LIS_BGCOLOR, {}, blue});
        list.SetRowStyle(0, ui::iLS_item{ui::LIS_ITALIC | ui::LIS_TXTCOLOR, red, {}});
        ui::CellLook look = list.LookOf(0, 1, false);
        QVERIFY(look.font.bold() && look.font.italic());
        QCOMPARE(look.textColor, red);
        QCOMPARE(look.backColor, blue);
        // This cell style drops the row style, so italic and red are lost and the text becomes
        // blue, while the column's bold stays.
        list.SetCellStyle(0, 1, ui::iLS_item{ui::LIS_NO_ROW_STYLE | ui::LIS_TXTCOLOR, blue, {}});
        look = list.LookOf(0, 1, false);
        QVERIFY(look.font.bold() && !look.font.italic());
        QCOMPARE(look.textColor, blue);
        // The new cell style replaces the previous one, so the row's italic returns. The column's
        // bold and blue are dropped, leaving the list's own background.
        list.SetCellStyle(0, 1, ui::iLS_item{ui::LIS_NO_COL_STYLE, {}, {}});
        look = list.LookOf(0, 1, false);
        QVERIFY(!look.font.bold() && look.font.italic());
        QCOMPARE(look.backColor, background);
        // Removing the row removes its styles.
        delete list.takeTopLevelItem(0);
        look = list.LookOf(0, 0, false);
        QVERIFY(!look.font.italic());
        QCOMPARE(look.backColor, background);
    }

    void AgentChoiceLeavesOutDownAndSasAgents() {
        TestPreferences prefs;
        monitor::AgentList agents;
        const char* addresses[] = {"127.0.85.11", "127.0.85.12", "127.0.85.13", "127.0.85.14"};
        for (const char* address : addresses) {
            agents.Append(MakeAgent(prefs.preferences, address));
        }
        // Relies on ForEach visiting agents in Append order, so all[i] is the agent built from
        // addresses[i].
        std::vector<monitor::CAgentItem*> all;
        agents.ForEach([&](monitor::CAgentItem& agent) { all.push_back(&agent); });
        all[1]->m_State = monitor::AgentState::Down;
        all[2]->m_SysInfo.controllerFamily = 3;
        all[3]->m_bMultiController = 1;
        all[3]->m_ControllerIndex = 1;

        ui::CDiskCheckingMainDlg main;
        main.SetAgentList(&agents);
        std::vector<std::vector<maintenance::_TESTITEM>> runs;
        maintenance::TestSettings settings;
        // The runner replaces the real run and records each run's items and settings, so no
        // subsystem is contacted.
        main.SetTestRunner(
            [&](std::vector<maintenance::_TESTITEM> items, const maintenance::TestSettings& given) {
                runs.push_back(std::move(items));
                settings = given;
            });
        main.show();
        // Only two are offered, because the Down agent and the one with controllerFamily 3 are
        // left out.
        QCOMPARE(main.m_AgentList->count(), 2);
        QCOMPARE(main.m_AgentList->item(0)->text(), QStringLiteral("127.0.85.11"));
        QCOMPARE(main.m_AgentList->item(1)->text(), QStringLiteral("127.0.85.14:Controller02"));
        // In the "all agents" mode the list is disabled, and the short self-test kind starts
        // checked but cannot be changed.
        QVERIFY(!main.m_AgentList->isEnabled());
        QVERIFY(main.m_Short->isChecked() && !main.m_Short->isEnabled());

        // Every offered agent with "Test all agents"; Start says how many and asks once,
        // Cancel starts nothing.
        QCOMPARE(main.m_Start->text(), QStringLiteral("Start (2 subsystems)"));
        main.m_Offline->setChecked(true);
        main.m_Percentage->setText(QStringLiteral("25"));
        // Answers the first question with Cancel, so the first click records no run. The texts
        // then hold the same question once per click.
        BoxAnswerer questions(false);
        main.m_Start->click();
        QCOMPARE(runs.size(), std::size_t{0});
        questions.SetOk(true);
        main.m_Start->click();
        QCOMPARE(questions.texts,
                 QStringList(2, QStringLiteral("2 subsystems will be changed: 127.0.85.11, "
                                               "127.0.85.14:Controller02.\n\nStart the disk "
                                               "checking?")));
        QCOMPARE(runs.size(), std::size_t{1});
        QCOMPARE(runs[0].size(), std::size_t{2});
        QCOMPARE(runs[0][1].agent, all[3]);
        // position is the item's place in its run: 1 here, where both agents run, and 0 below,
        // where this agent runs alone.
        QCOMPARE(runs[0][1].position, 1);
        QVERIFY(settings.offline && !settings.selfTest);
        QCOMPARE(settings.readWritePercent, 25);

        // Only the chosen one, at position 0, with an extended self-test.
        main.m_SpecificAgents->setChecked(true);
        QVERIFY(main.m_AgentList->isEnabled());
        main.m_AgentList->clearSelection();
        // The button's count follows the selection and uses the singular for one: "0 subsystems",
        // then "1 subsystem".
        QCOMPARE(main.m_Start->text(), QStringLiteral("Start (0 subsystems)"));
        main.m_AgentList->item(1)->setSelected(true);
        QCOMPARE(main.m_Start->text(), QStringLiteral("Start (1 subsystem)"));
        main.m_SelfTest->setChecked(true);
        QVERIFY(main.m_Extended->isEnabled());
        main.m_Extended->setChecked(true);
        main.m_Start->click();
        QCOMPARE(runs.size(), std::size_t{2});
        QCOMPARE(runs[1].size(), std::size_t{1});
        QCOMPARE(runs[1][0].agent, all[3]);
        QCOMPARE(runs[1][0].position, 0);
        QCOMPARE(settings.selfTestKind, maintenance::kExtendedSelfTest);

        // A percentage outside 0..100 or not a number starts nothing.
        questions.texts.clear();
        // An alias of the same answerer, whose texts were just cleared, so only the three
        // percentage messages are counted.
        BoxAnswerer& boxes = questions;
        for (const char* bad : {"101", "-1", "ten"}) {
            main.m_Percentage->setText(QLatin1String(bad));
            main.m_Start->click();
        }
        QCOMPARE(runs.size(), std::size_t{2});
        // Each bad value raises one box and records no run: 101 is above the range, -1 below it,
        // and "ten" is not a number.
        QCOMPARE(boxes.texts.size(), 3);
        QVERIFY(boxes.texts.front().contains(QStringLiteral("between 0 and 100")));
        QVERIFY(main.isVisible()); // the dialog stays open after a run
    }

    // Start over two simulated subsystems: both rows end at "Done", the pages are written and
    // the raid set and volume set are created on each.
    void StartRunsTwoSubsystemsToDone() {
        SimulatedAgents subsystems;
        QVERIFY2(subsystems.Start({"127.0.85.1", "127.0.85.2"}), subsystems.error.c_str());
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        // The result pages are read back from the temporary directory made current here; the
        // previous directory is restored at the end.
        QDir::setCurrent(work.path());

        ui::CDiskCheckingMainDlg main;
        main.SetAgentList(&subsystems.agents);
        main.show();
        BoxAnswerer boxes;
        (void)AddVolume(main, {[](auto& d) { SetCapacity(d, "10"); }});
        main.m_Percentage->setText(QStringLiteral("10"));

        QStringList rows;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        // The poll runs inside the event loop that keeps the test list dialog open after Start is
        // clicked; it records the rows and quits that dialog.
        connect(&poll, &QTimer::timeout, &main, [&] {
            auto* dialog = main.findChild<ui::CTestListDlg*>();
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            const QTreeWidget& list = *dialog->m_List;
            const bool done = list.topLevelItemCount() == 2 &&
                              Cell(list, 0, 2) == QLatin1String("Done") &&
                              Cell(list, 1, 2) == QLatin1String("Done");
            // The 60-second cap ends a run that never reaches "Done" on both rows; the rows
            // recorded then fail the comparison instead of hanging.
            if (done || clock.elapsed() > 60000) {
                poll.stop();
                for (int row = 0; row < list.topLevelItemCount(); ++row) {
                    QStringList cells;
                    for (int column = 0; column < 4; ++column) {
                        cells << Cell(list, row, column);
                    }
                    rows << cells.join(QLatin1Char('|'));
                }
                dialog->OnQuit();
            }
        });
        poll.start(20);
        main.m_Start->click();
        // Column 3 lists ports 1, 2 and 4 with disks and X for the empty port 3, matching the
        // layout built by Subsystem.
        const QStringList expected = {QStringLiteral("127.0.85.1|Done|Done|1-2-X-4"),
                                      QStringLiteral("127.0.85.2|Done|Done|1-2-X-4")};
        QCOMPARE(rows, expected);
        // After the start question comes one "Are you sure" box, raised while the run is quit.
        QCOMPARE(boxes.texts,
                 (QStringList{QStringLiteral("2 subsystems will be changed: 127.0.85.1, "
                                             "127.0.85.2.\n\nStart the disk checking?"),
                              QStringLiteral("Are you sure")}));

        // testresult.html is the index page that links each subsystem's own page by its address.
        const std::string index = ReadFile(work.filePath(QStringLiteral("testresult.html")));
        QVERIFY(index.find("<a href=\"127.0.85.1.html\">127.0.85.1</a>") != std::string::npos);
        QVERIFY(index.find("<a href=\"127.0.85.2.html\">127.0.85.2</a>") != std::string::npos);
        for (const char* name : {"127.0.85.1.html", "127.0.85.2.html"}) {
            const std::string page = ReadFile(work.filePath(QLatin1String(name)));
            QVERIFY2(page.find("Read/Write Testing finished!!") != std::string::npos, name);
            QVERIFY2(page.find("RaidSet created!!") != std::string::npos, name);
            QVERIFY2(page.find("VolumeSet[0] created") != std::string::npos, name);
            QVERIFY2(page.find("</html>") != std::string::npos, name);
        }
        for (const char* address : {"127.0.85.1", "127.0.85.2"}) {
            // The simulator's state for each address shows one raid set and one volume set, so the
            // creation reached the subsystem itself.
            const nlohmann::json state =
                subsystems.sim.Control({{"cmd", "state"}, {"target", address}});
            QVERIFY2(state.value("raidSets", nlohmann::json::array()).size() == 1, address);
            QVERIFY2(state.value("volumeSets", nlohmann::json::array()).size() == 1, address);
        }
        QDir::setCurrent(previous);
    }

    // Quit while the off-line collection waits: Cancel keeps the run going, OK stops the
    // worker, which closes its page, and the dialog closes without waiting for the collection.
    void QuitDuringALongWaitStopsTheWorkers() {
        SimulatedAgents subsystems;
        QVERIFY2(subsystems.Start({"127.0.85.3"}), subsystems.error.c_str());
        QTemporaryDir work;
        std::vector<maintenance::_TESTITEM> items;
        subsystems.agents.ForEach([&](monitor::CAgentItem& agent) {
            items.push_back({&agent, 0});
        });
        maintenance::TestSettings settings;
        settings.offline = true;
        // The run's pages go into the temporary directory passed as the last argument.
        ui::CTestListDlg dialog(items, settings, nullptr, nullptr, work.path().toStdString());
        // Starts by answering Cancel, so the first quit is refused.
        BoxAnswerer boxes(false);
        bool stillRunningAfterCancel = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &dialog, [&] {
            // A percentage in the status column means the off-line collection is under way and
            // waiting.
            if (Cell(*dialog.m_List, 0, 2).endsWith(QLatin1Char('%'))) {
                poll.stop();
                dialog.OnQuit(); // answered with Cancel
                stillRunningAfterCancel = dialog.isVisible() && dialog.IsRunning();
                boxes.SetOk(true);
                dialog.m_Quit->click();
            }
        });
        poll.start(20);
        QElapsedTimer clock;
        clock.start();
        // exec returns once the accepted quit closes the dialog.
        dialog.exec();
        QVERIFY(stillRunningAfterCancel);
        QVERIFY(!dialog.IsRunning());
        // The collection is simulated with offlineSeconds of 30; the dialog must close well before
        // that wait would end.
        QVERIFY(clock.elapsed() < 30000); // far below the collection's 90-second wait
        QCOMPARE(Cell(*dialog.m_List, 0, 1), QStringLiteral("Off-line data collection"));
        QCOMPARE(boxes.texts, QStringList(2, QStringLiteral("Are you sure")));
        const std::string page = ReadFile(work.filePath(QStringLiteral("127.0.85.3.html")));
        // The stopped worker still completes its page, ending it with </html>.
        QVERIFY(page.size() > 20 && page.find("</html>") != std::string::npos);
    }

    // The agent list's menu command opens its one dialog modally, with the definitions kept.
    void ContextMenuOpensTheKeptDialog() {
        TestPreferences prefs;
        std::unique_ptr<monitor::CAgentItem> agent = MakeAgent(prefs.preferences, "127.0.85.31");
        ui::CAgentListCtrl list;
        discovery::AgentRow row;
        row.agent = agent.get();
        list.ShowRows({row});
        list.setCurrentItem(list.topLevelItem(0));
        // The list keeps this one dialog; the definition added here must show in both openings
        // below.
        ui::CDiskCheckingMainDlg& dialog = list.DiskCheckingDlg();
        maintenance::VolumeInput input = dialog.Definitions().Proposal();
        input.capacityGb = 5;
        // The proposal is valid once a capacity of 5 GB is set, so Add reports no error and one
        // row is expected.
        QVERIFY(dialog.Definitions().Add(input) == maintenance::VolumeError::None);
        for (int open = 0; open < 2; ++open) {
            bool modal = false;
            int volumes = 0;
            // Fires inside the dialog's modal loop, records whether the dialog is the active modal
            // widget and how many rows it has, then presses Cancel to end the loop.
            QTimer::singleShot(0, &list, [&] {
                modal = QApplication::activeModalWidget() == &dialog;
                volumes = dialog.m_VolumeList->topLevelItemCount();
                dialog.m_Cancel->click();
            });
            std::unique_ptr<QMenu> menu(list.BuildContextMenu(*agent));
            for (QAction* action : menu->actions()) {
                // Only the action carrying the disk checking command is triggered, which opens the
                // dialog.
                if (action->data().toInt() == ui::ID_DISK_CHECKING) {
                    action->trigger();
                }
            }
            QVERIFY(modal);
            QCOMPARE(volumes, 1);
        }
    }

    void FileThatCannotBeCreatedIsReported() {
        TestPreferences prefs;
        std::unique_ptr<monitor::CAgentItem> agent = MakeAgent(prefs.preferences, "127.0.85.21");
        QTemporaryDir work;
        // The "missing" subdirectory is never created, so no result file can be opened there.
        const std::string missing = work.filePath(QStringLiteral("missing")).toStdString();
        ui::CTestListDlg dialog({{agent.get(), 0}}, {}, nullptr, nullptr, missing);
        BoxAnswerer boxes;
        dialog.show();
        // The error box appears only after the dialog is shown, so the comparison is retried until
        // it arrives or times out.
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts[0].contains(QString::fromStdString(missing + "/testresult.html")));
        // The message names both the failing path, missing + "/testresult.html", and the system's
        // reason.
        QVERIFY(boxes.texts[0].contains(QStringLiteral("No such file or directory")));
        QVERIFY(!dialog.IsRunning());
        // No run starts and no row is added once the index page cannot be created.
        QCOMPARE(dialog.m_List->topLevelItemCount(), 0);
        dialog.OnQuit();
        QVERIFY(!dialog.isVisible());
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot in turn. The
// .moc include supplies the meta-object code for the Q_OBJECT class defined in this file.
QTEST_MAIN(DiskDialogsTest)
#include "disk_dialogs_test.moc"
