#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "maintenance/config_file.h"
#include "progress/progress.h"
#include "progress/up_dialog.h"

namespace raidmon::monitor {
class CAgentItem;
}

namespace raidmon::maintenance {

/// The result page of a batch configuration run, in the working directory.
inline constexpr const char* kConfigPageFile = "configresult.html";
/// Pause after each chosen subsystem, skipped ones included.
inline constexpr int kConfigPauseMs = 200;
/// The largest logo image a run sends, in bytes.
inline constexpr long kConfigLogoMax = 7998;
/// RunConfiguration's result when the configuration file cannot be read (nothing was run).
inline constexpr int kConfigNotStarted = 0;

/// One batch configuration run: the settings, the chosen agents and where the page goes.
struct ConfigJob {
    ConfigRecord record;
    /// The chosen agents in list order; they outlive the run.
    std::vector<monitor::CAgentItem*> agents;
    std::string pagePath = kConfigPageFile;
    /// Pauses between subsystems; empty: the calling thread sleeps.
    std::function<void(int milliseconds)> pause;
    /// The local time of the date rows; empty: now.
    std::function<std::tm()> clock;

    // Filled by the run.
    int failedSteps = 0;   // red paragraphs written
    std::string pageError; // why the page could not be created; empty otherwise
};

/// Applies the job's settings to each chosen agent in turn and writes "configresult.html".
///
/// Runs on the progress worker's thread.  Returns false, writing nothing, when no agent was
/// chosen or the page cannot be created (pageError says why); otherwise true once the page is
/// closed, whatever the controllers answered.  A Down agent is skipped without a page entry.
/// Every controller operation is made while holding the agent's m_Lock; a cancel request is
/// looked at before each agent.
bool ConfigWorker(progress::IProgress& progress, ConfigJob& job);

/// Runs a worker under a progress display and returns the display's result.
using ConfigRunner = std::function<int(const progress::CUPDialog::Worker& worker)>;

/// One Start of the configuration: reads the file at `configPath` into the job's record (a
/// missing PASSWORD presents `defaultPassword`), then runs ConfigWorker under `run`.  When the
/// file cannot be read, returns kConfigNotStarted with `error` set: nothing is sent and the
/// previous page stays as it was.
[[nodiscard]] int RunConfiguration(const std::string& configPath,
                                   const std::string& defaultPassword, ConfigJob& job,
                                   const ConfigRunner& run, std::string* error);

/// The message a run's result is shown with, in the current language: "Operation successfully"
/// for kProgressDone, "Operation was cancelled" for the other results below 65536, nothing
/// (empty) otherwise.
[[nodiscard]] std::string ConfigResultText(int result);
/// The message of a run in which steps failed: how many, and the page that says which (in the
/// current language).
[[nodiscard]] std::string FailedStepsText(const ConfigJob& job);

} // namespace raidmon::maintenance
