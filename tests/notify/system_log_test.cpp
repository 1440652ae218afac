/*
 * Tests how alarm levels map to syslog entry kinds and how entry text is built, then sends real
 * entries through syslog(3) to a test-owned rsyslogd. The second test starts SyslogDaemon in a
 * temporary folder, runs the reporting calls in a forked child whose /dev is bind-mounted onto
 * that folder, and then polls the daemon's output file for the expected lines. A missing rsyslogd
 * or an unavailable private mount namespace skips the test instead of failing it.
 */
#include "notify/system_log.h"

#include <string>
#include <vector>

#include <syslog.h>

#include <gtest/gtest.h>

#include "settings/temp_dir.h"
#include "syslog_daemon.h"

namespace raidmon::notify {
namespace {

using raidmon::testing::TempDir;
using testing::kNoNamespace;
using testing::RunWithPrivateDevLog;
using testing::SyslogDaemon;

TEST(SystemLog, EntryKindsAndMessages) {
    struct Row {
        int level;
        EventLogType type;
        std::uint32_t eventId;
        int priority;
    };
    // Levels 1 and 2 share the error kind, and levels 0 and 5, outside the named ones, fall to the
    // information kind just as level 4 does.
    const std::vector<Row> rows = {
        {1, EventLogType::Error, 0xC0000030, LOG_ERR},
        {2, EventLogType::Error, 0xC0000030, LOG_ERR},
        {3, EventLogType::Warning, 0x80000020, LOG_WARNING},
        {4, EventLogType::Information, 0x40000010, LOG_INFO},
        {0, EventLogType::Information, 0x40000010, LOG_INFO},
        {5, EventLogType::Information, 0x40000010, LOG_INFO},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        const SystemLogEntryKind kind = SystemLogEntryForLevel(row.level);
        EXPECT_EQ(kind.type, row.type);
        EXPECT_EQ(kind.eventId, row.eventId);
        EXPECT_EQ(SyslogPriority(kind.type), row.priority);
    }
    EXPECT_EQ(SystemLogMessage(kEventIdError, {"Device Down"}), "[EventID 0xC0000030] Device Down");
    // With no strings, the message is the bare tag with no trailing space.
    EXPECT_EQ(SystemLogMessage(kEventIdInformation, {}), "[EventID 0x40000010]");
}

TEST(SystemLog, EntriesReachARealSyslogDaemon) {
    TempDir dir;
    SyslogDaemon daemon(dir);
    if (const std::string why = daemon.Start(); !why.empty()) {
        GTEST_SKIP() << "no test syslog daemon: " << why;
    }
    settings::CPreferences preferences(dir.File("raidmon.ini"),
                                       platform::SecretStore(dir.File("key")));
    preferences.SetSaveOnDestroy(false);
    // The text holds printf conversions and a newline; the check at the end looks for them
    // verbatim, so the message must not be treated as a format string. Only the part before the
    // newline is checked.
    const std::string hostile = "odd %s%n%x text\nsecond line";
    // The lambda runs in the forked child, which has its own copy of the preferences, so turning
    // EnableSysLog on there leaves the parent's object unchanged.
    const int code = RunWithPrivateDevLog(dir, [&] {
        // EnableSysLog off: nothing is written.
        ReportSystemLog(preferences, EventLogType::Error, kEventIdError, {"must not appear"});
        preferences.Update([](settings::Preferences& p) { p.EnableSysLog = true; });
        ReportSystemLog(preferences, EventLogType::Error, kEventIdError, {"Device Down"});
        ReportSystemLog(preferences, EventLogType::Warning, kEventIdWarning, {"Fan low"});
        ReportSystemLog(preferences, EventLogType::Information, kEventIdInformation, {"Volume ok"});
        ReportSystemLog(preferences, EventLogType::Information, kEventIdInformation, {hostile});
    });
    // The child exits with kNoNamespace when unshare or either mount fails.
    if (code == kNoNamespace) {
        GTEST_SKIP() << "no private mount namespace here (needs root with CAP_SYS_ADMIN)";
    }
    ASSERT_EQ(code, 0);
    // The suppressed entry would have been sent before all the others, so waiting until the later
    // ones have arrived gives its absence meaning.
    const std::string output =
        daemon.WaitFor({"Device Down", "Fan low", "Volume ok", "odd %s%n%x text"});
    // Facility 1 is "user"; severities 3, 4 and 6 are error, warning and information.
    for (const char* expected :
         {"3|1|<11>", "Monitoring Utility[", "]: [EventID 0xC0000030] Device Down\n", "4|1|<12>",
          "]: [EventID 0x80000020] Fan low\n", "6|1|<14>", "]: [EventID 0x40000010] Volume ok\n",
          "[EventID 0x40000010] odd %s%n%x text"}) {
        // The syslog priority prefix is facility times 8 plus severity: user (1) gives 8, so error
        // 3 gives <11>, warning 4 gives <12> and information 6 gives <14>.
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\nin:\n" << output;
    }
    EXPECT_EQ(output.find("must not appear"), std::string::npos) << output;
}

} // namespace
} // namespace raidmon::notify
