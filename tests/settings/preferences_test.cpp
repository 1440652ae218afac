/*
 * Exercises CPreferences, which loads an ini file into a Preferences record when it is built,
 * hands out copies through Get, changes the record through Update and writes it back through Save.
 * It keeps the SMTP password sealed with a platform::SecretStore key file. Each test gets a fresh
 * folder from the fixture, and Open switches off the save on destruction so that only explicit
 * Save calls write. The tests that build CPreferences directly do so to check that the destructor
 * saves. The cases cover first-save defaults and key order, value ranges and text lengths,
 * unreadable and damaged files, password forms, service credentials, and readers running alongside
 * changes.
 */
#include "settings/preferences.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "platform/trace.h"
#include "settings/ini.h"
#include "settings/temp_dir.h"

namespace raidmon::settings {
namespace {

using raidmon::testing::ReadFile;
using raidmon::testing::TempDir;
using raidmon::testing::WriteFile;

// An ini path and a key file of its own for each test.
class PreferencesTest : public ::testing::Test {
protected:
    std::string IniPath() const { return m_Dir.File("raidmon.ini"); }
    platform::SecretStore Secrets() const { return platform::SecretStore(m_Dir.File("key")); }
    // Each call loads the current file afresh; with the destructor's save switched off, a test's
    // later checks never see a write it did not ask for.
    std::unique_ptr<CPreferences> Open() {
        auto prefs = std::make_unique<CPreferences>(IniPath(), Secrets());
        prefs->SetSaveOnDestroy(false);
        return prefs;
    }
    // Reads the stored form straight from the file, not through CPreferences, so tests see the
    // sealed text rather than the password.
    std::string StoredPassword() const { return CIni(IniPath()).GetString("SMTP", "Password", ""); }

