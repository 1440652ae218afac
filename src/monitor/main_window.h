#pragma once

#include <string>

#include "monitor/agent_state.h"
#include "settings/message_sink.h"

namespace raidmon::monitor {

class CAgentItem;

/// One row of the event list.
struct EventRow {
    std::string time;   // "year-month-day  hour:minute:second", no leading zeros
    std::string source; // the agent's display name
    std::string text;
};

/// The main window as the engine drives it: what a front-end shows.  The desktop program shows
/// a window; the headless front-end prints or records.  The engine decides what is shown and
/// when (MainLoop); the front-end only shows it.
///
/// Every call except ShowMessage comes on the user-interface thread (IUiThread).  ShowMessage
/// (a message box with one OK button) may come from any thread and returns once dismissed.
class IMainWindow : public settings::IMessageSink {
public:
    /// A message box like ShowMessage's with a text made at run time (a path and a reason);
    /// called by the start-up, on the thread that runs it, and returns once dismissed.
    virtual void ShowMessageText(const std::string& text) = 0;
    /// A new row at the top of the event list; the list keeps every row of the run.
    virtual void ShowEventRow(const EventRow& row) = 0;
    /// The message pane of the status bar: the line is already stamped and cut to 127 characters.
    virtual void ShowStatusMessage(const std::string& line) = 0;
    /// The clock pane of the status bar.
    virtual void ShowClock(const std::string& text) = 0;
    /// The state image of the agent's row in the agent list; nothing when it has no row yet.
    virtual void ShowAgentState(const CAgentItem& agent, AgentState state) = 0;
    /// Alarm starts: each sets the alarm caption and starts (or restarts) its repeating timer.
    virtual void StartBeeper() = 0;
    virtual void StartFlashing() = 0;
    /// Stops the beeper and the flashing and restores the window's first caption.
    virtual void StopAlarm() = 0;
};

} // namespace raidmon::monitor
