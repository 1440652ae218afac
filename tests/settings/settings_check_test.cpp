/*
 * Tests the settings checker by feeding INI text to CheckSettingsText and comparing the rendered
 * problem lines against exact expected strings. The Check helper renders each problem with
 * DescribeProblem under the fixed file name x.ini, so every expected line starts with that name
 * and a line number. The first test covers one file with several mistakes at once. The second is a
 * table of short texts, each of which must yield one problem or none.
 */
#include "settings/settings_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace raidmon::settings {
namespace {

// Keeps the order CheckSettingsText returns, so the tests also pin down that problems come out in
// file order; an empty vector means the text raised nothing.
std::vector<std::string> Check(const std::string& text) {
    std::vector<std::string> lines;
    for (const SettingsProblem& problem : CheckSettingsText(text)) {
        lines.push_back(DescribeProblem("x.ini", problem));
    }
    return lines;
}

TEST(SettingsCheck, NamesEachProblemOfATypoedFileWithItsLine) {
    const std::string text = "[Metrics]\n"
                             "Lisen=9464\n"
                             "[Network]\n"
                             "PollInterval=abc\n"
                             "PollInterval=99999\n"
                             "[Bogus]\n"
                             "Key=1\n"
                             "[network]\n"
                             "PollRetries=2\n";
    EXPECT_EQ(
        Check(text),
        (std::vector<std::string>{
            "x.ini:2: unknown key Lisen in [Metrics] (did you mean Listen?); it is ignored",
            "x.ini:4: PollInterval=abc is not a whole number; using 1",
            "x.ini:5: PollInterval=99999 again (first at line 4): it is ignored; besides, it is "
            "outside 1..120",
            "x.ini:6: unknown section [Bogus]; its keys are ignored",
            "x.ini:8: [network] again (first at line 3): the keys below it are ignored"}));
    // Here an out-of-range value takes the nearer bound: 99999 above 1..120 becomes 120, and -3
    // below 1..240 becomes 1.
    EXPECT_EQ(Check("[Network]\nPollInterval=99999\nPollTimeout=-3\n"),
              (std::vector<std::string>{"x.ini:2: PollInterval=99999 is outside 1..120; using 120",
                                        "x.ini:3: PollTimeout=-3 is outside 1..240; using 1"}));
}

// The rows show several rules. Booleans accept more than Y and N (on, empty), yet true reads as N
// and off as Y. Port falls back to 25 instead of taking a bound. Spaces around a value are
// trimmed. Keys and sections match case-insensitively. Comment lines and CRLF endings raise
// nothing.
TEST(SettingsCheck, ValueRulesOfEachType) {
    const struct {
        std::string text;
        std::string problem; // "" for none
    } cases[] = {
        {"[EVENT]\nEnableNotify=Y\n", ""},
        {"[EVENT]\nEnableNotify=on\n", ""},
        {"[EVENT]\nEnableNotify=\n", ""},
        {"[EVENT]\nEnableNotify=true\n", "x.ini:2: EnableNotify=true is not Y or N; it reads as N"},
        {"[EVENT]\nEnableNotify=off\n", "x.ini:2: EnableNotify=off is not Y or N; it reads as Y"},
        {"[EVENT]\nNotifyType=268435465\n", ""},
        {"[EVENT]\nNotifyType=5\n",
         "x.ini:2: NotifyType=5 sets bits that switch nothing (0x4); they are ignored"},
        {"[SMTP]\nPort=70000\n", "x.ini:2: Port=70000 is outside 1..65535; using 25"},
        {"[SMTP]\nPort= 465 \n", ""},
        {"[SMTP]\nPort=99999999999999\n",
         "x.ini:2: Port=99999999999999 is outside 1..65535; using 25"},
        {"[SMTP]\nSecurity=TLS\n", ""},
        {"[SMTP]\nSecurity=ssl\n",
         "x.ini:2: Security=ssl is not one of starttls, tls, none; it reads as not set"},
        {"[SMTP]\nSenderName=" + std::string(40, 'n') + "\n",
         "x.ini:2: SenderName is 40 bytes, longer than the 31 it may hold; cut to 31 bytes"},
        {"[SMTP]\nPassword=" + std::string(400, 'p') + "\n", ""},
        {"[Notify]\nGroupSeconds=7200\n",
         "x.ini:2: GroupSeconds=7200 is outside 0..3600; using 3600"},
        {"[General]\nPollInterval=5\n",
         "x.ini:2: unknown key PollInterval in [General] (it belongs in [Network]); it is ignored"},
        {"Language=0\n[General]\n", "x.ini:1: Language is above every [section]; it is ignored"},
        {"[General]\nLanguage=0\nlanguage=1\n",
         "x.ini:3: Language=1 again (first at line 2): it is ignored"},
        {"[General]\njunk\n", "x.ini:2: not a [section], KEY=VALUE or comment line; it is ignored"},
        {"[Netwrk]\n", "x.ini:1: unknown section [Netwrk] (did you mean [Network]?); its keys are "
                       "ignored"},
        {"; comment\n# another\n\n[general]\nlanguage=0\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> problems = Check(c.text);
        // Comparing against an empty vector, not just the size, makes a failure print the
        // unexpected problem text.
        if (c.problem.empty()) {
            EXPECT_EQ(problems, std::vector<std::string>{});
        } else {
            EXPECT_EQ(problems, std::vector<std::string>{c.problem});
        }
    }
}

} // namespace
} // namespace raidmon::settings