    // Every path above is a file inside this folder, so tests never share an ini or a key file.
    TempDir m_Dir;
};

TEST_F(PreferencesTest, NoFileGivesDefaultsAndSaveWritesEveryKeyInOrder) {
    {
        // Built directly rather than through Open, so the destructor's save is what writes the
        // file checked after this block.
        CPreferences prefs(IniPath(), Secrets());
        const Preferences p = prefs.Get();
        EXPECT_EQ(p.Language, 1);
        EXPECT_EQ(p.Logfile, 1);
        EXPECT_EQ(p.Logfilepath, "Log.log");
        EXPECT_FALSE(p.EnableNotify);
        EXPECT_EQ(p.NotifyType, 0u);
        EXPECT_EQ(p.PollInterval, 1);
        EXPECT_EQ(p.PollRetries, 1);
        EXPECT_EQ(p.PollTimeout, 1);
        EXPECT_EQ(p.DefaultLoginPassword, "7069");
        EXPECT_EQ(p.DefaultSubsystemPassword, "7069");
        EXPECT_FALSE(std::filesystem::exists(IniPath())) << "loading writes nothing";
    } // the destructor saves
    // The expected text fixes the order of the sections and the order of keys within each section.
    // It also shows that keys with empty defaults, such as Server and Password, are still written.
    EXPECT_EQ(ReadFile(IniPath()), "[General]\nLanguage=1\nLogfile=1\nSaveIpList=0\n"
                                   "Logfilepath=Log.log\nAutoScan=0\n"
                                   "[Network]\nAgentPort=7890\nPollInterval=1\nPollRetries=1\n"
                                   "PollTimeout=1\n"
                                   "[Security]\nLoginP=\nDefaultLoginPassword=7069\n"
                                   "DefaultSubsystemPassword=7069\n"
                                   "[EVENT]\nEnableNotify=N\nNotifyType=0\nLevel=3\n"
                                   "EnableSysLog=N\n"
                                   "[SMTP]\nServer=\nAuth=0\nAccount=\nPassword=\nSenderName=\n"
                                   "SenderAddr=\nPort=25\nCAFile=\nRetryCount=3\n"
                                   "SubjectSource=0\n[Notify]\nGroupSeconds=0\n");
    struct stat st {};
    ASSERT_EQ(::stat(IniPath().c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits; the file is left readable and writable by its
    // owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each row writes an ini, checks the loaded record, saves it and checks a fresh load, so every
// rule must also survive its own output.
TEST_F(PreferencesTest, AppliesValueRules) {
    struct Row {
        const char* name;
        std::string file;
        std::function<void(const Preferences&)> check;
    };
    const std::vector<Row> rows = {
        {"poll values below 1 become 1",
         "[Network]\nPollInterval=0\nPollRetries=-5\nPollTimeout=abc\n",
         [](const Preferences& p) {
             // Zero, a negative number and a non-number all end at 1, which is both the lower end
             // and the default, so either rule gives it.
             EXPECT_EQ(p.PollInterval, 1);
             EXPECT_EQ(p.PollRetries, 1);
             EXPECT_EQ(p.PollTimeout, 1);
         }},
        // Brought into the ranges of the settings dialog: a larger time-out or retry count
        // overflowed where it was used.
        {"numbers above the dialog ranges are cut to them",
         "[Network]\nPollInterval=500\nPollRetries=2147483647\nPollTimeout=2147484\n"
         "AgentPort=70000\n[EVENT]\nLevel=7\n",
         [](const Preferences& p) {
             // 500 is cut to the top of 1..120. Level 7 reads as 3, which is also its written
             // default.
             EXPECT_EQ(p.PollInterval, 120);
             EXPECT_EQ(p.PollRetries, 10);
             // 2147484 lies above 240 and comes back as 240, the top of the range that the trace
             // test shows.
             EXPECT_EQ(p.PollTimeout, 240);
             EXPECT_EQ(p.AgentPort, 65535);
             EXPECT_EQ(p.Level, 3);
         }},
        {"numbers below the dialog ranges are raised to them",
         "[Network]\nAgentPort=0\n[EVENT]\nLevel=-1\n",
         [](const Preferences& p) {
             // 0 and -1 are raised to the lowest values these keys take, 1 and 0.
             EXPECT_EQ(p.AgentPort, 1);
             EXPECT_EQ(p.Level, 0);
         }},
        {"notify flags", "[event]\nEnableNotify=true\nEnableSysLog=yes\n",
         [](const Preferences& p) {
             // The section name is written in lower case and still matches [EVENT]. The value is
             // read by its first letter, so "true" (t) reads false while "yes" reads true.
             EXPECT_FALSE(p.EnableNotify);
             EXPECT_TRUE(p.EnableSysLog);
         }},
        {"notify on", "[EVENT]\nEnableNotify=on\nNotifyType=268435465\nLevel=0\n",
         [](const Preferences& p) {
             EXPECT_TRUE(p.EnableNotify);
             // The decimal 268435465 is read into the unsigned field and checked as the bit
             // pattern 0x10000009.
             EXPECT_EQ(p.NotifyType, 0x10000009u);
             EXPECT_EQ(p.Level, 0);
         }},
        {"notify 1", "[EVENT]\nEnableNotify=1\n",
         [](const Preferences& p) { EXPECT_TRUE(p.EnableNotify); }},
        {"agent port above 32767", "[Network]\nAgentPort=40000\n",
         [](const Preferences& p) { EXPECT_EQ(p.AgentPort, 40000); }},
        {"smtp port", "[SMTP]\nPort=465\nCAFile=/etc/ssl/ca.pem\n",
         [](const Preferences& p) {
             EXPECT_EQ(p.SmtpPort, 465);
             EXPECT_EQ(p.CAFile, "/etc/ssl/ca.pem");
         }},
        {"mail delivery settings",
         "[SMTP]\nSecurity=tls\nRetryCount=-2\nSubjectSource=1\n[Notify]\nGroupSeconds=99999\n",
         [](const Preferences& p) {
             EXPECT_EQ(p.Security, "tls");
             // RetryCount -2 rises to 0 and GroupSeconds 99999 falls to 3600, while Security keeps
             // the text given.
             EXPECT_EQ(p.RetryCount, 0);
             EXPECT_EQ(p.SubjectSource, 1);
             EXPECT_EQ(p.GroupSeconds, 3600);
         }},
        {"metrics endpoint", "[Metrics]\nListen=127.0.0.1:9464\n",
         [](const Preferences& p) { EXPECT_EQ(p.MetricsListen, "127.0.0.1:9464"); }},
        {"smtp port out of range", "[SMTP]\nPort=70000\n",
         [](const Preferences& p) { EXPECT_EQ(p.SmtpPort, 25); }},
        {"texts cut to their fields, the account never",
         "[SMTP]\nAccount=" + std::string(40, 'a') + "\nServer=" + std::string(70, 's') +
             "\nSenderName=" + std::string(30, 'n') + "\xe5\xa7\x93\n",
         [](const Preferences& p) {
             // Server is cut to 63 bytes, while the 40-byte account is kept whole.
             EXPECT_EQ(p.Account, std::string(40, 'a'));
             EXPECT_EQ(p.Server, std::string(63, 's'));
             EXPECT_EQ(p.SenderName, std::string(30, 'n')) << "no half character";
         }},
        {"empty log path and login digest",
         "[General]\nLogfilepath=\nLanguage=0\n[Security]\nLoginP="
         "0123456789abcdef0123456789abcdef\n"
         "DefaultLoginPassword=1234\n",
         [](const Preferences& p) {
             // An empty log path stays empty instead of becoming Log.log. Setting only
             // DefaultLoginPassword leaves the subsystem password at 7069.
             EXPECT_EQ(p.Logfilepath, "");
             EXPECT_EQ(p.Language, 0);
             EXPECT_EQ(p.LoginP, "0123456789abcdef0123456789abcdef");
             EXPECT_EQ(p.DefaultLoginPassword, "1234");
             EXPECT_EQ(p.DefaultSubsystemPassword, "7069");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(IniPath(), row.file);
        auto prefs = Open();
        row.check(prefs->Get());
        // What was read is written back and reads the same.
        ASSERT_TRUE(prefs->Save());
        row.check(Open()->Get());
    }
}

// An ini that exists but cannot be read is said with its path and reason, and nothing is
// written over it; a missing one is simply the defaults.
TEST_F(PreferencesTest, UnreadableFileIsAnErrorAndIsNeverWrittenOver) {
    {
        auto prefs = Open();
        EXPECT_EQ(prefs->LoadError(), "");
    }
    // A folder where the file should be: root reads any file, so this is what stops it here.
    ASSERT_TRUE(std::filesystem::create_directory(IniPath()));
    // A folder at the ini path makes the read fail with the system's reason text, and the record
    // falls back to defaults, so SaveIpList is 0.
    auto prefs = Open();
    EXPECT_EQ(prefs->LoadError(), IniPath() + ": Is a directory");
    EXPECT_EQ(prefs->Get().SaveIpList, 0);
    // While the load has failed, Save refuses to write and reports the same path and reason.
    EXPECT_FALSE(prefs->Save());
    EXPECT_NE(prefs->SaveError().find(IniPath() + ": Is a directory"), std::string::npos)
        << prefs->SaveError();

    // Even once the file is readable again, settings loaded without it are not written over it.
    std::filesystem::remove(IniPath());
    WriteFile(IniPath(), "[General]\nSaveIpList=1\n");
    // The failed load is remembered after the file becomes readable: Save still refuses and the
    // hand-written file stays as it was. Only a new Load clears the error and reads SaveIpList 1.
    EXPECT_FALSE(prefs->Save());
    EXPECT_EQ(ReadFile(IniPath()), "[General]\nSaveIpList=1\n");
    prefs->Load();
    EXPECT_EQ(prefs->LoadError(), "");
    EXPECT_EQ(prefs->Get().SaveIpList, 1);
}

TEST_F(PreferencesTest, NumberOutsideItsRangeIsTraced) {
    std::vector<std::string> lines;
    // Every trace line lands in the vector; the sink is reset to nullptr before the checks so it
    // no longer points at this local.
    platform::SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
    WriteFile(IniPath(), "[Network]\nPollTimeout=2147484\nPollInterval=5\n");
    const Preferences p = Open()->Get();
    platform::SetTraceSink(nullptr);
    EXPECT_EQ(p.PollTimeout, 240);
    // Only the key outside its range is traced; PollInterval 5 lies within 1..120 and adds no
    // line.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CPreferences==> PollTimeout 2147484 is outside 1..240; using 240"}));
}

TEST_F(PreferencesTest, CorruptFileLoadsWhatIsValid) {
    // Non-text bytes, NUL bytes inside a line, a section header without its bracket and a password
    // whose protected body cannot be opened all sit among good lines.
    static const char kCorrupt[] = "\xff\xfe\n[Network]\nPollInterval=\xff\nPollRetries=3\n\0\0junk"
                                   "\n[SMTP\nPassword=aesgcm1:!!!!\nServer=mail\n";
    WriteFile(IniPath(), std::string(kCorrupt, sizeof kCorrupt - 1));
    auto prefs = Open();
    const Preferences p = prefs->Get();
    // The non-number PollInterval falls to 1, while PollRetries on the next line still reads 3 and
    // the unreadable password reads empty.
    EXPECT_EQ(p.PollInterval, 1);
    EXPECT_EQ(p.PollRetries, 3);
    EXPECT_EQ(p.Password, "");
    EXPECT_EQ(p.Server, "mail");
    // Unlike an unreadable file, a damaged one can be saved, and the good values survive the
    // rewrite.
    EXPECT_TRUE(prefs->Save());
    EXPECT_EQ(Open()->Get().PollRetries, 3);
}

TEST_F(PreferencesTest, SaveDropsUnknownKeysOfItsSectionsOnly) {
    WriteFile(IniPath(), "; kept comment\n[SMTP]\nServer=mail.example\nFoo=bar\n"
                         "[Custom]\n; note\nkey=value\n[General]\nExtra=1\n");
    // Unknown keys inside sections the table owns (SMTP, General) are dropped. A section the table
    // lacks keeps its comment and key.
    ASSERT_TRUE(Open()->Save());
    const std::string text = ReadFile(IniPath());
    EXPECT_EQ(text.find("Foo"), std::string::npos);
    EXPECT_EQ(text.find("Extra"), std::string::npos);
    // The prefix check shows that the leading comment and [Custom] now open the file ahead of
    // [General], so the owned [SMTP] is no longer first.
    EXPECT_EQ(text.rfind("; kept comment\n[Custom]\n; note\nkey=value\n[General]\n", 0), 0u)
        << text;
    EXPECT_EQ(CIni(IniPath()).GetString("SMTP", "Server", ""), "mail.example");
}

// The SMTP account and password are kept whole up to what the file gives back, and refused
// with the limit beyond it: never cut, which would only fail at the server.
TEST_F(PreferencesTest, AccountAndPasswordAreWholeOrRefusedWithTheLimit) {
    struct Row {
        std::size_t account;
        std::size_t password;
        bool saved;
    };
    // The account limit is 299 bytes and the password limit is 188, since the password's stored
    // form must fit the file's 299. Lengths of 300 and 189 are the first ones refused.
    const Row rows[] = {{31, 63, true},   {32, 64, true},   {80, 80, true},
                        {299, 188, true}, {300, 63, false}, {31, 189, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.account) + "/" + std::to_string(row.password));
        WriteFile(IniPath(), "[SMTP]\nServer=mail.example\n");
        auto prefs = Open();
        prefs->Update([&](Preferences& p) {
            p.Account = std::string(row.account, 'a');
            p.Password = std::string(row.password, 'p');
        });
        ASSERT_EQ(prefs->Save(), row.saved) << prefs->SaveError();
        if (!row.saved) {
            // The refusal names the limit of whichever value is over, and the file keeps the text
            // it had before.
            EXPECT_NE(prefs->SaveError().find(row.account > 299 ? "at most 299" : "at most 188"),
                      std::string::npos)
                << prefs->SaveError();
            EXPECT_EQ(ReadFile(IniPath()), "[SMTP]\nServer=mail.example\n");
            continue;
        }
        const auto again = Open();
        EXPECT_EQ(again->Get().Account, std::string(row.account, 'a'));
        EXPECT_EQ(again->Get().Password, std::string(row.password, 'p'));
        // SmtpAuthProblem stays empty when both values load whole.
        EXPECT_EQ(again->SmtpAuthProblem(), "");
    }

    // Values the file holds beyond its limit, written by hand: refused with the file, the key
    // and the limit, not used, and written back as they were.
    const std::string account(300, 'a');
    // The 8-byte prefix plus 300 bytes gives the 308 named in the message below.
    const std::string password = "aesgcm1:" + std::string(300, 'A');
    WriteFile(IniPath(), "[SMTP]\nAccount=" + account + "\nPassword=" + password + "\n");
    auto prefs = Open();
    // Values over the limit read as empty. SmtpAuthProblem names the file, the key, the size and
    // the limit for each value, joined by a semicolon.
    EXPECT_EQ(prefs->Get().Account, "");
    EXPECT_EQ(prefs->Get().Password, "");
    EXPECT_EQ(prefs->SmtpAuthProblem(),
              IniPath() +
                  ": [SMTP] Account is 300 bytes; a value of the file holds at most 299, "
                  "so it is not used and mail goes without authentication; " +
                  IniPath() +
                  ": [SMTP] Password is 308 bytes; a value of the file (its stored form) holds "
                  "at most 299, so it is not used and mail goes without authentication");
    ASSERT_TRUE(prefs->Save()) << prefs->SaveError();
    // GetWholeString reads past the limit, showing that the save wrote both long values back
    // unchanged.
    EXPECT_EQ(CIni(IniPath()).GetWholeString("SMTP", "Account", ""), account);
    EXPECT_EQ(CIni(IniPath()).GetWholeString("SMTP", "Password", ""), password);

    // A credential password has no limit and clears the password's problem.
    const std::string credentials = m_Dir.File("credentials");
    std::filesystem::create_directory(credentials);
    WriteFile(credentials + "/smtp-password", std::string(400, 'c') + "\n");
    ::setenv("CREDENTIALS_DIRECTORY", credentials.c_str(), 1);
    // The variable is read when the record loads, so it is set only around this Open. The 400-byte
    // password loses the file's trailing newline.
    const auto withCredential = Open();
    ::unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_EQ(withCredential->Get().Password, std::string(400, 'c'));
    EXPECT_EQ(withCredential->SmtpAuthProblem().find("Password"), std::string::npos);
}

TEST_F(PreferencesTest, OlderPasswordFormIsReadAndRewrittenProtected) {
    for (const char* stored : {"c2VjcmV0AA==", "c2VjcmV0"}) { // "secret" with and without \0
        SCOPED_TRACE(stored);
        WriteFile(IniPath(), std::string("[SMTP]\nPassword=") + stored + "\n");
        auto prefs = Open();
        EXPECT_EQ(prefs->Get().Password, "secret");
        ASSERT_TRUE(prefs->Save());
        // One save turns the older form into a protected one, and the plain text appears nowhere
        // in the file.
        const std::string value = StoredPassword();
        EXPECT_TRUE(platform::SecretStore::IsProtected(value)) << value;
        EXPECT_EQ(ReadFile(IniPath()).find("secret"), std::string::npos);
        EXPECT_EQ(Open()->Get().Password, "secret");
    }
    // Text in neither form reads as an empty password.
    WriteFile(IniPath(), "[SMTP]\nPassword=not base64!\n");
    EXPECT_EQ(Open()->Get().Password, "");
}

// A service given its SMTP password as a credential uses it; the file keeps its own value
// (here an older, readable form that nothing may try to rewrite in a read-only folder) and the
// credential is never written to it.  Without the credential file the file's password holds.
TEST_F(PreferencesTest, ServiceCredentialGivesThePasswordAndIsNeverSaved) {
    const std::string older = "b2xkAA=="; // "old" in the older form
    WriteFile(IniPath(), "[SMTP]\nPassword=" + older + "\n");
    const std::string credentials = m_Dir.File("credentials");
    std::filesystem::create_directory(credentials);
    WriteFile(credentials + "/smtp-password", "s3cret pass\n");
    ::setenv("CREDENTIALS_DIRECTORY", credentials.c_str(), 1);
    {
        // With the credential present, its value wins and the older form is not reported as held,
        // so nothing tries to rewrite it.
        auto prefs = Open();
        EXPECT_EQ(prefs->Get().Password, "s3cret pass");
        EXPECT_TRUE(prefs->PasswordFromCredential());
        EXPECT_FALSE(prefs->HoldsOlderPasswordForm());
        prefs->Update([](Preferences& p) { p.Server = "mail.example"; });
        ASSERT_TRUE(prefs->Save());
        // Saving other changes writes the file's own older password back as it was, never the
        // credential.
        EXPECT_EQ(StoredPassword(), older);
        EXPECT_EQ(ReadFile(IniPath()).find("s3cret"), std::string::npos);
        // A password set on purpose is the file's from then on, sealed.
        prefs->Update([](Preferences& p) { p.Password = "typed"; });
        ASSERT_TRUE(prefs->Save());
        EXPECT_TRUE(platform::SecretStore::IsProtected(StoredPassword()));
    }
    WriteFile(IniPath(), "[SMTP]\nPassword=" + older + "\n");
    std::filesystem::remove(credentials + "/smtp-password");
    {
        // Without the credential file, even with the variable still set, the older form is read
        // and reported.
        auto prefs = Open();
        EXPECT_EQ(prefs->Get().Password, "old");
        EXPECT_FALSE(prefs->PasswordFromCredential());
        EXPECT_TRUE(prefs->HoldsOlderPasswordForm());
    }
    ::unsetenv("CREDENTIALS_DIRECTORY");
}

TEST_F(PreferencesTest, ProtectedPasswordRoundTripsAndIsNotResealed) {
    {
        auto prefs = Open();
        prefs->Update([](Preferences& p) { p.Password = "pa55 word"; });
        ASSERT_TRUE(prefs->Save());
    }
    const std::string first = StoredPassword();
    auto prefs = Open();
    EXPECT_EQ(prefs->Get().Password, "pa55 word");
    // Saving an unchanged password keeps the stored text the same, so the value is not sealed
    // again.
    ASSERT_TRUE(prefs->Save());
    EXPECT_EQ(StoredPassword(), first);
    prefs->Update([](Preferences& p) { p.Password.clear(); });
    ASSERT_TRUE(prefs->Save());
    // Clearing the password stores an empty value.
    EXPECT_EQ(StoredPassword(), "");
}

TEST_F(PreferencesTest, PasswordUnderAnotherKeyReadsEmptyAndIsKept) {
    {
        auto prefs = Open();
        prefs->Update([](Preferences& p) { p.Password = "secret"; });
        ASSERT_TRUE(prefs->Save());
    }
    const std::string sealed = StoredPassword();
    {
        // A different key file cannot open the sealed value, so the password reads empty. The
        // destructor's save still writes the sealed text back untouched instead of the empty
        // password.
        CPreferences other(IniPath(), platform::SecretStore(m_Dir.File("other.key")));
        EXPECT_EQ(other.Get().Password, "");
    } // saves on destruction
    EXPECT_EQ(StoredPassword(), sealed);
    EXPECT_EQ(Open()->Get().Password, "secret");
}

TEST_F(PreferencesTest, PasswordIsNeverWrittenReadable) {
    // Protect creates the key file; making that file readable by others afterwards leaves the save
    // no key it will seal with.
    ASSERT_TRUE(Secrets().Protect("make the key").has_value());
    ASSERT_EQ(::chmod(m_Dir.File("key").c_str(), 0644), 0);
    auto prefs = Open();
    prefs->Update([](Preferences& p) { p.Password = "TopSecret"; });
    ASSERT_TRUE(prefs->Save());
    // With no usable key, the password is stored empty rather than in any readable form.
    EXPECT_EQ(StoredPassword(), "");
    EXPECT_EQ(ReadFile(IniPath()).find("VG9wU2VjcmV0"), std::string::npos);
    // Once the key file is private again, the next save protects it.
    ASSERT_EQ(::chmod(m_Dir.File("key").c_str(), 0600), 0);
    // The record still holds the password, so once the key is private again a later save stores it
    // sealed.
    ASSERT_TRUE(prefs->Save());
    EXPECT_EQ(Open()->Get().Password, "TopSecret");
}

TEST_F(PreferencesTest, ReadersSeeWholeRecordsWhileSettingsChange) {
    auto prefs = Open();
    // Filled like the updates below (assigning the literal "s" here trips a false -Wrestrict
    // of g++ 12 in optimised builds).
    prefs->Update([](Preferences& p) { p.Server.assign(1, 's'); });
    std::atomic<bool> stop{false};
    // The reader copies whole records with Get while the main thread changes three fields in one
    // Update; a copy taken midway would break these equalities.
    std::thread reader([&] {
        while (!stop) {
            const Preferences p = prefs->Get();
            ASSERT_EQ(p.PollInterval, p.PollTimeout);
            ASSERT_EQ(p.Server.size(), static_cast<std::size_t>(p.PollInterval));
        }
    });
    for (int i = 1; i <= 50; ++i) {
        prefs->Update([i](Preferences& p) {
            p.PollInterval = i;
            p.PollTimeout = i;
            p.Server.assign(static_cast<std::size_t>(i), 's');
        });
        // Every tenth update also saves, so Save runs alongside the reader as well.
        if (i % 10 == 0) {
            ASSERT_TRUE(prefs->Save());
        }
    }
    stop = true;
    reader.join();
}

TEST(DefaultIniPath, SitsBesideTheExecutable) {
    const std::string path = DefaultIniPath();
    // /proc/self/exe names the running test binary, so the expected path is that binary's folder
    // plus raidmon.ini.
    const std::string exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(path, exeDir + "/raidmon.ini");
}

} // namespace
} // namespace raidmon::settings
