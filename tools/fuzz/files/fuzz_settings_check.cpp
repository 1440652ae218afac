// The settings check fed arbitrary ini text: every problem names a line of the text, in the
// order of the lines, and says something.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace settings = raidmon::settings;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    const std::vector<settings::SettingsProblem> problems = settings::CheckSettingsText(text);
    std::size_t previous = 0;
    for (const settings::SettingsProblem& problem : problems) {
        if (problem.line == 0 || problem.line > lines || problem.line < previous ||
            problem.text.empty() ||
            settings::DescribeProblem("raidmon.ini", problem).find('\n') != std::string::npos) {
            std::abort();
        }
        previous = problem.line;
    }
    return 0;
}
