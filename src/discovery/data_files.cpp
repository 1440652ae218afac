#include "discovery/data_files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "platform/trace.h"
#include "settings/atomic_file.h"

namespace raidmon::discovery {
namespace {

// Fills `size` bytes unless the file ends or fails first; returns the bytes read, or -1 on a
// read error.
ssize_t ReadRecord(int fd, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Reads fixed-size records until a read comes back short.  Records are read one by one, so a
// file that turns out to be a folder or fails half-way yields the whole records before it.
template <class Record> std::vector<Record> ReadRecords(const std::string& path) {
    std::vector<Record> records;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            platform::Trace("DataFiles==> cannot open %s: %s\r\n", path.c_str(),
                            std::strerror(errno));
        }
        return records;
    }
    for (;;) {
        Record record{};
        const ssize_t got = ReadRecord(fd, &record, sizeof record);
        if (got < 0) {
            platform::Trace("DataFiles==> cannot read %s: %s\r\n", path.c_str(),
                            std::strerror(errno));
            break;
        }
        if (static_cast<std::size_t>(got) < sizeof record) {
            if (got > 0) {
                platform::Trace("DataFiles==> %s ends with %zd bytes of an incomplete record; "
                                "dropped\r\n",
                                path.c_str(), got);
            }
            break;
        }
        records.push_back(record);
    }
    ::close(fd);
    return records;
}

template <class Record>
bool WriteRecords(const std::string& path, const std::vector<Record>& records) {
    std::string contents(records.size() * sizeof(Record), '\0');
    if (!records.empty()) {
        std::memcpy(contents.data(), records.data(), contents.size());
    }
    return settings::WriteFileAtomically(path, contents);
}

} // namespace

std::size_t LoadSubnetFile(const std::string& path, std::vector<CSubnetItem>& list) {
    if (!list.empty()) {
        return 0;
    }
    for (const SubnetRecord& record : ReadRecords<SubnetRecord>(path)) {
        list.push_back(CSubnetItem::Decode(record));
    }
    return list.size();
}

bool SaveSubnetFile(const std::string& path, const std::vector<CSubnetItem>& list) {
    std::vector<SubnetRecord> records;
    records.reserve(list.size());
    for (const CSubnetItem& item : list) {
        records.push_back(item.Encode());
    }
    return WriteRecords(path, records);
}

std::size_t LoadAgentInfoFile(const std::string& path, std::vector<AgentInfo>& list) {
    if (!list.empty()) {
        return 0;
    }
    list = ReadRecords<AgentInfo>(path);
    for (AgentInfo& info : list) {
        info.description[AgentInfo::kDescriptionSize - 1] = '\0';
    }
    return list.size();
}

bool SaveAgentInfoFile(const std::string& path, const std::vector<AgentInfo>& list) {
    return WriteRecords(path, list);
}

} // namespace raidmon::discovery
