#pragma once

#include <string>

namespace raidmon::settings {

/// The texts shown to users are loaded by number from a string table that exists in English
/// (United States) and Traditional Chinese (Taiwan) with the same numbers.  All functions here
/// are thread-safe.

/// Makes the table of the chosen language the one that later loads use.  English is the choice
/// until this is called.
void SetUILanguage(bool english);

/// Whether the English table is the current one.
[[nodiscard]] bool IsUILanguageEnglish();

/// The text of string `id` in the current language; empty for a number neither table has.
[[nodiscard]] std::string LoadString(unsigned id);

/// The text of string `id` in the given language, whatever the current one is.
[[nodiscard]] std::string LoadString(unsigned id, bool english);

// Strings that several parts of the program show, each under one name.
inline constexpr unsigned kMessageStarted = 104;           // "Application started successfully!!"
inline constexpr unsigned kMessageAreYouSure = 159;        // "Are you sure?"
inline constexpr unsigned kMessageLogFileOpenFailed = 500; // "Failed to open log file"
inline constexpr unsigned kMessageNoSmtpServer = 506;      // "No SMTP Server Found!!"

} // namespace raidmon::settings
