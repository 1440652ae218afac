/*
 * Runs raidmonctl disk-check. The command-line options become a plan: test settings, volume
 * definitions and distinct controller targets. The command then attaches to each target and runs
 * maintenance::CDiskCheckRun over all of them. CliTestListView receives rows, cell texts and
 * worker outcomes from the run's worker threads under one mutex. When stdout is a terminal it
 * redraws its rows in place with ANSI cursor movement. After Wait it prints one result line per
 * subsystem. SIGINT and SIGTERM ask the run to stop. The exit status reflects whether the run
 * started, whether it was interrupted, and any failed worker or file error.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/commands.h"
#include "cli/headless_front_end.h"
#include "maintenance/disk_check.h"
#include "maintenance/volume_definitions.h"
#include "monitor/agent_item.h"
#include "platform/str_format.h"
#include "platform/text_escape.h"
#include "platform/trace.h"
#include "platform/udp_socket.h"
#include "settings/preferences.h"

namespace raidmon::cli {
namespace {

using maintenance::TestColumn;
using maintenance::VolumeError;
using maintenance::VolumeInput;
using maintenance::WorkerOutcome;

// What to check, as the command line asked.
struct DiskCheckPlan {
    // Distinct targets in command-line order; a repeated address, port and controller is refused
    // while planning.
    std::vector<ControllerAddress> targets;
    maintenance::TestSettings settings;
    // Filled by each --volume in turn; its records are copied into settings.volumes only once
    // every value has been accepted.
    maintenance::VolumeDefinitions volumes;
};

// The index of `value` among `choices`, which list the accepted texts in item order.
bool ParseChoice(const std::string& value, std::initializer_list<const char*> choices, int* index) {
    // The match is exact and case-sensitive, and the stored value is the position, not the text.
    // Raid "5" yields 3 and stripe "16" yields 2. Without a match, *index is left untouched.
    int i = 0;
    for (const char* choice : choices) {
        if (value == choice) {
            *index = i;
            return true;
        }
        ++i;
    }
    return false;
}

// Accepts any text that strtod consumes completely, such as "100" or "1.5e2". "100GB" or a
// trailing space fails. An empty text is refused first, because strtod would stop at its
// terminator and look successful. No range is checked here.
bool ParseCapacity(const std::string& text, double* capacity) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0') {
        return false;
    }
    *capacity = value;
    return true;
}

// One --volume value: KEY=VALUE pairs separated by commas over the dialog's defaults.
bool ParseVolume(const std::string& text, maintenance::VolumeDefinitions& volumes,
                 std::string* error) {
    // Starts from the definitions' proposal, so every key that is not given keeps the proposal's
    // value.
    VolumeInput input = volumes.Proposal();
    bool haveCapacity = false;
    std::size_t start = 0;
    // The <= condition also parses the piece after a final comma. "capacity=10," therefore ends in
    // an empty pair without '=' and is refused, and so is an empty text. Trace of
    // "capacity=100,raid=5" (19 characters): the comma is at 12, the pair is "capacity=100" and
    // start becomes 13. No further comma is found, so comma is 19, the pair is "raid=5", and start
    // 20 ends the loop.
    while (start <= text.size()) {
        // find returns npos when no comma follows; clamping to the size makes the last pair run to
        // the end of the text.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string pair = text.substr(start, comma - start);
        start = comma + 1;
        // Only the first '=' splits, so everything after it, further '=' included, is the value.
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            *error = "--volume: needs KEY=VALUE pairs separated by commas, not '" + pair + "'";
            return false;
        }
        const std::string key = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        bool ok = true;
        if (key == "name") {
            // An over-long name is still stored, but ok turns false, which refuses the whole
            // --volume.
            ok = value.size() <= maintenance::kVolumeNameWidth;
            input.name = value;
        } else if (key == "capacity") {
            ok = ParseCapacity(value, &input.capacityGb);
            // A repeated key overwrites the earlier one, so haveCapacity follows the last capacity
            // pair.
            haveCapacity = ok;
        } else if (key == "raid") {
            ok = ParseChoice(value, {"0", "1", "3", "5", "6"}, &input.raidLevel);
        } else if (key == "init") {
            ok = ParseChoice(value, {"background", "foreground"}, &input.initMode);
        } else if (key == "stripe") {
            ok = ParseChoice(value, {"4", "8", "16", "32", "64", "128"}, &input.stripeSize);
        } else if (key == "cache") {
            ok = ParseChoice(value, {"through", "back"}, &input.cacheMode);
        } else if (key == "tcq") {
            ok = ParseChoice(value, {"off", "on"}, &input.taggedQueuing);
        } else if (key == "speed") {
            ok = ParseChoice(value, {"async", "20", "40", "80", "160", "320"}, &input.speed);
        } else if (key == "channel") {
            ok = ParseWholeNumber(value, 0, maintenance::kScsiChannelCount - 1, &input.channel);
        } else if (key == "id") {
            ok = ParseWholeNumber(value, 0, maintenance::kScsiIdCount - 1, &input.id);
        } else if (key == "lun") {
            ok = ParseWholeNumber(value, 0, maintenance::kScsiLunCount - 1, &input.lun);
        } else {
            *error = "--volume: unknown key '" + key + "'";
            return false;
        }
        if (!ok) {
            *error = "--volume: '" + pair + "' is not a valid " + key;
            return false;
        }
    }
    // Capacity must be given explicitly, whatever the proposal holds.
    if (!haveCapacity) {
        *error = "--volume: needs capacity=GB";
        return false;
    }
    // Add judges the combined input as a whole, and its refusal is reported with the full --volume
    // text.
    const VolumeError refused = volumes.Add(input);
    if (refused != VolumeError::None) {
        *error = "--volume: '" + text + "': " + maintenance::VolumeErrorText(refused);
        return false;
    }
    return true;
}

bool PlanDiskCheck(const DiskCheckOptions& options, DiskCheckPlan* out, std::string* error) {
    out->settings.offline = options.offline;
    if (!options.selfTest.empty()) {
        out->settings.selfTest = true;
        // The parser's validator admits only short or extended, so anything but short means the
        // extended test.
        out->settings.selfTestKind = options.selfTest == "short" ? maintenance::kShortSelfTest
                                                                 : maintenance::kExtendedSelfTest;
    }
    out->settings.readWritePercent = options.readWritePercent;
    for (const std::string& volume : options.volumes) {
        // The limit is checked before each parse, so exceeding it reports TooMany together with
        // the maximum.
        if (!out->volumes.CanAdd()) {
            *error = std::string("--volume: ") +
                     maintenance::VolumeErrorText(maintenance::VolumeError::TooMany) +
                     " (at most " + std::to_string(maintenance::kMaxVolumeDefinitions) + ")";
            return false;
        }
        if (!ParseVolume(volume, out->volumes, error)) {
            return false;
        }
    }
    for (const std::string& address : options.addresses) {
        ControllerAddress target;
        if (!ParseControllerAddress(address, &target, error)) {
            return false;
        }
        // Only an exact repeat of address, port and controller is refused. The same address with
        // other ports stays, as further controllers of one subsystem.
        for (const ControllerAddress& seen : out->targets) {
            if (seen.address == target.address && seen.port == target.port &&
                seen.controller == target.controller) {
                *error = "'" + address + "' is given twice";
                return false;
            }
        }
        out->targets.push_back(target);
    }
    // Checked after the volumes, so a bad --volume is reported even when no address was given.
    if (out->targets.empty()) {
        *error = "disk-check needs at least one subsystem ADDR[:PORT]";
        return false;
    }
    // The records are copied only after every --volume was accepted, so the settings never hold a
    // partial list.
    out->settings.volumes = out->volumes.Records();
    return true;
}

// Texts of the test item list shown on a terminal: control characters (the line feed some
// texts end with) would break the lines.
std::string Printable(const std::string& text) {
    // Shown cells escape their control characters, so each row stays on exactly one terminal line;
    // this matters for the in-place redraw, which counts lines.
    return platform::VisibleControls(text);
}

// raidmonctl's test item list: on a terminal one line per subsystem, redrawn in place; nothing
// while it runs when stdout is piped.  Then one result line per subsystem with its channels.
class CliTestListView final : public maintenance::ITestListView {
public:
    // names holds one display name per target, in the order of the test items' row numbers. live
    // turns on terminal drawing.
    CliTestListView(std::vector<std::string> names, bool live)
        : m_Names(std::move(names)), m_Live(live) {}

    // A live view prints each new row at once as a fresh line, so that Redraw, which moves the
    // cursor up by the row count, lands on the first row.
    void AddRow() override {
        std::scoped_lock lock(m_Mutex);
        m_Rows.emplace_back();
        if (m_Live) {
            std::printf("%s\n", Line(m_Rows.size() - 1).c_str());
            std::fflush(stdout);
        }
    }

    void SetItemText(int row, TestColumn column, const std::string& text) override {
        std::scoped_lock lock(m_Mutex);
        const auto r = static_cast<std::size_t>(row);
        // Updates for rows not yet added are ignored rather than growing the table.
        if (r >= m_Rows.size()) {
            return;
        }
        m_Rows[r][static_cast<std::size_t>(column)] = text;
        if (m_Live) {
            // The initialisation is polled every millisecond: redraw at most ten times a second
            // unless the kind of work changed.
            const auto now = std::chrono::steady_clock::now();
            // Progress updates draw at most once per 100 ms, while any other column draws at once.
            // m_LastDraw starts at the clock's epoch, so the first progress update draws.
            if (column != TestColumn::Progress ||
                now - m_LastDraw >= std::chrono::milliseconds(100)) {
                Redraw();
                m_LastDraw = now;
            }
        }
    }

    void ReportFileError(const std::string& path, const std::string& reason) override {
        std::scoped_lock lock(m_Mutex);
        // A page that could not be created makes the exit status a failure, even if every worker
        // later ends Done.
        m_Failed = true;
        std::fprintf(stderr, "raidmonctl: cannot create %s: %s\n", path.c_str(), reason.c_str());
    }

    void WorkerEnded(int row, const WorkerOutcome& outcome) override {
        std::scoped_lock lock(m_Mutex);
        // Outcomes are appended in completion order, not row order, so Finish and Tested search
        // them by row.
        m_Outcomes.emplace_back(static_cast<std::size_t>(row), outcome);
        if (outcome.kind != WorkerOutcome::Kind::Done) {
            m_Failed = true;
        }
    }

    /// Draws the final state and prints one result line per subsystem, in row order.
    void Finish() {
        std::scoped_lock lock(m_Mutex);
        // A final redraw shows the last texts that the throttling may have held back.
        if (m_Live && !m_Rows.empty()) {
            Redraw();
        }
        // Walks every target name, so a subsystem whose row got no outcome prints "not tested".
        // When a row has several outcomes, the last one found wins.
        for (std::size_t r = 0; r < m_Names.size(); ++r) {
            const WorkerOutcome* outcome = nullptr;
            for (const auto& entry : m_Outcomes) {
                if (entry.first == r) {
                    outcome = &entry.second;
                }
            }
            std::string result = "not tested";
            if (outcome != nullptr) {
                switch (outcome->kind) {
                case WorkerOutcome::Kind::Done:
                    result = "done";
                    break;
                case WorkerOutcome::Kind::Failed:
                    result = "failed: " + outcome->reason;
                    break;
                case WorkerOutcome::Kind::NoSystemInfo:
                    result = "failed: the system information could not be read";
                    break;
                case WorkerOutcome::Kind::Stopped:
                    result = "stopped";
                    break;
                }
            }
            // Rows can be fewer than names when the run added fewer rows than there are targets;
            // the channels text then counts as empty.
            const std::string& channels =
                r < m_Rows.size() ? m_Rows[r][static_cast<std::size_t>(TestColumn::Channels)]
                                  : std::string();
            if (!channels.empty()) {
                result += " (channels " + Printable(channels) + ")";
            }
            std::printf("%s: %s\n", m_Names[r].c_str(), result.c_str());
        }
        std::fflush(stdout);
    }

    /// Whether the subsystem of a row was tested (its page was written).
    [[nodiscard]] bool Tested(std::size_t row) const {
        std::scoped_lock lock(m_Mutex);
        for (const auto& entry : m_Outcomes) {
            if (entry.first == row) {
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] bool Failed() const {
        std::scoped_lock lock(m_Mutex);
        return m_Failed;
    }

private:
    std::string Line(std::size_t r) const {
        const auto& cells = m_Rows[r];
        // Until the run fills column 0 with the row's address, the target's display name is shown
        // there.
        const std::string& ip = cells[0].empty() ? m_Names[r] : cells[0];
        // Fixed widths of 22, 30 and 14 keep the first three columns aligned; the fourth column
        // takes the rest of the line.
        return platform::StrFormat("%-22s %-30s %-14s %s", Printable(ip).c_str(),
                                   Printable(cells[1]).c_str(), Printable(cells[2]).c_str(),
                                   Printable(cells[3]).c_str());
    }

    void Redraw() {
        // ESC[nA moves the cursor up over all rows printed so far. Each line is then returned to
        // column 0, cleared with ESC[K and rewritten. The rows must be the last lines on the
        // terminal for this to overwrite them.
        std::printf("\033[%zuA", m_Rows.size());
        for (std::size_t r = 0; r < m_Rows.size(); ++r) {
            std::printf("\r\033[K%s\n", Line(r).c_str());
        }
        std::fflush(stdout);
    }

    const std::vector<std::string> m_Names;
    const bool m_Live;
    mutable std::mutex m_Mutex; // guards every member below; workers call in concurrently
    // Four cells per row, indexed by TestColumn; Line reads cells 0 to 3 in that order.
    std::vector<std::array<std::string, 4>> m_Rows;
    std::vector<std::pair<std::size_t, WorkerOutcome>> m_Outcomes;
    std::chrono::steady_clock::time_point m_LastDraw;
    bool m_Failed = false;
};

} // namespace

int RunDiskCheck(const GlobalOptions& global, const DiskCheckOptions& commandLine) {
    DiskCheckPlan options;
    std::string error;
    // Every planning error, duplicates and too many volumes included, is a usage error with exit
    // status 2.
    if (!PlanDiskCheck(commandLine, &options, &error)) {
        return UsageError(error);
    }
    settings::CPreferences preferences(global.iniPath);
    // As in configure, the ini file is only read and never written back.
    preferences.SetSaveOnDestroy(false);
    std::vector<std::unique_ptr<monitor::CAgentItem>> agents;
    std::vector<std::string> names;
    // The target is taken by value so that ResolveControllerPort can set the port of a
    // ControllerNN address without changing the plan.
    for (ControllerAddress target : options.targets) {
        if (!ResolveControllerPort(&target, global.timeoutSeconds, &error)) {
            return Fail(error);
        }
        const std::string where = platform::StrFormat("%s:%u", target.address.c_str(),
                                                      static_cast<unsigned>(target.port));
        auto agent = std::make_unique<monitor::CAgentItem>(preferences, EndpointOf(target));
        if (!AttachController(*agent, target, global.timeoutSeconds, &error)) {
            return Fail(error);
        }
        // The family is known only from the attached controller's system information. So this
        // check comes after attaching, and it stops the whole command before any test, even when
        // other targets would qualify.
        if (agent->m_SysInfo.controllerFamily == 3) {
            return Fail(where + " is a SAS-family subsystem, which disk checking does not test");
        }
        // Several ports of one address are the controllers of one subsystem, numbered in the
        // order given, so that each gets a page of its own.
        int sameAddress = 0;
        for (const ControllerAddress& other : options.targets) {
            sameAddress += other.address == target.address ? 1 : 0;
        }
        if (sameAddress > 1) {
            agent->m_bMultiController = 1;
            for (const auto& earlier : agents) {
                agent->m_ControllerIndex += earlier->AddressText() == agent->AddressText() ? 1 : 0;
            }
        }
        names.push_back(agent->DisplayName());
        agents.push_back(std::move(agent));
    }

    std::vector<maintenance::_TESTITEM> items;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        // The row number is the agent's index, which matches names, the view's rows and the index
        // Tested is asked with below.
        items.push_back(maintenance::_TESTITEM{agents[i].get(), static_cast<int>(i)});
    }
    // Live drawing happens only when stdout is a terminal; when it is piped, only the final result
    // lines appear.
    CliTestListView view(names, isatty(STDOUT_FILENO) != 0);
    maintenance::CDiskCheckRun run;
    std::atomic<bool> interrupted{false};
    // Blocks SIGINT and SIGTERM before the workers start: a signal asks them to stop.  Declared
    // after the run, so its thread has ended before the run goes away.
    SignalWatch signals;
    signals.Start([&run, &interrupted](int /*signal*/) {
        interrupted = true;
        run.RequestStop();
    });
    platform::Trace("disk check: %zu subsystems", items.size());
    // Start can report false when the index page could not be created. Wait and Finish still run,
    // so any started workers end and the view prints its result lines.
    const bool started = run.Start(items, options.settings, view);
    run.Wait();
    view.Finish();
    if (!started) {
        return kExitFailure; // the index page could not be created: already said
    }
    // The index page is listed first, then the page of each subsystem that reached an outcome.
    std::printf("%s\n", maintenance::kTestResultFile);
    for (std::size_t i = 0; i < agents.size(); ++i) {
        if (view.Tested(i)) {
            std::printf("%s\n", maintenance::CDiskCheckRun::PageName(*agents[i]).c_str());
        }
    }
    // An interruption wins over other failures. It also exits with status 1, but with its own
    // message.
    if (interrupted) {
        return Fail("disk check stopped");
    }
    return view.Failed() ? kExitFailure : kExitSuccess;
}

} // namespace raidmon::cli
