#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/command_records.h"

namespace raidmon::monitor {
class CAgentItem;
}

namespace raidmon::maintenance {

/// Self-test kinds.
inline constexpr int kShortSelfTest = 1;
inline constexpr int kExtendedSelfTest = 2;

/// The index page of a run, written in the run's directory.
inline constexpr const char* kTestResultFile = "testresult.html";

/// What a disk check does on each chosen subsystem.
struct TestSettings {
    bool offline = false;              // off-line data collection
    bool selfTest = false;             // S.M.A.R.T. self-test
    int selfTestKind = kShortSelfTest; // kShortSelfTest or kExtendedSelfTest
    int readWritePercent = 0;          // 0..100; 0: no read/write test
    /// The volume sets to create on a raid set of the free disks; a copy taken when the run
    /// starts.
    std::vector<link::_VOLUMESET_CAP> volumes;
};

/// One chosen subsystem.  The agent is not owned: the caller keeps it alive until the run's
/// workers have ended (CDiskCheckRun::Wait).
struct _TESTITEM {
    monitor::CAgentItem* agent = nullptr;
    int position = 0; // the subsystem's row in the test item list
};

/// Columns of the test item list.
enum class TestColumn { Ip = 0, TestType = 1, Progress = 2, Channels = 3 };
struct TestListColumn {
    const char* title;
    int width; // pixels
};
inline constexpr std::array<TestListColumn, 4> kTestListColumns = {{
    {"IP", 130},
    {"Test Type", 150},
    {"Progress", 80},
    {"Channels", 150},
}};

/// How one subsystem's worker ended.
struct WorkerOutcome {
    enum class Kind {
        Done,         // every chosen step ran to its end
        Failed,       // a test or the creation step failed; the page says why
        NoSystemInfo, // the system information could not be read: nothing was tested
        Stopped       // a stop request ended the worker
    };
    Kind kind = Kind::Done;
    std::string reason; // Failed: the last message written to the page, or the failed checks
    /// Drives that failed a check (S.M.A.R.T. thresholds exceeded, a test not passed) and
    /// volume sets that could not be created, while the steps themselves ran to their end.
    int failedChecks = 0;
};

/// The test item list a run fills: one row per chosen subsystem.
///
/// AddRow and ReportFileError are called by CDiskCheckRun::Start on its caller's thread.
/// SetItemText and RunEnded are called from the worker threads, concurrently: the desktop
/// program posts them to its user-interface thread and must not wait there for anything the
/// workers hold.
class ITestListView {
public:
    virtual ~ITestListView() = default;
    /// Appends one empty row.
    virtual void AddRow() = 0;
    /// Sets the text of one column of row `row` (0-based position).
    virtual void SetItemText(int row, TestColumn column, const std::string& text) = 0;
    /// A result page could not be created: its path and the system's reason.  The subsystem of
    /// a page that could not be created is not tested; without the index page nothing runs.
    virtual void ReportFileError(const std::string& path, const std::string& reason) = 0;
    /// Every worker of the run has ended (called on the last worker's thread, or on the thread
    /// of Start when no worker started).
    virtual void RunEnded() {}
    /// One worker has ended (called on its thread, before RunEnded).  The list itself shows
    /// nothing of it; the command line reports it.
    virtual void WorkerEnded(int /*row*/, const WorkerOutcome& /*outcome*/) {}
};

/// The waits of a disk check.  The real one sleeps; tests drive simulated time with their own.
class ITestClock {
public:
    virtual ~ITestClock() = default;
    /// Waits `duration`; returns false at once when `stop` is requested (before or during).
    virtual bool Sleep(std::chrono::milliseconds duration, std::stop_token stop) = 0;
    /// The local time of a page's date row.
    [[nodiscard]] virtual std::tm LocalTime() = 0;
};

/// The clock of real runs: sleeps end early on a stop request.
class RealTestClock final : public ITestClock {
public:
    bool Sleep(std::chrono::milliseconds duration, std::stop_token stop) override;
    [[nodiscard]] std::tm LocalTime() override;
};

/// One disk-check run over the chosen subsystems: the index page "testresult.html", one page per
/// subsystem, and one worker thread per subsystem running the chosen tests and then the raid set
/// and volume set creation.  Each controller operation of a worker holds that agent's `m_Lock`.
///
/// Start and Wait are called from one thread (the user-interface thread, or the command line's
/// main thread); RequestStop and IsRunning from any.  The destructor asks the workers to stop
/// and waits for them.
class CDiskCheckRun {
public:
    /// `clock` may be null for the real clock; it must outlive the run.  The pages are written in
    /// `directory` ("" for the working directory).
    explicit CDiskCheckRun(ITestClock* clock = nullptr, std::string directory = "");
    ~CDiskCheckRun();
    CDiskCheckRun(const CDiskCheckRun&) = delete;
    CDiskCheckRun& operator=(const CDiskCheckRun&) = delete;

    /// Writes the index page, adds one row per item and starts one worker per item whose page
    /// could be created.  False when the index page cannot be created (reported to the view; no
    /// worker starts) or a run was already started.  `view` must outlive the workers.
    bool Start(const std::vector<_TESTITEM>& items, const TestSettings& settings,
               ITestListView& view);
    /// Asks every worker to stop: each ends within about a second (at its next one-second wait
    /// or polling pass, or when the controller exchange in progress ends), closing its page.
    void RequestStop();
    /// Waits until every worker has ended; after it the view is no longer called.
    void Wait();
    /// Whether any worker is still running.
    [[nodiscard]] bool IsRunning() const;
    /// The page file name of a subsystem: "<address>.html", or "<address>_ControllerNN.html"
    /// (controller index + 1) for one controller of a multi-controller subsystem.
    [[nodiscard]] static std::string PageName(const monitor::CAgentItem& agent);

private:
    void OneWorkerEnded();

    ITestClock* m_Clock;
    std::unique_ptr<RealTestClock> m_RealClock;
    std::string m_Directory;
    ITestListView* m_View = nullptr;
    TestSettings m_Settings; // the workers' copy, unchanged while they run
    bool m_Started = false;
    std::stop_source m_Stop;
    std::atomic<int> m_Running{0};
    // Declared last: joined before the members they use are destroyed.
    std::vector<std::jthread> m_Workers;
};

} // namespace raidmon::maintenance
