/*
 * Tests the safe file writers and readers: TextModeFile, ReplacingWriter, ReplaceFileContents,
 * ReadDataFile and RemoveStaleTempFiles. Each test gets a fresh folder from mkdtemp, which is
 * removed again in TearDown. Entries counts what is in that folder, so a count of 1 shows that no
 * temporary file was left next to the target. The tests check several behaviours. A target is
 * replaced only on success, and errors read "path: reason". FIFOs and devices are written in place
 * or refused. Modes and owners are kept or derived. Data files are read only when regular and
 * inside their folder. Leftovers of dead writers are cleaned up.
 */
#include "platform/safe_file.h"
#include "platform/text_mode_file.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace raidmon::platform {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX inside the buffer, so after the call pattern holds the
        // created folder's path.
        std::string pattern = (fs::temp_directory_path() / "raidmon-safe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload is used so that cleanup cannot throw out of TearDown.
        fs::remove_all(m_Dir, ignored);
    }
    [[nodiscard]] std::string File(const std::string& name) const {
        return (m_Dir / name).string();
    }
    static void Put(const std::string& path, const std::string& text) {
        // Binary mode writes the text byte for byte. The stream is a temporary, so it is flushed
        // and closed at the end of the statement, before the test reads the file.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every name in the folder but the ones given: temporary files left behind show up here.
    [[nodiscard]] std::size_t Entries() const {
        // The target itself is counted too, so a test that expects 1 sees only its target.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_Dir), {}));
    }
    static unsigned ModeOf(const std::string& path) {
        // lstat reports the mode of a link itself, not of its target. A failed call leaves st
        // zeroed, so the result is then 0.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        // 07777 keeps the permission bits plus the setuid, setgid and sticky bits, and drops the
        // file type.
        return st.st_mode & 07777;
    }

    fs::path m_Dir;
};

TEST_F(SafeFileTest, ReplacesOnlyOnSuccessAndLeavesNoTemporaryFile) {
    const std::string path = File("keep.log");
    Put(path, "previous report");
    {
        TextModeFile file;
        ASSERT_TRUE(file.Open(path));
        file.Write("new\n");
        EXPECT_EQ(Get(path), "previous report"); // still the old file while writing
        // Abandon discards the unfinished output, so the old report and the folder stay as they
        // were.
        file.Abandon();
    }
    EXPECT_EQ(Get(path), "previous report");
    EXPECT_EQ(Entries(), 1U);

    TextModeFile file;
    ASSERT_TRUE(file.Open(path));
    file.Write("line\n");
    EXPECT_TRUE(file.Close());
    // TextModeFile turns each "\n" into "\r\n" as it writes.
    EXPECT_EQ(Get(path), "line\r\n");
    EXPECT_EQ(Entries(), 1U);
}

TEST_F(SafeFileTest, WriteFailureOnAFullDeviceIsReportedWithPathAndReason) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "creating a device node needs root";
    }
    // A device of our own with the numbers of the always-full device.
    const std::string full = File("full");
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    TextModeFile file;
    ASSERT_TRUE(file.Open(full));
    // The result of Write is not checked here; a write that fails at this point or only while
    // flushing must still be reported by Close.
    file.Write(std::string(200000, 'x'));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.ErrorText(), full + ": No space left on device");
    struct stat st {};
    ASSERT_EQ(::lstat(full.c_str(), &st), 0);
    // The character device is written in place rather than replaced, in the same way as the FIFO
    // below.
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
    EXPECT_EQ(Entries(), 1U);
}

