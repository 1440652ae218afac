/*
 * Checks the text of a settings ini file against the key table and reports each line that the
 * reader would ignore or read differently, with its line number and a message. CheckSettingsText
 * walks the lines given by CIni::ReadLines and tracks the current section, whether its keys are
 * ignored, and the first line of each section and key by lower-case name, because the reader takes
 * only the first occurrence. Values of known keys go through CheckValue, which applies the same
 * rules as loading (range, default, cut or refusal). Unknown names get a suggestion found by
 * case-insensitive edit distance. CheckSettingsFile reads the file and hands its text on, and
 * DescribeProblem formats each result.
 */
#include "settings/settings_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "platform/safe_file.h"
#include "platform/str_format.h"
#include "settings/ini.h"
#include "settings/key_table.h"

namespace raidmon::settings {
namespace {

// Lowers ASCII letters only; every other byte comes back unchanged, whatever the locale.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = Lower(c);
    }
    return lower;
}

// The edit distance of two names, ignoring case; names that differ by more than a few letters
// are never suggested, so long ones are not compared at all.
std::size_t Distance(std::string_view a, std::string_view b) {
    // kFar is far above the 1 or 2 that NearMiss allows, so a name longer than 64 bytes is never
    // suggested.
    constexpr std::size_t kFar = 99;
    if (a.size() > 64 || b.size() > 64) {
        return kFar;
    }
    // Levenshtein distance kept in a single row: before pass i, row[j] is the distance from the
    // first i-1 letters of `a` to the first j letters of `b`. `diagonal` keeps the old row[j-1]
    // that the previous step overwrote.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The three choices are dropping a letter of `a` (from above), adding one of `b` (from
            // the left) and substituting or matching (from the diagonal). No step swaps two
            // letters, so "Levle" against "Level" costs 2.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known name nearest to `name` when it is a near miss (a letter or two off), else "".
template <class Names> std::string NearMiss(std::string_view name, const Names& known) {
    // Only a candidate within `allowed` can win, because bestDistance starts one above it. Strict
    // < keeps the earlier of two equal candidates. Example: "Prot" (4 bytes, allowed 1) against
    // "Port" has distance 2, so nothing is suggested.
    const std::size_t allowed = name.size() <= 4 ? 1 : 2;
    std::string best;
    std::size_t bestDistance = allowed + 1;
    for (std::string_view candidate : known) {
        const std::size_t distance = Distance(name, candidate);
        if (distance < bestDistance) {
            best = std::string(candidate);
            bestDistance = distance;
        }
    }
    return best;
}

// Each section appears once, in the order of its first key in the table.
std::vector<std::string_view> KnownSections() {
    std::vector<std::string_view> sections;
    for (const KeyInfo& info : KeyTable()) {
        if (std::find(sections.begin(), sections.end(), info.section) == sections.end()) {
            sections.push_back(info.section);
        }
    }
    return sections;
}

// The pointer points into `sections` and is valid only while that vector lives and is not changed.
const std::string_view* FindSection(const std::vector<std::string_view>& sections,
                                    std::string_view name) {
    for (const std::string_view& section : sections) {
        if (key_table_detail::SameName(section, name)) {
            return &section;
        }
    }
    return nullptr;
}

std::string Shown(std::string_view value) {
    // A value longer than 40 bytes is shown as its first 40 bytes and "...".
    constexpr std::size_t kShown = 40;
    return value.size() <= kShown ? std::string(value)
                                  : std::string(value.substr(0, kShown)) + "...";
}

// One optional sign followed by at least one digit; "", "+" and " 5" are not whole numbers.
bool IsWholeNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What loading makes of a number of the table, as in CPreferences: the reader's integer,
// held to the key's range.
int NumberUsed(const KeyInfo& info, int value) {
    // The same rule as InRange in preferences.cpp, without the trace line.
    if (!info.ranged || (value >= info.low && value <= info.high)) {
        return value;
    }
    if (info.outside == OutsideRange::Default) {
        return key_table_detail::ParseDefault(info.defaultValue);
    }
    return value < info.low ? info.low : info.high;
}

// What is wrong with a known key's value and what loading makes of it; `fault` is empty when the
// value is fine.
struct ValueProblem {
    std::string name;  // "KEY=VALUE", or the key alone for a long text
    std::string fault; // "is outside 1..120"
    std::string used;  // "using 120"
};

ValueProblem CheckValue(const KeyInfo& info, const std::string& value) {
    // `name` starts as "KEY=VALUE"; the String case replaces it with the key alone.
    ValueProblem problem{std::string(info.key) + "=" + Shown(value), {}, {}};
    switch (info.type) {
    case KeyType::Bool: {
        // An empty value or one of these words, in any case, is accepted as it stands.
        static constexpr std::string_view kWords[] = {"y", "n", "yes", "no", "1", "0", "on"};
        const std::string lower = LowerCase(value);
        if (value.empty() ||
            std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords)) {
            return problem;
        }
        // Any other value reads by its first letter: '1', 'o' or 'y' gives Y, so "true" reads as
        // N.
        const char first = Lower(value.front());
        const bool reads = first == '1' || first == 'o' || first == 'y';
        problem.fault = "is not Y or N";
        problem.used = std::string("it reads as ") + (reads ? "Y" : "N");
        return problem;
    }
    case KeyType::Int:
    case KeyType::BitMask: {
        // The parsed number is taken even from text that is not a whole number, so the message can
        // name what loading would use.
        const int read = ParseIniInt(value);
        const int used = NumberUsed(info, read);
        if (!IsWholeNumber(value)) {
            problem.fault = "is not a whole number";
            problem.used = "using " + std::to_string(used);
            return problem;
        }
        if (info.type == KeyType::BitMask) {
            // info.high holds the mask of the bits that mean something. Example: with high 0x7, a
            // value of 12 leaves unknown bits 0x8. A bit mask gets no range check.
            const auto unknown =
                static_cast<std::uint32_t>(read) & ~static_cast<std::uint32_t>(info.high);
            if (unknown != 0) {
                problem.fault =
                    platform::StrFormat("sets bits that switch nothing (0x%X)", unknown);
                problem.used = "they are ignored";
            }
            return problem;
        }
        // A number beyond the 32-bit range saturates when read: its text is longer than any
        // number that fits.
        if (used != read || value.size() > 11) {
            problem.fault = platform::StrFormat("is outside %d..%d", info.low, info.high);
            problem.used = "using " + std::to_string(used);
        }
        return problem;
    }
    case KeyType::Enum: {
        if (value.empty()) {
            return problem;
        }
        std::string choices;
        // info.choices is a '|'-separated list compared with SameName. Example: for
        // "starttls|tls|none" the value "ssl" gives "is not one of starttls, tls, none".
        std::string_view rest = info.choices;
        while (!rest.empty()) {
            const std::string_view choice = rest.substr(0, rest.find('|'));
            if (key_table_detail::SameName(choice, value)) {
                return problem;
            }
            choices += (choices.empty() ? "" : ", ") + std::string(choice);
            // When the last choice has no '|' after it, choice and rest have the same size, so
            // rest becomes empty and the loop ends.
            rest =
                choice.size() < rest.size() ? rest.substr(choice.size() + 1) : std::string_view();
        }
        problem.fault = "is not one of " + choices;
        problem.used = "it reads as not set";
        return problem;
    }
    case KeyType::String: {
        if (info.sealed) {
            return problem; // the file holds it sealed: its length is not the value's
        }
        // A maxLength of 0 means the key has no limit of its own, and the file's limit for one
        // value applies. A whole key (the account) is refused rather than cut.
        const std::size_t limit = info.maxLength > 0 ? info.maxLength : CIni::kMaxValue;
        if (value.size() > limit) {
            problem.name = std::string(info.key);
            problem.fault = platform::StrFormat("is %zu bytes, longer than the %zu it may hold",
                                                value.size(), limit);
            problem.used = info.whole ? std::string("it is refused, not cut: mail goes without "
                                                    "authentication")
                                      : platform::StrFormat("cut to %zu bytes", limit);
        }
        return problem;
    }
    }
    return problem;
}

} // namespace

