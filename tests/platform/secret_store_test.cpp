/*
 * Tests SecretStore, which seals secrets into marked Base64 text using a key in a key file, and
 * Base64 coding itself. Protect creates the key file on first use, with 0600 for the file and 0700
 * for its folder. Unprotect never creates a key. Every failure returns nullopt: a wrong or missing
 * key, altered or malformed text, or a key file that others can read. When run as root, a key made
 * in another user's folder is given to that user. The key path can also come from
 * RAIDMON_KEY_FILE.
 */
#include "platform/secret_store.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "settings/temp_dir.h"

namespace raidmon::platform {
namespace {

using raidmon::testing::TempDir;
using namespace std::string_literals;

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // 0777 keeps only the permission bits for comparing against octal modes.
    return st.st_mode & 0777;
}

TEST(SecretStore, SealsAndOpensWithAPrivateKeyFile) {
    TempDir dir;
    const std::string keyFile = dir.File("conf/raidmon/secret.key");
    const SecretStore store(keyFile);
    // The cases cover an empty value, one byte, a space, multibyte text with 0x01 and 0xff bytes,
    // and a 63-byte value.
    const std::vector<std::string> secrets = {"", "p", "pass word", "密碼\x01\xff",
                                              std::string(63, 'x')};
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret);
        const auto sealed = store.Protect(secret);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_TRUE(SecretStore::IsProtected(*sealed));
        // Equal first and last positions mean the text contains at most one colon.
        EXPECT_EQ(sealed->find(':'), sealed->rfind(':')) << "only the marker has a colon";
        if (secret.size() > 3) { // a short one may occur in Base64 by chance
            EXPECT_EQ(sealed->find(secret), std::string::npos);
        }
        EXPECT_EQ(store.Unprotect(*sealed), secret);
    }
    EXPECT_EQ(ModeOf(keyFile), 0600u);
    // Protect created the missing folders on the way to the key file; the innermost one is
    // private.
    EXPECT_EQ(ModeOf(dir.File("conf/raidmon")), 0700u);
    // A random nonce: the same secret never seals to the same text.
    EXPECT_NE(store.Protect("same"), store.Protect("same"));
}

TEST(SecretStore, WrongKeyOrAlteredValueFailsCleanly) {
    TempDir dir;
    const SecretStore store(dir.File("a.key"));
    const SecretStore other(dir.File("b.key"));
    const std::string sealed = store.Protect("secret").value();
    // This makes b.key exist, so the failure below comes from a wrong key rather than a missing
    // one.
    ASSERT_TRUE(other.Protect("make b.key").has_value());

    EXPECT_EQ(other.Unprotect(sealed), std::nullopt);
    std::string flipped = sealed;
    // Changing one Base64 character near the end must make opening fail, rather than give back
    // different text.
    flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
    // The cases are a flipped character, a truncated value, an empty payload, non-Base64 text, a
    // value without the marker, and a payload of only 'A's.
    const std::vector<std::string> bad = {flipped,    sealed.substr(0, sealed.size() - 4),
                                          "aesgcm1:", "aesgcm1:!!!!",
                                          "c2VjcmV0", "aesgcm1:" + std::string(40, 'A')};
    for (const std::string& value : bad) {
        SCOPED_TRACE(value);
        EXPECT_EQ(store.Unprotect(value), std::nullopt);
    }
    // Opening never creates a key: a store without one simply fails.
    const SecretStore missing(dir.File("none.key"));
    EXPECT_EQ(missing.Unprotect(sealed), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.key")));
}

TEST(SecretStore, RefusesKeyFileOthersCanRead) {
    TempDir dir;
    const std::string keyFile = dir.File("secret.key");
    const SecretStore store(keyFile);
    const std::string sealed = store.Protect("secret").value();
    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);

    std::string lines;
    // The sink collects the trace lines, and the refusal is reported through them.
    SetTraceSink([&lines](const std::string& line) { lines += line + "\n"; });
    EXPECT_EQ(store.Unprotect(sealed), std::nullopt);
    EXPECT_EQ(store.Protect("new"), std::nullopt);
    // The sink is removed before the assertions, because it refers to the local string.
    SetTraceSink({});
    EXPECT_NE(lines.find("accessible by others (mode 644); refusing it"), std::string::npos)
        << lines;

    ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
    // Once the mode is 0600 again, the same key opens the value; the earlier refusal is not
    // remembered.
    EXPECT_EQ(store.Unprotect(sealed), "secret");
}

// Root sealing the SMTP password in the service's state folder: the key it makes is the
// service's (a key of anyone else is refused there), and root can go on using it.
TEST(SecretStore, KeyMadeByRootInTheServiceFolderIsTheServices) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    constexpr uid_t kService = 65534;
    TempDir dir;
    // The service user must be able to pass through the test folder after dropping root.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0); // the service passes through it
    const std::string state = dir.File("state");
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(::chown(state.c_str(), kService, kService), 0);
    const std::string keyFile = state + "/secret.key";
    const SecretStore store(keyFile);
    const std::string sealed = store.Protect("secret").value();
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kService);
    EXPECT_EQ(st.st_gid, kService);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_EQ(store.Unprotect(sealed), "secret");

    // The service opens it as its own user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid has to come before setuid, because once the uid is no longer root the gid can no
        // longer be changed.
        const bool opened = ::setgid(kService) == 0 && ::setuid(kService) == 0 &&
                            store.Unprotect(sealed) == std::optional<std::string>("secret");
        ::_exit(opened ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Root still refuses a key of a user who does not own its folder.
    const std::string strayKey = dir.File("stray.key");
    const SecretStore stray(strayKey);
    const std::string straySealed = stray.Protect("x").value();
    // After the chown, the key belongs to a user who does not own its root-owned folder.
    ASSERT_EQ(::chown(strayKey.c_str(), 4321, 4321), 0);
    EXPECT_EQ(stray.Unprotect(straySealed), std::nullopt);
}

TEST(SecretStore, KeyFileFromEnvironment) {
    TempDir dir;
    const std::string keyFile = dir.File("env.key");
    ::setenv("RAIDMON_KEY_FILE", keyFile.c_str(), 1);
    // The store reads the variable when it is constructed, so KeyFile still returns the path after
    // unsetenv.
    const SecretStore store;
    ::unsetenv("RAIDMON_KEY_FILE");
    EXPECT_EQ(store.KeyFile(), keyFile);
    ASSERT_TRUE(store.Protect("x").has_value());
    EXPECT_TRUE(std::filesystem::exists(keyFile));
}

TEST(Base64, EncodesAndDecodesStrictly) {
    struct Row {
        std::string bytes;
        std::string text;
    };
    // Input that is not a multiple of 3 bytes is padded: "f" gives "Zg==" and "fo" gives "Zm8=".
    // The s suffix keeps the NUL inside "pw\0".
    const std::vector<Row> rows = {{"", ""},
                                   {"f", "Zg=="},
                                   {"fo", "Zm8="},
                                   {"foo", "Zm9v"},
                                   {"foobar", "Zm9vYmFy"},
                                   {"pw\0"s, "cHcA"},
                                   {"\xff\xfe", "//4="}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Base64Encode(row.bytes), row.text);
        EXPECT_EQ(Base64Decode(row.text), row.bytes);
    }
    // Decoding rejects missing padding, a character outside the alphabet, surrounding whitespace,
    // excess padding, and padding alone.
    for (const char* bad : {"Zg=", "Z!==", " Zg==", "Zg==\n", "Z===", "===="}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Base64Decode(bad), std::nullopt);
    }
}

} // namespace
} // namespace raidmon::platform
