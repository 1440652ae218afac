#include "settings/key_table.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "settings/ini.h"
#include "settings/preferences.h"
#include "settings/temp_dir.h"

namespace raidmon::settings {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::SourcePath;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// A record saved with every default writes each key of the table with the table's default, and
// reads back as the same record.
TEST(KeyTable, DefaultsRoundTripThroughSaveAndLoad) {
    TempDir dir;
    const std::string ini = dir.File("raidmon.ini");
    const platform::SecretStore secrets(dir.File("key"));
    {
        CPreferences prefs(ini, secrets);
        EXPECT_EQ(prefs.Get(), Preferences{});
        ASSERT_TRUE(prefs.Save());
        prefs.SetSaveOnDestroy(false);
    }
    const CIni file(ini);
    for (const KeyInfo& info : KeyTable()) {
        SCOPED_TRACE(std::string(info.section) + " " + std::string(info.key));
        const std::string absent = "(absent)";
        const std::string written = file.GetString(info.section, info.key, absent);
        EXPECT_EQ(written, info.onlyWhenSet ? absent : std::string(info.defaultValue));
        EXPECT_FALSE(info.help.empty());
    }
    CPreferences again(ini, secrets);
    again.SetSaveOnDestroy(false);
    EXPECT_EQ(again.Get(), Preferences{});
}

// Every ranged number of the table is held to its range when loaded: each end is kept, one
// beyond it gives the end (or the default, for a key whose table entry says so).
TEST(KeyTable, LoadHoldsEveryRangedNumberToItsRange) {
    TempDir dir;
    const std::string ini = dir.File("raidmon.ini");
    const platform::SecretStore secrets(dir.File("key"));
    for (const KeyInfo& info : KeyTable()) {
        if (!info.ranged) {
            continue;
        }
        const int fallback = key_table_detail::ParseDefault(info.defaultValue);
        const long long below = static_cast<long long>(info.low) - 1;
        const long long above = static_cast<long long>(info.high) + 1;
        const struct {
            long long written;
            int expected;
        } cases[] = {
            {info.low, info.low},
            {info.high, info.high},
            {below, info.outside == OutsideRange::Default ? fallback : info.low},
            {above, info.outside == OutsideRange::Default ? fallback : info.high},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(info.key) + "=" + std::to_string(c.written));
            WriteFile(ini, "[" + std::string(info.section) + "]\n" + std::string(info.key) + "=" +
                               std::to_string(c.written) + "\n");
            {
                CPreferences prefs(ini, secrets);
                prefs.SetSaveOnDestroy(false);
                ASSERT_TRUE(prefs.Save());
            }
            EXPECT_EQ(CIni(ini).GetInt(info.section, info.key, INT_MIN), c.expected);
        }
    }
}

TEST(KeyTable, NamesAreUniqueAndFoundInAnyCase) {
    for (const KeyInfo& info : KeyTable()) {
        EXPECT_EQ(FindKey(info.section, info.key), &info);
        std::string upper(info.key);
        for (char& c : upper) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        EXPECT_EQ(FindKey(info.section, upper), &info);
    }
    EXPECT_EQ(FindKey("Network", "Lisen"), nullptr);
    static_assert(kPollIntervalRange.low == 1 && kPollIntervalRange.high == 120);
}

using KeyName = std::pair<std::string, std::string>; // section, key

std::string LowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

