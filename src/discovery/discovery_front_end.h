#pragma once

#include <functional>
#include <string>
#include <vector>

#include "monitor/agent_state.h"
#include "progress/progress.h"

namespace raidmon::monitor {
class CAgentItem;
}

namespace raidmon::discovery {

/// One row of the agent list as both front-ends show it.
struct AgentRow {
    std::string number;                                      // "%03d": the row's 0-based position
    monitor::AgentState state = monitor::AgentState::Normal; // the row's state image
    const monitor::CAgentItem* agent = nullptr;              // the row's item data; not owned
    std::string displayName;                                 // address, or "address:ControllerNN"
    std::string serialNumber;                                // up to 16 characters
    std::string description; // the description or the controller name
};

/// What discovery needs of the front-end that shows the agent list: its message boxes, the
/// progress display of the scan and the agent list itself.  Called on the thread that runs the
/// main window's commands (the user-interface thread of the desktop program).
class IDiscoveryFrontEnd {
public:
    using Worker = progress::Worker;

    virtual ~IDiscoveryFrontEnd() = default;
    /// A message box titled "Monitoring Utility" with the string-table text `stringId`.
    virtual void ShowMessage(unsigned stringId) = 0;
    /// The same with a fixed text.
    virtual void ShowMessageText(const std::string& text) = 0;
    /// A question with OK and Cancel, Cancel the default; true for OK.
    virtual bool AskOkCancel(unsigned stringId) = 0;
    /// Runs the worker on a thread of its own under the modal progress display with the
    /// caption and returns the run's result (progress::kProgressDone, kProgressFailed or
    /// kProgressCancelled).
    virtual int RunWithProgress(const std::string& caption, bool allowCancel,
                                const Worker& worker) = 0;
    /// The agent list was rebuilt: every row, in list order.
    virtual void ShowAgentRows(const std::vector<AgentRow>& rows) = 0;
    /// Whether the run is ending: sweeps and attaches in progress then give up within a
    /// fraction of a second, and the saved agents still to attach are listed without waiting
    /// for their answers.  Any thread may ask.
    virtual bool IsEnding() { return false; }
};

} // namespace raidmon::discovery
