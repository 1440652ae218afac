#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"
#include "settings/key_table.h"

namespace raidmon::settings {

/// The range a number setting may take: the settings dialogs refuse anything else, and a value
/// read from the ini file is brought into it.
struct SettingRange {
    int low;
    int high;
};
[[nodiscard]] constexpr SettingRange RangeOf(std::string_view section, std::string_view key) {
    const KeyInfo& info = Key(section, key);
    return {info.low, info.high};
}
inline constexpr SettingRange kAgentPortRange = RangeOf("Network", "AgentPort");
inline constexpr SettingRange kPollIntervalRange = RangeOf("Network", "PollInterval"); // seconds
inline constexpr SettingRange kPollRetriesRange = RangeOf("Network", "PollRetries");
inline constexpr SettingRange kPollTimeoutRange = RangeOf("Network", "PollTimeout"); // seconds
inline constexpr SettingRange kLevelRange = RangeOf("EVENT", "Level"); // positions of the list

/// The program's settings as held while it runs.  Field names are the ini keys; each default,
/// range and limit comes from the key table (settings/key_table.h).  The fixed-width texts are
/// cut to their width less one byte (kept whole characters) when loaded and saved.
/// The SMTP account and password are never cut: a cut one fails at the server, and the alarm
/// mail with it.  They are held whole up to what the ini file can give back (kAccountMax,
/// kPasswordMax) and refused beyond, with the reason (CPreferences::SmtpAuthProblem).
struct Preferences {
    /// The longest account the ini file gives back: the longest value it reads.
    static constexpr std::size_t kAccountMax = Key("SMTP", "Account").maxLength;
    /// The longest password whose protected form ("aesgcm1:" and the Base64 of a 12-byte nonce,
    /// the text and a 16-byte tag) still fits one value of the ini file.  A password from the
    /// service manager's credential is never stored and has no limit.
    static constexpr std::size_t kPasswordMax = Key("SMTP", "Password").maxLength;
    // Bytes including the terminator.
    static constexpr std::size_t kServerSize = Key("SMTP", "Server").maxLength + 1;
    static constexpr std::size_t kSenderNameSize = Key("SMTP", "SenderName").maxLength + 1;
    static constexpr std::size_t kSenderAddrSize = Key("SMTP", "SenderAddr").maxLength + 1;
    // The longest grouping of alarm mails.
    static constexpr int kGroupSecondsMax = Key("Notify", "GroupSeconds").high;

    // [General]
    std::int32_t Language = DefaultInt("General", "Language"); // 0 Chinese (Taiwan), else English
    std::int32_t Logfile = DefaultInt("General", "Logfile");   // not 0: lines go to the log file
    std::string Logfilepath{DefaultText("General", "Logfilepath")}; // empty: no log file
    std::int32_t SaveIpList = DefaultInt("General", "SaveIpList");
    std::int32_t AutoScan = DefaultInt("General", "AutoScan");
    // [Network]
    std::uint16_t AgentPort = static_cast<std::uint16_t>(DefaultInt("Network", "AgentPort"));
    std::int32_t PollInterval = DefaultInt("Network", "PollInterval"); // seconds
    std::int32_t PollRetries = DefaultInt("Network", "PollRetries");   // extra attempts after one
    std::int32_t PollTimeout = DefaultInt("Network", "PollTimeout");   // seconds
    // [Security]
    std::string LoginP{DefaultText("Security", "LoginP")}; // MD5 hex of the login password
    std::string DefaultLoginPassword{DefaultText("Security", "DefaultLoginPassword")};
    std::string DefaultSubsystemPassword{DefaultText("Security", "DefaultSubsystemPassword")};
    // [EVENT]
    bool EnableNotify = DefaultBool("EVENT", "EnableNotify");
    std::uint32_t NotifyType = static_cast<std::uint32_t>(DefaultInt("EVENT", "NotifyType"));
    std::int32_t Level = DefaultInt("EVENT", "Level"); // 0-based position in the level list
    bool EnableSysLog = DefaultBool("EVENT", "EnableSysLog");
    // [SMTP]
    std::string Server{DefaultText("SMTP", "Server")};
    std::int32_t Auth = DefaultInt("SMTP", "Auth");
    std::string Account{DefaultText("SMTP", "Account")};
    // Clear text in memory only; the file holds it protected.
    std::string Password{DefaultText("SMTP", "Password")};
    std::string SenderName{DefaultText("SMTP", "SenderName")};
    std::string SenderAddr{DefaultText("SMTP", "SenderAddr")};
    std::int32_t SmtpPort = DefaultInt("SMTP", "Port"); // key "Port"; 465: TLS from the start
    std::string CAFile{DefaultText("SMTP", "CAFile")};  // empty: the system's authorities
    // "starttls", "tls" or "none"; empty when the file has no such key: then tls on port 465,
    // starttls when an account is set, none otherwise.
    std::string Security{DefaultText("SMTP", "Security")};
    std::int32_t RetryCount = DefaultInt("SMTP", "RetryCount");       // further tries of a mail
    std::int32_t SubjectSource = DefaultInt("SMTP", "SubjectSource"); // 1: source in subject
    // [Notify]
    std::int32_t GroupSeconds = DefaultInt("Notify", "GroupSeconds"); // > 0: one mail per span
    // [Metrics]
    std::string MetricsListen{DefaultText("Metrics", "Listen")}; // key "Listen"; empty: off
    // [Alertmanager]
    std::string AlertmanagerUrl{DefaultText("Alertmanager", "URL")}; // key "URL"; empty: off

    bool operator==(const Preferences&) const = default;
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
