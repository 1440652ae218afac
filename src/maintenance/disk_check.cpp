/*
 * Sets up a disk-check run by creating the index page and one page per subsystem, then starting
 * one thread per subsystem that hands its page to a DiskTestRun and reports the outcome to the
 * view. A shared counter, started at one for Start itself, decides which thread calls RunEnded. A
 * shared stop source ends the workers, and the destructor stops them and joins them. RealTestClock
 * supplies sleeps that a stop request cuts short, and the local time, when the caller passes no
 * clock.
 */
#include "maintenance/disk_check.h"

#include <cerrno>
#include <cstring>

#include "maintenance/html_page.h"
#include "maintenance/disk_test_run.h"
#include "monitor/agent_item.h"
#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::maintenance {

// A fresh mutex on each call: the condition variable only serves to wait on the stop token with a
// time-out.
bool RealTestClock::Sleep(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nothing notifies the variable: only the time-out or the stop request ends the wait.
    (void)wake.wait_for(lock, stop, duration, [] { return false; });
    // True means the full duration passed; false means a stop was requested, even one that arrived
    // just as the time ran out.
    return !stop.stop_requested();
}

std::tm RealTestClock::LocalTime() {
    return LocalNow();
}

CDiskCheckRun::CDiskCheckRun(ITestClock* clock, std::string directory)
    : m_Clock(clock), m_Directory(std::move(directory)) {
    // Without a clock from the caller, the run owns a real one, so m_Clock is never null
    // afterwards.
    if (m_Clock == nullptr) {
        m_RealClock = std::make_unique<RealTestClock>();
        m_Clock = m_RealClock.get();
    }
}

CDiskCheckRun::~CDiskCheckRun() {
    // Stops first so that sleeping workers wake, then joins, so no worker touches members while
    // they are being destroyed.
    RequestStop();
    Wait();
}

std::string CDiskCheckRun::PageName(const monitor::CAgentItem& agent) {
    const std::string name =
        agent.m_bMultiController != 0
            ? platform::StrFormat("%s_Controller%02d", agent.AddressText().c_str(),
                                  agent.m_ControllerIndex + 1)
            : agent.AddressText();
    return name + ".html";
}

bool CDiskCheckRun::Start(const std::vector<_TESTITEM>& items, const TestSettings& settings,
                          ITestListView& view) {
    // m_Started is set before the index page is tried, so a run whose index page failed cannot be
    // started again.
    if (m_Started) {
        return false;
    }
    m_Started = true;
    m_View = &view;
    m_Settings = settings;
    const auto pathOf = [this](const std::string& file) {
        return m_Directory.empty() ? file : m_Directory + "/" + file;
    };
    const auto reportFailure = [&view](const CHtmlPage& page, const std::string& path) {
        platform::Trace("disk check: cannot create %s", page.ErrorText().c_str());
        view.ReportFileError(path, page.ErrorReason());
    };

    CHtmlPage index;
    const std::string indexPath = pathOf(kTestResultFile);
    if (!index.Open(indexPath)) {
        reportFailure(index, indexPath);
        // With no worker left to end the run, RunEnded is called here on Start's thread.
        view.RunEnded();
        return false;
    }
    index.IndexHead();
    // A row is added for every item, including one with a null agent or a page that fails, so row
    // positions match item positions.
    for (std::size_t i = 0; i < items.size(); ++i) {
        view.AddRow();
    }

    // Every page is created and the index written before any worker starts.  A subsystem whose
    // page cannot be created gets no index row and no worker; its list row stays empty.
    struct Prepared {
        _TESTITEM item;
        std::unique_ptr<CHtmlPage> page;
    };
    std::vector<Prepared> prepared;
    for (const _TESTITEM& item : items) {
        if (item.agent == nullptr) {
            continue;
        }
        const std::string file = PageName(*item.agent);
        auto page = std::make_unique<CHtmlPage>();
        if (!page->Open(pathOf(file))) {
            reportFailure(*page, pathOf(file));
            continue;
        }
        // The link text is the file name without ".html", the last 5 characters.
        index.IndexRow(file, file.substr(0, file.size() - 5));
        prepared.push_back(Prepared{item, std::move(page)});
    }
    index.IndexEnd();
    if (!index.Close()) {
        // A failed close of the index page is reported, but the workers still start.
        reportFailure(index, indexPath);
    }

    // The count starts at one for Start itself, so RunEnded cannot come before every worker
    // has started.
    m_Running = 1;
    // Incremented before each thread starts, so the count cannot reach zero while threads are
    // still being launched. Example: two workers raise it to 3; if both end first it falls to 1,
    // and the call after the loop brings it to 0 and calls RunEnded on Start's thread.
    for (Prepared& p : prepared) {
        ++m_Running;
        // Each thread owns its copy of the item and its page; the settings, the view and the clock
        // are reached through this and must outlive the thread.
        m_Workers.emplace_back([this, item = p.item, page = std::move(p.page)]() mutable {
            DiskTestRun run(*item.agent, item.position, m_Settings, std::move(page), *m_View,
                            *m_Clock, m_Stop.get_token());
            const WorkerOutcome outcome = run.Run();
            m_View->WorkerEnded(item.position, outcome);
            OneWorkerEnded();
        });
    }
    OneWorkerEnded();
    return true;
}

void CDiskCheckRun::OneWorkerEnded() {
    // Only the call that brings the count to zero calls RunEnded, so it is called once per run.
    if (--m_Running == 0) {
        m_View->RunEnded();
    }
}

void CDiskCheckRun::RequestStop() {
    m_Stop.request_stop();
}

void CDiskCheckRun::Wait() {
    for (std::jthread& worker : m_Workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

bool CDiskCheckRun::IsRunning() const {
    return m_Running.load() > 0;
}

} // namespace raidmon::maintenance
