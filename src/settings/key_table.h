#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace raidmon::settings {

/// How a key's value is read.
enum class KeyType {
    Bool,    // "Y"/"N" as written; read true when it starts with 1, o or y (any case)
    Int,     // a decimal whole number
    String,  // text, cut to its longest length
    Enum,    // one of a few words (any case); an empty value leaves it unset
    BitMask, // a whole number whose bits each switch something on
};

/// What loading does with a number outside its range.
enum class OutsideRange {
    Clamp,   // the nearer end of the range is used
    Default, // the key's default is used
};

/// One setting of the ini file: everything the program knows of it, declared once.  Loading,
/// saving, the range clamp, `raidmonctl config check` and the raidmon.ini(5) page all read it.
struct KeyInfo {
    std::string_view section;
    std::string_view key;
    KeyType type;
    /// The default as the file writes it (a bool's as "Y" or "N").
    std::string_view defaultValue;
    /// Int: whether the value is held to [low, high] when loaded.  BitMask: `high` holds every
    /// bit the program knows.
    bool ranged = false;
    int low = 0;
    int high = 0;
    OutsideRange outside = OutsideRange::Clamp;
    /// String: the longest value in bytes the stored format holds; 0: only the reader's own
    /// limit (CIni::kMaxValue).
    std::size_t maxLength = 0;
    /// Enum: the words it accepts, separated by '|'.
    std::string_view choices{};
    /// Written to the file only when it is not empty (a key the desktop program never had).
    bool onlyWhenSet = false;
    /// The file holds it sealed (protected): its stored text is not the value itself.
    bool sealed = false;
    /// String: used whole up to maxLength and refused beyond it, never cut (a cut login fails
    /// at the server).
    bool whole = false;
    /// One line on what it does.
    std::string_view help;
};

// The key table, in the order Save() writes the keys.
inline constexpr KeyInfo kKeyTable[] = {
    {.section = "General",
     .key = "Language",
     .type = KeyType::Int,
     .defaultValue = "1",
     .help = "0: Traditional Chinese (Taiwan) texts and Big5 controller texts; anything else: "
             "English"},
    {.section = "General",
     .key = "Logfile",
     .type = KeyType::Int,
     .defaultValue = "1",
     .help = "not 0: events are written to the log file Logfilepath"},
    {.section = "General",
     .key = "SaveIpList",
     .type = KeyType::Int,
     .defaultValue = "0",
     .help = "not 0: the monitor starts from the saved list of subsystems, AgentInfo.dat"},
    {.section = "General",
     .key = "Logfilepath",
     .type = KeyType::String,
     .defaultValue = "Log.log",
     .help = "the log file, relative to the data folder; empty: none"},
    {.section = "General",
     .key = "AutoScan",
     .type = KeyType::Int,
     .defaultValue = "0",
     .help = "not 0: a broadcast scan finds the subsystems of the local network at start"},

    {.section = "Network",
     .key = "AgentPort",
     .type = KeyType::Int,
     .defaultValue = "7890",
     .ranged = true,
     .low = 1,
     .high = 65535,
     .help = "the UDP port the controllers answer on"},
    {.section = "Network",
     .key = "PollInterval",
     .type = KeyType::Int,
     .defaultValue = "1",
     .ranged = true,
     .low = 1,
     .high = 120,
     .help = "seconds between two polls of a controller"},
    {.section = "Network",
     .key = "PollRetries",
     .type = KeyType::Int,
     .defaultValue = "1",
     .ranged = true,
     .low = 1,
     .high = 10,
     .help = "further attempts after an unanswered poll before a subsystem counts as down"},
    {.section = "Network",
     .key = "PollTimeout",
     .type = KeyType::Int,
     .defaultValue = "1",
     .ranged = true,
     .low = 1,
     .high = 240,
     .help = "seconds to wait for a controller's answer"},

    {.section = "Security",
     .key = "LoginP",
     .type = KeyType::String,
     .defaultValue = "",
     .help = "the desktop program's login: MD5 of its password as 32 lower-case hex digits; "
             "empty: DefaultLoginPassword"},
    {.section = "Security",
     .key = "DefaultLoginPassword",
     .type = KeyType::String,
     .defaultValue = "7069",
     .help = "the desktop program's login password while LoginP is empty"},
    {.section = "Security",
     .key = "DefaultSubsystemPassword",
     .type = KeyType::String,
     .defaultValue = "7069",
     .help = "the password presented to a subsystem that has none of its own configured"},

    {.section = "EVENT",
     .key = "EnableNotify",
     .type = KeyType::Bool,
     .defaultValue = "N",
     .help = "Y: events are sent on the channels of NotifyType; N: on none of them"},
    {.section = "EVENT",
     .key = "NotifyType",
     .type = KeyType::BitMask,
     .defaultValue = "0",
     .high = 0x1000001B,
     .help = "the channels, a sum of: 1 mail, 2 network messages, 8 a repeating beep, 16 a "
             "flashing window, 268435456 (with mail) none of them for a subsystem with its own "
             "Ethernet port"},
    {.section = "EVENT",
     .key = "Level",
     .type = KeyType::Int,
     .defaultValue = "3",
     .ranged = true,
     .low = 0,
     .high = 3,
     .help = "which events are sent: 0 urgent only, 1 also serious, 2 also warnings, 3 all"},
    {.section = "EVENT",
     .key = "EnableSysLog",
     .type = KeyType::Bool,
     .defaultValue = "N",
     .help = "Y: events are also written to the system log"},

    {.section = "SMTP",
     .key = "Server",
     .type = KeyType::String,
     .defaultValue = "",
     .maxLength = 63,
     .help = "the mail server of the alarm mails (name or address); empty: no mail is sent"},
    {.section = "SMTP",
     .key = "Auth",
     .type = KeyType::Int,
     .defaultValue = "0",
     .help = "not 0: the settings dialog's box \"the server needs a login\" is ticked"},
    {.section = "SMTP",
     .key = "Account",
     .type = KeyType::String,
     .defaultValue = "",
     .maxLength = 299, // the longest value the ini reader gives back
     .whole = true,
     .help = "the account to log in with; empty: no login"},
    {.section = "SMTP",
     .key = "Password",
     .type = KeyType::String,
     .defaultValue = "",
     .maxLength = 188, // the longest whose sealed form fits one value of the ini file
     .sealed = true,
     .whole = true,
     .help = "the account's password, sealed by the program (the limit is the password's)"},
    {.section = "SMTP",
     .key = "SenderName",
     .type = KeyType::String,
     .defaultValue = "",
     .maxLength = 31,
     .help = "the sender's name in the alarm mails' From line"},
    {.section = "SMTP",
     .key = "SenderAddr",
     .type = KeyType::String,
     .defaultValue = "",
     .maxLength = 63,
     .help = "the sender's address in the alarm mails' From line"},
    {.section = "SMTP",
     .key = "Port",
     .type = KeyType::Int,
     .defaultValue = "25",
     .ranged = true,
     .low = 1,
     .high = 65535,
     .outside = OutsideRange::Default,
     .help = "the server's TCP port; 465 means TLS from the first byte"},
    {.section = "SMTP",
     .key = "CAFile",
     .type = KeyType::String,
     .defaultValue = "",
     .help = "a file of certificate authorities for the server; empty: the system's"},
    {.section = "SMTP",
     .key = "Security",
     .type = KeyType::Enum,
     .defaultValue = "",
     .choices = "starttls|tls|none",
     .onlyWhenSet = true,
     .help = "starttls, tls or none; empty: tls on port 465, starttls with an account, else "
             "none"},
    {.section = "SMTP",
     .key = "RetryCount",
     .type = KeyType::Int,
     .defaultValue = "3",
     .ranged = true,
     .low = 0,
     .high = 2147483647,
     .help = "further tries of a mail that failed for a passing reason"},
    {.section = "SMTP",
     .key = "SubjectSource",
     .type = KeyType::Int,
     .defaultValue = "0",
     .help = "1: \" - <subsystem>\" follows the alarm mail's subject"},

    {.section = "Notify",
     .key = "GroupSeconds",
     .type = KeyType::Int,
     .defaultValue = "0",
     .ranged = true,
     .low = 0,
     .high = 3600,
     .help = "more than 0: the events of that many seconds go out as one mail"},

    {.section = "Metrics",
     .key = "Listen",
     .type = KeyType::String,
     .defaultValue = "",
     .onlyWhenSet = true,
     .help = "[ADDR:]PORT where raidmonctl monitor serves /metrics (ADDR 127.0.0.1 when left "
             "out); empty: off"},

    {.section = "Alertmanager",
     .key = "URL",
     .type = KeyType::String,
     .defaultValue = "",
     .onlyWhenSet = true,
     .help = "Alertmanager URLs raidmonctl monitor pushes alerts to, separated by commas "
             "(several: the members of one cluster); empty: off"},
};

