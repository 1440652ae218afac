#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "maintenance/disk_check.h"
#include "monitor/agent_item.h"
#include "report/sim_subsystem.h"
#include "settings/preferences.h"
#include "sim/simulator.h"

namespace raidmon::maintenance::testing {

/// The test item list as a record: the rows' current texts, every change in order, the file
/// errors and the workers' outcomes.
class RecordingView final : public ITestListView {
public:
    struct Change {
        int row;
        TestColumn column;
        std::string text;
    };

    void AddRow() override;
    void SetItemText(int row, TestColumn column, const std::string& text) override;
    void ReportFileError(const std::string& path, const std::string& reason) override;
    void RunEnded() override { ++m_RunEnded; }
    void WorkerEnded(int row, const WorkerOutcome& outcome) override;

    [[nodiscard]] std::string Text(int row, TestColumn column) const;
    [[nodiscard]] std::size_t RowCount() const;
    /// The texts a column of a row was given, in order.
    [[nodiscard]] std::vector<std::string> History(int row, TestColumn column) const;
    [[nodiscard]] std::vector<std::string> FileErrors() const;
    [[nodiscard]] WorkerOutcome Outcome(int row) const;
    [[nodiscard]] int RunEndedCount() const { return m_RunEnded.load(); }

private:
    mutable std::mutex m_Mutex; // guards every member below but m_RunEnded
    std::vector<std::array<std::string, 4>> m_Rows;
    std::vector<Change> m_Changes;
    std::vector<std::string> m_FileErrors;
    std::map<int, WorkerOutcome> m_Outcomes;
    std::atomic<int> m_RunEnded{0};
};

/// Simulated time: every wait moves the simulators on instead of sleeping (one second for a
/// one-second wait, `shortStep` seconds for each shorter one) and is counted.
class SimulatedClock final : public ITestClock {
public:
    explicit SimulatedClock(double shortStep = 1.0) : m_ShortStep(shortStep) {}
    void Drive(raidsim::Simulator& sim) { m_Sims.push_back(&sim); }
    bool Sleep(std::chrono::milliseconds duration, std::stop_token stop) override;
    [[nodiscard]] std::tm LocalTime() override;
    [[nodiscard]] int SecondWaits() const { return m_SecondWaits.load(); }
    /// Asks the run to stop at the n-th one-second wait (from within that wait).
    void StopAtSecondWait(int n, std::stop_source source);

private:
    double m_ShortStep;
    std::vector<raidsim::Simulator*> m_Sims;
    std::atomic<int> m_SecondWaits{0};
    int m_StopAt = -1;
    std::stop_source m_StopSource;
};

/// A scenario of one subsystem at `address` (family 1, four device ports, time frozen): ports
/// 0, 1 and 3 free 10 GB drives, port 2 a member of raid set 0.  Tests change it before use.
nlohmann::json BaseScenario(const std::string& address);

/// Simulated subsystems and agents attached to them.
class SimSubsystems {
public:
    SimSubsystems();
    ~SimSubsystems();
    /// Starts the scenario and attaches one agent per subsystem; false with a message.
    bool Start(const nlohmann::json& scenario, std::string* error);
    [[nodiscard]] raidsim::Simulator& Sim() { return m_Sim; }
    [[nodiscard]] monitor::CAgentItem& Agent(std::size_t i) { return *m_Agents.at(i); }
    /// One test item per agent, in order.
    [[nodiscard]] std::vector<_TESTITEM> Items();
    /// The simulator's "state" of the subsystem at `address`.
    nlohmann::json State(const std::string& address);

private:
    std::string m_IniPath;
    std::unique_ptr<settings::CPreferences> m_Preferences;
    raidsim::Simulator m_Sim;
    std::vector<std::unique_ptr<monitor::CAgentItem>> m_Agents;
};

/// One disk check over simulated subsystems, run to its end in simulated time.
struct Trial {
    SimSubsystems subsystems;
    SimulatedClock clock;
    RecordingView view;
    /// Starts the scenario, runs the disk check with its pages in `directory` and waits for
    /// every worker; false with a message.
    bool Run(const nlohmann::json& scenario, const TestSettings& settings,
             const std::string& directory, std::string* error);
};

// The report tests' temporary directory and file reader serve here too.
using report::testing::ReadFile;
using report::testing::TempDir;

/// The path of a file under tests/maintenance/golden.
std::string GoldenPath(const std::string& name);

/// The messages of a page: the plain texts of its paragraphs (not drive blocks or headings).
std::vector<std::string> Messages(const std::string& page);

} // namespace raidmon::maintenance::testing
