#include "settings/key_table.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "settings/ini.h"
#include "settings/preferences.h"
#include "settings/temp_dir.h"

namespace raidmon::settings {
namespace {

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

} // namespace
} // namespace raidmon::settings
