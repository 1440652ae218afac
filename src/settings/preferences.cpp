#include "settings/preferences.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <unistd.h>

#include "platform/bytes.h"
#include "platform/safe_file.h"
#include "platform/str_format.h"
#include "platform/trace.h"
#include "settings/ini.h"

namespace raidmon::settings {
namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kNetwork = "Network";
constexpr const char* kSecurity = "Security";
constexpr const char* kEvent = "EVENT";
constexpr const char* kSmtp = "SMTP";

// `text` cut to fit a field of `width` bytes that ends with a zero byte.
std::string Fit(const std::string& text, std::size_t width) {
    return std::string(platform::CutText(text, width - 1));
}

// A number from the file brought into its key's range, with a trace line when it was outside:
// a value beyond it (a time-out in milliseconds, a count of attempts) could overflow where it
// is used.  A key whose table entry says so takes its default instead of the nearer end.
int InRange(const KeyInfo& info, int value) {
    if (!info.ranged || (value >= info.low && value <= info.high)) {
        return value;
    }
    const int taken = info.outside == OutsideRange::Default
                          ? key_table_detail::ParseDefault(info.defaultValue)
                      : value < info.low ? info.low
                                         : info.high;
    platform::Trace("CPreferences==> %.*s %d is outside %d..%d; using %d",
                    static_cast<int>(info.key.size()), info.key.data(), value, info.low, info.high,
                    taken);
    return taken;
}

static_assert(Preferences::kAccountMax == CIni::kMaxValue);
static_assert(Preferences::kPasswordMax == (CIni::kMaxValue - 8) / 4 * 3 - 12 - 16);

// "path: [SMTP] Key is N bytes; ..." for a value beyond what the file holds.
std::string TooLongText(const std::string& iniPath, const char* key, std::size_t size,
                        std::size_t limit, const char* what) {
    return platform::StrFormat("%s: [SMTP] %s is %zu bytes; %s at most %zu, so it is not used "
                               "and mail goes without authentication",
                               iniPath.c_str(), key, size, what, limit);
}

// Where each key of the table lives in the record, in the table's order (checked below).
using Field =
    std::variant<bool Preferences::*, std::int32_t Preferences::*, std::uint16_t Preferences::*,
                 std::uint32_t Preferences::*, std::string Preferences::*>;
struct Binding {
    std::string_view section;
    std::string_view key;
    Field field;
};
constexpr Binding kBindings[] = {
    {"General", "Language", &Preferences::Language},
    {"General", "Logfile", &Preferences::Logfile},
    {"General", "SaveIpList", &Preferences::SaveIpList},
    {"General", "Logfilepath", &Preferences::Logfilepath},
    {"General", "AutoScan", &Preferences::AutoScan},
    {"Network", "AgentPort", &Preferences::AgentPort},
    {"Network", "PollInterval", &Preferences::PollInterval},
    {"Network", "PollRetries", &Preferences::PollRetries},
    {"Network", "PollTimeout", &Preferences::PollTimeout},
    {"Security", "LoginP", &Preferences::LoginP},
    {"Security", "DefaultLoginPassword", &Preferences::DefaultLoginPassword},
    {"Security", "DefaultSubsystemPassword", &Preferences::DefaultSubsystemPassword},
    {"EVENT", "EnableNotify", &Preferences::EnableNotify},
    {"EVENT", "NotifyType", &Preferences::NotifyType},
    {"EVENT", "Level", &Preferences::Level},
    {"EVENT", "EnableSysLog", &Preferences::EnableSysLog},
    {"SMTP", "Server", &Preferences::Server},
    {"SMTP", "Auth", &Preferences::Auth},
    {"SMTP", "Account", &Preferences::Account},
    {"SMTP", "Password", &Preferences::Password},
    {"SMTP", "SenderName", &Preferences::SenderName},
    {"SMTP", "SenderAddr", &Preferences::SenderAddr},
    {"SMTP", "Port", &Preferences::SmtpPort},
    {"SMTP", "CAFile", &Preferences::CAFile},
    {"SMTP", "Security", &Preferences::Security},
    {"SMTP", "RetryCount", &Preferences::RetryCount},
    {"SMTP", "SubjectSource", &Preferences::SubjectSource},
    {"Notify", "GroupSeconds", &Preferences::GroupSeconds},
    {"Metrics", "Listen", &Preferences::MetricsListen},
    {"Alertmanager", "URL", &Preferences::AlertmanagerUrl},
};

constexpr bool BindingsFollowTheTable() {
    if (std::size(kBindings) != std::size(kKeyTable)) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kBindings); ++i) {
        if (kBindings[i].section != kKeyTable[i].section || kBindings[i].key != kKeyTable[i].key) {
            return false;
        }
    }
    return true;
}
static_assert(BindingsFollowTheTable(), "every key of the table has its field, in table order");

