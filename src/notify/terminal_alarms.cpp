/*
 * Runs the beeper and the flashing of a windowless front-end as timers of the user-interface
 * thread, and rings the terminal bell.
 */
#include "notify/terminal_alarms.h"

#include <unistd.h>

#include "monitor/main_loop.h"

namespace raidmon::notify {

void RingTerminalBell() {
    // The bell is written only when stderr is a terminal, so redirected output never gets a BEL.
    if (::isatty(STDERR_FILENO) == 1) {
        const char bell = '\a';
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, &bell, 1);
    }
}

TerminalAlarms::TerminalAlarms(monitor::IUiThread& ui, Bell bell, std::chrono::milliseconds period)
    : m_Ui(ui), m_Bell(std::move(bell)), m_Period(period) {}

void TerminalAlarms::StartBeeper() {
    m_Ui.StartTimer(monitor::BEEPER_TIMER, m_Period, m_Bell);
}

void TerminalAlarms::StartFlashing() {
    // Flashing's timer does nothing on each tick.
    m_Ui.StartTimer(monitor::FLASH_TIMER, m_Period, [] {});
}

void TerminalAlarms::StopAlarm() {
    m_Ui.StopTimer(monitor::BEEPER_TIMER);
    m_Ui.StopTimer(monitor::FLASH_TIMER);
}

} // namespace raidmon::notify
