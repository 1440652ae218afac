/*
 * Tests CIni, which reads and writes INI files. Reads match names case-insensitively, trim values,
 * drop outer quotes, and let the first key and the first section win. Writes change only the lines
 * they touch, stay in memory until Flush or destruction, and keep line ends and links.
 */
#include "settings/ini.h"

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/temp_dir.h"

namespace raidmon::settings {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// Holds a comment, a key before any section, padded and quoted values, an empty value, a commented
// key, a key repeated in another case, and a section repeated in another case.
constexpr const char* kSample = "; settings of the monitor\n"
                                "orphan=before any section\n"
                                "[General]\n"
                                "  Language =  0  \n"
                                "Logfilepath=\"/var/log/raid mon.log\"\n"
                                "Quoted=' x '\n"
                                "Empty=\n"
                                ";Commented=1\n"
                                "Twice=first\n"
                                "twice=second\n"
                                "\n"
                                "[network]\n"
                                "PollInterval= 12 seconds\n"
                                "[GENERAL]\n"
                                "Later=ignored\n";

// Spaces around keys and values are trimmed, and one pair of outer quotes is removed with the
// spaces inside kept. Of Twice and twice the first wins. Keys of the repeated [GENERAL] are not
// found, and orphan belongs to no section.
TEST(Ini, ReadsKeysLikeTheProfileFunctions) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, kSample);
    const CIni ini(path);
    struct Row {
        const char* section;
        const char* key;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"General", "Language", "0"},
        {"general", "LANGUAGE", "0"},
        {"General", "Logfilepath", "/var/log/raid mon.log"},
        {"General", "Quoted", " x "},
        {"General", "Empty", ""},
        {"General", "Commented", "<default>"},
        {"General", ";Commented", "<default>"},
        {"General", "Twice", "first"},
        {"General", "Later", "<default>"},
        {"General", "orphan", "<default>"},
        {"Network", "PollInterval", "12 seconds"},
        {"Missing", "Language", "<default>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        EXPECT_EQ(ini.GetString(row.section, row.key, "<default>"), row.expected);
    }
}

// Only a sign and leading digits are read, so "42abc" gives 42 and "0x10" stops at the x. "abc"
// and an empty value give 0, not the default. Values past the int range saturate to INT_MAX or
// INT_MIN, and only an absent key gives the default.
TEST(Ini, ConvertsIntegersAndFlags) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, "[S]\r\n"
                    "a= 42abc\r\nb=-7\r\nc=+5\r\nd=abc\r\ne=\r\nf=99999999999\r\ng=0x10\r\n"
                    "h=-99999999999\r\n"
                    "t1=1\r\nt2=on\r\nt3=YES\r\nt4=y\r\nt5=Off\r\n"
                    "f1=true\r\nf2=0\r\nf3=no\r\nf4=N\r\n");
    const CIni ini(path);
    const std::vector<std::pair<const char*, int>> ints = {
        {"a", 42},      {"b", -7}, {"c", 5},       {"d", 0},      {"e", 0},
        {"f", INT_MAX}, {"g", 0},  {"h", INT_MIN}, {"absent", 17}};
    for (const auto& [key, expected] : ints) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ini.GetInt("S", key, 17), expected);
    }
    // The first letter decides: "Off" starts with O and so reads true.
    for (const char* key : {"t1", "t2", "t3", "t4", "t5"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(ini.GetBool("S", key, false));
    }
    // "true" reads false: its first letter is not one of 1, o or y, the letters the true rows use.
    for (const char* key : {"f1", "f2", "f3", "f4"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(ini.GetBool("S", key, true));
    }
    // An empty value keeps the default for GetBool, unlike GetInt, which reads it as 0.
    EXPECT_TRUE(ini.GetBool("S", "e", true));
    EXPECT_TRUE(ini.GetBool("S", "absent", true));
}

TEST(Ini, CutsLongValues) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, "[S]\nk=" + std::string(400, 'v') + "\n");
    // A 400-character value comes back cut to kMaxValue characters.
    EXPECT_EQ(CIni(path).GetString("S", "k", ""), std::string(CIni::kMaxValue, 'v'));
}

