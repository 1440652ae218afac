// Behaviour of the desktop program's windows on the offscreen platform.
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTabWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "books/address_book.h"
#include "mail/base64.h"
#include "mail/exim_server.h"
#include "mail/md5.h"
#include "monitor/agent_item.h"
#include "notify/notifier.h"
#include "progress/progress.h"
#include "report/subsystem_report.h"
#include "settings/preferences.h"
#include "settings/strings.h"
#include "ui/book_dialogs.h"
#include "ui/enter_password_dlg.h"
#include "ui/desktop_app.h"
#include "ui/korvel_dlg.h"
#include "ui/list_ctrls.h"
#include "ui/progress_window.h"
#include "ui/screenshot_dialogs.h"
#include "ui/setup_sheet.h"
#include "ui/sim_agent.h"
#include "ui/status_bar_kv.h"
#include "ui/tool_bar_kv.h"

#include "ui_test_support.h"

using namespace raidmon;
using raidmon::ui::testing::BoxAnswerer;
using raidmon::ui::testing::ReadFile;

namespace {

/// Answers the modal dialogs of a run as they come up, in the order given: each answer gets
/// the dialog (a message box, the password prompt or the save dialog) and closes it.  Message
/// box texts are recorded; the progress window and the main window are left alone.
class ModalAnswerer : public QObject {
public:
    using Answer = std::function<void(QDialog&)>;
    // A 5 ms timer polls the active modal widget. A dialog's exec runs a nested event loop, so the
    // timer keeps firing while the code under test waits inside it. Answers are used in order, one
    // per dialog, and the index moves on even when an answer leaves its dialog open.
    explicit ModalAnswerer(std::vector<Answer> answers) : m_Answers(std::move(answers)) {
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Ticks with no visible modal dialog are skipped, and so are the progress and main
            // windows, by object name, so they never use up an answer.
            if (dialog == nullptr || !dialog->isVisible() ||
                dialog->objectName() == QLatin1String("CProgressWindow") ||
                dialog->objectName() == QLatin1String("CKorvelDlg")) {
                return;
            }
            // The text is recorded before answering, so boxes that arrive after the answers run
            // out are recorded too.
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                texts << box->text();
            }
            // With no answer left, the dialog is rejected and noted as objectName:windowTitle, so
            // an extra dialog cannot hang the test.
            if (m_Next >= m_Answers.size()) {
                unexpected << dialog->objectName() + QLatin1Char(':') + dialog->windowTitle();
                dialog->reject();
                return;
            }
            m_Answers[m_Next++](*dialog);
        });
        m_Timer.start(5);
    }
    // The tests read these after the run; a test that expects exactly its own dialogs checks that
    // unexpected is empty.
    QStringList texts;
    QStringList unexpected;

private:
    std::vector<Answer> m_Answers;
    std::size_t m_Next = 0;
    // A member, so destroying the answerer stops the polling; tests scope it to the commands it
    // answers.
    QTimer m_Timer;
};

/// Whether a text has no character outside ASCII (an untranslated label).
bool IsAscii(const QString& text) {
    // Checks every UTF-16 unit against the ASCII range; an empty string counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

/// The texts a user reads in a window: its title, labels, buttons, group boxes, tabs, list
/// headers, menu items, tool tips and the hints of empty fields.  Choices of drop-down lists are
/// left out (many are numbers, sizes or setting values).
QStringList ShownTexts(QWidget& window) {
    // The title comes first. When the window is itself a menu its action texts are added, since a
    // menu's items are actions, not child widgets.
    QStringList texts{window.windowTitle()};
    if (const auto* menu = qobject_cast<QMenu*>(&window)) {
        for (const QAction* action : menu->actions()) {
            texts << action->text();
        }
    }
    // findChildren is recursive, so widgets inside group boxes and tabs are read too. Each widget
    // adds its tool tip and then at most one other text, because the casts are tried in order and
    // the first match wins.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (const auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (const auto* group = qobject_cast<QGroupBox*>(widget)) {
            texts << group->title();
        } else if (const auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                texts << tabs->tabText(i);
            }
        } else if (const auto* list = qobject_cast<QTreeWidget*>(widget)) {
            for (int column = 0; column < list->columnCount(); ++column) {
                texts << list->headerItem()->text(column);
            }
        } else if (const auto* field = qobject_cast<QLineEdit*>(widget)) {
            texts << field->placeholderText();
        }
    }
    // Empty entries are dropped, most of them unset tool tips; duplicates stay.
    texts.removeAll(QString());
    return texts;
}