TEST_F(SafeFileTest, TargetsThatCannotBeReplacedAreRefusedOrWrittenInPlace) {
    const std::string fifo = File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ReplacingWriter writer;
    EXPECT_FALSE(writer.Open(fifo)); // nobody reads it: refused at once, never waited for
    // Errors take the form "path: reason", with a strerror-style reason for the directory and
    // missing-parent cases.
    EXPECT_EQ(writer.ErrorText(), fifo + ": a FIFO that nobody reads");
    EXPECT_FALSE(writer.Open(m_Dir.string()));
    EXPECT_EQ(writer.ErrorText(), m_Dir.string() + ": Is a directory");
    EXPECT_FALSE(writer.Open(File("missing/report.log")));
    EXPECT_EQ(writer.ErrorText(), File("missing/report.log") + ": No such file or directory");

    // With a reader the FIFO is written in place and stays a FIFO.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(ReplaceFileContents(fifo, "through the pipe"));
    char buffer[64] = {};
    // 16 is the length of "through the pipe".
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 16);
    EXPECT_STREQ(buffer, "through the pipe");
    ::close(reader);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SafeFileTest, SymbolicLinkIsReplacedNotWrittenThrough) {
    const std::string target = File("elsewhere.dat");
    const std::string link = File("AgentInfo.dat");
    Put(target, "untouched");
    fs::create_symlink(target, link);
    ASSERT_TRUE(ReplaceFileContents(link, "records"));
    EXPECT_EQ(Get(target), "untouched");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(Get(link), "records");
}

TEST_F(SafeFileTest, NewFilesFollowTheUmaskNewSecretsArePrivateAndModesAreKept) {
    struct Case {
        mode_t umask;
        FileAccess access;
        unsigned existing; // 0: a new file
        unsigned expected;
    };
    // A new Normal file gets 0666 minus the umask, for example 0666 & ~022 = 0644 and 0666 & ~002
    // = 0664. A new Secret file gets 0600 whatever the umask. An existing file keeps its mode even
    // for Secret access or a tight umask.
    const Case cases[] = {
        {022, FileAccess::Normal, 0, 0644},    {077, FileAccess::Normal, 0, 0600},
        {002, FileAccess::Normal, 0, 0664},    {022, FileAccess::Secret, 0, 0600},
        {022, FileAccess::Normal, 0640, 0640}, {022, FileAccess::Secret, 0644, 0644},
        {077, FileAccess::Normal, 0664, 0664},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = File("f" + std::to_string(n++));
        if (c.existing != 0) {
            Put(path, "old");
            ::chmod(path.c_str(), c.existing);
        }
        // umask is process-wide, so it is restored right after the call and later cases and tests
        // do not inherit it.
        const mode_t saved = ::umask(c.umask);
        const bool ok = ReplaceFileContents(path, "new", c.access);
        ::umask(saved);
        ASSERT_TRUE(ok);
        // n has already been incremented, so the case numbers in messages start at 1.
        EXPECT_EQ(ModeOf(path), c.expected) << "case " << n;
    }
}

// Root writing into the service's folder: what exists stays the service's with its mode, what
// is new goes to the folder's owner, so the service can still read and replace all of it.
TEST_F(SafeFileTest, RootKeepsOwnersAndGivesNewFilesToTheFolderOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files away needs root";
    }
    constexpr uid_t kService = 65534;
    constexpr gid_t kServiceGroup = 65534;
    const auto owner = [](const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return std::pair<uid_t, gid_t>(st.st_uid, st.st_gid);
    };
    const std::string state = File("state");
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(::chown(state.c_str(), kService, kServiceGroup), 0);
    const std::string settings = state + "/raidmon.ini";
    Put(settings, "[General]\n");
    ASSERT_EQ(::chown(settings.c_str(), kService, kServiceGroup), 0);
    ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
    // A root-owned folder (the configuration folder) with a file of another user in it.
    const std::string other = File("other.ini");
    Put(other, "x");
    ASSERT_EQ(::chown(other.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(other.c_str(), 0640), 0);

    // Each pass rewrites the same two existing files with one access kind; in every pass they must
    // keep both owner and mode.
    for (const FileAccess access : {FileAccess::Normal, FileAccess::Secret}) {
        ASSERT_TRUE(ReplaceFileContents(settings, "[General]\nSaveIpList=1\n", access));
        EXPECT_EQ(ModeOf(settings), 0644U);
        EXPECT_EQ(owner(settings), std::make_pair(kService, kServiceGroup));
        ASSERT_TRUE(ReplaceFileContents(other, "y", access));
        EXPECT_EQ(ModeOf(other), 0640U);
        EXPECT_EQ(owner(other), std::make_pair(uid_t{4321}, gid_t{4322}));
    }
    const std::string added = state + "/AgentInfo.dat";
    // A new file in a folder owned by another user goes to that folder's owner. As a Secret, it
    // also gets 0600.
    ASSERT_TRUE(ReplaceFileContents(added, "new", FileAccess::Secret));
    EXPECT_EQ(owner(added), std::make_pair(kService, kServiceGroup));
    EXPECT_EQ(ModeOf(added), 0600U);
    // In root's own folder a new file stays root's.
    ASSERT_TRUE(ReplaceFileContents(File("root.dat"), "new"));
    // The test folder belongs to root here, so a new file in it keeps root as owner.
    EXPECT_EQ(owner(File("root.dat")), std::make_pair(uid_t{0}, gid_t{0}));
}