// language=1 replaces the padded Language line in its place, using the written key's spelling. New
// keys go at the end of the first matching section, before its trailing blank line, and WriteBool
// writes Y. A new section is appended at the end, and deleting an absent section changes nothing.
TEST(Ini, WritesKeepEverythingElseAndLandOnFlush) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, kSample);
    {
        CIni ini(path);
        ini.WriteString("general", "language", "1");
        ini.WriteInt("General", "New", -3);
        ini.WriteBool("Network", "Flag", true);
        ini.WriteString("Added", "Key", "value");
        ini.DeleteSection("Gone");
        EXPECT_EQ(ini.GetString("General", "Language", ""), "1");
        EXPECT_EQ(ReadFile(path), kSample) << "nothing reaches the disk before Flush";
    }
    EXPECT_EQ(ReadFile(path), "; settings of the monitor\n"
                              "orphan=before any section\n"
                              "[General]\n"
                              "language=1\n"
                              "Logfilepath=\"/var/log/raid mon.log\"\n"
                              "Quoted=' x '\n"
                              "Empty=\n"
                              ";Commented=1\n"
                              "Twice=first\n"
                              "twice=second\n"
                              "New=-3\n"
                              "\n"
                              "[network]\n"
                              "PollInterval= 12 seconds\n"
                              "Flag=Y\n"
                              "[GENERAL]\n"
                              "Later=ignored\n"
                              "[Added]\n"
                              "Key=value\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Both [General] and [GENERAL] go, with all their lines and the blank line before [network]; lines
// before any section stay.
TEST(Ini, DeleteSectionRemovesEveryCopy) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, kSample);
    CIni ini(path);
    ini.DeleteSection("GENERAL");
    ASSERT_TRUE(ini.Flush());
    EXPECT_EQ(ReadFile(path), "; settings of the monitor\n"
                              "orphan=before any section\n"
                              "[network]\n"
                              "PollInterval= 12 seconds\n");
}

// CR and LF are dropped from written values, so a value cannot start a new section or key; the
// destructor writes the file here.
TEST(Ini, ValueCannotAddLines) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    {
        CIni ini(path);
        ini.WriteString("A", "k", "x\r\n[B]\nz=1");
    }
    const CIni ini(path);
    EXPECT_EQ(ini.GetString("A", "k", ""), "x[B]z=1");
    EXPECT_EQ(ini.GetString("B", "z", "none"), "none");
}

// The rewritten line keeps the file's CRLF. Writing through the link changes the target, and the
// link stays a link.
TEST(Ini, KeepsLineEndsAndFollowsLinks) {
    TempDir dir;
    const std::string target = dir.File("real.ini");
    const std::string link = dir.File("link.ini");
    WriteFile(target, "[A]\r\nk=1\r\n");
    std::filesystem::create_symlink(target, link);
    {
        CIni ini(link);
        ini.WriteInt("A", "k", 2);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[A]\r\nk=2\r\n");
}

// A path whose folder is missing fails Flush, and the value can still be read from memory.
TEST(Ini, FailedFlushKeepsChangesPending) {
    TempDir dir;
    CIni ini(dir.File("missing/folder/a.ini"));
    ini.WriteString("A", "k", "v");
    EXPECT_FALSE(ini.Flush());
    EXPECT_EQ(ini.GetString("A", "k", ""), "v");
}

// A missing file is not an error. A directory at the path gives a read error with the system's
// message, reads fall back to defaults, and Flush refuses to write over it.
TEST(Ini, UnreadableFileIsSaidAndNotWrittenOver) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    CIni missing(path);
    EXPECT_EQ(missing.ReadError(), "");
    ASSERT_TRUE(std::filesystem::create_directory(path));
    CIni ini(path);
    EXPECT_EQ(ini.GetString("A", "k", "d"), "d");
    EXPECT_EQ(ini.ReadError(), path + ": Is a directory");
    ini.WriteString("A", "k", "v");
    EXPECT_FALSE(ini.Flush());
    EXPECT_EQ(ini.LastError(), path + ": Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// None of these inputs may crash or hang; their results are not checked.
TEST(Ini, SurvivesBinaryGarbage) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        garbage.push_back(static_cast<char>((i * 7919) % 256));
    }
    const std::vector<std::string> files = {
        garbage,   std::string(100000, '['),        "[", "=", "[]=\n=x",
        "[A\nk=v", std::string("[A]\nk=a\0b\n", 10)};
    for (const std::string& contents : files) {
        WriteFile(path, contents);
        const CIni ini(path);
        (void)ini.GetString("A", "k", "");
        (void)ini.GetInt("A", "k", 1);
        (void)ini.GetBool("", "", true);
    }
    // A header without its bracket still names the section.
    WriteFile(path, "[A\nk=v\n");
    EXPECT_EQ(CIni(path).GetString("A", "k", ""), "v");
}

} // namespace
} // namespace raidmon::settings
