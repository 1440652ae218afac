#include "ui/qt_ui_thread.h"

#include <memory>

#include <QCoreApplication>
#include <QThread>

namespace raidmon::ui {

QtUiThread::QtUiThread() : m_Receiver(new QObject) {}

QtUiThread::~QtUiThread() {
    Stop();
    // Queued calls die with their receiver; each one's captures are destroyed unrun.
    delete m_Receiver;
}

void QtUiThread::Stop() {
    m_Accepting.store(false);
    for (auto& [id, timer] : m_Timers) {
        timer->stop();
        timer->deleteLater();
    }
    m_Timers.clear();
}

bool QtUiThread::Post(std::function<void()> call) {
    if (!m_Accepting.load()) {
        return false;
    }
    // A std::function that is moved into the queued event: when the receiver is destroyed
    // before the event runs, Qt destroys the functor without calling it.
    auto shared = std::make_shared<std::function<void()>>(std::move(call));
    return QMetaObject::invokeMethod(
        m_Receiver,
        [this, shared] {
            if (m_Accepting.load()) {
                (*shared)();
            }
        },
        Qt::QueuedConnection);
}

bool QtUiThread::IsUiThread() const {
    return QThread::currentThread() == m_Receiver->thread();
}

void QtUiThread::StartTimer(int id, std::chrono::milliseconds period, std::function<void()> tick) {
    if (!m_Accepting.load()) {
        return;
    }
    QTimer*& timer = m_Timers[id];
    if (timer == nullptr) {
        timer = new QTimer(m_Receiver);
    }
    timer->disconnect();
    QObject::connect(timer, &QTimer::timeout, m_Receiver, std::move(tick));
    timer->start(period);
}

void QtUiThread::StopTimer(int id) {
    const auto found = m_Timers.find(id);
    if (found == m_Timers.end()) {
        return;
    }
    found->second->stop();
    found->second->deleteLater();
    m_Timers.erase(found);
}

bool QtUiThread::IsTimerRunning(int id) const {
    const auto found = m_Timers.find(id);
    return found != m_Timers.end() && found->second->isActive();
}

} // namespace raidmon::ui
