// Messages raised by monitor threads: never waited for, never stacked.
#include "notify/message_board.h"

#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "notify_doubles.h"
#include "settings/strings.h"

namespace raidmon::notify {
namespace {

using testing::Journal;
using testing::RecordingPresenter;

TEST(MessageBoard, OpenTextIsNotStackedAndCallersNeverWait) {
    Journal journal;
    RecordingPresenter presenter(journal, /*keepOpen=*/true); // nobody at the screen
    MessageBoard board(presenter);

    // Several monitor threads hit the same unreachable server; none of them waits.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&board] {
            for (int j = 0; j < 10; ++j) {
                board.ShowMessage(505);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    board.ShowText("Net Messenger: host unreachable");
    board.ShowText("Net Messenger: host unreachable");
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"Failed to connect SMTP server",
                                                           "Net Messenger: host unreachable"}));
    EXPECT_EQ(board.OpenCount(), 2u);

    // Once dismissed, the next failure is shown again.
    presenter.DismissAll();
    EXPECT_EQ(board.OpenCount(), 0u);
    board.ShowMessage(505);
    EXPECT_EQ(journal.Entries().size(), 3u);
    EXPECT_EQ(journal.Entries().back(), "Failed to connect SMTP server");

    // The current language's text.
    settings::SetUILanguage(false);
    board.ShowMessage(506);
    settings::SetUILanguage(true);
    EXPECT_EQ(journal.Entries().back(), settings::LoadString(506, false));
}

TEST(MessageBoard, ConsoleLinesGoToStderrAndTheLogOnce) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<std::string> logged;
    MessageBoard* boardOfLog = nullptr;
    // A log file that cannot be written reports that through the same board: shown once, not
    // in an endless loop.
    ConsoleMessagePresenter presenter(
        [&](std::string_view text) {
            logged.emplace_back(text);
            boardOfLog->ShowMessage(112);
        },
        fds[1]);
    MessageBoard board(presenter);
    boardOfLog = &board;
    board.ShowMessage(506);
    ::close(fds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    EXPECT_EQ(output, "raidmonctl: No SMTP Server Found!!\n"
                      "raidmonctl: Failed to write to log file\n");
    EXPECT_EQ(logged,
              (std::vector<std::string>{"No SMTP Server Found!!", "Failed to write to log file"}));
    EXPECT_EQ(board.OpenCount(), 0u);
}

} // namespace
} // namespace raidmon::notify
