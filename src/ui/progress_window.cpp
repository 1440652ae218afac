/*
 * The Qt display of a progress run. Run starts the runner's Show on a helper thread and stays in
 * the dialog's modal loop. The runner's view calls are queued back to this thread, in order,
 * through Carry. m_Runner, m_CloseLocked and m_Ended link the user's Cancel and Close to the
 * runner until Close ends the dialog.
 */
#include "ui/progress_window.h"

#include <thread>

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/strings.h"
#include "ui/message_box.h"

namespace raidmon::ui {

CProgressWindow::CProgressWindow(QWidget* parent)
    : QDialog(parent), m_Text(new QLabel(this)), m_Bar(new QProgressBar(this)),
      m_Cancel(new QPushButton(Str(settings::kTextCancel), this)) {
    setObjectName(QStringLiteral("CProgressWindow"));
    m_Text->setObjectName(QStringLiteral("progressText"));
    m_Text->setTextFormat(Qt::PlainText);
    m_Bar->setObjectName(QStringLiteral("progressBar"));
    m_Cancel->setObjectName(QStringLiteral("cancel"));
    m_Text->setMinimumWidth(360);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Text);
    layout->addWidget(m_Bar);
    layout->addWidget(m_Cancel, 0, Qt::AlignRight);
    // Cancel is routed to reject, which asks the runner to cancel rather than closing the window.
    connect(m_Cancel, &QPushButton::clicked, this, &CProgressWindow::reject);
}

int CProgressWindow::Run(const std::string& caption, bool allowCancel,
                         const progress::Worker& worker) {
    progress::CUPDialog runner(*this, worker, caption, allowCancel);
    runner.SetCancelWait(m_CancelWait);
    // Exposed to reject() only while this call lasts, because the runner lives on this stack
    // frame.
    m_Runner = &runner;
    m_CloseLocked = false;
    m_Ended = false;
    m_Cancel->setEnabled(true);
    // Stays kProgressFailed unless the helper thread stores Show's result.
    int result = progress::kProgressFailed;
    // The runner waits on its own queue; it lives on a helper thread so that this thread keeps
    // painting the window and taking the user's clicks.
    std::thread display([&] { result = runner.Show(); });
    // Blocks until the queued Close calls done().
    exec();
    // The join comes before m_Runner is cleared, so the runner outlives every call the helper
    // thread makes.
    display.join();
    m_Runner = nullptr;
    return result;
}

void CProgressWindow::Carry(std::function<void()> call) {
    // A queued call runs on this object's thread, in the order the calls were posted, even when it
    // comes from the helper thread.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CProgressWindow::Open(const std::string& caption) {
    Carry([this, caption] {
        setWindowTitle(QString::fromStdString(caption));
        m_Text->clear();
        m_Bar->setRange(0, 100);
        m_Bar->setValue(0);
    });
}

void CProgressWindow::LockClose() {
    Carry([this] {
        m_CloseLocked = true;
        m_Cancel->setEnabled(false);
    });
}

void CProgressWindow::SetText(const std::string& text) {
    Carry([this, text] { m_Text->setText(QString::fromStdString(text)); });
}

void CProgressWindow::SetRange(int low, int high) {
    Carry([this, low, high] { m_Bar->setRange(low, high); });
}

void CProgressWindow::SetPos(int position) {
    Carry([this, position] { m_Bar->setValue(position); });
}

void CProgressWindow::Close(int result) {
    Carry([this, result] {
        // Set before done() so that closeEvent accepts the closing instead of turning it into a
        // cancel request.
        m_Ended = true;
        QDialog::done(result);
    });
}

void CProgressWindow::reject() {
    // Escape, "Cancel" and the Close command ask the runner; the window ends with the run.
    if (!m_CloseLocked && !m_Ended && m_Runner != nullptr) {
        m_Runner->Cancel();
    }
}

void CProgressWindow::closeEvent(QCloseEvent* event) {
    if (m_Ended) {
        event->accept();
        return;
    }
    // Before the run ends, closing the window is refused and treated like Cancel.
    event->ignore();
    reject();
}

} // namespace raidmon::ui
