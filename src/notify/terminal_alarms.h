#pragma once

#include <chrono>
#include <functional>

#include "monitor/ui_thread.h"

namespace raidmon::notify {

/// Rings the terminal's bell: one BEL on the error stream when that is a terminal (a service's
/// log gains no control characters).
void RingTerminalBell();

/// The beeper and the flashing of a front-end without a window: the beeper rings the bell
/// every period; flashing has no window to draw attention to, so its timer only runs until
/// the alarm is stopped.  Both run as the user-interface thread's timers, so a later event only
/// restarts them.
class TerminalAlarms {
public:
    using Bell = std::function<void()>;

    explicit TerminalAlarms(monitor::IUiThread& ui, Bell bell = RingTerminalBell,
                            std::chrono::milliseconds period = std::chrono::milliseconds(1000));

    void StartBeeper();
    void StartFlashing();
    /// Stops both timers; nothing when neither runs.
    void StopAlarm();

private:
    monitor::IUiThread& m_Ui;
    const Bell m_Bell;
    const std::chrono::milliseconds m_Period;
};

} // namespace raidmon::notify
