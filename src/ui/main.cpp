// raidmon: the desktop monitoring program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include "settings/locations.h"
#include "ui/desktop_app.h"

namespace {

// Answered before the application object is made, which needs a display.
constexpr const char* kUsage =
    "usage: raidmon [--ini PATH] [--data-dir DIR] [ADDR[:PORT]]...\n"
    "       raidmon --help | --version\n"
    "The desktop program that watches RAID subsystems on the network; each address given is\n"
    "monitored from the start.  Without a display, use raidmonctl(1).\n"
    "  --ini PATH       the ini file\n"
    "  --data-dir DIR   the folder of the data files and Log.log\n";

} // namespace

int main(int argc, char* argv[]) {
    // Help and version are answered in this first pass, before QApplication needs a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("raidmon %s\n", RAIDMON_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--ini") == 0 || std::strcmp(argv[i], "--data-dir") == 0) {
            // Skips the option's value, so a path written as "--help" is not taken for the help
            // option.
            ++i; // its value may be any text
        }
    }
    // Options are parsed again from QApplication::arguments(), after Qt has taken its own
    // command-line options.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("raidmon"));
    QApplication::setDesktopFileName(QStringLiteral("raidmon"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/raidmon.svg")));

    raidmon::ui::AppOptions options;
    raidmon::settings::LocationInputs inputs;
    inputs.program = raidmon::settings::ProgramKind::Desktop;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--ini") && i + 1 < arguments.size()) {
            inputs.iniOption = arguments[++i].toStdString();
        } else if (arguments[i] == QLatin1String("--data-dir") && i + 1 < arguments.size()) {
            inputs.dataDirOption = arguments[++i].toStdString();
        } else {
            // Subsystems to monitor from the start: "a.b.c.d" or "a.b.c.d:port".
            options.agents.push_back(arguments[i].toStdString());
        }
    }
    // The ini file and the data folder: the options, the build folder or the user's own.
    const raidmon::settings::FileLocations locations = raidmon::settings::ChooseLocations(inputs);
    std::string error;
    // When the data folder cannot be entered the program stops with exit code 1 and prints the
    // reason on stderr.
    if (!raidmon::settings::EnterDataDir(locations, &error)) {
        std::fprintf(stderr, "raidmon: %s\n", error.c_str());
        return 1;
    }
    options.core.iniPath = locations.iniPath;
    if (!locations.keyFile.empty()) {
        ::setenv("RAIDMON_KEY_FILE", locations.keyFile.c_str(), 1);
    }
    raidmon::ui::CDesktopApp app(std::move(options));
    app.InitInstance();
    return 0;
}