std::vector<SettingsProblem> CheckSettingsText(std::string_view text) {
    const std::vector<std::string_view> sections = KnownSections();
    std::vector<SettingsProblem> problems;
    const auto report = [&problems](std::size_t line, std::string problem) {
        problems.push_back({line, std::move(problem)});
    };
    // The first header of each section (lower-case name) and the first line of each key: the
    // reader takes the first occurrence only.
    std::map<std::string, std::size_t> firstHeader;
    std::map<std::string, std::size_t> firstKey;
    std::string current;         // lower-case name of the section being read
    bool ignoredSection = false; // the keys here are not read: an unknown or repeated section
    for (const IniLine& line : CIni::ReadLines(text)) {
        switch (line.kind) {
        case IniLine::Kind::Blank:
        case IniLine::Kind::Comment:
            break;
        case IniLine::Kind::Other:
            report(line.number, "not a [section], KEY=VALUE or comment line; it is ignored");
            break;
        case IniLine::Kind::Header: {
            current = LowerCase(line.section);
            // Names are lowered first, so "[smtp]" after "[SMTP]" counts as a repeat. `current` is
            // set even when the section is ignored.
            const auto [first, isFirst] = firstHeader.emplace(current, line.number);
            if (!isFirst) {
                report(line.number,
                       platform::StrFormat("[%s] again (first at line %zu): the keys below it are "
                                           "ignored",
                                           Shown(line.section).c_str(), first->second));
                ignoredSection = true;
            } else if (FindSection(sections, line.section) == nullptr) {
                const std::string near = NearMiss(line.section, sections);
                report(line.number, "unknown section [" + Shown(line.section) + "]" +
                                        (near.empty() ? "" : " (did you mean [" + near + "]?)") +
                                        "; its keys are ignored");
                ignoredSection = true;
            } else {
                ignoredSection = false;
            }
            break;
        }
        case IniLine::Kind::Key: {
            // A key with no section before any header was seen.
            if (line.section.empty() && firstHeader.empty()) {
                report(line.number, Shown(line.key) + " is above every [section]; it is ignored");
                break;
            }
            if (ignoredSection) {
                break;
            }
            // ignoredSection is false only before any header or after a header that FindSection
            // found, and the case before any header returned above.
            const std::string_view section = *FindSection(sections, line.section);
            const KeyInfo* info = FindKey(section, line.key);
            if (info == nullptr) {
                std::vector<std::string_view> keys;
                std::string elsewhere;
                // While the keys of this section are collected, a key of the same name in another
                // section is noted, and that hint is preferred over a near miss.
                for (const KeyInfo& known : KeyTable()) {
                    if (known.section == section) {
                        keys.push_back(known.key);
                    } else if (key_table_detail::SameName(known.key, line.key)) {
                        elsewhere = std::string(known.section);
                    }
                }
                const std::string near = NearMiss(line.key, keys);
                std::string hint;
                if (!elsewhere.empty()) {
                    hint = " (it belongs in [" + elsewhere + "])";
                } else if (!near.empty()) {
                    hint = " (did you mean " + near + "?)";
                }
                report(line.number, "unknown key " + Shown(line.key) + " in [" +
                                        std::string(section) + "]" + hint + "; it is ignored");
                break;
            }
            const ValueProblem problem = CheckValue(*info, line.value);
            // Joining the lower-case section and key with a newline makes the pair unique across
            // sections.
            const std::string id = current + "\n" + LowerCase(line.key);
            const auto [first, isFirst] = firstKey.emplace(id, line.number);
            if (!isFirst) {
                // Only the first counts; a fault of this one is named too, so that it is not
                // found again once the first is removed.
                report(line.number,
                       platform::StrFormat(
                           "%s=%s again (first at line %zu): it is ignored%s%s",
                           std::string(info->key).c_str(), Shown(line.value).c_str(), first->second,
                           problem.fault.empty() ? "" : "; besides, it ", problem.fault.c_str()));
            } else if (!problem.fault.empty()) {
                report(line.number, problem.name + " " + problem.fault + "; " + problem.used);
            }
            break;
        }
        }
    }
    return problems;
}

// `error` is written only when nullopt is returned. An empty vector means the file has no
// problems.
std::optional<std::vector<SettingsProblem>> CheckSettingsFile(const std::string& path,
                                                              std::string* error) {
    std::string why;
    const std::optional<std::string> text = platform::ReadRegularFile(path, &why);
    if (!text) {
        *error = why.empty() ? path + ": " + std::strerror(ENOENT) : why;
        return std::nullopt;
    }
    return CheckSettingsText(*text);
}

// Formats one result as "path:line: text".
std::string DescribeProblem(const std::string& path, const SettingsProblem& problem) {
    return platform::StrFormat("%s:%zu: %s", path.c_str(), problem.line, problem.text.c_str());
}

} // namespace raidmon::settings
