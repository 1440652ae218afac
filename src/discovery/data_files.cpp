/*
 * Loads and saves the discovery data files as fixed-size records stored back to back. ReadRecords
 * reads the whole file and copies out only complete records, tracing and reporting any trailing
 * fragment. WriteRecords packs the records into one string and replaces the file atomically.
 * Subnet records pass through CSubnetItem's Decode and Encode, while agent records are copied
 * unchanged. Both loaders fill only an empty list.
 */
#include "discovery/data_files.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/safe_file.h"
#include "platform/trace.h"
#include "settings/atomic_file.h"

namespace raidmon::discovery {
namespace {

// Reads whole fixed-size records in file order; an incomplete record at the end is dropped.
template <class Record>
std::vector<Record> ReadRecords(const std::string& path, std::string* error,
                                std::string* cutShort) {
    std::vector<Record> records;
    std::string why;
    const std::optional<std::string> contents = platform::ReadDataFile(path, &why);
    if (!contents) {
        // No contents with an empty reason is a missing file: nothing is traced, and *error
        // receives the empty reason.
        if (!why.empty()) {
            platform::Trace("DataFiles==> %s\r\n", why.c_str());
        }
        if (error != nullptr) {
            *error = why;
        }
        return records;
    }
    // Example: a 1300-byte AgentInfo.dat (520-byte records) gives count 2 and leaves 260 bytes,
    // which are reported and dropped.
    const std::size_t count = contents->size() / sizeof(Record);
    if (const std::size_t left = contents->size() % sizeof(Record); left != 0) {
        why = platform::IncompleteRecordText(path, left, sizeof(Record));
        platform::Trace("DataFiles==> %s\r\n", why.c_str());
        if (cutShort != nullptr) {
            *cutShort = why;
        }
    }
    records.resize(count);
    if (count > 0) {
        // The copy is skipped for zero records, so an empty vector's data pointer is never used.
        std::memcpy(static_cast<void*>(records.data()), contents->data(), count * sizeof(Record));
    }
    return records;
}

template <class Record>
bool WriteRecords(const std::string& path, const std::vector<Record>& records, std::string* error) {
    // An empty list yields an empty string, so the file is replaced by a zero-length one.
    std::string contents(records.size() * sizeof(Record), '\0');
    if (!records.empty()) {
        std::memcpy(contents.data(), records.data(), contents.size());
    }
    return settings::WriteFileAtomically(path, contents, platform::FileAccess::Normal, error);
}

} // namespace

std::size_t LoadSubnetFile(const std::string& path, std::vector<CSubnetItem>& list,
                           std::string* error, std::string* cutShort) {
    // A list that is already filled is left untouched, the file is not read, and the function
    // returns 0.
    if (!list.empty()) {
        return 0;
    }
    for (const SubnetRecord& record : ReadRecords<SubnetRecord>(path, error, cutShort)) {
        list.push_back(CSubnetItem::Decode(record));
    }
    return list.size();
}

bool SaveSubnetFile(const std::string& path, const std::vector<CSubnetItem>& list,
                    std::string* error) {
    std::vector<SubnetRecord> records;
    records.reserve(list.size());
    for (const CSubnetItem& item : list) {
        records.push_back(item.Encode());
    }
    return WriteRecords(path, records, error);
}

std::size_t LoadAgentInfoFile(const std::string& path, std::vector<AgentInfo>& list,
                              std::string* error, std::string* cutShort) {
    if (!list.empty()) {
        return 0;
    }
    list = ReadRecords<AgentInfo>(path, error, cutShort);
    for (AgentInfo& info : list) {
        // Forcing the last byte to zero keeps Description() inside its field when a stored
        // description has no terminator.
        info.description[AgentInfo::kDescriptionSize - 1] = '\0';
    }
    return list.size();
}

bool SaveAgentInfoFile(const std::string& path, const std::vector<AgentInfo>& list,
                       std::string* error) {
    return WriteRecords(path, list, error);
}

} // namespace raidmon::discovery