// The manual page documents every key of the table under its section, with its default, and no
// key the table lacks: each key is a ".TP" item ".B Key=default" under ".SS [Section]".
TEST(KeyTable, ManualPageDocumentsEveryKeyWithItsDefault) {
    const std::string page = ReadFile(SourcePath("docs/man/raidmon.ini.5"));
    ASSERT_FALSE(page.empty());
    std::map<KeyName, std::string> documented;
    std::istringstream lines(page);
    std::string line;
    std::string section;
    bool item = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SS [", 0) == 0 && line.back() == ']') {
            section = line.substr(5, line.size() - 6);
        } else if (item && !section.empty() && line.rfind(".B ", 0) == 0 &&
                   line.find('=') != std::string::npos) {
            const std::string key = line.substr(3, line.find('=') - 3);
            std::string value;
            const std::string raw = line.substr(line.find('=') + 1);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    ++i; // \- and \\ stand for the character itself
                }
                value += raw[i];
            }
            EXPECT_TRUE(documented.emplace(KeyName{section, key}, value).second)
                << section << " " << key << " is documented twice";
        }
        item = line == ".TP";
    }
    for (const KeyInfo& info : KeyTable()) {
        const KeyName name{std::string(info.section), std::string(info.key)};
        const auto found = documented.find(name);
        if (found == documented.end()) {
            ADD_FAILURE() << "raidmon.ini(5) lacks [" << info.section << "] " << info.key;
            continue;
        }
        EXPECT_EQ(found->second, info.defaultValue) << "the default of " << info.key;
        documented.erase(found);
    }
    for (const auto& [name, value] : documented) {
        ADD_FAILURE() << "raidmon.ini(5) documents [" << name.first << "] " << name.second
                      << ", which the key table lacks";
    }
}

// The settings file shipped for the service ($RAIDMON_CONFFILE; the test is registered only
// where the file exists) lists every key of the table once, under its section, with its default
// (a commented-out ";Key=default" line shows the default that applies), except the values the
// service sets on purpose.
TEST(KeyTable, ShippedSettingsFileListsEveryKeyWithItsDefault) {
    const char* path = std::getenv("RAIDMON_CONFFILE");
    if (path == nullptr) {
        GTEST_SKIP() << "RAIDMON_CONFFILE is not set";
    }
    // What the service needs: it monitors the saved list it is given.
    const std::map<KeyName, std::string> setOnPurpose = {{{"general", "saveiplist"}, "1"}};
    const std::string text = ReadFile(path);
    ASSERT_FALSE(text.empty()) << path;
    std::map<KeyName, std::pair<std::string, bool>> listed; // value, commented out
    std::istringstream lines(text);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = LowerCase(line.substr(1, line.size() - 2));
            continue;
        }
        const bool commented = !line.empty() && line.front() == ';';
        const std::string body = commented ? line.substr(1) : line;
        const std::size_t equals = body.find('=');
        if (equals == std::string::npos || equals == 0 || body.front() == '#' ||
            body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
                equals) {
            continue; // a comment in words
        }
        const KeyName name{section, LowerCase(body.substr(0, equals))};
        EXPECT_TRUE(listed.emplace(name, std::make_pair(body.substr(equals + 1), commented)).second)
            << "listed twice: [" << section << "] " << name.second;
    }
    for (const KeyInfo& info : KeyTable()) {
        const KeyName name{LowerCase(std::string(info.section)), LowerCase(std::string(info.key))};
        SCOPED_TRACE("[" + std::string(info.section) + "] " + std::string(info.key));
        const auto found = listed.find(name);
        if (found == listed.end()) {
            ADD_FAILURE() << "not listed";
            continue;
        }
        const auto& [value, commented] = found->second;
        if (const auto purpose = setOnPurpose.find(name); purpose != setOnPurpose.end()) {
            EXPECT_FALSE(commented) << "set on purpose";
            EXPECT_EQ(value, purpose->second);
        } else if (info.type == KeyType::Bool) {
            // 0/1 and N/Y alike: compared as the reader takes them.
            const char first = value.empty() ? '\0' : LowerCase(value.substr(0, 1))[0];
            const bool reads = value.empty() ? info.defaultValue == "Y"
                                             : first == '1' || first == 'o' || first == 'y';
            EXPECT_EQ(reads, info.defaultValue == "Y") << value;
        } else {
            EXPECT_EQ(value, info.defaultValue);
        }
        listed.erase(found);
    }
    for (const auto& [name, value] : listed) {
        ADD_FAILURE() << "[" << name.first << "] " << name.second << " is not a key of the table";
    }
}

} // namespace
} // namespace raidmon::settings
