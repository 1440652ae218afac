#pragma once

#include <chrono>
#include <string>

namespace raidmon::platform {

/// One writer at a time on the data files of a folder (AgentInfo.dat, the books, the ini file
/// edited alongside them).
///
/// Held with flock(LOCK_EX) on the file kFileName in the folder, which the holder fills with its
/// process id and what it does, so that a writer kept waiting can say who holds the folder.  A
/// writer takes it only for one read-modify-write of the files, never for a whole run: a
/// running service and `raidmonctl agents add` share the folder.  The lock file stays in the
/// folder (removing it would let two writers lock two different files); root making it in
/// another user's folder gives it to that user.  The lock ends with the process, so a killed
/// holder never leaves the folder locked.  Two objects of one process exclude each other too.
class DataFolderLock {
public:
    static constexpr const char* kFileName = "raidmon.lock";
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    /// Held for a whole run that will write the folder's files at its end (monitor --save), so
    /// that two such runs never overwrite each other's lists.
    static constexpr const char* kRunFileName = "raidmon.run.lock";

    /// `holder` is what the holder does, as others are told ("raidmonctl agents add");
    /// `fileName` the lock file in the folder.
    explicit DataFolderLock(std::string holder, std::string fileName = kFileName);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    /// Takes the lock of `folder` (empty: the working directory), waiting at most `wait` for
    /// another holder.  False when it cannot be had: *error (when given) names the folder and
    /// the reason, with the pid and the work of the holder when it is busy.
    [[nodiscard]] bool Acquire(const std::string& folder,
                               std::chrono::milliseconds wait = kDefaultWait,
                               std::string* error = nullptr);
    /// Gives the lock up; nothing when it is not held.
    void Release();
    [[nodiscard]] bool Held() const { return m_Fd >= 0; }

private:
    std::string m_Holder;
    std::string m_FileName;
    int m_Fd = -1;
};

} // namespace raidmon::platform
