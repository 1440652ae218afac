/*
 * Tests the UI string table. LoadString looks up a text by number in an English and a Chinese
 * table, using the process-wide language set by SetUILanguage unless a second argument names the
 * language. FormatString fills numbered %N places in the looked-up text. The language is global
 * state shared by every test in the binary, so each test that switches to Chinese switches back to
 * English before it ends. The first test relies on English being the starting language.
 */
#include "settings/strings.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace raidmon::settings {
namespace {

// The explicit second argument overrides the global choice both ways: true forces English while
// Chinese is set, and false forces Chinese while English is set.
TEST(Strings, EnglishUntilChangedThenTheChosenLanguage) {
    EXPECT_TRUE(IsUILanguageEnglish());
    EXPECT_EQ(LoadString(159), "Are you sure?");
    SetUILanguage(false);
    EXPECT_FALSE(IsUILanguageEnglish());
    EXPECT_EQ(LoadString(159), "確定?");
    EXPECT_EQ(LoadString(159, true), "Are you sure?");
    SetUILanguage(true);
    EXPECT_EQ(LoadString(159), "Are you sure?");
    EXPECT_EQ(LoadString(159, false), "確定?");
}

// Pins exact texts, including pairs that differ only slightly. Number 104 is the same English
// sentence in both tables, and 137 and 181 share their English but differ in the Chinese spacing.
TEST(Strings, TextsAreExact) {
    struct Row {
        unsigned id;
        const char* english;
        const char* chinese;
    };
    const std::vector<Row> rows = {
        {104, "Application started successfully!!", "Application started successfully!!"},
        {106, "Information Level", "資訊等級"},
        {109, "Urgent Error Notification", "急迫錯誤等級"},
        {137, "SMTP Server", "SMTP伺服器"},
        {181, "SMTP Server", "SMTP 伺服器"},
        {156, "Computer name can't not be blank", "電腦的名稱不能空白"},
        {174, "By network message (smbclient -M)", "使用網路訊息通知 (smbclient -M)"},
        {175, "Enable system log (syslog)", "啟用系統記錄檔 (syslog)"},
        {176, "Send E-Mail only no ethernet supported.",
         "只在RAID控制器沒有支援OnBoard網路的情況下傳送電子郵件！"},
        {503, "Password modified successfully!!", "密碼修改成功！"},
        {600, "DiskChecking", "硬碟測試"},
        {706, "Auto discover RAID subsystem in current subnet at startup",
         "啟動時自動掃描目前子網路中的RAID子系統"},
        {116, "Notification", "警示"},
        {802, "Controller Serial#", "控制器序號"},
        {32775, "Network message address book", "網路訊息位址簿"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(LoadString(row.id, true), row.english);
        EXPECT_EQ(LoadString(row.id, false), row.chinese);
    }
}

// The list is the full set of known numbers. The second loop probes gaps between them (102, 105,
// 157, 504, 32773), neighbours past the ends (0, 32776) and the largest 32-bit unsigned value, all
// of which must give an empty string in either language.
TEST(Strings, EveryNumberInBothTablesAndNoOthers) {
    const std::vector<unsigned> ids = {
        101, 103, 104, 106, 107, 108, 109,   112,  113, 114, 115, 116, 117, 118, 119, 120, 121, 122,
        123, 124, 125, 126, 127, 130, 131,   132,  133, 134, 135, 136, 137, 138, 139, 140, 141, 156,
        158, 159, 160, 161, 162, 163, 170,   171,  172, 173, 174, 175, 176, 177, 178, 180, 181, 182,
        183, 184, 185, 186, 187, 190, 191,   192,  193, 194, 195, 196, 200, 201, 202, 203, 204, 205,
        210, 220, 221, 222, 223, 224, 225,   230,  231, 500, 501, 502, 503, 505, 506, 507, 600, 601,
        602, 700, 701, 702, 703, 706, 800,   801,  802, 803, 804, 805, 806, 810, 811, 812, 813, 814,
        815, 816, 820, 821, 822, 823, 824,   825,  826, 827, 830, 831, 832, 833, 834, 835, 836, 837,
        838, 840, 841, 842, 843, 844, 845,   846,  847, 850, 851, 852, 853, 854, 855, 856, 857, 858,
        859, 860, 861, 862, 863, 864, 865,   866,  867, 868, 870, 871, 872, 873, 874, 875, 876, 877,
        878, 879, 880, 881, 882, 883, 884,   885,  886, 887, 890, 891, 892, 893, 894, 895, 896, 897,
        898, 900, 901, 902, 903, 904, 905,   906,  907, 908, 909, 910, 911, 912, 913, 914, 915, 916,
        920, 921, 922, 923, 924, 925, 926,   927,  928, 929, 930, 931, 932, 933, 934, 935, 936, 937,
        938, 939, 940, 941, 942, 943, 32774, 32775};
    for (unsigned id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(LoadString(id, true).empty());
        EXPECT_FALSE(LoadString(id, false).empty());
    }
    for (unsigned id : {0u, 102u, 105u, 157u, 504u, 32773u, 32776u, 4294967295u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadString(id, true), "");
        EXPECT_EQ(LoadString(id, false), "");
    }
}

// The labels of the main window (toolbar, window menu, list headers, agent menu) have a
// Chinese text of their own: none falls back to the English one.
TEST(Strings, WindowLabelsHaveChineseTexts) {
    const std::vector<unsigned> ids = {101, 113, 114, 115, 116, 117, 118, 119, 120, 163, 210, 800,
                                       801, 802, 803, 804, 805, 806, 810, 811, 812, 813, 814};
    for (unsigned id : ids) {
        SCOPED_TRACE(id);
        const std::string chinese = LoadString(id, false);
        EXPECT_NE(chinese, LoadString(id, true));
        // A byte at or above 0x80 means the text holds a non-ASCII UTF-8 character, which a copied
        // English label would not.
        EXPECT_TRUE(std::any_of(chinese.begin(), chinese.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    }
}

// The dialogs' texts and messages (numbers 820 to 943) all have a Chinese text of their own.
TEST(Strings, DialogTextsHaveChineseTexts) {
    int texts = 0;
    // Walks every number in the range and skips those with no English text, so the count at the
    // end checks how many numbers in 820..943 exist.
    for (unsigned id = 820; id <= 943; ++id) {
        const std::string english = LoadString(id, true);
        if (english.empty()) {
            continue;
        }
        SCOPED_TRACE(id);
        ++texts;
        const std::string chinese = LoadString(id, false);
        EXPECT_NE(chinese, english);
        EXPECT_TRUE(std::any_of(chinese.begin(), chinese.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    }
    // The range 820..943 spans 124 numbers, so 11 of them are gaps.
    EXPECT_EQ(texts, 113);
}

// The numbered places take the texts given, wherever the language puts them; a place with no
// text stays, and an inserted text is not read again.
TEST(Strings, FormatStringFillsThePlacesOfEitherLanguage) {
    // Place %1 takes the first text and %2 the second.
    EXPECT_EQ(FormatString(927, {"3", "configresult.html"}),
              "3 configuration step(s) failed; see configresult.html");
    // The %2 inside the inserted text is left as is, so substitution runs once over the template,
    // not again over its own result.
    EXPECT_EQ(FormatString(927, {"%2", "x"}), "%2 configuration step(s) failed; see x");
    // With only one text given, %2 stays in the output unchanged.
    EXPECT_EQ(FormatString(927, {"3"}), "3 configuration step(s) failed; see %2");
    // A percent sign inside an inserted text is not taken as the start of a place.
    EXPECT_EQ(FormatString(929, {"logo 100%.png"}),
              "The event log of every chosen subsystem will be cleared and its logo replaced with "
              "logo 100%.png.");
    // The Chinese template puts the same places in its own word order; the language is then reset
    // so later tests start in English.
    SetUILanguage(false);
    EXPECT_EQ(FormatString(927, {"3", "configresult.html"}),
              "3 個組態設定步驟失敗；請參閱 configresult.html");
    SetUILanguage(true);
}

// Two reader threads load text 193 while the main thread flips the language 2000 times. Every read
// must be one whole text, Cancel or its Chinese form, never a mix of the two.
TEST(Strings, LanguageChangesWhileOtherThreadsLoad) {
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = LoadString(193);
                // An ASSERT inside the lambda only returns from that thread's function on failure;
                // the failure is still recorded against the test.
                ASSERT_TRUE(text == "Cancel" || text == "取消") << text;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // i % 2 == 0 alternates English and Chinese. The last pass (i = 1999) leaves Chinese set,
        // hence the reset after the joins.
        SetUILanguage(i % 2 == 0);
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    SetUILanguage(true);
}

} // namespace
} // namespace raidmon::settings
