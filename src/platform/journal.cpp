#include "platform/journal.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "platform/str_format.h"

namespace raidmon::platform {
namespace {

// Whether standard output or error is the stream that $JOURNAL_STREAM names ("device:inode"):
// a program started from a service's shell inherits the variable with other streams.
bool WritesToJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long device = 0;
    unsigned long inode = 0;
    if (stream == nullptr || std::sscanf(stream, "%lu:%lu", &device, &inode) != 2) {
        return false;
    }
    for (const int fd : {1, 2}) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && static_cast<unsigned long>(info.st_dev) == device &&
            static_cast<unsigned long>(info.st_ino) == inode) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string JournalPrefix(int priority) {
    static const bool journal = WritesToJournal();
    if (!journal) {
        return {};
    }
    return StrFormat("<%d>", priority);
}

} // namespace raidmon::platform
