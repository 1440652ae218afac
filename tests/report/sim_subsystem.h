#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "link/qellib.h"
#include "report/loopback_transport.h"
#include "report/report_job.h"
#include "sim/simulator.h"

namespace raidmon::report::testing {

/// The path of a file under tests/report/golden.
std::string GoldenPath(const std::string& name);
/// The whole file, or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);

/// A simulated subsystem from a scenario file of tests/report/golden, with a controller link
/// attached to it over loopback.
struct SimSubsystem {
    raidsim::Simulator sim;
    LoopbackTransport* transport = nullptr; // owned by link
    link::CQellibALL link;
    std::recursive_mutex mutex;
    MutexReportLock<std::recursive_mutex> lock{mutex};
    std::string address;

    /// Loads and starts the scenario and attaches the link; false with a message.  atAddress,
    /// when given, moves the subsystem there (each test takes a loopback address of its own).
    bool Start(const std::string& scenario, std::string* error, const std::string& atAddress = {});
    /// Makes every later answer of the controller carry a bad checksum (count -1), or the next
    /// count answers.
    void CorruptAnswers(int count);
};

/// A directory of its own under the system's temporary directory, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return m_Path; }
    [[nodiscard]] std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

/// Runs the report worker over the subsystem into path and returns the file's bytes.
std::string WriteReport(SimSubsystem& subsystem, const ReportSource& source,
                        const std::string& path, progress::IProgress* progress = nullptr);

/// The text without its "DateTime: " line, the one line that changes from run to run.
std::string WithoutDateLine(const std::string& text);

} // namespace raidmon::report::testing
