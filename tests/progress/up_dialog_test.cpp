/*
 * Tests CUPDialog, which runs a worker function that reports through IProgress and forwards that
 * progress to an IProgressView. Show returns a done, failed or cancelled result. RecordingView
 * logs each view call so the tests can compare the exact sequence. The tests cover several cases:
 * mapping the worker's result, ignoring Cancel when cancelling is off, and giving up on a worker
 * that keeps running after Cancel. They also check that a worker which sees the flag ends within
 * the wait, and that the dialog can be shown again. The last test checks the line
 * TerminalProgressView draws on a terminal and that it writes nothing when piped.
 */
#include "progress/up_dialog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "progress/terminal_progress_view.h"

namespace raidmon::progress {
namespace {

using namespace std::chrono_literals;

// Records every call of the display in order, as "call:argument".
class RecordingView : public IProgressView {
public:
    void Open(const std::string& caption) override { Add("open:" + caption); }
    void LockClose() override { Add("lock"); }
    void SetText(const std::string& text) override { Add("text:" + text); }
    void SetRange(int low, int high) override {
        Add("range:" + std::to_string(low) + "-" + std::to_string(high));
    }
    void SetPos(int position) override { Add("pos:" + std::to_string(position)); }
    void Close(int result) override { Add("close:" + std::to_string(result)); }

    std::vector<std::string> Calls() {
        std::scoped_lock lock(m_Lock);
        return m_Calls;
    }

private:
    void Add(std::string call) {
        std::scoped_lock lock(m_Lock);
        m_Calls.push_back(std::move(call));
    }
    // The worker thread and the display both call the view, so every access to the log holds this
    // mutex.
    std::mutex m_Lock;
    std::vector<std::string> m_Calls;
};

TEST(UpDialog, WorkerResultBecomesTheDialogResult) {
    struct Row {
        const char* name;
        bool workerResult;
        int expected;
    };
    for (const Row& row :
         {Row{"done", true, kProgressDone}, Row{"failed", false, kProgressFailed}}) {
        SCOPED_TRACE(row.name);
        RecordingView view;
        CUPDialog dialog(
            view,
            [&](IProgress& progress) {
                progress.SetRange(0, 100);
                progress.Step("step one", 50);
                return row.workerResult;
            },
            "Please wait...", true);
        EXPECT_EQ(dialog.Show(), row.expected);
        EXPECT_EQ(view.Calls(),
                  (std::vector<std::string>{"open:Please wait...", "range:0-100", "text:step one",
                                            "pos:50", "close:" + std::to_string(row.expected)}));
    }
}

TEST(UpDialog, WithoutAllowCancelCloseIsLockedAndCancelIgnored) {
    RecordingView view;
    // The worker needs the dialog, but the dialog does not exist when the lambda is made, so the
    // pointer is filled in after construction.
    CUPDialog* shown = nullptr;
    CUPDialog dialog(
        view,
        [&](IProgress& progress) {
            // With cancelling turned off, Cancel has no effect and IsCancelled stays false, so the
            // worker reports success.
            shown->Cancel();
            return !progress.IsCancelled();
        },
        std::string(300, 'c'), false);
    shown = &dialog;
    EXPECT_EQ(dialog.Show(), kProgressDone);
    const auto calls = view.Calls();
    ASSERT_GE(calls.size(), 2U);
    EXPECT_EQ(calls[0], "lock"); // before the display opens
    // The 300-character caption is cut to kCaptionMax characters.
    EXPECT_EQ(calls[1], "open:" + std::string(kCaptionMax, 'c'));
}

TEST(UpDialog, CancelDuringALongStepTerminatesAndDropsLaterProgress) {
    RecordingView view;
    std::atomic<bool> workerEnded{false};
    std::atomic<bool> inStep{false};
    std::atomic<bool> release{false};
    CUPDialog dialog(
        view,
        [&](IProgress& progress) {
            progress.SetText("working");
            inStep = true;
            // A long step that does not look at the cancel flag.
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
            progress.Step("too late", 99);
            workerEnded = true;
            return true;
        },
        "Please wait...", true);
    // After Cancel, the display waits this long for the worker before it gives up.
    dialog.SetCancelWait(50ms);
    std::thread canceller([&] {
        while (!inStep) {
            std::this_thread::sleep_for(1ms);
        }
        dialog.Cancel();
    });
    // Show returns while the worker is still inside its loop.
    EXPECT_EQ(dialog.Show(), kProgressCancelled);
    canceller.join();
    EXPECT_FALSE(workerEnded); // the display did not wait for the worker
    release = true;
    dialog.Reset(); // waits for the worker's next check
    EXPECT_TRUE(workerEnded);
    // The "too late" step does not appear, because progress reported after termination is dropped.
    // The close call comes after "Terminating...", a close lock and "Terminated.".
    EXPECT_EQ(view.Calls(), (std::vector<std::string>{"open:Please wait...", "text:working",
                                                      "text:Terminating...", "lock",
                                                      "text:Terminated.", "close:65538"}));
}

TEST(UpDialog, WorkerThatChecksTheFlagEndsWithinTheFirstWait) {
    RecordingView view;
    CUPDialog* shown = nullptr;
    CUPDialog dialog(
        view,
        [&](IProgress& progress) {
            shown->Cancel();
            while (!progress.IsCancelled()) {
                std::this_thread::sleep_for(1ms);
            }
            return true;
        },
        "Please wait...", true);
    shown = &dialog;
    // The wait is long, but the worker sees the flag within milliseconds, so Show returns long
    // before the 4 s limit.
    dialog.SetCancelWait(5s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog.Show(), kProgressCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    const auto calls = view.Calls();
    // "Terminated." is shown only when the worker outlives the wait.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "text:Terminated."), 0);
}

TEST(UpDialog, CanBeShownAgainAfterARun) {
    RecordingView view;
    int runs = 0;
    CUPDialog dialog(
        view,
        [&](IProgress&) {
            ++runs;
            // The first run returns false and the second returns true, so the two Show calls give
            // Failed and then Done.
            return runs == 2;
        },
        "again", true);
    EXPECT_EQ(dialog.Show(), kProgressFailed);
    EXPECT_EQ(dialog.Show(), kProgressDone);
    EXPECT_EQ(runs, 2);
}

TEST(TerminalProgressView, DrawsOneLineOnATerminalAndNothingWhenPiped) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream gathers the output in memory; buffer and size are valid after fclose.
    std::FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    {
        TerminalProgressView shown(stream, true);
        shown.Open("Please wait...");
        shown.SetRange(0, 200);
        shown.SetText("Scanning Subsystem...");
        shown.SetPos(50);
        // Position 50 in the range 0-200 is 25%.
        EXPECT_EQ(shown.Line(), "Please wait...: Scanning Subsystem...  25%");
        shown.Close(kProgressDone);
        // false marks the stream as not a terminal, so this view draws nothing.
        TerminalProgressView piped(stream, false);
        piped.Open("quiet");
        piped.SetText("nothing");
        piped.Close(kProgressDone);
    }
    std::fclose(stream);
    const std::string written(buffer, size);
    std::free(buffer);
    // Close ends the progress line with a newline.
    EXPECT_EQ(written.back(), '\n');
    // "\r\033[K" moves to the start of the line and clears it before each redraw.
    EXPECT_NE(written.find("\r\033[KPlease wait...: Scanning Subsystem...  25%"),
              std::string::npos);
    EXPECT_EQ(written.find("quiet"), std::string::npos);
}

} // namespace
} // namespace raidmon::progress
