#pragma once

#include <ctime>
#include <string>

#include <QStatusBar>

class QLabel;

namespace raidmon::ui {

/// The status bar: a message pane and, in the last 120 pixels, the clock pane.
class CStatusBarKv : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kClockPaneWidth = 120;

    explicit CStatusBarKv(QWidget* parent = nullptr);
    /// Shows "year/month/day hour:minute:second  message" for `time`, cut to 127 characters.
    void SetMessage(const std::tm& time, const std::string& message);
    /// The same with the string-table text `stringId` of the current language.
    void SetMessage(const std::tm& time, unsigned stringId);
    /// Shows a line that is already stamped and cut.
    void SetLine(const std::string& line);
    void SetClock(const std::string& text);
    [[nodiscard]] QString MessageText() const;
    [[nodiscard]] QString ClockText() const;

private:
    QLabel* m_Message;
    QLabel* m_Clock;
};

} // namespace raidmon::ui
