#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "notify/message_board.h"
#include "notify/notifier.h"
#include "settings/temp_dir.h"

namespace raidmon::notify::testing {

/// What the channels did, in order: message texts, "beeper", "flashing".
class Journal {
public:
    void Add(std::string entry) {
        std::scoped_lock lock(m_Lock);
        m_Entries.push_back(std::move(entry));
    }
    [[nodiscard]] std::vector<std::string> Entries() const {
        std::scoped_lock lock(m_Lock);
        return m_Entries;
    }
    void Clear() {
        std::scoped_lock lock(m_Lock);
        m_Entries.clear();
    }

private:
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Entries;
};

/// Records each message; the user dismisses it at once, or never (keepOpen).
class RecordingPresenter : public IMessagePresenter {
public:
    explicit RecordingPresenter(Journal& journal, bool keepOpen = false)
        : m_Journal(journal), m_KeepOpen(keepOpen) {}
    void Present(const std::string& text, std::function<void()> dismissed) override {
        m_Journal.Add(text);
        if (m_KeepOpen) {
            std::scoped_lock lock(m_Lock);
            m_Open.push_back(std::move(dismissed));
        } else {
            dismissed();
        }
    }
    /// The user closes every open message.
    void DismissAll() {
        std::vector<std::function<void()>> open;
        {
            std::scoped_lock lock(m_Lock);
            open.swap(m_Open);
        }
        for (auto& dismissed : open) {
            dismissed();
        }
    }

private:
    Journal& m_Journal;
    const bool m_KeepOpen;
    std::mutex m_Lock;
    std::vector<std::function<void()>> m_Open;
};

class RecordingAlarms : public IAlarms {
public:
    explicit RecordingAlarms(Journal& journal) : m_Journal(journal) {}
    void StartBeeper() override { m_Journal.Add("beeper"); }
    void StartFlashing() override { m_Journal.Add("flashing"); }

private:
    Journal& m_Journal;
};

/// A stand-in for smbclient: records each call's arguments (argv.N, one a line, the program
/// first) and standard input (stdin.N), N counting from 1.  A computer named "fail-..." fails
/// as an unreachable host does; "slow-..." writes its process id to "pid" and hangs.
inline std::string WriteFakeSmbclient(const raidmon::testing::TempDir& dir) {
    const std::string path = dir.File("smbclient");
    raidmon::testing::WriteFile(
        path, "#!/bin/sh\n"
              "d='" +
                  dir.Path().string() +
                  "'\n"
                  "i=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 ))\n"
                  "echo $i > \"$d/count\"\n"
                  "printf '%s\\n' \"$0\" \"$@\" > \"$d/argv.$i\"\n"
                  "case \"$2\" in\n"
                  "  slow-*) echo $$ > \"$d/pid\"; exec sleep 30 ;;\n"
                  "esac\n"
                  "cat > \"$d/stdin.$i\"\n"
                  "case \"$2\" in\n"
                  "  fail-*) echo 'Connection to '\"$2\"' failed (Error "
                  "NT_STATUS_HOST_UNREACHABLE)'; exit 1 ;;\n"
                  "esac\n"
                  "echo 'Connected. Type your message, ending it with a Control-D'\n"
                  "echo 'sent 30 bytes'\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

} // namespace raidmon::notify::testing
