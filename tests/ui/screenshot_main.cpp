// raidmon_screenshots: runs the desktop program's application object, waits while the agents
// report, saves a picture of the main window and of each dialog, and ends the run.
//   raidmon_screenshots --out DIR --suffix en [--ini FILE] [--wait SECONDS] ADDRESS...
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include "ui/korvel_app.h"
#include "ui/korvel_dlg.h"
#include "ui/screenshot_dialogs.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    raidmon::ui::AppOptions options;
    QString out = QStringLiteral(".");
    QString suffix = QStringLiteral("en");
    int waitSeconds = 8;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--out") && i + 1 < arguments.size()) {
            out = arguments[++i];
        } else if (a == QLatin1String("--suffix") && i + 1 < arguments.size()) {
            suffix = arguments[++i];
        } else if (a == QLatin1String("--ini") && i + 1 < arguments.size()) {
            options.core.iniPath = arguments[++i].toStdString();
        } else if (a == QLatin1String("--wait") && i + 1 < arguments.size()) {
            waitSeconds = arguments[++i].toInt();
        } else {
            options.agents.push_back(a.toStdString());
        }
    }
    QDir().mkpath(out);
    options.onWindowShown = [&](raidmon::ui::CKorvelDlg& window) {
        QTimer::singleShot(waitSeconds * 1000, &window, [&window, out, suffix] {
            const auto save = [&](QWidget& widget, const QString& name) {
                widget.grab().save(QStringLiteral("%1/%2_%3.png").arg(out, name, suffix));
            };
            save(window, QStringLiteral("main"));
            raidmon::ui::SaveDialogPictures(window, save);
            window.QDialog::done(0);
        });
    };
    raidmon::ui::CKorvelApp app(std::move(options));
    app.InitInstance();
    return 0;
}