// Load() and Save() take the one whole key that is not sealed for the account.
constexpr bool OnlyTheAccountIsWholeAndOpen() {
    for (const KeyInfo& info : kKeyTable) {
        if (info.whole && !info.sealed && (info.section != "SMTP" || info.key != "Account")) {
            return false;
        }
    }
    return true;
}
static_assert(OnlyTheAccountIsWholeAndOpen());

template <class... F> struct Overloaded : F... { using F::operator()...; };

// Reads one key of the table into its field, with its default, range and length.
void LoadKey(const CIni& ini, const KeyInfo& info, Field field, Preferences& p) {
    std::visit(Overloaded{
                   [&](bool Preferences::*flag) {
                       p.*flag = ini.GetBool(info.section, info.key, info.defaultValue == "Y");
                   },
                   [&](std::string Preferences::*text) {
                       std::string value = ini.GetString(info.section, info.key, info.defaultValue);
                       p.*text = info.maxLength > 0 ? Fit(value, info.maxLength + 1) : value;
                   },
                   [&](auto Preferences::*number) {
                       using Number = std::remove_reference_t<decltype(p.*number)>;
                       const int value = InRange(
                           info, ini.GetInt(info.section, info.key,
                                            key_table_detail::ParseDefault(info.defaultValue)));
                       // Held unsigned so that ports above 32767 come back as themselves.
                       p.*number = static_cast<Number>(value);
                   },
               },
               field);
}

// Writes one key of the table from its field.
void SaveKey(CIni& ini, const KeyInfo& info, Field field, const Preferences& p) {
    std::visit(Overloaded{
                   [&](bool Preferences::*flag) { ini.WriteBool(info.section, info.key, p.*flag); },
                   [&](std::string Preferences::*text) {
                       if (!info.onlyWhenSet || !(p.*text).empty()) {
                           ini.WriteString(info.section, info.key, p.*text);
                       }
                   },
                   [&](auto Preferences::*number) {
                       ini.WriteInt(info.section, info.key, static_cast<int>(p.*number));
                   },
               },
               field);
}

} // namespace

std::string DefaultIniPath() {
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return "raidmon.ini";
    }
    std::string path(exe, static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "raidmon.ini" : path.substr(0, slash + 1) + "raidmon.ini";
}

CPreferences::CPreferences(std::string iniPath, platform::SecretStore secrets)
    : m_IniPath(iniPath.empty() ? DefaultIniPath() : std::move(iniPath)),
      m_Secrets(std::move(secrets)) {
    Load();
}

CPreferences::~CPreferences() {
    bool save = false;
    {
        std::scoped_lock lock(m_Lock);
        save = m_SaveOnDestroy;
    }
    if (save) {
        Save();
    }
}

