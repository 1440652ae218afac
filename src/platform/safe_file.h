#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace raidmon::platform {

/// "path: reason" for an errno value, the form of every file error line.
[[nodiscard]] std::string PathError(const std::string& path, int error);

/// Run as root, gives the file open at `fd`, just created at `path`, to the owner and group of
/// its folder when another user owns that folder (the service's state folder): the service can
/// then still read, lock and replace what root made there.  Nothing happens for an ordinary user
/// or a folder of root.  False (errno set; *error, when given, says why) when the owner could not
/// be set.
[[nodiscard]] bool AdoptFolderOwner(int fd, const std::string& path, std::string* error = nullptr);

/// Whether the folder of `path` belongs to the user `owner`.
[[nodiscard]] bool IsFolderOwnerOf(uid_t owner, const std::string& path);

/// How a file that holds nothing private or a secret is created.  A new file follows the
/// process's umask (0666 before it); a secret file is never readable by others (0600).
enum class FileAccess { Normal, Secret };

/// Writes a file so that a failure or a kill at any moment leaves the previous contents.
///
/// A regular file, a symbolic link or a path that does not exist yet is written to a temporary
/// file in the same folder ("." + name + ".raidmon-<pid>-XXXXXX"), synced and renamed over the
/// path on Commit; a symbolic link is replaced, never written through.  A character device or a
/// FIFO with a reader is written in place; a folder, block device, socket or FIFO without a
/// reader is refused.  An existing regular file keeps its mode, its owner and its group (root
/// gives them to the new file; an ordinary user keeps what it can); a new file made by root in
/// another user's folder goes to that user (AdoptFolderOwner).  The temporary file is removed on
/// failure, by Abandon, by the destructor, and when the process ends by SIGTERM, SIGINT or SIGHUP
/// while it keeps their default action.
class ReplacingWriter {
public:
    ReplacingWriter() = default;
    ~ReplacingWriter();
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;

    /// False when the path cannot be written; Error() says why.
    [[nodiscard]] bool Open(const std::string& path, FileAccess access = FileAccess::Normal);
    /// Writes everything or fails; after the first failure every call fails.
    [[nodiscard]] bool Write(const void* data, std::size_t size);
    /// Syncs, closes and puts the file in place; false (and the old file stays) on failure.
    [[nodiscard]] bool Commit();
    /// Drops what was written; the old file stays.
    void Abandon();

    [[nodiscard]] bool IsOpen() const { return m_Fd >= 0; }
    [[nodiscard]] const std::string& Path() const { return m_Path; }
    /// The errno of the first failure, 0 when there was none.
    [[nodiscard]] int Error() const { return m_Error; }
    /// "path: reason" of the first failure.
    [[nodiscard]] std::string ErrorText() const;
    /// The reason alone.
    [[nodiscard]] std::string ErrorReason() const;

private:
    bool Fail(int error);

    int m_Fd = -1;
    int m_Error = 0;
    int m_Slot = -1; // the signal clean-up slot of the temporary file
    bool m_InPlace = false;
    std::string m_Path;
    std::string m_Temp;
    std::string m_Reason; // a reason errno does not express
};

/// Writes the whole contents through a ReplacingWriter; on failure *error (when given) gets
/// "path: reason".
[[nodiscard]] bool ReplaceFileContents(const std::string& path, std::string_view contents,
                                       FileAccess access = FileAccess::Normal,
                                       std::string* error = nullptr);

/// Reads a data file of the working folder: opened without waiting (a FIFO never blocks),
/// only a regular file is read, and a symbolic link that leads out of the file's folder is
/// refused.  nullopt when the file does not exist (*error stays empty) or cannot be read
/// (*error gets "path: reason").
[[nodiscard]] std::optional<std::string> ReadDataFile(const std::string& path,
                                                      std::string* error = nullptr);

/// "path: ends with N bytes of an incomplete record ...": a data file of fixed-size records
/// whose length is not a whole number of them (the whole records before are still read).
[[nodiscard]] std::string IncompleteRecordText(const std::string& path, std::size_t left,
                                               std::size_t recordSize);

/// ReadDataFile without the check of symbolic links: any regular file, never a FIFO or device.
[[nodiscard]] std::optional<std::string> ReadRegularFile(const std::string& path,
                                                         std::string* error = nullptr);

/// Removes the temporary files of ReplacingWriter left in the folder by processes that no
/// longer run (a kill -9 or a power cut during a save).  Returns how many went.
std::size_t RemoveStaleTempFiles(const std::string& folder);

} // namespace raidmon::platform
