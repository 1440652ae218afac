/*
 * Tests the fixed-size binary address books: MailBook stores 96-byte records (a 4-byte enabled
 * value, a 28-byte name field, a 64-byte address field), and MsgBook stores 128-byte records (a
 * 4-byte enabled value and a 124-byte computer field). Golden files are loaded, checked field by
 * field and saved back unchanged. Record bytes are built by hand to pin the layout. Short files,
 * duplicate and over-long keys, removal, whole-file replacement and a concurrent reader are also
 * covered.
 */
#include "books/address_book.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/temp_dir.h"

namespace raidmon::books {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// Golden files are read from the source tree, so loading them never depends on the temporary
// directory.
std::string DataFile(const std::string& name) {
    return raidmon::testing::SourcePath("tests/data/books/" + name);
}

// Gives the NUL padding that fills each fixed field after its text when the expected record bytes
// are built.
std::string Zeros(std::size_t count) {
    return std::string(count, '\0');
}

TEST(AddressBook, GoldenFilesLoadAndSaveByteForByte) {
    TempDir dir;
    MailBook mail;
    ASSERT_EQ(mail.Load(DataFile(kMailFile)), 3u);
    const std::vector<CMailItem> entries = mail.Items();
    EXPECT_EQ(entries[0].Name(), "Ops Team");
    EXPECT_EQ(entries[0].Address(), "ops@example.com");
    EXPECT_EQ(entries[0].Enabled(), 1);
    EXPECT_EQ(entries[1].Name(), "");
    EXPECT_FALSE(entries[1].IsEnabled());
    EXPECT_EQ(entries[2].Name(), std::string(27, 'N'));
    EXPECT_EQ(entries[2].Address().size(), 63u);
    EXPECT_EQ(entries[2].Enabled(), 5);
    ASSERT_TRUE(mail.Save(dir.File(kMailFile)));
    EXPECT_EQ(ReadFile(dir.File(kMailFile)), ReadFile(DataFile(kMailFile)));

    MsgBook msg;
    ASSERT_EQ(msg.Load(DataFile(kMsgFile)), 3u);
    const std::vector<CMsgItem> computers = msg.Items();
    EXPECT_EQ(computers[0].Computer(), "FILESERVER");
    EXPECT_EQ(computers[1].Computer(), std::string(123, 'c'));
    EXPECT_EQ(computers[2].Computer(), "B\xc3\xbcro-PC");
    EXPECT_EQ(computers[2].Enabled(), -1);
    ASSERT_EQ(msg.EnabledItems().size(), 2u);
    ASSERT_TRUE(msg.Save(dir.File(kMsgFile)));
    EXPECT_EQ(ReadFile(dir.File(kMsgFile)), ReadFile(DataFile(kMsgFile)));
}

TEST(AddressBook, RecordsAreLaidOutAsStored) {
    TempDir dir;
    MailBook mail;
    ASSERT_EQ(mail.Add(CMailItem("a@b.c", "Al", true)), AddResult::Added);
    ASSERT_TRUE(mail.Save(dir.File(kMailFile)));
    EXPECT_EQ(ReadFile(dir.File(kMailFile)),
              std::string("\x01\0\0\0", 4) + "Al" + Zeros(26) + "a@b.c" + Zeros(59));

    MsgBook msg;
    ASSERT_EQ(msg.Add(CMsgItem("PC1", false)), AddResult::Added);
    ASSERT_TRUE(msg.Save(dir.File(kMsgFile)));
    EXPECT_EQ(ReadFile(dir.File(kMsgFile)), Zeros(4) + "PC1" + Zeros(121));
}

TEST(AddressBook, ShortOrOddFilesLoadTheWholeRecords) {
    TempDir dir;
    const std::string golden = ReadFile(DataFile(kMailFile));
    const std::string path = dir.File(kMailFile);
    // Every prefix of the golden file is tried, and only whole records count. For example, length
    // 191 loads 1 record and length 192 loads 2.
    for (std::size_t length = 0; length <= golden.size(); ++length) {
        SCOPED_TRACE(length);
        WriteFile(path, golden.substr(0, length));
        MailBook book;
        EXPECT_EQ(book.Load(path), length / 96);
        EXPECT_EQ(book.Size(), length / 96);
    }
    // Fields without their terminator end one byte early instead of running on.
    WriteFile(path, std::string(96 * 2, 'x'));
    MailBook full;
    ASSERT_EQ(full.Load(path), 2u);
    EXPECT_EQ(full.Items()[0].Name(), std::string(27, 'x'));
    EXPECT_EQ(full.Items()[0].Address(), std::string(63, 'x'));
    // 133 bytes hold one 128-byte record, and the trailing 5 bytes are dropped.
    WriteFile(path, std::string(128 + 5, 'y'));
    MsgBook msg;
    ASSERT_EQ(msg.Load(path), 1u);
    EXPECT_EQ(msg.Items()[0].Computer(), std::string(123, 'y'));

    MailBook none;
    EXPECT_EQ(none.Load(dir.File("missing.dat")), 0u);
    EXPECT_EQ(none.Load(dir.Path().string()), 0u) << "a folder is no data file";
    EXPECT_EQ(none.Size(), 0u);
}

TEST(AddressBook, LoadsOnlyIntoAnEmptyBook) {
    MailBook mail;
    ASSERT_EQ(mail.Add(CMailItem("first@x", "", true)), AddResult::Added);
    // Loading into a book that already has entries returns 0 and keeps the existing entry.
    EXPECT_EQ(mail.Load(DataFile(kMailFile)), 0u);
    EXPECT_EQ(mail.Size(), 1u);
}

TEST(AddressBook, AddKeepsKeysFilledAndUnique) {
    MailBook mail;
    struct Row {
        const char* name;
        CMailItem item;
        AddResult expected;
    };
    // The rows run in order against one book, so each expected result depends on the rows before
    // it. Keys compare case-sensitively, and they are cut to 63 bytes before the duplicate check.
    const std::vector<Row> rows = {
        {"first", CMailItem("Ops@Example.com", "Ops", true), AddResult::Added},
        {"same address", CMailItem("Ops@Example.com", "Other", false), AddResult::Duplicate},
        {"case differs", CMailItem("ops@example.com", "Ops", true), AddResult::Added},
        {"empty address", CMailItem("", "Nobody", true), AddResult::Empty},
        {"empty name", CMailItem("x@y", "", false), AddResult::Added},
        {"long address", CMailItem(std::string(70, 'a'), "", true), AddResult::Added},
        {"same after cut", CMailItem(std::string(63, 'a') + "b", "", true), AddResult::Duplicate},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mail.Add(row.item), row.expected);
    }
    const std::vector<CMailItem> items = mail.Items();
    // The four stored entries are "first", "case differs", "empty name" and "long address".
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].Address(), "ops@example.com");
    EXPECT_EQ(items[3].Address(), std::string(63, 'a'));

    MsgBook msg;
    EXPECT_EQ(msg.Add(CMsgItem("HOST", true)), AddResult::Added);
    EXPECT_EQ(msg.Add(CMsgItem("HOST", false)), AddResult::Duplicate);
    EXPECT_EQ(msg.Add(CMsgItem("host", false)), AddResult::Added);
    EXPECT_EQ(msg.Add(CMsgItem("", true)), AddResult::Empty);
    // A cut never splits a character: 122 ASCII bytes and a 2-byte character do not fit in 123.
    const std::string name = std::string(122, 'h') + "\xc3\xa9";
    // 122 + 2 = 124 bytes exceed the 123-byte limit, so the two-byte character is dropped whole.
    EXPECT_EQ(CMsgItem(name, true).Computer(), std::string(122, 'h'));
}

