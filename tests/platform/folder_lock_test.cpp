/*
 * Tests DataFolderLock, which grants one holder at a time the right to write into a data folder.
 * The first test runs eight threads that each do 25 locked read-increment-write steps on a shared
 * counter file, so any lost update would leave the count below 200. The second test forks a child
 * that holds the lock and uses two pipes to order the steps: the child reports that it holds the
 * lock, then waits to be released. The parent checks that a timed-out acquire names the holder,
 * then frees the child by closing the pipe or killing it, and takes the lock itself.
 */
#include "platform/folder_lock.h"

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settings/temp_dir.h"

namespace raidmon::platform {
namespace {

using namespace std::chrono_literals;
using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// Writers that each read a count, pause and write it back one higher lose no step while each
// holds the folder's lock for its read-modify-write.
TEST(DataFolderLock, WritersTakeTurnsOnTheFolder) {
    TempDir dir;
    const std::string counter = dir.File("count");
    WriteFile(counter, "0");
    constexpr int kWriters = 8;
    constexpr int kSteps = 25;
    std::vector<std::thread> writers;
    std::vector<std::string> errors(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kSteps; ++i) {
                // The lock lives only for one iteration, so the writers can interleave between
                // steps. A failed Acquire stores its message in this writer's slot and ends the
                // thread early.
                DataFolderLock lock("test writer");
                if (!lock.Acquire(dir.Path().string(), 10s, &errors[w])) {
                    return;
                }
                const int value = std::stoi(ReadFile(counter));
                // Yielding between the read and the write widens the window in which an unlocked
                // writer would overwrite another's increment.
                std::this_thread::yield();
                WriteFile(counter, std::to_string(value + 1));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (const std::string& error : errors) {
        EXPECT_EQ(error, "");
    }
    // 8 writers × 25 steps = 200 when no increment was lost.
    EXPECT_EQ(ReadFile(counter), std::to_string(kWriters * kSteps));
}

// Another process holds the folder: a writer that waits in vain names the folder and the
// holder, and gets the lock once the holder lets go or dies.
TEST(DataFolderLock, BusyFolderNamesItsHolderAndIsFreedWhenTheHolderEnds) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    // The second pass kills the holder with SIGKILL, so it never reaches Release; the lock must
    // still come free once that process ends.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "holder killed" : "holder lets go");
        // The ready pipe carries the child's one-byte acquire result to the parent. The child's
        // read on the release pipe blocks until the parent closes the write end.
        int ready[2];
        int release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            DataFolderLock lock("raidmonctl agents add");
            const char ok = lock.Acquire(folder, 1s) ? 'y' : 'n';
            (void)::write(ready[1], &ok, 1);
            char ignored = 0;
            (void)::read(release[0], &ignored, 1); // until the parent closes its end
            lock.Release();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char ok = 0;
        // The parent blocks here until the child has tried the lock, so its own attempt below
        // cannot start before the child holds the folder.
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');

        DataFolderLock waiting("raidmonctl agents remove");
        std::string error;
        EXPECT_FALSE(waiting.Acquire(folder, 100ms, &error));
        EXPECT_FALSE(waiting.Held());
        // The 100 ms timeout appears in the message as "0.1 s".
        EXPECT_EQ(error, "cannot lock the data folder " + folder + ": held by pid " +
                             std::to_string(child) +
                             " (raidmonctl agents add) for more than 0.1 s; nothing was written");

        if (killed) {
            ::kill(child, SIGKILL);
        }
        ::close(release[1]);
        int status = 0;
        // The child is reaped before the retry, so its hold on the folder has ended by then.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        EXPECT_TRUE(waiting.Acquire(folder, 1s, &error)) << error;
        // The lock file records the pid and label of the current holder, which is now this
        // process.
        EXPECT_EQ(ReadFile(dir.File(DataFolderLock::kFileName)),
                  "pid " + std::to_string(::getpid()) + " (raidmonctl agents remove)\n");
        waiting.Release();
    }
}

} // namespace
} // namespace raidmon::platform
