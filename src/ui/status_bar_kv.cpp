/*
 * Builds the status bar from two plain-text labels: a message pane that takes all spare width and
 * a fixed-width clock pane on the right. Both SetMessage overloads end in SetLine. The string-id
 * overload first loads the text in the current language, and the other stamps and cuts it with
 * FormatStatusMessage. MessageText and ClockText read back exactly what the two labels show.
 */
#include "ui/status_bar_kv.h"

#include <algorithm>

#include <QLabel>

#include "monitor/main_loop.h"
#include "settings/strings.h"

namespace raidmon::ui {

CStatusBarKv::CStatusBarKv(QWidget* parent)
    : QStatusBar(parent), m_Message(new QLabel(this)), m_Clock(new QLabel(this)) {
    setObjectName(QStringLiteral("statusBar"));
    setSizeGripEnabled(false);
    m_Message->setObjectName(QStringLiteral("messagePane"));
    m_Clock->setObjectName(QStringLiteral("clockPane"));
    // Event lines carry controller texts: never read as markup.
    m_Message->setTextFormat(Qt::PlainText);
    m_Clock->setTextFormat(Qt::PlainText);
    // At least the pane's 120 pixels, and room for the longest clock text in this font.
    const int textWidth =
        m_Clock->fontMetrics().horizontalAdvance(QStringLiteral("2088/12/28  23:58:58")) + 12;
    m_Clock->setFixedWidth(std::max(kClockPaneWidth, textWidth));
    // Overrides the label's text-based minimum, so a long event line is clipped in the pane
    // instead of widening the bar and the window.
    m_Message->setMinimumWidth(1);
    addWidget(m_Message, 1);
    // As a permanent widget the clock stays at the right end and is not covered by temporary
    // status-bar messages.
    addPermanentWidget(m_Clock);
}

void CStatusBarKv::SetMessage(const std::tm& time, const std::string& message) {
    SetLine(monitor::FormatStatusMessage(time, message));
}

// Resolves the text first and then goes through the std::string overload, so both overloads stamp
// and cut in the same way.
void CStatusBarKv::SetMessage(const std::tm& time, unsigned stringId) {
    SetMessage(time, settings::LoadString(stringId));
}

void CStatusBarKv::SetLine(const std::string& line) {
    m_Message->setText(QString::fromStdString(line));
}

void CStatusBarKv::SetClock(const std::string& text) {
    m_Clock->setText(QString::fromStdString(text));
}

QString CStatusBarKv::MessageText() const {
    return m_Message->text();
}

QString CStatusBarKv::ClockText() const {
    return m_Clock->text();
}

} // namespace raidmon::ui
