#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.h"

namespace raidmon::settings {

/// The range a number setting may take: the settings dialogs refuse anything else, and a value
/// read from the ini file is brought into it.
struct SettingRange {
    int low;
    int high;
};
inline constexpr SettingRange kAgentPortRange{1, 65535};
inline constexpr SettingRange kPollIntervalRange{1, 120}; // seconds
inline constexpr SettingRange kPollRetriesRange{1, 10};
inline constexpr SettingRange kPollTimeoutRange{1, 240}; // seconds
inline constexpr SettingRange kLevelRange{0, 3};         // positions of the level list

/// The program's settings as held while it runs.  Field names are the ini keys; the fixed-width
/// texts are cut to their width less one byte (kept whole characters) when loaded and saved.
/// The SMTP account and password are never cut: a cut one fails at the server, and the alarm
/// mail with it.  They are held whole up to what the ini file can give back (kAccountMax,
/// kPasswordMax) and refused beyond, with the reason (CPreferences::SmtpAuthProblem).
struct Preferences {
    /// The longest account the ini file gives back: the longest value it reads.
    static constexpr std::size_t kAccountMax = 299;
    /// The longest password whose protected form ("aesgcm1:" and the Base64 of a 12-byte nonce,
    /// the text and a 16-byte tag) still fits one value of the ini file.  A password from the
    /// service manager's credential is never stored and has no limit.
    static constexpr std::size_t kPasswordMax = (kAccountMax - 8) / 4 * 3 - 12 - 16;
    static constexpr std::size_t kServerSize = 64;     // bytes including the terminator
    static constexpr std::size_t kSenderNameSize = 32; // bytes including the terminator
    static constexpr std::size_t kSenderAddrSize = 64; // bytes including the terminator
    static constexpr int kGroupSecondsMax = 3600;      // the longest grouping of alarm mails

    // [General]
    std::int32_t Language = 1; // 0 Chinese (Traditional, Taiwan), anything else English (US)
    std::int32_t Logfile = 1;  // not 0: lines go to the log file
    std::string Logfilepath = "Log.log"; // empty: no log file
    std::int32_t SaveIpList = 0;
    std::int32_t AutoScan = 0;
    // [Network]
    std::uint16_t AgentPort = 7890;
    std::int32_t PollInterval = 1; // seconds, kPollIntervalRange
    std::int32_t PollRetries = 1;  // extra attempts after the first, kPollRetriesRange
    std::int32_t PollTimeout = 1;  // seconds, kPollTimeoutRange
    // [Security]
    std::string LoginP; // 32 lower-case hex digits of the login password's MD5, or empty
    std::string DefaultLoginPassword = "7069";     // the login password while LoginP is empty
    std::string DefaultSubsystemPassword = "7069"; // presented when none is configured
    // [EVENT]
    bool EnableNotify = false;
    std::uint32_t NotifyType = 0; // bit set of notification channels
    std::int32_t Level = 3;       // 0-based position in the notification level list
    bool EnableSysLog = false;
    // [SMTP]
    std::string Server;
    std::int32_t Auth = 0;
    std::string Account;
    std::string Password; // clear text in memory only; the file holds it protected
    std::string SenderName;
    std::string SenderAddr;
    std::int32_t SmtpPort = 25; // key "Port"; 465 means TLS from the first byte
    std::string CAFile;         // certificate authorities for the server; empty: the system's
    // "starttls", "tls" or "none"; empty when the file has no such key: then tls on port 465,
    // starttls when an account is set, none otherwise.
    std::string Security;
    std::int32_t RetryCount = 3;    // further tries of a mail that failed for a passing reason
    std::int32_t SubjectSource = 0; // 1: " - <subsystem>" follows the alarm mail's subject
    // [Notify]
    std::int32_t GroupSeconds = 0; // > 0: the events of that many seconds go out as one mail
    // [Metrics]
    std::string MetricsListen; // key "Listen": "[ADDR:]PORT" of raidmonctl's metrics; empty: off
    // [Alertmanager]
    std::string AlertmanagerUrl; // key "URL": where raidmonctl pushes alerts (several: a cluster)
};

/// The path of the ini file when none is given: "raidmon.ini" in the executable's folder
/// ("raidmon.ini" in the working directory when the executable's path is unknown).
[[nodiscard]] std::string DefaultIniPath();

/// The name of the service manager's credential that holds the SMTP password
/// ($CREDENTIALS_DIRECTORY/smtp-password).
inline constexpr const char* kSmtpPasswordCredential = "smtp-password";

/// Owns the settings record and the ini file they live in.
///
/// Thread-safe: the record is guarded by a lock and handed out as a copy, so a monitor thread
/// reading it never sees a half-changed setting while the UI thread changes or saves it.
class CPreferences {
public:
    /// Reads the ini file at `iniPath` (empty: DefaultIniPath()).  `secrets` protects the SMTP
    /// password in the file.
    explicit CPreferences(std::string iniPath = {},
                          platform::SecretStore secrets = platform::SecretStore());
    /// Writes the settings back (Save()) unless SetSaveOnDestroy(false) was called.
    ~CPreferences();
    CPreferences(const CPreferences&) = delete;
    CPreferences& operator=(const CPreferences&) = delete;

