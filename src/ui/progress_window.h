#pragma once

#include <string>

#include <QDialog>

#include "progress/progress.h"
#include "progress/up_dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace raidmon::ui {

/// The modal progress window: a status text, a bar and "Cancel", the desktop program's display
/// of a progress::CUPDialog run.  The runner serves it from a helper thread while this thread stays
/// in the window's modal loop; the runner's calls are carried here as queued events, in order.  Its
/// Close command and "Cancel" ask the runner to cancel; without cancelling both are greyed.
class CProgressWindow : public QDialog, public progress::IProgressView {
    Q_OBJECT
public:
    explicit CProgressWindow(QWidget* parent = nullptr);

    /// Runs `worker` on its own thread under the window; returns progress::kProgressDone,
    /// kProgressFailed or kProgressCancelled.
    int Run(const std::string& caption, bool allowCancel, const progress::Worker& worker);
    /// Shortens the two waits of a cancel (tests).
    void SetCancelWait(std::chrono::milliseconds wait) { m_CancelWait = wait; }

    // The display as the runner drives it (helper thread; carried to this one).
    void Open(const std::string& caption) override;
    void LockClose() override;
    void SetText(const std::string& text) override;
    void SetRange(int low, int high) override;
    void SetPos(int position) override;
    void Close(int result) override;

    QLabel* m_Text;
    QProgressBar* m_Bar;
    QPushButton* m_Cancel;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Carry(std::function<void()> call);

    progress::CUPDialog* m_Runner = nullptr; // while a run lasts
    bool m_CloseLocked = false;
    bool m_Ended = false;
    std::chrono::milliseconds m_CancelWait{1000};
};

} // namespace raidmon::ui