TEST(AddressBook, RemoveAndEnableKeepListOrder) {
    TempDir dir;
    MailBook mail;
    ASSERT_EQ(mail.Load(DataFile(kMailFile)), 3u); // enabled 1, 0, 5
    mail.SetEnabled(2, true);
    EXPECT_EQ(mail.Items()[2].Enabled(), 5) << "an enabled entry keeps its stored value";
    mail.SetEnabled(1, true);
    mail.SetEnabled(0, false);
    // Index 9 is past the end; the enabled list afterwards shows it changed nothing.
    mail.SetEnabled(9, true);
    std::vector<CMailItem> enabled = mail.EnabledItems();
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[0].Address(), "noname@example.com");
    EXPECT_EQ(enabled[1].Enabled(), 5);

    EXPECT_TRUE(mail.RemoveAt(0));
    // After the first removal only two entries remain, so index 2 is out of range and is refused.
    EXPECT_FALSE(mail.RemoveAt(2));
    ASSERT_TRUE(mail.Save(dir.File(kMailFile)));
    const std::string golden = ReadFile(DataFile(kMailFile));
    // The expected file is the golden file without its first record, with the former second entry
    // now stored as enabled, value 1.
    std::string expected = golden.substr(96);
    expected[0] = '\x01';
    EXPECT_EQ(ReadFile(dir.File(kMailFile)), expected);
}

TEST(AddressBook, SaveReplacesTheFileWhole) {
    TempDir dir;
    const std::string path = dir.File(kMailFile);
    WriteFile(path, "old contents");
    MailBook mail;
    ASSERT_EQ(mail.Add(CMailItem("a@b", "", true)), AddResult::Added);
    ASSERT_TRUE(mail.Save(path));
    EXPECT_EQ(ReadFile(path).size(), 96u);
    // Exactly one file in the folder means the save left no extra file beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
    // A place that cannot be written reports failure and writes nothing.
    EXPECT_FALSE(mail.Save(dir.File("no/such/folder/Mail.dat")));
    // A cleared book saves as an empty file rather than keeping the old records.
    mail.Clear();
    ASSERT_TRUE(mail.Save(path));
    EXPECT_EQ(ReadFile(path), "");
}

// The reader takes EnabledItems snapshots while the main thread adds 200 entries and removes the
// first entry at every third step. No snapshot may hold an entry with an empty computer name.
TEST(AddressBook, ReadersGetWholeBooksWhileItChanges) {
    MsgBook book;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            for (const CMsgItem& item : book.EnabledItems()) {
                ASSERT_FALSE(item.Computer().empty());
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(book.Add(CMsgItem("PC" + std::to_string(i), i % 2 == 0)), AddResult::Added);
        if (i % 3 == 0) {
            book.RemoveAt(0);
        }
    }
    stop = true;
    reader.join();
}

} // namespace
} // namespace raidmon::books
