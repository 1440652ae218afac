// raidmon_screenshots: runs the desktop program's application object, waits while the agents
// report, saves a picture of the main window and of each dialog, and ends the run.  It fails
// (exit 3) when the main window does not list every subsystem it was given.
//   raidmon_screenshots --out DIR --suffix en [--ini FILE] [--wait SECONDS] [--frames] ADDRESS...
// With --frames (under a window manager) each window is taken from the screen with the frame
// the window manager drew around it.
// With --check it only looks at pictures made before: each must load and show more than one
// flat colour (exit 1 otherwise).
//   raidmon_screenshots --check FILE...
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "settings/strings.h"
#include "ui/desktop_app.h"
#include "ui/korvel_dlg.h"
#include "ui/list_ctrls.h"
#include "ui/screenshot_dialogs.h"
#include "ui/tool_bar_kv.h"

namespace {

// A picture shows something when no single colour covers nearly all of it.
bool ShowsSomething(const QString& path) {
    QImage image;
    if (!image.load(path)) {
        std::printf("FAIL: %s does not load\n", qPrintable(path));
        return false;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            ++counts[line[x]];
        }
    }
    qint64 most = 0;
    for (const auto& [colour, count] : counts) {
        most = std::max(most, count);
    }
    const qint64 pixels = qint64{image.width()} * image.height();
    const bool shows = pixels > 0 && counts.size() >= 3 && most * 100 < pixels * 99;
    std::printf("%s: %s, %dx%d, %zu colours\n", shows ? "ok" : "FAIL: blank", qPrintable(path),
                image.width(), image.height(), counts.size());
    return shows;
}

// A picture of the window as the screen shows it, with its frame once the window manager has
// drawn one (popups have none).
QImage ScreenPicture(QWidget& widget) {
    QElapsedTimer waited;
    waited.start();
    const bool framed = widget.isWindow() && widget.windowType() != Qt::Popup;
    while (waited.elapsed() < 2000 && framed && widget.frameGeometry() == widget.geometry()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Time for the window manager and the window to paint.
    QElapsedTimer painted;
    painted.start();
    while (painted.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QRect area = (framed ? widget.frameGeometry() : widget.geometry())
                           .intersected(widget.screen()->geometry());
    QImage image;
    if (area.width() > 1 && area.height() > 1) {
        image = widget.screen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .toImage();
    }
    if (image.width() < area.width() || image.height() < area.height() || image.width() < 2) {
        // The window was not where the screen could show it: its contents alone.
        std::printf("note: %s taken without its frame (area %d,%d %dx%d)\n",
                    qPrintable(widget.objectName()), area.x(), area.y(), area.width(),
                    area.height());
        image = widget.grab().toImage();
    }
    return image;
}

// The toolbar labels that are ASCII only although the window is in Chinese.
QStringList UntranslatedLabels(const raidmon::ui::CKorvelDlg& window) {
    QStringList found;
    if (raidmon::settings::IsUILanguageEnglish()) {
        return found;
    }
    for (int command = raidmon::ui::ID_ADD; command <= raidmon::ui::ID_EXIT; ++command) {
        const QString label = window.m_ToolBar->Button(command)->text();
        if (std::all_of(label.begin(), label.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            found << label;
        }
    }
    return found;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::string(argv[1]) == "--check") {
        bool all = argc > 2;
        for (int i = 2; i < argc; ++i) {
            all = ShowsSomething(QString::fromLocal8Bit(argv[i])) && all;
        }
        return all ? 0 : 1;
    }
    QApplication application(argc, argv);
    raidmon::ui::AppOptions options;
    QString out = QStringLiteral(".");
    QString suffix = QStringLiteral("en");
    int waitSeconds = 8;
    bool frames = false;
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
        } else if (a == QLatin1String("--frames")) {
            frames = true;
        } else {
            options.agents.push_back(a.toStdString());
        }
    }
    QDir().mkpath(out);
    const auto wanted = static_cast<int>(options.agents.size());
    int rows = 0;
    QStringList untranslated;
    options.onWindowShown = [&](raidmon::ui::CKorvelDlg& window) {
        const auto shoot = [&window, &rows, &untranslated, out, suffix, frames] {
            const auto save = [&](QWidget& widget, const QString& name) {
                const QString path = QStringLiteral("%1/%2_%3.png").arg(out, name, suffix);
                if (frames) {
                    ScreenPicture(widget).save(path);
                } else {
                    widget.grab().save(path);
                }
            };
            rows = window.m_AgentList->topLevelItemCount();
            untranslated = UntranslatedLabels(window);
            save(window, QStringLiteral("main"));
            raidmon::ui::SaveDialogPictures(window, save);
            window.QDialog::done(0);
        };
        // The subsystems named at start are probed under the progress window: the wait for
        // their reports begins once they are listed (or after a minute without them).
        auto* poll = new QTimer(&window);
        auto* since = new QElapsedTimer;
        since->start();
        QObject::connect(poll, &QTimer::timeout, &window, [=, &window] {
            // The main window itself runs modally; any other modal window is the probe's.
            if (QApplication::activeModalWidget() != &window ||
                (window.m_AgentList->topLevelItemCount() < wanted && since->elapsed() < 60000)) {
                return;
            }
            poll->stop();
            delete since;
            QTimer::singleShot(waitSeconds * 1000, &window, shoot);
        });
        poll->start(100);
    };
    raidmon::ui::CDesktopApp app(std::move(options));
    app.InitInstance();
    if (rows < wanted) {
        std::printf("FAIL: the agent list shows %d of %d subsystems\n", rows, wanted);
        return 3;
    }
    if (!untranslated.isEmpty()) {
        std::printf("FAIL: toolbar labels left in English: %s\n",
                    qPrintable(untranslated.join(QStringLiteral(", "))));
        return 4;
    }
    return 0;
}