void CPreferences::Load() {
    const CIni ini(m_IniPath);
    Preferences p;
    for (std::size_t i = 0; i < std::size(kKeyTable); ++i) {
        // The password is opened below, and the account is taken whole or refused there.
        if (!kKeyTable[i].sealed && !kKeyTable[i].whole) {
            LoadKey(ini, kKeyTable[i], kBindings[i].field, p);
        }
    }
    std::vector<std::string> authProblems;
    std::string refusedAccount;
    p.Account = ini.GetWholeString(kSmtp, "Account", "");
    if (p.Account.size() > Preferences::kAccountMax) {
        authProblems.push_back(TooLongText(m_IniPath, "Account", p.Account.size(),
                                           Preferences::kAccountMax, "a value of the file holds"));
        refusedAccount = std::move(p.Account);
        p.Account.clear();
    }

    // The password is kept protected; an unmarked value is the older form, Base64 of the
    // password's bytes and one zero byte, and is sealed at the next save.
    const std::string stored = ini.GetWholeString(kSmtp, "Password", "");
    const bool isProtected = platform::SecretStore::IsProtected(stored);
    const bool storedTooLong = stored.size() > CIni::kMaxValue;
    std::string password;
    if (storedTooLong) {
        // Never written so by this program: cut to what the file gives back it would not open.
        authProblems.push_back(TooLongText(m_IniPath, "Password", stored.size(), CIni::kMaxValue,
                                           "a value of the file (its stored form) holds"));
    } else if (isProtected) {
        if (std::optional<std::string> plain = m_Secrets.Unprotect(stored)) {
            password = std::move(*plain);
        } else {
            platform::Trace("CPreferences==> the SMTP password cannot be opened; it reads empty");
        }
    } else if (!stored.empty()) {
        if (std::optional<std::string> bytes = platform::Base64Decode(stored)) {
            password = bytes->substr(0, bytes->find('\0'));
        } else {
            platform::Trace("CPreferences==> the SMTP password is not Base64; it reads empty");
        }
    }
    // A service started with the password as a credential of the service manager uses it
    // instead of the file's: the file, readable by the service and not writable, need not
    // hold one.  The credential is never written to the file.
    std::optional<std::string> credential = ReadSmtpPasswordCredential();
    const bool passwordRefused = storedTooLong && !credential;
    if (credential) {
        password = std::move(*credential); // whole: nothing stores it
        authProblems.erase(std::remove_if(authProblems.begin(), authProblems.end(),
                                          [](const std::string& problem) {
                                              return problem.find("] Password ") !=
                                                     std::string::npos;
                                          }),
                           authProblems.end());
    }
    p.Password = password;
    std::string authProblem;
    for (const std::string& problem : authProblems) {
        platform::Trace("CPreferences==> %s", problem.c_str());
        authProblem += (authProblem.empty() ? "" : "; ") + problem;
    }

    const std::string& readError = ini.ReadError();
    if (!readError.empty()) {
        platform::Trace("CPreferences==> cannot read %s; the defaults apply", readError.c_str());
    }

    std::scoped_lock lock(m_Lock);
    m_LoadError = readError;
    m_Record = std::move(p);
    m_StoredPassword = stored;
    m_LoadedPassword = std::move(password);
    m_StoredProtected = isProtected;
    m_PasswordFromCredential = credential.has_value();
    m_RefusedAccount = std::move(refusedAccount);
    m_PasswordRefused = passwordRefused;
    m_SmtpAuthProblem = std::move(authProblem);
}

std::string CPreferences::SmtpAuthProblem() const {
    std::scoped_lock lock(m_Lock);
    return m_SmtpAuthProblem;
}

std::optional<std::string> CPreferences::ReadSmtpPasswordCredential() {
    const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    std::string why;
    std::optional<std::string> text =
        platform::ReadRegularFile(std::string(folder) + "/" + kSmtpPasswordCredential, &why);
    if (!text) {
        if (!why.empty()) {
            platform::Trace("CPreferences==> %s; the file's SMTP password is used", why.c_str());
        }
        return std::nullopt;
    }
    // `echo secret | systemd-creds encrypt ...` leaves the line end in.
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) {
        text->pop_back();
    }
    return text;
}

bool CPreferences::HoldsOlderPasswordForm() const {
    std::scoped_lock lock(m_Lock);
    return !m_PasswordFromCredential && !m_StoredPassword.empty() && !m_StoredProtected;
}

