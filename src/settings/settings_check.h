#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raidmon::settings {

/// One problem of an ini file: its line (1-based) and a text that names the problem and says
/// what the program uses instead.
struct SettingsProblem {
    std::size_t line = 0;
    std::string text;
};

/// Checks an ini text against the key table (settings/key_table.h): every unknown section or
/// key (with the known name it nearly is, when there is one), every line the reader ignores,
/// and every value that is not of its key's type, outside its range or longer than it may be,
/// each with what loading makes of it.  Problems come in the order of their lines.
[[nodiscard]] std::vector<SettingsProblem> CheckSettingsText(std::string_view text);

/// Reads the ini file and checks it; nullopt with "path: reason" in `error` when it cannot be
/// read.
[[nodiscard]] std::optional<std::vector<SettingsProblem>> CheckSettingsFile(const std::string& path,
                                                                            std::string* error);

/// "<path>:<line>: <text>", the form in which the check and the monitor print a problem.
[[nodiscard]] std::string DescribeProblem(const std::string& path, const SettingsProblem& problem);

} // namespace raidmon::settings
