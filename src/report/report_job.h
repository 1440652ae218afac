#pragma once

#include <mutex>
#include <string>

#include "link/qellib.h"
#include "progress/progress.h"
#include "report/report_file.h"

namespace raidmon::report {

/// The lock held around every controller operation of the report: the agent's m_Lock, which
/// the monitor thread takes for its own polls.  It must be recursive: the event-log block holds
/// it across several operations that each take it again.  lock()/unlock() keep the names the
/// standard lock guards call.
class ReportLock {
public:
    virtual ~ReportLock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

/// A ReportLock over any mutex type with lock() and unlock().
template <class Mutex> class MutexReportLock final : public ReportLock {
public:
    explicit MutexReportLock(Mutex& mutex) : m_Mutex(mutex) {}
    void lock() override { m_Mutex.lock(); }
    void unlock() override { m_Mutex.unlock(); }

private:
    Mutex& m_Mutex;
};

/// Hands the finished report file to the mail recipients: the alarm mail with one attachment.
/// Reports its own failures; the report job ends successfully whatever it does.
class ReportMailer {
public:
    virtual ~ReportMailer() = default;
    /// Sends the event text as an alarm mail of the subsystem at agentAddress with the file at
    /// attachmentPath attached.
    virtual void SendAlarmMail(const std::string& agentAddress, const std::string& eventText,
                               const std::string& attachmentPath) = 0;
};

/// The subsystem a report is about, as its source line names it.
struct ReportSource {
    std::string ipAddress;        // dotted IPv4 address of the subsystem
    bool multiController = false; // one controller of a multi-controller subsystem
    int controllerIndex = 0;      // 0-based, used when multiController is set
};

/// Everything the report worker and its section writers work with.  The entry operation owns
/// it; the worker closes the file.
struct ReportJob {
    link::CQellibALL* link = nullptr; // the agent's controller link
    ReportLock* lock = nullptr;       // the agent's m_Lock
    ReportSource source;
    ReportFile file; // open for writing
    std::string path;
    bool mail = false;              // mail the file when it is written
    ReportMailer* mailer = nullptr; // used when mail is set
};

/// Runs one controller operation while holding the job's lock.
template <class Operation> auto Locked(ReportJob& job, Operation&& operation) {
    std::scoped_lock guard(*job.lock);
    return operation(*job.link);
}

} // namespace raidmon::report