/// The table as a range.
[[nodiscard]] std::span<const KeyInfo> KeyTable();

namespace key_table_detail {
constexpr bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}
constexpr int ParseDefault(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    int value = 0;
    for (char c : text.substr(negative ? 1 : 0)) {
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}
} // namespace key_table_detail

/// The position of the key in the table (names compare case-insensitively, as in the file), or
/// the table's size when it is not there.
[[nodiscard]] constexpr std::size_t KeyIndex(std::string_view section, std::string_view key) {
    std::size_t index = 0;
    for (const KeyInfo& info : kKeyTable) {
        if (key_table_detail::SameName(info.section, section) &&
            key_table_detail::SameName(info.key, key)) {
            break;
        }
        ++index;
    }
    return index;
}

/// The key of the table, or nullptr.
[[nodiscard]] inline const KeyInfo* FindKey(std::string_view section, std::string_view key) {
    const std::size_t index = KeyIndex(section, key);
    return index < std::size(kKeyTable) ? &kKeyTable[index] : nullptr;
}

/// A key the table must hold: a name that is not there stops the build where it is used in a
/// constant expression.
[[nodiscard]] constexpr const KeyInfo& Key(std::string_view section, std::string_view key) {
    const std::size_t index = KeyIndex(section, key);
    if (index >= std::size(kKeyTable)) {
        throw "no such key in the key table"; // not a constant expression: a build error
    }
    return kKeyTable[index];
}

[[nodiscard]] constexpr int DefaultInt(std::string_view section, std::string_view key) {
    return key_table_detail::ParseDefault(Key(section, key).defaultValue);
}
[[nodiscard]] constexpr bool DefaultBool(std::string_view section, std::string_view key) {
    return Key(section, key).defaultValue == "Y";
}
[[nodiscard]] constexpr std::string_view DefaultText(std::string_view section,
                                                     std::string_view key) {
    return Key(section, key).defaultValue;
}

/// The type's name as the manual page and the check print it: "bool", "int", "string", "enum",
/// "bit mask".
[[nodiscard]] std::string_view KeyTypeName(KeyType type);

} // namespace raidmon::settings
