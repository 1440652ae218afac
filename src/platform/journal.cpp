#include "platform/journal.h"

#include <cstdlib>

namespace raidmon::platform {

std::string JournalPrefix(int priority) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr || *stream == '\0') {
        return {};
    }
    return "<" + std::to_string(priority) + ">";
}

} // namespace raidmon::platform