bool CPreferences::Save() {
    std::scoped_lock saveLock(m_SaveLock);
    Preferences p;
    std::string storedPassword;
    std::string loadedPassword;
    bool storedProtected = false;
    bool fromCredential = false;
    std::string refusedAccount;
    bool passwordRefused = false;
    {
        std::scoped_lock lock(m_Lock);
        if (!m_LoadError.empty()) {
            m_SaveError = m_LoadError + " (its settings were never read; not written over)";
            return false;
        }
        p = m_Record;
        storedPassword = m_StoredPassword;
        loadedPassword = m_LoadedPassword;
        storedProtected = m_StoredProtected;
        fromCredential = m_PasswordFromCredential;
        refusedAccount = m_RefusedAccount;
        passwordRefused = m_PasswordRefused;
    }
    p.Server = Fit(p.Server, Preferences::kServerSize);
    p.SenderName = Fit(p.SenderName, Preferences::kSenderNameSize);
    p.SenderAddr = Fit(p.SenderAddr, Preferences::kSenderAddrSize);

    const bool unchanged = p.Password == loadedPassword;
    // What the file could not give back whole is refused, never cut: a cut account or password
    // fails at the server.
    std::string tooLong;
    if (p.Account.size() > Preferences::kAccountMax) {
        tooLong = platform::StrFormat("[SMTP] Account is %zu bytes; the file holds at most %zu",
                                      p.Account.size(), Preferences::kAccountMax);
    } else if (!unchanged && p.Password.size() > Preferences::kPasswordMax) {
        tooLong = platform::StrFormat("[SMTP] Password is %zu bytes; the file holds at most %zu "
                                      "(a longer one can come from the smtp-password credential)",
                                      p.Password.size(), Preferences::kPasswordMax);
    }
    if (!tooLong.empty()) {
        std::scoped_lock lock(m_Lock);
        m_SaveError = m_IniPath + ": " + tooLong + "; nothing was written";
        return false;
    }
    // A value refused at the load stays in the file as it was while it is not changed.
    const std::string accountValue =
        p.Account.empty() && !refusedAccount.empty() ? refusedAccount : p.Account;

    std::string passwordValue;
    if (unchanged && (storedProtected || fromCredential || passwordRefused ||
                      (!storedPassword.empty() && p.Password.size() > Preferences::kPasswordMax))) {
        // An older-form password too long to protect within one value also stays as it is.
        passwordValue = storedPassword;
    } else if (!p.Password.empty()) {
        if (std::optional<std::string> sealed = m_Secrets.Protect(p.Password)) {
            passwordValue = std::move(*sealed);
        } else if (unchanged) {
            passwordValue = storedPassword; // keep the file's value rather than lose it
        } else {
            // Never write the password readable: it is left out until it can be protected.
            platform::Trace("CPreferences==> the SMTP password cannot be protected; not saved");
        }
    }

    CIni ini(m_IniPath);
    for (const char* section : {kGeneral, kNetwork, kEvent, kSmtp, kSecurity}) {
        ini.DeleteSection(section);
    }
    for (std::size_t i = 0; i < std::size(kKeyTable); ++i) {
        if (kKeyTable[i].sealed) {
            ini.WriteString(kKeyTable[i].section, kKeyTable[i].key, passwordValue);
        } else if (kKeyTable[i].whole) { // the account
            ini.WriteString(kKeyTable[i].section, kKeyTable[i].key, accountValue);
        } else {
            SaveKey(ini, kKeyTable[i], kBindings[i].field, p);
        }
    }

    if (!ini.Flush()) {
        std::scoped_lock lock(m_Lock);
        m_SaveError = ini.LastError();
        return false;
    }
    std::scoped_lock lock(m_Lock);
    m_SaveError.clear();
    m_StoredPassword = passwordValue;
    m_LoadedPassword = passwordValue.empty() && !p.Password.empty() ? std::string() : p.Password;
    m_StoredProtected = platform::SecretStore::IsProtected(passwordValue);
    if (p.Account != refusedAccount && !p.Account.empty()) {
        m_RefusedAccount.clear();
    }
    m_PasswordRefused = m_PasswordRefused && passwordValue == storedPassword;
    return true;
}

std::string CPreferences::LoadError() const {
    std::scoped_lock lock(m_Lock);
    return m_LoadError;
}

std::string CPreferences::SaveError() const {
    std::scoped_lock lock(m_Lock);
    return m_SaveError;
}

Preferences CPreferences::Get() const {
    std::scoped_lock lock(m_Lock);
    return m_Record;
}

void CPreferences::Set(const Preferences& record) {
    std::scoped_lock lock(m_Lock);
    m_Record = record;
}

void CPreferences::Update(const std::function<void(Preferences&)>& change) {
    std::scoped_lock lock(m_Lock);
    change(m_Record);
}

void CPreferences::SetSaveOnDestroy(bool save) {
    std::scoped_lock lock(m_Lock);
    m_SaveOnDestroy = save;
}

} // namespace raidmon::settings
