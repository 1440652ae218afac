/*
 * Carries what the monitor threads find to the user-interface thread: events become an event row,
 * a status-bar line and a log line, and agent states reach the agent rows. Cross-thread work goes
 * through CarryToUi, which runs the work inline on that thread, posts it when the caller holds an
 * agent's lock, and otherwise waits for it. Timers drive the clock and the warning count-down; the
 * recheck runs on its own thread, woken by a flag under m_RecheckMutex, so that no controller
 * query blocks the user-interface thread.
 */
#include "monitor/main_loop.h"

#include <algorithm>
#include <optional>

#include "link/query_records.h"
#include "link/status.h"
#include "platform/bytes.h"
#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::monitor {

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a struct owned by the caller, so calls from different threads do not share
    // one result.
    localtime_r(&now, &local);
    return local;
}

std::string FormatEventTime(const std::tm& t) {
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; a tm_mon of 0 shows as 1.
    return platform::StrFormat("%d-%d-%d  %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                               t.tm_hour, t.tm_min, t.tm_sec);
}

std::string FormatClock(const std::tm& t) {
    return platform::StrFormat("%d/%d/%d  %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                               t.tm_hour, t.tm_min, t.tm_sec);
}

std::string FormatStatusMessage(const std::tm& t, std::string_view message) {
    std::string line = platform::StrFormat("%d/%d/%d %d:%d:%d  ", t.tm_year + 1900, t.tm_mon + 1,
                                           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    line.append(message);
    // The text is cut after the time prefix is added, so a long message loses its end and never
    // its time.
    return std::string(platform::CutText(line, kStatusMessageMax));
}

MainLoop::MainLoop(IUiThread& ui, IMainWindow& window, const AgentList& agents,
                   FailedDeviceQueue& failedDevices, LogWriter writeLog, LocalTimeFn localTime,
                   TimerPeriods periods)
    : m_Ui(ui), m_Window(window), m_Agents(agents), m_FailedDevices(failedDevices),
      m_WriteLog(std::move(writeLog)), m_LocalTime(std::move(localTime)), m_Periods(periods) {}

MainLoop::~MainLoop() {
    StopTimers();
}

void MainLoop::StartTimers() {
    // A second call keeps the running recheck thread rather than starting another.
    if (!m_RecheckThread.joinable()) {
        m_RecheckThread = std::jthread([this](std::stop_token stop) { RecheckWorker(stop); });
    }
    m_Ui.StartTimer(CLOCK_TIMER, m_Periods.clock, [this] { UpdateClock(); });
    m_Ui.StartTimer(WARNING_TIMER, m_Periods.warning, [this] { CountDownWarnings(); });
    m_Ui.StartTimer(RECHECK_TIMER, m_Periods.recheck, [this] { RecheckFailedDevices(); });
}

void MainLoop::StopTimers() {
    for (const int id : {CLOCK_TIMER, WARNING_TIMER, RECHECK_TIMER, BEEPER_TIMER, FLASH_TIMER}) {
        m_Ui.StopTimer(id);
    }
    StopRecheckThread();
}

void MainLoop::StopRecheckThread() {
    if (!m_RecheckThread.joinable()) {
        return;
    }
    m_RecheckThread.request_stop();
    m_RecheckThread.join();
    // A request left over from before the stop is dropped, so a later StartTimers does not begin
    // with a stale pass.
    std::scoped_lock lock(m_RecheckMutex);
    m_RecheckDue = false;
}

void MainLoop::CarryToUi(const CAgentItem& agent, std::function<void()> work) {
    if (m_Ui.IsUiThread()) {
        work();
        return;
    }
    if (agent.m_Lock.HeldByCurrentThread() || agent.m_StateLock.HeldByCurrentThread()) {
        // Waiting here while holding an agent's lock could deadlock with whatever the
        // user-interface thread is doing.  The call queue keeps the order of what this agent
        // posts.
        m_Ui.Post(std::move(work));
        return;
    }
    RunOnUiAndWait(m_Ui, std::move(work), agent.StopToken());
}

namespace {
thread_local EventLevel t_LogLineLevel = EventLevel::Information;
thread_local std::string_view t_LogLineSource;
} // namespace

EventLevel LevelOfLogLine() {
    return t_LogLineLevel;
}

std::string_view SourceOfLogLine() {
    return t_LogLineSource;
}

void MainLoop::AddEvent(const CAgentItem& agent, const std::string& text, EventLevel level) {
    std::string source = agent.DisplayName();
    // The display name is read here on the caller's thread, and the text is copied into the
    // lambda, because a posted call may run after the caller's strings are gone.
    CarryToUi(agent,
              [this, source = std::move(source), text, level] { ShowEvent(source, text, level); });
}

void MainLoop::ShowEvent(const std::string& source, const std::string& text, EventLevel level) {
    // The time is taken before the event lock, so only the row, the status line and the log line
    // are inside it.
    const std::tm now = m_LocalTime();
    std::scoped_lock lock(m_EventLock);
    EventRow row{FormatEventTime(now), source, text};
    m_Events.Insert(row);
    m_Window.ShowEventRow(row);
    const std::string line = source + " " + text;
    m_Window.ShowStatusMessage(FormatStatusMessage(now, line));
    if (m_WriteLog) {
        // The thread-local level and source are set only for the length of m_WriteLog, which is
        // how LevelOfLogLine and SourceOfLogLine tell this line from any other.
        t_LogLineLevel = level;
        t_LogLineSource = source;
        m_WriteLog(line);
        t_LogLineLevel = EventLevel::Information;
        t_LogLineSource = {};
    }
}

void MainLoop::SetAgentState(CAgentItem& agent, AgentState state) {
    {
        std::scoped_lock lock(agent.m_StateLock);
        agent.m_State.store(state);
    }
    // The row shows the state as it is when the user-interface thread gets to it, so rows never
    // lag behind when updates of one agent overtake each other.
    CarryToUi(agent, [this, &agent, alive = agent.Liveness()] {
        if (!alive.expired()) {
            m_Window.ShowAgentState(agent, agent.State());
        }
    });
}

void MainLoop::UpdateClock() {
    m_Window.ShowClock(FormatClock(m_LocalTime()));
}

void MainLoop::CountDownWarnings() {
    m_Agents.ForEach([this](CAgentItem& agent) {
        // A quick check without the lock skips agents that have no warning; the count is read
        // again under the lock before it is changed.
        if (agent.m_WarningCount.load() == 0) {
            return;
        }
        // The state lock only: the agent's m_Lock may be held for the whole retried exchange
        // with a silent subsystem.
        std::scoped_lock lock(agent.m_StateLock);
        std::int32_t count = agent.m_WarningCount.load();
        if (count == 0) {
            return;
        }
        agent.m_WarningCount.store(--count);
        platform::Trace("warning count = %d", count);
        // With a count of 1, this tick makes it 0, and the agent shows Error if any errors stand,
        // else Normal; SetAgentState takes the state lock again, which this call already holds.
        if (count == 0 && agent.State() != AgentState::Down) {
            SetAgentState(agent,
                          agent.m_ErrorCount.load() != 0 ? AgentState::Error : AgentState::Normal);
        }
    });
}

void MainLoop::RecheckFailedDevices() {
    {
        std::scoped_lock lock(m_RecheckMutex);
        // Several ticks that come before the thread wakes collapse into a single pass.
        m_RecheckDue = true;
    }
    m_RecheckWake.notify_all();
}

void MainLoop::RecheckWorker(std::stop_token stop) {
    for (;;) {
        {
            std::unique_lock lock(m_RecheckMutex);
            // The stop-token wait returns false when a stop is requested, which ends the thread;
            // the flag is cleared before the pass, so a tick during a long pass schedules the next
            // one.
            if (!m_RecheckWake.wait(lock, stop, [this] { return m_RecheckDue; })) {
                return;
            }
            m_RecheckDue = false;
        }
        RecheckPass(stop);
    }
}

void MainLoop::RecheckPass(std::stop_token stop) {
    m_FailedDevices.Recheck([this, &stop](CAgentItem& agent, std::uint8_t port) {
        // A Down agent's devices wait until its monitor has revived it; a subsystem that has
        // just stopped answering is not asked either: each request would only keep the link
        // (and the poll that is to report it Down) waiting out the retries again.
        if (stop.stop_requested() || agent.State() == AgentState::Down || agent.IsSilent()) {
            return false;
        }
        link::_DEVICE_INFO info{};
        const link::Status status = agent.RetryGetDeviceInfo(port, &info);
        // Only transport failures are traced; any status other than success, or a device still
        // flagged failed, keeps the item for the next pass.
        if (link::IsTransportFailure(status)) {
            platform::Trace("RecheckFailedDevices==> Agent %s GetDeviceInfo(%d,...) failed, Error "
                            "Code = 0x%X",
                            agent.AddressText().c_str(), port, static_cast<unsigned>(status));
        }
        if (status != link::kStatusSuccess ||
            (platform::ToU16(info.state) & link::kDeviceFailed) != 0) {
            return false;
        }
        std::scoped_lock lock(agent.m_StateLock);
        // The error count does not go below 0: 1 becomes 0 and the agent shows Normal, and 0 stays
        // 0. Because the state lock is held here, the CarryToUi inside SetAgentState posts the row
        // update instead of waiting for it.
        const std::int32_t errors = std::max(agent.m_ErrorCount.load() - 1, 0);
        agent.m_ErrorCount.store(errors);
        if (agent.State() != AgentState::Down) {
            SetAgentState(agent, errors != 0 ? AgentState::Error : AgentState::Normal);
        }
        return true;
    });
}

void MainLoop::StartBeeper() {
    if (m_Ui.IsUiThread()) {
        m_Window.StartBeeper();
    } else {
        m_Ui.Post([this] { m_Window.StartBeeper(); });
    }
}

void MainLoop::StartFlashing() {
    if (m_Ui.IsUiThread()) {
        m_Window.StartFlashing();
    } else {
        m_Ui.Post([this] { m_Window.StartFlashing(); });
    }
}

void MainLoop::StopAlarm() {
    if (m_Ui.IsUiThread()) {
        m_Window.StopAlarm();
    } else {
        m_Ui.Post([this] { m_Window.StopAlarm(); });
    }
}

} // namespace raidmon::monitor
