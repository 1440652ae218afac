// raidmon: the desktop monitoring program.
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include "ui/korvel_app.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("raidmon"));
    QApplication::setDesktopFileName(QStringLiteral("raidmon"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/raidmon.svg")));

    raidmon::ui::AppOptions options;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--ini") && i + 1 < arguments.size()) {
            options.core.iniPath = arguments[++i].toStdString();
        } else {
            // Subsystems to monitor from the start: "a.b.c.d" or "a.b.c.d:port".
            options.agents.push_back(arguments[i].toStdString());
        }
    }
    raidmon::ui::CKorvelApp app(std::move(options));
    app.InitInstance();
    return 0;
}
