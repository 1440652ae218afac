#pragma once

// Helpers shared by the desktop program's Qt tests.

#include <fstream>
#include <sstream>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace raidmon::ui::testing {

/// The whole file, or an empty text when it cannot be read.
inline std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Answers every message box that opens: records its text and presses OK (or Cancel).
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(bool ok = true) : m_Ok(ok) {
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible()) {
                    texts << box->text();
                    QAbstractButton* button =
                        box->button(m_Ok ? QMessageBox::Ok : QMessageBox::Cancel);
                    if (button == nullptr) {
                        button = box->button(QMessageBox::Ok);
                    }
                    button->click();
                }
            }
        });
        m_Timer.start(5);
    }
    /// Presses OK from now on (true) or Cancel where the box has one (false).
    void SetOk(bool ok) { m_Ok = ok; }
    QStringList texts;

private:
    bool m_Ok;
    QTimer m_Timer;
};

} // namespace raidmon::ui::testing