    /// Reads every key with its default; PollInterval, PollRetries and PollTimeout below 1
    /// become 1; decodes the SMTP password.  Under a service manager that passes the credential
    /// kSmtpPasswordCredential, the SMTP password is the credential's text (without a final
    /// line end) and the file's value is kept as it stands by Save() while it is not changed.
    void Load();

    /// Why the SMTP account or password of the ini file cannot be used (too long for the file
    /// to hold, with the limit); empty when they can.  The refused value is not used (the mail
    /// goes without authentication) and is written back unchanged by Save().
    [[nodiscard]] std::string SmtpAuthProblem() const;

    /// "path: reason" when the last Load found the ini file but could not read it (the record
    /// then holds the defaults); empty when it was read or does not exist.
    [[nodiscard]] std::string LoadError() const;

    /// Rewrites the sections General, Network, Security, EVENT and SMTP from the record; other
    /// sections stay.  Returns false when the file could not be written, and when the last Load
    /// could not read it: the defaults are never written over settings that were not seen.
    bool Save();
    /// "path: reason" of the last Save that failed.
    [[nodiscard]] std::string SaveError() const;

    /// A copy of the record.
    [[nodiscard]] Preferences Get() const;
    /// Replaces the record (nothing is written to the file until Save()).
    void Set(const Preferences& record);
    /// Changes the record in place under the lock; `change` must not call back into this object.
    void Update(const std::function<void(Preferences&)>& change);

    [[nodiscard]] const std::string& IniPath() const { return m_IniPath; }
    /// Whether the file holds the SMTP password in the older, unprotected form (Save() would
    /// rewrite it protected).
    [[nodiscard]] bool HoldsOlderPasswordForm() const;
    /// Whether the SMTP password came from the service manager's credential.
    [[nodiscard]] bool PasswordFromCredential() const {
        std::scoped_lock lock(m_Lock);
        return m_PasswordFromCredential;
    }
    void SetSaveOnDestroy(bool save);

private:
    // The credential's text, or nullopt when the run has none.
    static std::optional<std::string> ReadSmtpPasswordCredential();

    const std::string m_IniPath;
    const platform::SecretStore m_Secrets;

    // Serialises Save(); taken before m_Lock.
    std::mutex m_SaveLock;
    // Guards every member below.
    mutable std::mutex m_Lock;
    Preferences m_Record;
    std::string m_SaveError;
    std::string m_LoadError;
    // The SMTP Password value as found in (or last written to) the file, and what it decoded
    // to: a protected value that is unchanged is written back as it was, so one that this
    // user's key cannot open is not lost, and no value is sealed again on every save.
    std::string m_StoredPassword;
    std::string m_LoadedPassword;
    bool m_StoredProtected = false;
    // The file's account when it was refused as too long, written back while the record's
    // account stays empty; and why the account or the password was refused.
    std::string m_RefusedAccount;
    bool m_PasswordRefused = false;
    std::string m_SmtpAuthProblem;
    bool m_PasswordFromCredential = false;
    bool m_SaveOnDestroy = true;
};

} // namespace raidmon::settings
