#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace raidmon::progress {

/// Results of a progress run: the worker returned true; it returned false or its thread did not
/// start; the run was ended by a cancel request (high word 1, low word 2).  Callers treat every
/// result but kProgressDone as "cancelled".
inline constexpr int kProgressDone = 1;
inline constexpr int kProgressFailed = 2;
inline constexpr int kProgressCancelled = 65538;

/// The longest caption, in bytes; a longer one is cut.
inline constexpr std::size_t kCaptionMax = 255;

/// Texts shown while a cancel request ends the run.
inline constexpr const char* kTerminatingText = "Terminating...";
inline constexpr const char* kTerminatedText = "Terminated.";

/// What a worker routine reports its progress to.  Called on the worker's thread; each call
/// returns once the display has shown it, or at once when the display is gone or a cancel was
/// requested (the call is then dropped).
class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int position) = 0;
    /// True once a cancel was requested; workers look at it between their steps and stop.
    [[nodiscard]] virtual bool IsCancelled() const = 0;

    /// The status text, then the position: one progress step.
    void Step(const std::string& text, int position) {
        SetText(text);
        SetPos(position);
    }
};

/// A progress sink that shows nothing and never cancels: for callers that run a worker without
/// a display.
class NullProgress final : public IProgress {
public:
    void SetText(const std::string& /*text*/) override {}
    void SetRange(int /*low*/, int /*high*/) override {}
    void SetPos(int /*position*/) override {}
    [[nodiscard]] bool IsCancelled() const override { return false; }
};

/// A worker routine: runs one long job, reporting to `progress`; true when the job is done.
using Worker = std::function<bool(IProgress& progress)>;

/// The progress display as the runner drives it: the desktop program's modal dialog, or the
/// terminal's progress line.  Every call comes on the thread that runs the display (the thread
/// that called CUPDialog::Show).
class IProgressView {
public:
    virtual ~IProgressView() = default;
    /// The display opens: the caption, an empty status text, position 0, range 0 to 100.
    virtual void Open(const std::string& caption) = 0;
    /// Greys the Close command and disables "Cancel".
    virtual void LockClose() = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int position) = 0;
    /// The display ends with the run's result.
    virtual void Close(int result) = 0;
};

} // namespace raidmon::progress
