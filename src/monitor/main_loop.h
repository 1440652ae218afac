#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "monitor/agent_list.h"
#include "monitor/agent_state.h"
#include "monitor/event_queue.h"
#include "monitor/main_window.h"
#include "monitor/ui_thread.h"

namespace raidmon::monitor {

// Timer ids of the main window.
inline constexpr int CLOCK_TIMER = 16130;
inline constexpr int WARNING_TIMER = 16131;
inline constexpr int RECHECK_TIMER = 16132;
inline constexpr int BEEPER_TIMER = 16133;
inline constexpr int FLASH_TIMER = 16134;

/// Seconds an agent shows the warning state after a warning-level controller event.
inline constexpr std::int32_t kWarningSeconds = 10;
/// The longest status-bar message, in bytes.
inline constexpr std::size_t kStatusMessageMax = 127;

/// Periods of the main window's timers; tests shorten them.
struct TimerPeriods {
    std::chrono::milliseconds clock{1000};
    std::chrono::milliseconds warning{1000}; // one tick counts one warning second down
    std::chrono::milliseconds recheck{5000};
};

/// The local date and time now.
using LocalTimeFn = std::function<std::tm()>;
/// The system's local time.
[[nodiscard]] std::tm LocalTimeNow();

/// "year-month-day  hour:minute:second" (no leading zeros): the time column of an event row.
[[nodiscard]] std::string FormatEventTime(const std::tm& time);
/// "year/month/day  hour:minute:second" (no leading zeros): the status bar's clock.
[[nodiscard]] std::string FormatClock(const std::tm& time);
/// "year/month/day hour:minute:second  message", cut to kStatusMessageMax bytes
/// without splitting a character.
[[nodiscard]] std::string FormatStatusMessage(const std::tm& time, std::string_view message);

/// The level of the event whose line the log writer is writing, when asked from within that
/// call (on the user-interface thread); Information for any other line.
[[nodiscard]] EventLevel LevelOfLogLine();
/// The source (the agent's display name) of the event whose line the log writer is writing,
/// when asked from within that call; empty for any other line.
[[nodiscard]] std::string_view SourceOfLogLine();

/// The event list: every row of the run, newest first.  Used on the user-interface thread only.
class EventList {
public:
    void Insert(EventRow row) { m_Rows.push_front(std::move(row)); }
    [[nodiscard]] const std::deque<EventRow>& Rows() const { return m_Rows; }
    [[nodiscard]] std::size_t Size() const { return m_Rows.size(); }

private:
    std::deque<EventRow> m_Rows;
};

/// Sets an agent's state and shows it in the agent's row.
class IAgentStates {
public:
    virtual ~IAgentStates() = default;
    /// Stores the state in `m_State` under the agent's lock and has the user-interface thread
    /// show it.  Callable from any thread, also while holding the agent's lock.
    virtual void SetAgentState(CAgentItem& agent, AgentState state) = 0;
};

/// The main window's engine, the same for both front-ends: it shows events (event row, status
/// bar, log line), carries agent states to the agent list, runs the clock, the warning
/// count-down and the failed-device recheck on the user-interface thread's timers, and starts
/// and stops the alarms.
class MainLoop : public IAgentStates {
public:
    /// Writes one line (without time stamp) to the log file; runs on the user-interface thread.
    using LogWriter = std::function<void(std::string_view line)>;

    MainLoop(IUiThread& ui, IMainWindow& window, const AgentList& agents,
             FailedDeviceQueue& failedDevices, LogWriter writeLog,
             LocalTimeFn localTime = LocalTimeNow, TimerPeriods periods = {});
    /// Stops the timers.
    ~MainLoop() override;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    /// Starts the clock, warning and recheck timers (the main window's start).
    void StartTimers();
    /// Stops every timer of the main window (its close).
    void StopTimers();

    /// Shows one event of the agent: a row at the top of the event list, the source and text in
    /// the status bar, and the same line in the log file, under the event lock so that lines of
    /// different agents never interleave.  Callable from any thread; performed on the
    /// user-interface thread, and the caller waits for it (unless the agent is being stopped).
    /// `level` is the event's severity, as LevelOfLogLine() tells the log writer.
    void AddEvent(const CAgentItem& agent, const std::string& text,
                  EventLevel level = EventLevel::Information);

    void SetAgentState(CAgentItem& agent, AgentState state) override;

    /// Timer work, on the user-interface thread.  None of it waits for a controller: an agent's
    /// exchanges may take seconds while its subsystem is silent, and every other agent's events
    /// pass through this thread meanwhile.
    void UpdateClock();
    /// Counts each agent's warning seconds down; at 0 the agent shows Error while errors stand,
    /// else Normal.  A Down agent stays Down: only its monitor brings it back.
    void CountDownWarnings();
    /// Starts a recheck pass on the recheck thread (unless one is due already): each queued
    /// failed device is asked again; one that answers and is no longer failed comes out of the
    /// queue and takes one error off its agent (not below 0).  The devices of Down agents wait.
    void RecheckFailedDevices();

    /// Alarm starts and stop: run at once on the user-interface thread, else queued to it
    /// without waiting (a monitor thread that waited here could hold up its agent's removal).
    void StartBeeper();
    void StartFlashing();
    void StopAlarm();

    /// The event list (user-interface thread only).
    [[nodiscard]] const EventList& Events() const { return m_Events; }
    [[nodiscard]] IUiThread& Ui() { return m_Ui; }

private:
    /// Runs `work` on the user-interface thread: inline there; posted without waiting when the
    /// caller holds the agent's lock; else waits unless the agent is stopped meanwhile.
    void CarryToUi(const CAgentItem& agent, std::function<void()> work);
    void ShowEvent(const std::string& source, const std::string& text, EventLevel level);
    /// The recheck thread: one pass each time RecheckFailedDevices asks for one.
    void RecheckWorker(std::stop_token stop);
    void RecheckPass(std::stop_token stop);
    void StopRecheckThread();

    IUiThread& m_Ui;
    IMainWindow& m_Window;
    const AgentList& m_Agents;
    FailedDeviceQueue& m_FailedDevices;
    const LogWriter m_WriteLog;
    const LocalTimeFn m_LocalTime;
    const TimerPeriods m_Periods;

    // The main window's event lock: keeps the row, status text and log line of one event
    // together.
    std::mutex m_EventLock;
    EventList m_Events; // user-interface thread only

    std::mutex m_RecheckMutex;
    std::condition_variable_any m_RecheckWake;
    bool m_RecheckDue = false; // guarded by m_RecheckMutex
    // Declared last: stopped before the members it uses go.
    std::jthread m_RecheckThread;
};

} // namespace raidmon::monitor
