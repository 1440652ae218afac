/*
 * Implements the disk-check test fixture. RecordingView keeps every list-view call under one
 * mutex, so tests can read current texts, per-cell histories, file errors and outcomes afterwards.
 * SimulatedClock turns each wait into an Advance of the simulators it drives, counting one-second
 * waits and optionally requesting a stop at a chosen count. SimSubsystems loads a scenario into
 * one simulator and attaches one agent per subsystem over a loopback transport. Trial::Run starts
 * the subsystems, hands the simulator to the clock, then runs the check to its end, and Messages
 * pulls the plain paragraph texts out of a written page.
 */
#include "disk_check_fixture.h"
#include "config_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "report/loopback_transport.h"
#include "platform/udp_socket.h"
#include "settings/temp_dir.h"

namespace raidmon::maintenance::testing {

void RecordingView::AddRow() {
    std::scoped_lock lock(m_Mutex);
    m_Rows.emplace_back();
}

void RecordingView::SetItemText(int row, TestColumn column, const std::string& text) {
    std::scoped_lock lock(m_Mutex);
    // at() throws std::out_of_range for a row never added or a column index of 4 or more. The cell
    // keeps only the latest text, while the change log keeps every one for History.
    m_Rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
    m_Changes.push_back(Change{row, column, text});
}

void RecordingView::ReportFileError(const std::string& path, const std::string& reason) {
    std::scoped_lock lock(m_Mutex);
    m_FileErrors.push_back(path + ": " + reason);
}

void RecordingView::WorkerEnded(int row, const WorkerOutcome& outcome) {
    std::scoped_lock lock(m_Mutex);
    // A second outcome for the same row replaces the first.
    m_Outcomes[row] = outcome;
}

std::string RecordingView::Text(int row, TestColumn column) const {
    std::scoped_lock lock(m_Mutex);
    return m_Rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

std::size_t RecordingView::RowCount() const {
    std::scoped_lock lock(m_Mutex);
    return m_Rows.size();
}

std::vector<std::string> RecordingView::History(int row, TestColumn column) const {
    std::scoped_lock lock(m_Mutex);
    std::vector<std::string> texts;
    // Changes are scanned in the order they were made, so the result is that cell's texts in
    // order, or empty if it was never set.
    for (const Change& change : m_Changes) {
        if (change.row == row && change.column == column) {
            texts.push_back(change.text);
        }
    }
    return texts;
}

std::vector<std::string> RecordingView::FileErrors() const {
    std::scoped_lock lock(m_Mutex);
    return m_FileErrors;
}

WorkerOutcome RecordingView::Outcome(int row) const {
    std::scoped_lock lock(m_Mutex);
    const auto found = m_Outcomes.find(row);
    // A row whose worker never reported reads as Stopped with the reason "no outcome".
    if (found == m_Outcomes.end()) {
        WorkerOutcome none;
        none.kind = WorkerOutcome::Kind::Stopped;
        none.reason = "no outcome";
        return none;
    }
    return found->second;
}

bool SimulatedClock::Sleep(std::chrono::milliseconds duration, std::stop_token stop) {
    if (stop.stop_requested()) {
        return false;
    }
    // A wait shorter than a second advances by m_ShortStep, not by its own length: with the
    // default 1.0, a 500 ms wait moves the simulators 1 s. A 1500 ms wait advances 1.5 s and is
    // counted.
    double seconds = m_ShortStep;
    if (duration >= std::chrono::seconds(1)) {
        seconds = static_cast<double>(duration.count()) / 1000.0;
        // The count starts at 1 after the increment, so the default m_StopAt of -1 never matches.
        // The stop is requested inside the matching wait, so that same wait returns false when
        // `stop` comes from that source.
        if (++m_SecondWaits == m_StopAt) {
            m_StopSource.request_stop();
        }
    }
    for (raidsim::Simulator* sim : m_Sims) {
        sim->Advance(seconds);
    }
    return !stop.stop_requested();
}

std::tm SimulatedClock::LocalTime() {
    return FixedTime();
}

void SimulatedClock::StopAtSecondWait(int n, std::stop_source source) {
    m_StopAt = n;
    m_StopSource = std::move(source);
}

nlohmann::json BaseScenario(const std::string& address) {
    using nlohmann::json;
    json drive = {{"model", "SIMDISK ST10"}, {"firmware", "FW01"}, {"capacityGB", 10}};
    json devices = json::array();
    for (int port : {0, 1, 2, 3}) {
        json d = drive;
        d["port"] = port;
        d["serial"] = "SN-" + std::to_string(port);
        // Only port 2 is a member, matching raid set 0's members {2}.
        d["state"] = port == 2 ? "member" : "free";
        devices.push_back(d);
    }
    json subsystem = {
        {"address", address},
        {"sysInfo",
         {{"vendorModel", "Tavro QEL-8360 4-Bay"},
          {"serial", "Y80SIM0001"},
          {"family", 1},
          {"devicePorts", 4},
          {"raidSetLimit", 8},
          {"volumeSetLimit", 16}}},
        {"devices", devices},
        {"raidSets", json::array({{{"number", 0}, {"name", "Raid Set # 000"}, {"members", {2}}}})},
        {"initSeconds", 20},
    };
    return json{{"timeScale", 0}, {"broadcast", false}, {"subsystems", json::array({subsystem})}};
}

SimSubsystems::SimSubsystems() {
    // The process id in the name keeps concurrent test processes from sharing one preferences
    // file.
    m_IniPath = (std::filesystem::temp_directory_path() /
                 ("raidmon-disk-" + std::to_string(::getpid()) + "-none.ini"))
                    .string();
    m_Preferences = std::make_unique<settings::CPreferences>(m_IniPath);
    m_Preferences->SetSaveOnDestroy(false);
}

SimSubsystems::~SimSubsystems() {
    // The agents and their transports are destroyed before the simulator they talk to stops.
    m_Agents.clear();
    m_Sim.Stop();
}

bool SimSubsystems::Start(const nlohmann::json& scenario, std::string* error) {
    // `error` must not be null; it is dereferenced on every failure path.
    if (!m_Sim.Load(scenario.dump(), *error) || !m_Sim.Start(*error)) {
        return false;
    }
    for (const nlohmann::json& subsystem : scenario.at("subsystems")) {
        const std::string address = subsystem.at("address").get<std::string>();
        platform::Ipv4Endpoint endpoint;
        // The endpoint and the loopback Open both use port 7890.
        endpoint.port = 7890;
        if (!platform::ParseIpv4(address.c_str(), &endpoint.address)) {
            *error = "bad address " + address;
            return false;
        }
        auto agent = std::make_unique<monitor::CAgentItem>(*m_Preferences, endpoint);
        auto transport = std::make_unique<report::testing::LoopbackTransport>();
        transport->timeoutSeconds = 2;
        // A failure here leaves earlier agents in m_Agents; the destructor releases them.
        if (!transport->Open(address, 7890)) {
            *error = "no answer at " + address;
            return false;
        }
        const link::Status status = agent->AttachInterface(std::move(transport));
        if (status != link::kStatusSuccess) {
            *error = "attach failed with status " + std::to_string(status);
            return false;
        }
        m_Agents.push_back(std::move(agent));
    }
    return true;
}

std::vector<_TESTITEM> SimSubsystems::Items() {
    std::vector<_TESTITEM> items;
    for (std::size_t i = 0; i < m_Agents.size(); ++i) {
        // The second field is the agent's position, 0 to n-1.
        items.push_back(_TESTITEM{m_Agents[i].get(), static_cast<int>(i)});
    }
    return items;
}

nlohmann::json SimSubsystems::State(const std::string& address) {
    return m_Sim.Control({{"cmd", "state"}, {"target", address}});
}

bool Trial::Run(const nlohmann::json& scenario, const TestSettings& settings,
                const std::string& directory, std::string* error) {
    if (!subsystems.Start(scenario, error)) {
        return false;
    }
    // The simulator is driven before the run starts, so even the run's first wait advances it.
    clock.Drive(subsystems.Sim());
    CDiskCheckRun run(&clock, directory);
    if (!run.Start(subsystems.Items(), settings, view)) {
        *error = "the run did not start";
        return false;
    }
    run.Wait();
    // The run must be over and must have reported its end exactly once.
    if (run.IsRunning() || view.RunEndedCount() != 1) {
        *error = "the run did not end once";
        return false;
    }
    return true;
}

std::string GoldenPath(const std::string& name) {
    return raidmon::testing::SourcePath("tests/maintenance/golden/" + name);
}

std::vector<std::string> Messages(const std::string& page) {
    // Both markers must match the page's paragraph markup byte for byte, including the "\r\r\n"
    // line end.
    static const std::string kOpen = "<p><font face=\"Arial\" color=\"#0000FF\" size=\"3\">";
    static const std::string kClose = "</font></p>\r\r\n";
    std::vector<std::string> texts;
    std::size_t at = 0;
    while ((at = page.find(kOpen, at)) != std::string::npos) {
        at += kOpen.size();
        const std::size_t end = page.find(kClose, at);
        // An unterminated paragraph ends the scan, dropping it and anything after it.
        if (end == std::string::npos) {
            break;
        }
        // Drive blocks and headings are markup of their own; only messages are plain text.
        if (page[at] != '<') {
            // For "<p><font ...>Drive[1] SMART Enabled</font></p>\r\r\n" this takes "Drive[1]
            // SMART Enabled". An empty paragraph is skipped, because page[at] is then the '<' of
            // kClose.
            texts.push_back(page.substr(at, end - at));
        }
        at = end + kClose.size();
    }
    return texts;
}

} // namespace raidmon::maintenance::testing