/// An English word left in a window shown in Chinese: an ASCII-only text with a letter in it.
/// Names and units read the same in both languages.
bool IsUntranslated(const QString& text) {
    // Texts accepted in Chinese; they are compared whole, not as substrings.
    static const QStringList kSameInBothLanguages = {
        QStringLiteral("GB"),
        // A worker's own step text (the program's fixed English), shown by the progress window.
        QStringLiteral("Saving RaidSet Information..."),
    };
    // Any non-ASCII character counts as translated. A text that contains the program's caption
    // anywhere is also let through.
    if (!IsAscii(text) || kSameInBothLanguages.contains(text) ||
        text.contains(QLatin1String(ui::kMainCaption))) { // the program's name, in the About box
        return false;
    }
    // An ASCII text made only of digits, spaces and punctuation, such as a number, is not flagged.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

/// Runs the desktop program in a fresh folder with the language chosen in its ini file and no
/// login, has `shown` look at the main window, and ends it; the language (Qt's own texts too) is
/// English again after.
void RunWindowIn(bool english, const std::function<void(ui::CKorvelDlg&)>& shown) {
    // The temporary folder becomes the current directory for the run, so whatever the program
    // writes by a relative path lands there and is removed when work goes out of scope.
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    const QString iniPath = work.filePath(QStringLiteral("raidmon.ini"));
    // Language=1 selects English and 0 Chinese. The no-password digest as LoginP lets the login
    // gate pass without asking.
    std::ofstream(iniPath.toStdString())
        << "[General]\nLanguage=" << (english ? 1 : 0)
        << "\n[Security]\nLoginP=" << ui::NoPasswordDigest() << "\n";
    ui::AppOptions options;
    options.core.iniPath = iniPath.toStdString();
    // The qualified call closes the window with QDialog's own done, not with any override in
    // CKorvelDlg.
    options.onWindowShown = [&shown](ui::CKorvelDlg& window) {
        shown(window);
        window.QDialog::done(0);
    };
    {
        // The app has its own scope, so it is destroyed before the language is reset and the
        // folder is restored.
        ui::CDesktopApp app(std::move(options));
        app.InitInstance();
    }
    // The UI language is process-wide, so English is set again and Qt's translations are
    // reinstalled to match for the tests that follow; the install result is ignored.
    settings::SetUILanguage(true);
    (void)ui::UseQtTranslations();
    QDir::setCurrent(previous);
}

ModalAnswerer::Answer PressOk() {
    // Accepts whatever dialog comes up, message boxes included.
    return [](QDialog& dialog) { dialog.accept(); };
}

ModalAnswerer::Answer TypePassword(const char* password) {
    // Only the pointer is kept, so the text must outlive the answer, as literals do. A failed
    // check returns from the lambda before accept, which leaves the dialog open for the next
    // answer in the list.
    return [password](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
        QVERIFY(edit != nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Password"));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        edit->setText(QLatin1String(password));
        dialog.accept();
    };
}

/// A message board that keeps the texts it is given.
class RecordingPresenter : public notify::IMessagePresenter {
public:
    // Calls dismissed at once, as if the user had closed the message straight away.
    void Present(const std::string& text, std::function<void()> dismissed) override {
        // Every access to m_Texts holds m_Lock, so Texts can be read while Present runs on another
        // thread.
        const std::scoped_lock guard(m_Lock);
        m_Texts.push_back(text);
        dismissed();
    }
    // Returns a copy taken under the lock.
    [[nodiscard]] std::vector<std::string> Texts() const {
        const std::scoped_lock guard(m_Lock);
        return m_Texts;
    }

private:
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Texts;
};

/// A simulated family 1 subsystem with password "7070" at a loopback address, its agent in
/// the agent list, and the services the report commands use.
struct ReportBench {
    // Members are built in declaration order and destroyed in reverse. The ini path needs dir,
    // board needs presenter, and list, which keeps a pointer to the agent inside sim, is destroyed
    // before sim.
    QTemporaryDir dir;
    settings::CPreferences preferences{dir.filePath(QStringLiteral("raidmon.ini")).toStdString()};
    books::MailBook mailBook;
    RecordingPresenter presenter;
    notify::MessageBoard board{presenter};
    ui::testing::SimAgent sim;
    ui::CAgentListCtrl list;

    // Returns false, with the simulator's reason logged, when the scenario cannot start.
    bool Start(const std::string& address) {
        // Nothing is written back to the ini when preferences is destroyed.
        preferences.SetSaveOnDestroy(false);
        std::string error;
        if (!sim.Start("family1.json", address, "7070", preferences, &error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        // The single row points at the simulated subsystem's agent and is made current before any
        // command goes through the list.
        discovery::AgentRow row;
        row.number = "000";
        row.agent = &sim.Agent();
        row.displayName = address;
        list.ShowRows({row});
        list.setCurrentItem(list.topLevelItem(0));
        // Reports are written into dir, which the save and send tests then read back.
        ui::ReportServices services;
        services.preferences = &preferences;
        services.mailBook = &mailBook;
        services.messages = &board;
        services.directory = dir.path().toStdString();
        list.SetReportServices(services);
        return true;
    }
};

/// Settings in a fresh folder and one agent that nothing answers.
struct LoneAgent {
    // The declaration order builds dir, then preferences, then the agent, which is constructed
    // from those settings.
    QTemporaryDir dir;
    settings::CPreferences preferences{dir.filePath(QStringLiteral("x.ini")).toStdString()};
    monitor::CAgentItem agent;
    // Port 7890, the same as SimAgent uses.
    explicit LoneAgent(const char* address)
        : agent(preferences, platform::Ipv4Endpoint{ParsedAddress(address), 7890}) {
        preferences.SetSaveOnDestroy(false);
    }
    // Static, so the member initializer can call it. The parse result is dropped, and address
    // starts at 0.
    static std::uint32_t ParsedAddress(const char* text) {
        std::uint32_t address = 0;
        static_cast<void>(platform::ParseIpv4(text, &address));
        return address;
    }
};

/// The texts of a context menu's items, and those of its enabled ones.
struct MenuTexts {
    QStringList all;
    QStringList enabled;
};

MenuTexts MenuOf(ui::CAgentListCtrl& list, const monitor::CAgentItem& agent) {
    // The menu is owned here and deleted on return, so its actions are read before that.
    const std::unique_ptr<QMenu> menu(list.BuildContextMenu(agent));
    MenuTexts texts;
    for (QAction* action : menu->actions()) {
        // Separators are left out of both lists; enabled is a subset of all, in menu order.
        if (!action->isSeparator()) {
            texts.all << action->text();
            if (action->isEnabled()) {
                texts.enabled << action->text();
            }
        }
    }
    return texts;
}

/// A settings file in a fresh folder.
struct IniFixture {
    // path is initialized after dir, so it names a file in the fresh folder; the file exists only
    // once Write is called.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("raidmon.ini"));
    void Write(const std::string& text) const {
        // Binary mode writes the text byte for byte and replaces any earlier content.
        std::ofstream(path.toStdString(), std::ios::binary) << text;
    }
    [[nodiscard]] std::string Text() const { return ReadFile(path); }
};

} // namespace

class UiTest : public QObject {
    Q_OBJECT

private slots:
    // Private slots run in declaration order, and initTestCase runs once before all of them, so
    // every test starts in English.
    void initTestCase() { settings::SetUILanguage(true); }

    void LoginGateSkipsWithTheNoPasswordMarker() {
        IniFixture ini;
        ini.Write("[Security]\nLoginP=" + ui::NoPasswordDigest() + "\n");
        settings::CPreferences preferences(ini.path.toStdString());
        preferences.SetSaveOnDestroy(false);
        int asked = 0;
        // The gate passes without calling the prompt at all.
        QVERIFY(ui::RunLoginGate(preferences, [&]() -> std::optional<ui::LoginInput> {
            ++asked;
            return std::nullopt;
        }));
        QCOMPARE(asked, 0);
    }

    void LoginGateTakesThreeAttempts() {
        struct Row {
            const char* name;
            std::vector<ui::LoginInput> typed;
            bool passes;
            int asked;
        };
        // Each row lists what the prompt returns in turn and how many times it must be asked. With
        // a fresh ini the default login applies: admin in any case with 7069. The three-wrong row
        // carries a correct fourth entry that must never be reached.
        const Row rows[] = {
            {"default password, any case", {{"aDmIn", "7069"}}, true, 1},
            {"right on the third", {{"ADMIN", "1"}, {"root", "7069"}, {"admin", "7069"}}, true, 3},
            {"three wrong",
             {{"ADMIN", "1"}, {"ADMIN", "2"}, {"ADMIN", "3"}, {"ADMIN", "7069"}},
             false,
             3},
            {"cancel", {}, false, 1},
        };
        for (const Row& row : rows) {
            IniFixture ini;
            // A fresh folder for each row, so no row's login state leaks into the next.
            settings::CPreferences preferences(ini.path.toStdString());
            preferences.SetSaveOnDestroy(false);
            int asked = 0;
            const bool passed =
                ui::RunLoginGate(preferences, [&]() -> std::optional<ui::LoginInput> {
                    // Past the row's entries the prompt returns nullopt, as a cancelled prompt
                    // does, so the empty row fails on its first ask.
                    const auto index = static_cast<std::size_t>(asked++);
                    if (index >= row.typed.size()) {
                        return std::nullopt;
                    }
                    return row.typed[index];
                });
            // QVERIFY2 names the failing row.
            QVERIFY2(passed == row.passes, row.name);
            QVERIFY2(asked == row.asked, row.name);
        }
    }

    // The whole run: three failures end it silently, writing nothing; a good login runs the
    // window, which Enter and Escape never close, and the exit stores the default digest.
    void RunStoresTheDefaultDigestOnlyAfterTheWindowRan() {
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        const QString iniPath = work.filePath(QStringLiteral("raidmon.ini"));
        { std::ofstream(iniPath.toStdString()) << "[General]\nLanguage=1\n"; }
        // The file's exact bytes before the failed run, which must leave them untouched.
        const std::string before = ReadFile(iniPath);
        {
            ui::AppOptions options;
            options.core.iniPath = iniPath.toStdString();
            int asked = 0;
            // Always wrong, so the gate stops after three prompts and InitInstance returns false.
            options.askLogin = [&]() -> std::optional<ui::LoginInput> {
                ++asked;
                return ui::LoginInput{"ADMIN", "wrong"};
            };
            ui::CDesktopApp app(std::move(options));
            QVERIFY(!app.InitInstance());
            QCOMPARE(asked, 3);
        }
        QCOMPARE(ReadFile(iniPath), before);
        // No log file either: nothing is written before a login succeeds.
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("Log.log"))));

        {
            ui::AppOptions options;
            options.core.iniPath = iniPath.toStdString();
            // The default login, accepted because this ini has no LoginP.
            options.askLogin = [] { return std::optional<ui::LoginInput>({"admin", "7069"}); };
            bool stillOpen = false;
            bool notificationOn = true;
            bool notificationUsable = false;
            QString alarmCaption;
            QString afterEscape;
            options.onWindowShown = [&](ui::CKorvelDlg& window) {
                // Escape stops an alarm and gives the window its caption back.
                window.StartBeeper();
                // Read while the alarm runs, when the caption is replaced by the mute hint.
                alarmCaption = window.windowTitle();
                QTest::keyClick(&window, Qt::Key_Escape);
                // Lets the Escape key take effect before the caption is read again.
                QApplication::processEvents();
                afterEscape = window.windowTitle();
                // A second Escape, then Return and Enter; the window must still be visible
                // afterwards.
                QTest::keyClick(&window, Qt::Key_Escape);
                QTest::keyClick(&window, Qt::Key_Return);
                QTest::keyClick(&window, Qt::Key_Enter);
                QApplication::processEvents();
                stillOpen = window.isVisible();
                notificationOn = window.m_ToolBar->IsNotificationOn();
                notificationUsable = window.m_ToolBar->Button(ui::ID_NOTIFICATION)->isEnabled();
                window.QDialog::done(0);
            };
            ui::CDesktopApp app(std::move(options));
            // InitInstance returns false here too, after the hook has closed the window.
            QVERIFY(!app.InitInstance());
            QVERIFY(stillOpen);
            // EnableNotify is off by default: the button is out, not greyed.
            QVERIFY(!notificationOn);
            QVERIFY(notificationUsable);
            QCOMPARE(alarmCaption,
                     QStringLiteral("Press \"ESC\" to mute beeper or stop flashing window"));
            QCOMPARE(afterEscape, QString::fromLatin1(ui::kMainCaption));
        }
        // Only this successful run stores the MD5 digest of the default password.
        QVERIFY(ReadFile(iniPath).find("LoginP=" + mail::Md5Hex("7069")) != std::string::npos);
        QVERIFY(QFile::exists(work.filePath(QStringLiteral("Log.log"))));
        QDir::setCurrent(previous);
    }

    // Problems met at the start are shown in message boxes before the window opens, each with
    // its path and reason: the log file that cannot be opened, then the data files, in one box
    // that is not shown again.
    void StartShowsFileProblemsOnce() {
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        const QString iniPath = work.filePath(QStringLiteral("raidmon.ini"));
        // Logfilepath points into a folder that does not exist, so the log cannot be opened.
        const std::string logPath = work.filePath(QStringLiteral("gone/Log.log")).toStdString();
        {
            std::ofstream(iniPath.toStdString())
                << "[General]\nLanguage=1\nLogfilepath=" << logPath
                << "\n[Security]\nLoginP=" << ui::NoPasswordDigest() << "\n";
            // Five bytes, less than one record, which gives the text about 5 bytes of an
            // incomplete record.
            std::ofstream(work.filePath(QStringLiteral("AgentInfo.dat")).toStdString()) << "short";
        }
        // A directory stands where Mail.dat should be, so reading it fails with "Is a directory".
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("Mail.dat")));
        ui::AppOptions options;
        options.core.iniPath = iniPath.toStdString();
        QStringList shownBefore;
        ui::testing::BoxAnswerer boxes;
        options.onWindowShown = [&](ui::CKorvelDlg& window) {
            // A snapshot of the boxes shown before the window appeared; the whole run's boxes are
            // checked again afterwards.
            shownBefore = boxes.texts;
            window.QDialog::done(0);
        };
        {
            ui::CDesktopApp app(std::move(options));
            app.InitInstance();
        }
        // Restored before the comparisons, because a failing QCOMPARE returns and would leave the
        // process in the temporary folder.
        QDir::setCurrent(previous);
        QCOMPARE(shownBefore,
                 (QStringList{
                     QString::fromStdString("Failed to open log file " + logPath +
                                            ": No such file or directory"),
                     // The start line could not be written to it either.
                     QString::fromStdString(settings::LoadString(112)),
                     QStringLiteral("Mail.dat: Is a directory\n"
                                    "AgentInfo.dat: ends with 5 bytes of an incomplete record (a "
                                    "record is 520 bytes); they were left out")}));
        // The data-file box appears once in the whole run, not again after the window opened.
        QCOMPARE(boxes.texts.count(shownBefore.back()), 1);
    }

    // A notification that cannot be delivered is shown in the status bar of the running window
    // (besides its message box and the log file), not only where nobody looks.
    void FailedMailShowsInTheStatusBar() {
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        const QString iniPath = work.filePath(QStringLiteral("raidmon.ini"));
        {
            // Alarm mail on, but no SMTP server set: each notified event fails at once.
            std::ofstream(iniPath.toStdString())
                << "[General]\nLanguage=1\n[Security]\nLoginP=" << ui::NoPasswordDigest()
                << "\n[EVENT]\nEnableNotify=1\nNotifyType=1\nLevel=3\n";
        }
        // The subsystem runs before the app starts, at the address the app is given in
        // options.agents.
        ui::testing::SimSubsystem sim;
        std::string error;
        QVERIFY2(sim.Start("family1.json", "127.0.84.21", &error), error.c_str());
        ui::AppOptions options;
        options.core.iniPath = iniPath.toStdString();
        options.agents = {"127.0.84.21"};
        ui::testing::BoxAnswerer boxes;
        QString status;
        options.onWindowShown = [&](ui::CKorvelDlg& window) {
            // Called at once so the QTRY and QVERIFY macros, which return on failure, leave only
            // this inner lambda, and the window is still closed below.
            [&] {
                // Events count as new once the monitor polls after its start-up checks.
                QTRY_VERIFY_WITH_TIMEOUT(sim.Polls() >= 2, 20000);
                QVERIFY(sim.InjectEvent(2, 8, "VOL84"));
                // Waits up to 20 s, processing events, until the status bar shows the mail
                // failure.
                QTRY_VERIFY_WITH_TIMEOUT(window.m_StatusBar->MessageText().contains(
                                             QLatin1String("No SMTP Server Found!!")),
                                         20000);
                // Copied so it can be checked after the app is gone.
                status = window.m_StatusBar->MessageText();
            }();
            window.QDialog::done(0);
        };
        {
            ui::CDesktopApp app(std::move(options));
            app.InitInstance();
        }
        QDir::setCurrent(previous);
        QVERIFY2(status.contains(QLatin1String("No SMTP Server Found!!")), qPrintable(status));
        // The same failure must also have come up as a message box; all box texts are printed when
        // it did not.
        QVERIFY2(boxes.texts.contains(QStringLiteral("No SMTP Server Found!!")),
                 qPrintable(boxes.texts.join(QLatin1Char('|'))));
    }

    // The window is built before the language is read: it must still start in the chosen one,
    // with every toolbar label, list header and menu item in Chinese and Qt's own buttons too.
    void WindowStartsInTheChosenLanguage() {
        QStringList books;
        QStringList labels;
        QStringList windowMenu;
        QString okButton;
        // false: the run is in Chinese.
        RunWindowIn(false, [&](ui::CKorvelDlg& window) {
            for (QAction* action : window.m_ToolBar->BooksMenu()->actions()) {
                books << action->text();
            }
            // Every toolbar command from ID_ADD through ID_EXIT, then the column headers of both
            // lists.
            for (int command = ui::ID_ADD; command <= ui::ID_EXIT; ++command) {
                labels << window.m_ToolBar->Button(command)->text();
            }
            for (const QTreeWidget* list : std::initializer_list<const QTreeWidget*>{
                     window.m_AgentList, window.m_EventList}) {
                for (int column = 0; column < list->columnCount(); ++column) {
                    labels << list->headerItem()->text(column);
                }
            }
            const std::unique_ptr<QMenu> menu(window.BuildWindowMenu());
            for (QAction* action : menu->actions()) {
                windowMenu << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
            // Built during the run, so its Ok button's text comes from the Qt translation
            // installed for Chinese.
            QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
            okButton = box.button(QMessageBox::Ok)->text();
        });
        // The books menu's two items must be exactly the Chinese strings and must differ from the
        // English label.
        QCOMPARE(books, (QStringList{QString::fromStdString(settings::LoadString(32774, false)),
                                     QString::fromStdString(settings::LoadString(32775, false))}));
        QVERIFY(books.front() != QStringLiteral("Mail Address book"));
        // Fifteen labels in all, and each must hold a non-ASCII character.
        QCOMPARE(labels.size(), 8 + 4 + 3);
        for (const QString& label : labels) {
            QVERIFY2(!IsAscii(label), qPrintable(label));
        }
        QCOMPARE(windowMenu.size(), 4);
        QCOMPARE(windowMenu[2], QStringLiteral("-"));
        QCOMPARE(windowMenu[3], QString::fromStdString(settings::LoadString(101, false)));
        // Qt's own translations are installed by the test set-up (scripts/deps.sh).
        QVERIFY2(!IsAscii(okButton), qPrintable(okButton));
    }

    // Every dialog opened in Chinese shows no English word but the names and units that read the
    // same in both languages; opened in English each shows the program's texts exactly.
    void DialogsShowTheChosenLanguage() {
        using Shown = std::map<QString, QStringList>; // picture name -> its texts
        // Runs the window once in the given language and lets SaveDialogPictures open each dialog.
        // Every picture's shown texts go under its name, and combo items are gathered by combo
        // object name.
        const auto open = [](bool english, Shown* shown, Shown* choices) {
            RunWindowIn(english, [&](ui::CKorvelDlg& window) {
                ui::SaveDialogPictures(window, [&](QWidget& dialog, const QString& name) {
                    (*shown)[name] << ShownTexts(dialog);
                    // Combos with the same object name in different dialogs add to one list.
                    for (const QComboBox* combo : dialog.findChildren<QComboBox*>()) {
                        QStringList& items = (*choices)[combo->objectName()];
                        for (int i = 0; i < combo->count(); ++i) {
                            items << combo->itemText(i);
                        }
                    }
                });
            });
        };

        Shown chinese;
        Shown chineseChoices;
        open(false, &chinese, &chineseChoices);
        // At least 20 pictures must have been taken, so the check below cannot pass on an empty
        // map.
        QVERIFY(chinese.size() >= 20);
        for (const auto& [name, texts] : chinese) {
            for (const QString& text : texts) {
                // The failure message names the picture and the English text found in it.
                QVERIFY2(!IsUntranslated(text), qPrintable(name + QStringLiteral(": ") + text));
            }
        }
        // These combos hold setting values and must be fully translated; other combos are not
        // checked item by item.
        for (const char* combo : {"initMode", "cacheMode", "taggedQueuing"}) {
            for (const QString& item : chineseChoices[QLatin1String(combo)]) {
                QVERIFY2(!IsAscii(item), qPrintable(item));
            }
        }
        // Only the first speed choice must be Chinese. value(0) of an empty list is an empty
        // string, which is ASCII, so this also fails when no speed combo was seen.
        QVERIFY(!IsAscii(chineseChoices[QStringLiteral("speed")].value(0)));

        Shown english;
        Shown englishChoices;
        open(true, &english, &englishChoices);
        // The same dialogs open in both languages.
        QCOMPARE(english.size(), chinese.size());
        // Texts each English picture must contain; a picture may show more.
        const std::pair<const char*, std::vector<const char*>> expected[] = {
            {"mail_add", {"Add User"}},
            {"msg_add", {"Add Computer"}},
            {"mail_book", {"Mail book", "Mail Receiver", "Mail Address"}},
            {"msg_book", {"Message Book", "Message Receiver"}},
            {"books_select", {"Address Book List"}},
            {"configuration",
             {"Agent(s) Configuration", "Configure all agents", "Configure specific agent(s) only",
              "Select agent(s) to configure", "Configuration file path:", "...",
              "View Configuration Report", "Start (0 subsystems)", "Cancel"}},
            {"description", {"Enter Desc."}},
            {"input_ip", {"Input IP"}},
            {"discovery_settings", {"Discovery Settings"}},
            {"login", {"LOGIN"}},
            {"setup_general", {"Setup"}},
            {"notification", {"Notification Settings"}},
            {"smtp",
             {"SMTP server setting", "Port", "CA file", "(system certificates)", "Security",
              "starttls: the account is sent only after STARTTLS; tls: TLS from the first byte; "
              "none: plain text",
              "Alarm mails", "Subsystem name in the subject",
              "Group events of (seconds, 0: one mail each)"}},
            {"raid_password", {"Password", "Enter Raid Subsystem Password:"}},
            {"progress", {"Please wait...", "Cancel"}},
            {"volume_information",
             {"Volume Information", "Volume Name", "Raid Level", "Select Volume Capacity", "GB",
              "Volume Initialization Mode", "Volume Stripe Size ", "Volume Cache Mode",
              "Tagged Command Queuing ", "Max SCSI Speed ", "SCSI Channel:SCSI ID:SCSI Lun"}},
            {"disk_checking",
             {"Disk Checking Dialog",
              "Test all agents",
              "Test specific agent(s) only",
              "Off-line Data Collection",
              "Self-Test",
              "Short",
              "Extended",
              "percentage to test",
              "View Test Report",
              "The creation of volumeset(s) ",
              "Add Volumeset...",
              "Delete From List",
              "Start (0 subsystems)",
              "Cancel",
              "Name",
              "Raid Level",
              "Capacity",
              "Initialization Mode",
              "Stripe Size",
              "Cache Mode",
              "Tagged Queuing",
              "Speed",
              "Channel:ID:Lun"}},
            {"test_items", {"Test items list", "Quit", "IP", "Test Type", "Progress", "Channels"}},
        };
        for (const auto& [name, texts] : expected) {
            const QStringList& shown = english[QLatin1String(name)];
            for (const char* text : texts) {
                // A missing text is reported together with everything the picture showed.
                QVERIFY2(shown.contains(QLatin1String(text)),
                         qPrintable(QStringLiteral("%1: \"%2\" not in %3")
                                        .arg(QLatin1String(name), QLatin1String(text),
                                             shown.join(QLatin1Char('|')))));
            }
        }
        const std::pair<const char*, QStringList> choices[] = {
            {"initMode",
             {QStringLiteral("Background Init(Instant Available)"),
              QStringLiteral("Foreground Init(Faster Completion)")}},
            {"cacheMode", {QStringLiteral("Write Through"), QStringLiteral("Write Back")}},
            {"taggedQueuing", {QStringLiteral("Disabled"), QStringLiteral("Enabled")}},
            {"speed",
             {QStringLiteral("Async"), QStringLiteral("20MB/Sec"), QStringLiteral("40MB/Sec"),
              QStringLiteral("80MB/Sec"), QStringLiteral("160MB/Sec"),
              QStringLiteral("320MB/Sec")}},
        };
        // Choices must match exactly and in order, unlike the texts above.
        for (const auto& [combo, items] : choices) {
            QCOMPARE(englishChoices[QLatin1String(combo)], items);
        }
    }

    // The Notification button is a checkable button that follows EnableNotify: out (and still
    // usable) while notification is off; its dialog's OK switches it at once, Cancel leaves it.
    // The window menu's About item opens the About box.
    void NotificationButtonAndWindowMenu() {
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        const QString iniPath = work.filePath(QStringLiteral("raidmon.ini"));
        {
            std::ofstream(iniPath.toStdString())
                << "[General]\nLanguage=1\n[Security]\nLoginP=" << ui::NoPasswordDigest() << "\n";
        }
        ui::AppOptions options;
        options.core.iniPath = iniPath.toStdString();
        std::vector<bool> states;
        QStringList titles;
        options.onWindowShown = [&](ui::CKorvelDlg& window) {
            // At the start the button is checkable and usable but not checked, as EnableNotify is
            // off by default.
            QToolButton* button = window.m_ToolBar->Button(ui::ID_NOTIFICATION);
            states.push_back(button->isCheckable() && button->isEnabled());
            states.push_back(button->isChecked());
            // Builds an answer that sets the dialog's Enable box and then presses OK or Cancel,
            // recording the title of each notification dialog it answers.
            const auto answer = [&](bool enable, bool ok) {
                return [&titles, enable, ok](QDialog& dialog) {
                    titles << dialog.windowTitle();
                    auto* notify = qobject_cast<ui::CNotifyDlg*>(&dialog);
                    QVERIFY(notify != nullptr);
                    notify->m_Enable->setChecked(enable);
                    ok ? dialog.accept() : dialog.reject();
                };
            };
            {
                // Four dialogs are expected: three notification dialogs, then the About box,
                // closed with OK.
                ModalAnswerer answers(
                    {answer(true, true), answer(false, false), answer(false, true), PressOk()});
                // click opens the dialog modally and returns only after the answerer has closed
                // it, so the check state is read after the choice.
                button->click();
                states.push_back(button->isChecked());
                button->click(); // cancelled: stays on
                states.push_back(button->isChecked());
                button->click();
                states.push_back(button->isChecked());
                const std::unique_ptr<QMenu> menu(window.BuildWindowMenu());
                // The window menu's last action is About.
                menu->actions().last()->trigger();
                // An empty list shows that no dialog came up beyond the four answered.
                QVERIFY(answers.unexpected.isEmpty());
            }
            window.QDialog::done(0);
        };
        {
            ui::CDesktopApp app(std::move(options));
            app.InitInstance();
        }
        QDir::setCurrent(previous);
        // Trace: usable, off, on after OK, still on after Cancel, off after OK with Enable
        // unchecked.
        QCOMPARE(states, (std::vector<bool>{true, false, true, true, false}));
        QCOMPARE(titles.size(), 3);
    }

    void SetupSheetRefusesOutOfRangeNumbers() {
        struct Row {
            const char* field;
            const char* value;
            bool accepted;
        };
        const Row rows[] = {
            {"pollInterval", "0", false},  {"pollInterval", "121", false},
            {"pollInterval", "120", true}, {"pollRetries", "11", false},
            {"pollRetries", "10", true},   {"pollTimeout", "241", false},
            {"pollTimeout", "240", true},  {"agentPort", "0", false},
            {"agentPort", "65535", true},  {"agentPort", "x", false},
        };
        for (const Row& row : rows) {
            IniFixture ini;
            ini.Write("[General]\nLanguage=1\n");
            const std::string before = ini.Text();
            settings::CPreferences preferences(ini.path.toStdString());
            preferences.SetSaveOnDestroy(false);
            int applied = 0;
            ui::CSetupSheet::Hooks hooks;
            hooks.applyPollTimeout = [&] { ++applied; };
            ui::CSetupSheet sheet(preferences, hooks);
            // The network page is made current so its fields are taken on OK; a page never shown
            // is not read.
            sheet.m_Tabs->setCurrentWidget(sheet.m_Network);
            // Fields are found by object name, so each row's field must match a name in the page.
            sheet.findChild<QLineEdit*>(QLatin1String(row.field))
                ->setText(QLatin1String(row.value));
            BoxAnswerer boxes;
            sheet.show();
            // accept runs the range checks; a refused value keeps the sheet shown and opens a box
            // containing "between".
            sheet.accept();
            QVERIFY2(sheet.isVisible() != row.accepted, row.field);
            // The poll-timeout hook runs exactly once on each accepted OK, whichever field the row
            // changed.
            QVERIFY2((applied == 1) == row.accepted, row.field);
            QVERIFY2(boxes.texts.isEmpty() == row.accepted, row.field);
            if (row.accepted) {
                // The accepted value is read back from the field's own preference.
                const settings::Preferences record = preferences.Get();
                const int stored = std::string(row.field) == "pollInterval"  ? record.PollInterval
                                   : std::string(row.field) == "pollRetries" ? record.PollRetries
                                   : std::string(row.field) == "pollTimeout" ? record.PollTimeout
                                                                             : record.AgentPort;
                QCOMPARE(stored, QString::fromLatin1(row.value).toInt());
            } else {
                QVERIFY(boxes.texts.front().contains(QStringLiteral("between")));
            }
            QCOMPARE(ini.Text(), before); // the sheet writes nothing to the file
        }
    }

    void SetupSheetSwitchesTheLanguageAtOnce() {
        IniFixture ini;
        settings::CPreferences preferences(ini.path.toStdString());
        preferences.SetSaveOnDestroy(false);
        int relabelled = 0;
        ui::CSetupSheet::Hooks hooks;
        hooks.languageChanged = [&] { ++relabelled; };
        ui::CSetupSheet sheet(preferences, hooks);
        // Index 0 is the Chinese entry, stored as Language 0.
        sheet.m_General->m_Language->setCurrentIndex(0);
        // The network page was never shown: its fields are not taken, even bad ones.
        sheet.m_Network->m_PollInterval->setText(QStringLiteral("0"));
        sheet.accept();
        QCOMPARE(preferences.Get().Language, 0);
        // A fresh ini's value, untouched by the "0" typed on the unseen network page.
        QCOMPARE(preferences.Get().PollInterval, 1);
        // The switch is process-wide and immediate, hence the reset to English at the end.
        QVERIFY(!settings::IsUILanguageEnglish());
        QCOMPARE(relabelled, 1);
        settings::SetUILanguage(true);
    }

    void NotifyDialogStoresChannelsOnlyWhenEnabled() {
        IniFixture ini;
        // Notification on, with channels and level taken from the ini.
        ini.Write("[EVENT]\nEnableNotify=1\nNotifyType=25\nLevel=2\n");
        settings::CPreferences preferences(ini.path.toStdString());
        preferences.SetSaveOnDestroy(false);
        int changed = 0;
        {
            ui::CNotifyDlg dialog(preferences, [&] { ++changed; });
            // The checks and the level index are loaded from NotifyType and Level.
            QVERIFY(dialog.m_Mail->isChecked() && dialog.m_Beeper->isChecked() &&
                    dialog.m_Flash->isChecked() && !dialog.m_NetSend->isChecked());
            QCOMPARE(dialog.m_Level->currentIndex(), 2);
            dialog.m_Enable->setChecked(false);
            // Turning Enable off greys the channels and clears them too.
            QVERIFY(!dialog.m_Mail->isEnabled() && !dialog.m_Mail->isChecked());
            dialog.accept();
        }
        // Unchecking Enable before OK stores no channels, although the ini had some.
        QCOMPARE(preferences.Get().NotifyType, 0U);
        QVERIFY(!preferences.Get().EnableNotify);
        // The change callback ran once, for the accepted dialog.
        QCOMPARE(changed, 1);
        QVERIFY(ini.Text().find("EnableNotify=N") != std::string::npos); // written at once
        {
            // An empty callback is allowed.
            ui::CNotifyDlg dialog(preferences, {});
            // Opened with notification off, the channels start greyed.
            QVERIFY(!dialog.m_Beeper->isEnabled());
            dialog.m_Enable->setChecked(true);
            dialog.m_Beeper->setChecked(true);
            dialog.m_MailNoEthernet->setChecked(true);
            dialog.accept();
        }
        // Only the two boxes checked in this dialog are stored; the ones cleared earlier stay off.
        QCOMPARE(preferences.Get().NotifyType,
                 notify::NOTIFY_BEEPER | notify::NOTIFY_MAIL_NO_ETHERNET_ONLY);
    }

    // The login is stored whole, never cut (a cut one fails at the server); beyond what the
    // settings file holds it is refused at OK with the limit.
    void SmtpDialogKeepsTheLoginWholeOrRefusesItWithTheLimit() {
        IniFixture ini;
        settings::CPreferences preferences(ini.path.toStdString());
        preferences.SetSaveOnDestroy(false);
        // Authentication on, so the account and password fields are usable.
        preferences.Update([](settings::Preferences& record) { record.Auth = 1; });
        ui::CMailserverDlg dialog(preferences);
        // The fields limit characters, while the settings file limits bytes.
        QCOMPARE(dialog.m_Account->maxLength(), 299);
        QCOMPARE(dialog.m_Password->maxLength(), 188);
        dialog.m_Server->setText(QStringLiteral("mail.example"));
        {
            // 150 two-byte characters: within the field's characters, over the file's bytes.
            BoxAnswerer boxes;
            dialog.show();
            // U+00E9 is two bytes in UTF-8, so 150 characters make 300 bytes, one over the limit
            // of 299.
            dialog.m_Account->setText(QString(150, QChar(0xe9)));
            dialog.accept();
            // Refused: the dialog stays open and the account is not stored.
            QVERIFY(dialog.isVisible());
            QCOMPARE(boxes.texts.size(), 1);
            QCOMPARE(
                boxes.texts.front(),
                QStringLiteral("This is 300 bytes long; the settings file holds at most 299."));
            QVERIFY(preferences.Get().Account.empty());
        }
        const std::string account(40, 'a');
        const std::string password(80, 'p');
        dialog.m_Account->setText(QString::fromStdString(account));
        dialog.m_Password->setText(QString::fromStdString(password));
        // 40 and 80 bytes fit, so OK stores both and closes the dialog.
        dialog.accept();
        QCOMPARE(preferences.Get().Account, account);
        QCOMPARE(preferences.Get().Password, password);
        // A second reader of the same file sees the account, so OK wrote it to disk.
        settings::CPreferences reread(ini.path.toStdString());
        reread.SetSaveOnDestroy(false);
        QCOMPARE(reread.Get().Account, account);
    }

    void SmtpDialogEmptiesTheLoginWithoutAuthentication() {
        IniFixture ini;
        settings::CPreferences preferences(ini.path.toStdString());
        preferences.SetSaveOnDestroy(false);
        preferences.Update([](settings::Preferences& record) {
            record.Auth = 1;
            record.Account = "ops";
            record.Password = "secret";
            record.SmtpPort = 587;
            record.CAFile = "/etc/raidmon/ca.pem";
        });
        // The fields start from the stored settings.
        ui::CMailserverDlg dialog(preferences);
        QCOMPARE(dialog.m_Account->text(), QStringLiteral("ops"));
        QCOMPARE(dialog.m_Port->text(), QStringLiteral("587"));
        QCOMPARE(dialog.m_CaFile->text(), QStringLiteral("/etc/raidmon/ca.pem"));
        // 70 characters are typed; the stored server is cut to 63 below.
        dialog.m_Server->setText(QString(70, QLatin1Char('s')));
        // Unchecking authentication empties the account and greys the password at once.
        dialog.m_Auth->setChecked(false);
        QVERIFY(dialog.m_Account->text().isEmpty() && !dialog.m_Password->isEnabled());
        dialog.m_CaFile->setText(QStringLiteral("/srv/ca.pem"));
        {
            // A port outside 1-65535 is refused with the range prompt; nothing is stored.
            BoxAnswerer boxes;
            dialog.show();
            // 0 and 65536 lie just outside the range and "smtp" is not a number; each OK is
            // refused with a box.
            for (const char* bad : {"0", "65536", "smtp"}) {
                dialog.m_Port->setText(QLatin1String(bad));
                dialog.accept();
                QVERIFY2(dialog.isVisible(), bad);
            }
            QCOMPARE(boxes.texts.size(), 3);
            // Still the old value, because no refused OK stored anything.
            QCOMPARE(preferences.Get().Auth, 1);
        }
        // An ini without the Security key shows what applies: starttls, as an account is set.
        QCOMPARE(dialog.m_Security->currentText(), QStringLiteral("starttls"));
        dialog.m_SubjectSource->setChecked(true);
        {
            BoxAnswerer boxes;
            dialog.show();
            // 3601 is refused; 30 is accepted below.
            dialog.m_GroupSeconds->setText(QStringLiteral("3601"));
            dialog.accept();
            QVERIFY(dialog.isVisible());
            QCOMPARE(boxes.texts.size(), 1);
        }
        dialog.m_GroupSeconds->setText(QStringLiteral("30"));
        dialog.m_Port->setText(QStringLiteral("465"));
        // Now OK succeeds, and everything is stored and written to the ini.
        dialog.accept();
        const settings::Preferences record = preferences.Get();
        // Left as shown, the choice stays unset and keeps following port and account.
        QVERIFY(record.Security.empty());
        QCOMPARE(record.SubjectSource, 1);
        QCOMPARE(record.GroupSeconds, 30);
        QVERIFY(ini.Text().find("GroupSeconds=30") != std::string::npos);
        QCOMPARE(record.Auth, 0);
        QVERIFY(record.Account.empty() && record.Password.empty());
        // 63 bytes are left of the 70 typed.
        QCOMPARE(record.Server.size(), std::size_t{63});
        QCOMPARE(record.SmtpPort, 465);
        QCOMPARE(record.CAFile, std::string("/srv/ca.pem"));
        const std::string text = ini.Text();
        QVERIFY(text.find("Auth=0") != std::string::npos);
        QVERIFY(text.find("Port=465") != std::string::npos);
        QVERIFY(text.find("CAFile=/srv/ca.pem") != std::string::npos);
    }

    void SecurityPageChangesThePassword() {
        IniFixture ini;
        settings::CPreferences preferences(ini.path.toStdString());
        preferences.SetSaveOnDestroy(false);
        // Starts with the login switched off.
        preferences.Update([](settings::Preferences& r) { r.LoginP = ui::NoPasswordDigest(); });
        ui::CSecurityDlg page(preferences);
        QCOMPARE(page.m_Status->text(), QStringLiteral("Password Disabled"));
        BoxAnswerer boxes;
        // No password set: Old may stay empty.
        page.m_New->setText(QStringLiteral("n3w"));
        page.m_Confirm->setText(QStringLiteral("n3w"));
        // The stored digest is the MD5 hex of the new password, and it reaches the ini at once.
        page.OnChangePassword();
        QCOMPARE(preferences.Get().LoginP, mail::Md5Hex("n3w"));
        QCOMPARE(page.m_Status->text(), QStringLiteral("Password Enabled"));
        QVERIFY(ini.Text().find(mail::Md5Hex("n3w")) != std::string::npos);
        // A wrong old password and a bad confirmation change nothing.
        page.m_Old->setText(QStringLiteral("bad"));
        // New and Confirm still hold n3w, so only the old password is wrong.
        page.OnChangePassword();
        page.m_Old->setText(QStringLiteral("n3w"));
        page.m_Confirm->setText(QStringLiteral("other"));
        // Old is right now, but Confirm differs from New.
        page.OnChangePassword();
        QCOMPARE(preferences.Get().LoginP, mail::Md5Hex("n3w"));
        // Clearing it switches the login off.
        page.m_New->clear();
        page.m_Confirm->clear();
        // Old still holds the right password, and an empty new one turns the login off.
        page.OnChangePassword();
        QCOMPARE(preferences.Get().LoginP, ui::NoPasswordDigest());
        QCOMPARE(page.m_Status->text(), QStringLiteral("Password Disabled"));
        const QStringList expected = {QStringLiteral("Password modified successfully!!"),
                                      QStringLiteral("Incorrect Password"),
                                      QStringLiteral("Failed to confirm password"),
                                      QStringLiteral("Password Disabled")};
        // One box for each attempt, in order.
        QCOMPARE(boxes.texts, expected);
    }

    // The sheet's OK never drops a typed password silently: it asks, and Yes changes it (or,
    // when the page refuses, keeps the sheet open on the page), No stores the other settings
    // only, Cancel stays.  Nothing typed, or typed and changed with the page's OK: no question.
    void SetupSheetAsksAboutATypedPassword() {
        struct Row {
            const char* name;
            const char* newPassword;
            const char* confirm;
            bool typeBeforeOk; // the page's own OK was pressed first
            QMessageBox::StandardButton answer;
            bool asked;
            bool closed;
            bool changed;
        };
        // Each row gives the typed passwords, whether the page's OK was used first, the answer to
        // the question, and the expected outcome: asked, sheet closed, password changed.
        const Row rows[] = {
            {"yes", "n3w", "n3w", false, QMessageBox::Yes, true, true, true},
            {"yes, refused", "n3w", "other", false, QMessageBox::Yes, true, false, false},
            {"no", "n3w", "n3w", false, QMessageBox::No, true, true, false},
            {"cancel", "n3w", "n3w", false, QMessageBox::Cancel, true, false, false},
            {"nothing typed", "", "", false, QMessageBox::Yes, false, true, false},
            {"changed on the page", "n3w", "n3w", true, QMessageBox::Yes, false, true, true},
        };
        for (const Row& row : rows) {
            IniFixture ini;
            ini.Write("[General]\nLanguage=1\n");
            settings::CPreferences preferences(ini.path.toStdString());
            preferences.SetSaveOnDestroy(false);
            preferences.Update([](settings::Preferences& r) { r.LoginP = ui::NoPasswordDigest(); });
            ui::CSetupSheet sheet(preferences, {});
            // A marker setting: Logfile reads 0 only once the sheet has stored its other settings.
            sheet.m_General->m_Logfile->setChecked(false);
            if (*row.newPassword != 0) {
                // Typed key by key into the security page's fields.
                QTest::keyClicks(sheet.m_Security->m_New, QLatin1String(row.newPassword));
                QTest::keyClicks(sheet.m_Security->m_Confirm, QLatin1String(row.confirm));
            }
            QStringList asked;
            QStringList boxes;
            QTimer answer;
            // Answers the typed-password question with the row's button and any other box with OK,
            // keeping their texts apart; the sheet is the connection's context.
            connect(&answer, &QTimer::timeout, &sheet, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    return;
                }
                if (box->objectName() == QLatin1String("typedPasswordQuestion")) {
                    asked << box->text();
                    box->button(row.answer)->click();
                } else {
                    boxes << box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            });
            answer.start(5);
            sheet.show();
            if (row.typeBeforeOk) {
                // The page's own change succeeds first, so OK has nothing to ask.
                QVERIFY(sheet.m_Security->OnChangePassword());
            }
            // accept may open the question and, after Yes, the page's own boxes; the timer answers
            // them while accept waits.
            sheet.accept();
            QVERIFY2(asked.isEmpty() != row.asked, row.name);
            QVERIFY2(sheet.isVisible() != row.closed, row.name);
            QVERIFY2((preferences.Get().LoginP == mail::Md5Hex("n3w")) == row.changed, row.name);
            // The other settings are stored only when the sheet closes.
            QVERIFY2((preferences.Get().Logfile == 0) == row.closed, row.name);
            if (!row.closed) {
                // A sheet that stays open shows the security page.
                QCOMPARE(sheet.m_Tabs->currentWidget(), sheet.m_Security);
            }
            if (std::string(row.name) == "yes, refused") {
                QCOMPARE(boxes, QStringList{QStringLiteral("Failed to confirm password")});
            }
        }
    }

    void MailBookKeepsDeletesAndCopiesChecksOnlyOnOk() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Mail.dat"));
        books::MailBook book;
        // Two enabled entries.
        QVERIFY(book.Add(books::CMailItem("a@x", "A", true)) == books::AddResult::Added);
        QVERIFY(book.Add(books::CMailItem("b@x", "B", true)) == books::AddResult::Added);
        {
            ui::CMailbookDlg dialog(book, file);
            // Unchecks the second entry, then deletes the first after the confirmation box.
            dialog.m_List->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            dialog.m_List->setCurrentItem(dialog.m_List->topLevelItem(0));
            BoxAnswerer boxes;
            dialog.m_Delete->click();
            QCOMPARE(boxes.texts, QStringList{QStringLiteral("Are you sure?")});
            // The remaining entry is unchecked too, then the dialog is cancelled.
            dialog.m_List->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            dialog.reject();
        }
        QCOMPARE(book.Size(), std::size_t{1}); // the delete stays after Cancel
        QVERIFY(book.Items()[0].IsEnabled());  // the check state does not
        // The delete itself wrote Mail.dat before Cancel: 96 bytes for the book that is left.
        QCOMPARE(QFileInfo(file).size(), qint64{96});
        {
            ui::CMailbookDlg dialog(book, file);
            dialog.m_List->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            // The dialog's OK button, found by object name, keeps the check state.
            dialog.findChild<QPushButton*>(QStringLiteral("ok"))->click();
        }
        QVERIFY(!book.Items()[0].IsEnabled());
    }

    void AddDialogsRefuseEmptyAndRepeatedKeys() {
        books::MailBook mail;
        books::MsgBook msg;
        // One answerer for all four dialogs, so every box's text is recorded in order.
        BoxAnswerer boxes;
        ui::CMailppDlg addMail(mail);
        addMail.show();
        // Empty address: refused with a box, and the dialog stays open.
        addMail.accept();
        addMail.m_Address->setText(QStringLiteral("ops@x"));
        addMail.accept();
        // A new address closes the dialog and is added.
        QVERIFY(!addMail.isVisible());
        ui::CMailppDlg again(mail);
        again.m_Address->setText(QStringLiteral("ops@x"));
        // The same address in a second dialog is refused.
        again.accept();
        again.m_Address->setText(QStringLiteral("OPS@x")); // case counts
        again.accept();
        ui::CMsgppDlg addMsg(msg);
        // Empty computer name, refused.
        addMsg.accept();
        addMsg.m_Computer->setText(QStringLiteral("DESK"));
        addMsg.accept();
        ui::CMsgppDlg msgAgain(msg);
        msgAgain.m_Computer->setText(QStringLiteral("DESK"));
        // Repeated computer name, refused.
        msgAgain.accept();
        // Two mail addresses that differ only in case, and one computer name.
        QCOMPARE(mail.Size(), std::size_t{2});
        QCOMPARE(msg.Size(), std::size_t{1});
        const QStringList expected = {QStringLiteral("Mail address can't not be blank"),
                                      QStringLiteral("The mail address already exist"),
                                      QStringLiteral("Computer name can't not be blank"),
                                      QStringLiteral("The name of computer already exist")};
        QCOMPARE(boxes.texts, expected);
    }

    void ProgressDialogResultsAndCancel() {
        struct Row {
            const char* name;
            bool workerResult;
            int expected;
        };
        // The worker's return value decides between done and failed.
        for (const Row& row : {Row{"done", true, progress::kProgressDone},
                               Row{"failed", false, progress::kProgressFailed}}) {
            ui::CProgressWindow dialog;
            QString text;
            // With true as the second argument Cancel stays usable. The worker's last range and
            // step remain on the bar after Run returns.
            const int result = dialog.Run("Please wait...", true, [&](progress::IProgress& p) {
                p.SetRange(0, 4);
                p.Step("step", 3);
                return row.workerResult;
            });
            QVERIFY2(result == row.expected, row.name);
            QCOMPARE(dialog.m_Bar->maximum(), 4);
            QCOMPARE(dialog.m_Bar->value(), 3);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Please wait..."));
        }
        ui::CProgressWindow dialog;
        // A 200 ms wait after Cancel; once cancelled, the worker below outlasts it by sleeping 300
        // ms.
        dialog.SetCancelWait(std::chrono::milliseconds(200));
        // Clicked from the event loop 50 ms into the run.
        QTimer::singleShot(50, &dialog, [&] { dialog.m_Cancel->click(); });
        const int result = dialog.Run("Please wait...", true, [](progress::IProgress& p) {
            while (!p.IsCancelled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Slower than the first wait, so the window shows the second text.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return true;
        });
        // Cancelled, even though the worker returned true.
        QCOMPARE(result, progress::kProgressCancelled);
        QCOMPARE(dialog.m_Text->text(), QStringLiteral("Terminated."));

        ui::CProgressWindow locked;
        // false greys Cancel for the whole run.
        const int lockedResult = locked.Run("x", false, [&](progress::IProgress&) {
            // A blocking queued call from the worker to the window returns only because the worker
            // runs off the GUI thread while Run keeps the event loop going. The click on the
            // greyed button does nothing.
            QMetaObject::invokeMethod(
                &locked, [&] { locked.m_Cancel->click(); }, Qt::BlockingQueuedConnection);
            return true;
        });
        QCOMPARE(lockedResult, progress::kProgressDone); // Cancel was greyed
        QVERIFY(!locked.m_Cancel->isEnabled());
    }

    void AgentMenuFollowsTheFamily() {
        LoneAgent lone("127.0.9.9");
        ui::CAgentListCtrl list;
        // Families 1 and 3 differ only in DiskChecking: present and enabled for 1, absent for 3.
        for (const int family : {1, 3}) {
            lone.agent.m_SysInfo.controllerFamily = static_cast<std::uint8_t>(family);
            const MenuTexts menu = MenuOf(list, lone.agent);
            QCOMPARE(menu.all.contains(QStringLiteral("DiskChecking")), family != 3);
            QStringList expected;
            if (family != 3) {
                expected << QStringLiteral("DiskChecking");
            }
            // Without report services these are the only other enabled items, and the description
            // item names the agent's address.
            expected << QStringLiteral("Configuration...")
                     << QStringLiteral("Enter 127.0.9.9 Description...");
            QCOMPARE(menu.enabled, expected);
        }
        // With the program's services the two report commands are offered.
        ui::ReportServices services;
        services.preferences = &lone.preferences;
        // Preferences alone are enough here to enable both report commands.
        list.SetReportServices(services);
        const MenuTexts menu = MenuOf(list, lone.agent);
        QVERIFY(menu.enabled.contains(QStringLiteral("Save All Events To File...")));
        QVERIFY(menu.enabled.contains(QStringLiteral("Send Log To Mail Recipients")));
    }

    // "Save All Events To File...": a refused password is asked again, the save dialog proposes
    // the first free "<ip>-NNN" name in the folder, and the report lands in the file taken:
    // the proposal as it stands, or a name typed without extension, each with ".log".
    void SaveEventsWritesTheReportToTheChosenFile() {
        ReportBench bench;
        QVERIFY(bench.Start("127.0.84.1"));
        { std::ofstream(bench.dir.filePath(QStringLiteral("127.0.84.1-000.log")).toStdString()); }
        struct Row {
            const char* typed; // nothing: the proposal is taken
            const char* proposal;
            const char* written;
        };
        // The 000 file made above is taken, so the first proposal is 001. The first row then
        // writes 001, which makes 002 the second proposal.
        for (const Row& row : {Row{nullptr, "127.0.84.1-001", "127.0.84.1-001.log"},
                               Row{"subsystem", "127.0.84.1-002", "subsystem.log"}}) {
            QString proposed;
            QString filter;
            // The dialogs in order: the password prompt (refused), its Invalid Password box, the
            // prompt again, the save dialog, the success box.
            ModalAnswerer answers({TypePassword("wrong"), PressOk(), TypePassword("7070"),
                                   [&](QDialog& dialog) {
                                       // dynamic_cast on a reference throws std::bad_cast if the
                                       // fourth dialog is not a Qt file dialog.
                                       auto& files = dynamic_cast<QFileDialog&>(dialog);
                                       // The proposal is read before anything is typed.
                                       proposed = files.selectedFiles().value(0);
                                       filter = files.nameFilters().join(QLatin1Char(';'));
                                       // A typed name, given without extension, replaces the
                                       // proposal.
                                       if (row.typed != nullptr) {
                                           files.selectFile(
                                               bench.dir.filePath(QLatin1String(row.typed)));
                                       }
                                       static_cast<QDialog&>(files).accept();
                                   },
                                   PressOk()});
            bench.list.RunCommand(ui::ID_SAVE_EVENTS);
            QCOMPARE(answers.unexpected, QStringList());
            // Only message boxes add to texts; the prompts and the save dialog do not.
            QCOMPARE(answers.texts, (QStringList{QStringLiteral("Invalid Password"),
                                                 QStringLiteral("Operation successfully")}));
            QCOMPARE(QFileInfo(proposed).fileName(), QLatin1String(row.proposal));
            QCOMPARE(filter, QStringLiteral("History Event Log (*.log)"));
            const std::string text = ReadFile(bench.dir.filePath(QLatin1String(row.written)));
            // rfind at position 0 is a starts-with check on the report's first line, line ending
            // included.
            QVERIFY2(text.rfind("Source: 127.0.84.1\r\r\n", 0) == 0, row.written);
            QVERIFY(text.find("[The System Information]") != std::string::npos);
            QVERIFY(text.find("[Events Infomration]") != std::string::npos);
        }
        // The extension is added to the name taken, not written beside it: no file with the bare
        // proposed name exists.
        QVERIFY(!QFile::exists(bench.dir.filePath(QStringLiteral("127.0.84.1-001"))));
    }

    // "Send Log To Mail Recipients": without mail notification or without a server the Part's
    // message is all that happens; with both, the report is written under its own name and
    // mailed as the alarm mail, whose failure the message board shows.
    void SendLogChecksTheMailSettings() {
        struct Row {
            const char* name;
            std::uint32_t notifyType;
            const char* server;
            QStringList boxes;
        };
        // The first two rows stop at the settings check with one box and no password prompt; the
        // third goes on to an SMTP port where nothing listens.
        const Row rows[] = {
            {"no mail notification",
             0,
             "127.0.84.9",
             {QStringLiteral("Please enable mail notification function")}},
            {"no server", notify::NOTIFY_MAIL, "", {QStringLiteral("No SMTP Server Found!!")}},
            {"server down",
             notify::NOTIFY_MAIL,
             "127.0.84.9",
             {QStringLiteral("Operation successfully")}},
        };
        for (const Row& row : rows) {
            // A fresh bench for each row, so each row's report can take the 000 name.
            ReportBench bench;
            QVERIFY(bench.Start("127.0.84.2"));
            bench.preferences.Update([&](settings::Preferences& record) {
                record.EnableNotify = true;
                record.NotifyType = row.notifyType;
                record.Server = row.server;
                record.SmtpPort = 2525; // nothing listens there
            });
            (void)bench.mailBook.Add(books::CMailItem("ops@raidmon.test", "Ops", true));
            // Only the running row reaches the success box, and only that row asks for the
            // password first.
            const bool runs = row.boxes.front() == QStringLiteral("Operation successfully");
            std::vector<ModalAnswerer::Answer> answers;
            if (runs) {
                answers.push_back(TypePassword("7070"));
            }
            answers.push_back(PressOk());
            ModalAnswerer answerer(answers);
            bench.list.RunCommand(ui::ID_SEND_LOG);
            QVERIFY2(answerer.unexpected.isEmpty(), row.name);
            QVERIFY2(answerer.texts == row.boxes, row.name);
            const QString file = bench.dir.filePath(QStringLiteral("127.0.84.2-000.log"));
            // The report file exists only when the command ran.
            QVERIFY2(QFile::exists(file) == runs, row.name);
            if (runs) {
                QVERIFY(ReadFile(file).find("[Events Infomration]") != std::string::npos);
                const std::vector<std::string> texts = bench.presenter.Texts();
                QCOMPARE(texts.size(), std::size_t{1});
                // The connection failure goes to the message board, not to a box; only the fixed
                // start of its text is compared.
                QVERIFY2(texts[0].rfind("Failed to connect SMTP server: cannot connect to "
                                        "127.0.84.9 port 2525: ",
                                        0) == 0,
                         texts[0].c_str());
            }
        }
    }

    // The mailed report goes out as the alarm mail, through the configured server (its port and
    // certificate file), with the report file as an attachment that decodes to the file.
    void SendLogMailsTheReportAsAnAttachment() {
        std::string whyNot;
        // Starts a local Exim server; whyNot says why when it cannot.
        const std::unique_ptr<mail::testing::EximServer> server =
            mail::testing::EximServer::Start(whyNot);
        if (!server) {
            // Skipped, not failed, where no such server can run.
            QSKIP(("no local mail server for this test: " + whyNot).c_str());
        }
        ReportBench bench;
        QVERIFY(bench.Start("127.0.84.3"));
        bench.preferences.Update([&](settings::Preferences& record) {
            record.EnableNotify = true;
            record.NotifyType = notify::NOTIFY_MAIL;
            record.Server = "127.0.0.1";
            // The server's STARTTLS port and its own CA file, so the certificate check can pass.
            record.SmtpPort = server->StartTlsPort();
            record.CAFile = server->CaFile();
            record.Auth = 1;
            record.Account = mail::testing::EximServer::kUser;
            record.Password = mail::testing::EximServer::kPassword;
            record.SenderAddr = "raidmon@raidmon.test";
        });
        (void)bench.mailBook.Add(books::CMailItem("admin@raidmon.test", "Admin", true));
        ModalAnswerer answers({TypePassword("7070"), PressOk()});
        bench.list.RunCommand(ui::ID_SEND_LOG);
        QCOMPARE(answers.unexpected, QStringList());
        QCOMPARE(answers.texts, QStringList{QStringLiteral("Operation successfully")});
        // An empty board means the mail went out with no failure reported.
        QCOMPARE(bench.presenter.Texts(), std::vector<std::string>());

        using namespace std::chrono_literals;
        // Waits up to 10 s for a message with this subject line.
        const std::string text = server->WaitForMessage("Subject: Raid Subsystem Log\n", 10s);
        // On a timeout the server's main log is printed.
        QVERIFY2(!text.empty(), server->MainLog().c_str());
        // The attachment's base64 body starts after its filename header line and the blank line
        // that follows it.
        const std::string start = "filename=127.0.84.3-000.log\n\n";
        const std::size_t data = text.find(start);
        QVERIFY2(data != std::string::npos, text.c_str());
        // Base64 has no '-' in its alphabet, so the first "--" after the body starts the next MIME
        // boundary.
        const std::size_t end = text.find("--", data + start.size());
        QVERIFY(end != std::string::npos);
        const auto decoded = mail::CBase64().Decode(
            std::string_view(text).substr(data + start.size(), end - data - start.size()));
        const std::string file = ReadFile(bench.dir.filePath(QStringLiteral("127.0.84.3-000.log")));
        QVERIFY(file.find("[Events Infomration]") != std::string::npos);
        // The decoded attachment equals the report file byte for byte.
        QVERIFY(file == std::string(decoded.begin(), decoded.end()));
    }

    // "Edit Discription..." keeps at most 255 characters and shows them in the row at once.
    void DescriptionIsCutTo255() {
        LoneAgent lone("127.0.9.7");
        monitor::CAgentItem& agent = lone.agent;
        ui::CAgentListCtrl list;
        discovery::AgentRow row;
        row.number = "000";
        row.agent = &agent;
        list.ShowRows({row});
        list.setCurrentItem(list.topLevelItem(0));
        const QString typed(300, QLatin1Char('d'));
        // The only dialog expected: it checks the title and types 300 characters into the line
        // edit.
        ModalAnswerer answers({[&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Enter Desc."));
            dialog.findChild<QLineEdit*>()->setText(typed);
            dialog.accept();
        }});
        list.RunCommand(ui::ID_EDIT_DESCRIPTION);
        QCOMPARE(answers.unexpected, QStringList());
        // Cut to the first 255 characters, both in the agent and in column 3 of the row, right
        // after the command.
        QCOMPARE(agent.Description(), typed.left(255).toStdString());
        QCOMPARE(list.topLevelItem(0)->text(3), typed.left(255));
    }

    void WebAddressSkipsDownAgents() {
        LoneAgent lone("127.0.9.8");
        monitor::CAgentItem& agent = lone.agent;
        // A fresh agent gives port 80.
        QCOMPARE(ui::CAgentListCtrl::WebAddress(agent), QStringLiteral("http://127.0.9.8:80"));
        agent.m_bMultiController = 1;
        // With m_bMultiController set and m_WebPort at 40000, the address uses 40000.
        agent.m_WebPort = 40000;
        QCOMPARE(ui::CAgentListCtrl::WebAddress(agent), QStringLiteral("http://127.0.9.8:40000"));
        agent.m_State = monitor::AgentState::Down;
        // A down agent gets an empty address.
        QVERIFY(ui::CAgentListCtrl::WebAddress(agent).isEmpty());
    }

    void StatusBarCutsAt127() {
        ui::CStatusBarKv bar;
        // tm_year counts from 1900 and tm_mon from 0. The prefix prints year, month plus one, day
        // and time without zero padding, then two spaces.
        std::tm time{};
        time.tm_year = 126;
        time.tm_mon = 11;
        time.tm_mday = 6;
        time.tm_hour = 9;
        time.tm_min = 5;
        time.tm_sec = 7;
        bar.SetMessage(time, std::string(300, 'x'));
        // 300 characters cut to 127; in this ASCII case characters and bytes agree.
        QCOMPARE(bar.MessageText().size(), 127);
        QVERIFY(bar.MessageText().startsWith(QStringLiteral("2026/12/6 9:5:7  xxx")));
        // A cut inside a three-byte character drops the character, not the whole line.
        const std::string prefix = "2026/12/6 9:5:7  ";
        std::string chinese;
        // The prefix is 17 bytes. Whole three-byte characters are added until the total reaches
        // 130: 38 characters, 114 bytes, 131 in all.
        while (prefix.size() + chinese.size() < 130) {
            chinese += "\xe5\xaf\x86"; // one character, three bytes
        }
        bar.SetMessage(time, chinese);
        QVERIFY(!bar.MessageText().contains(QChar(0xFFFD)));
        // 127 minus 17 leaves 110 bytes. 36 whole characters use 108, and the 37th would end at
        // byte 111, so it is dropped and 125 bytes remain.
        QCOMPARE(bar.MessageText().toUtf8().size(), 125); // 17 + 36 whole characters
        // The numeric overload shows a loaded text after the same prefix.
        bar.SetMessage(time, 104U);
        QVERIFY(bar.MessageText().endsWith(QStringLiteral("  Application started successfully!!")));
    }

    // A volume named "<u>VOL</u>" is shown as those characters, not as markup that underlines
    // and swallows the rest of the line.
    void StatusBarShowsControllerTextAsPlainText() {
        ui::CStatusBarKv bar;
        // Markup and an unclosed HTML comment inside the line's text.
        bar.SetLine("127.0.0.1 Volume <u>VOL</u><!-- rest of the line");
        // The message pane is found by its object name.
        auto* pane = bar.findChild<QLabel*>(QStringLiteral("messagePane"));
        QVERIFY(pane != nullptr);
        const int shown = pane->fontMetrics().horizontalAdvance(pane->text());
        // Read as rich text, the markup would be hidden and the rest of the line swallowed, which
        // would make the size hint narrower than the literal text.
        QVERIFY2(pane->sizeHint().width() >= shown,
                 qPrintable(QStringLiteral("%1 < %2").arg(pane->sizeHint().width()).arg(shown)));
    }
};

// Creates the Qt application and runs UiTest's private slots; the moc include below is needed
// because UiTest is declared in this file.
QTEST_MAIN(UiTest)
#include "ui_test.moc"