TEST_F(SafeFileTest, DataFilesAreReadOnlyWhenRegularAndInsideTheirFolder) {
    std::string error;
    EXPECT_FALSE(ReadDataFile(File("Mail.dat"), &error));
    // A missing file yields no value and leaves the error empty.
    EXPECT_EQ(error, ""); // a missing file is no error

    const std::string fifo = File("Mail.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO is refused from its type alone and is never opened, so the call cannot block on it.
    EXPECT_FALSE(ReadDataFile(fifo, &error)); // returns at once
    EXPECT_EQ(error, fifo + ": not a regular file; not read");

    const fs::path inner = m_Dir / "work";
    fs::create_directory(inner);
    Put(File("outside.dat"), "secret");
    Put((inner / "real.dat").string(), "inside");
    fs::create_symlink(m_Dir / "outside.dat", inner / "Msg.dat");
    // A relative link resolves against the link's own folder; this one stays inside "work" and is
    // read. The Msg.dat link above points to the parent folder and is refused.
    fs::create_symlink("real.dat", inner / "Subnet.dat");
    EXPECT_FALSE(ReadDataFile((inner / "Msg.dat").string(), &error));
    EXPECT_NE(error.find("Msg.dat: a symbolic link that leads out of its folder"),
              std::string::npos)
        << error;
    const auto inside = ReadDataFile((inner / "Subnet.dat").string(), &error);
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, "inside");
}

TEST_F(SafeFileTest, LeftoversOfDeadWritersAreRemovedOthersStay) {
    const pid_t child = ::fork();
    // The child exits at once. After waitpid reaps it, its pid is used as the owner of a leftover.
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0); // its pid now names no process
    // The leftover names differ only in their pid part. The dead child's pid is removed, this
    // process's pid is kept, and a name with no pid is kept.
    const std::string dead = File(".keep.log.raidmon-" + std::to_string(child) + "-abc123");
    const std::string alive = File(".keep.log.raidmon-" + std::to_string(::getpid()) + "-abc123");
    const std::string other = File(".keep.log.raidmon-x");
    for (const std::string& path : {dead, alive, other}) {
        Put(path, "partial");
    }
    // The return value counts only the files that were removed.
    EXPECT_EQ(RemoveStaleTempFiles(m_Dir.string()), 1U);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(SafeFileTest, TerminationDuringAWriteKeepsTheOldFileAndRemovesTheTemporary) {
    const std::string path = File("keep.log");
    Put(path, "previous report");
    const pid_t child = ::fork();
    if (child == 0) {
        ReplacingWriter writer;
        // Exit codes 3 and 4 tell a failed setup apart from a signal that did not end the process;
        // the assertion below prints either one.
        if (!writer.Open(path) || !writer.Write("half", 4)) {
            ::_exit(3);
        }
        ::raise(SIGTERM);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must still end by SIGTERM rather than by a normal exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(Get(path), "previous report");
    EXPECT_EQ(Entries(), 1U);
}

} // namespace
} // namespace raidmon::platform
