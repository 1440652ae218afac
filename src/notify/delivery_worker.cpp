/*
 * Delivers IDelivery items on one background thread. Enqueue adds an Entry under m_Lock and starts
 * the thread on first use. Run takes the due entry with the earliest due time, with ties going to
 * the earlier hand-over. It attempts the entry unlocked, then requeues it after a delay or reports
 * the outcome. The report callback is always made with the lock released. Stop marks the worker as
 * stopping, raises the cancel token, joins the thread and reports every entry still queued.
 */
#include "notify/delivery_worker.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::notify {

DeliveryWorker::DeliveryWorker(Report report, std::function<int()> retryCount,
                               DeliveryOptions options)
    : m_Report(std::move(report)), m_RetryCount(std::move(retryCount)),
      m_Options(std::move(options)) {}

DeliveryWorker::~DeliveryWorker() {
    Stop();
}

std::size_t DeliveryWorker::Pending() const {
    std::scoped_lock lock(m_Lock);
    return m_Queue.size();
}

void DeliveryWorker::ReportUndelivered(const Entry& entry, const char* why) {
    // Sealed even though it was never attempted, so the item takes no further events once it is
    // reported undelivered.
    entry.item->Seal();
    m_Report(platform::StrFormat("Not delivered (%s): %s", why, entry.item->Describe().c_str()));
}

void DeliveryWorker::Enqueue(std::shared_ptr<IDelivery> item, Clock::time_point due) {
    std::unique_lock lock(m_Lock);
    Entry entry{std::move(item), due, m_NextOrder++, 0};
    // The reason is copied under the lock, and the report is made after unlocking.
    if (m_Stopping) {
        const std::string why = m_StopReason;
        lock.unlock();
        ReportUndelivered(entry, why.c_str());
        return;
    }
    std::optional<Entry> dropped;
    bool burstStarts = false;
    // A capacity of 0 acts as 1. The lowest order is dropped, and that may be an entry waiting for
    // a retry. Example: capacity 2 with orders 3 and 5 queued; handing over order 6 drops 3.
    if (m_Queue.size() >= std::max<std::size_t>(m_Options.capacity, 1)) {
        const auto oldest =
            std::min_element(m_Queue.begin(), m_Queue.end(),
                             [](const Entry& a, const Entry& b) { return a.order < b.order; });
        dropped = std::move(*oldest);
        m_Queue.erase(oldest);
        // Only the first drop of a burst reaches m_Report. Later drops in the same burst go to the
        // trace alone.
        burstStarts = !m_Dropping;
        m_Dropping = true;
    }
    m_Queue.push_back(std::move(entry));
    if (!m_Thread.joinable()) {
        m_Thread = std::thread([this] { Run(); });
    }
    lock.unlock();
    // Wakes Run, so an entry due before the one it is waiting for is taken at its own time.
    m_Wake.notify_all();
    if (dropped) {
        dropped->item->Seal();
        const std::string what = dropped->item->Describe();
        platform::Trace("DeliveryWorker==> queue full, dropped %s", what.c_str());
        if (burstStarts) {
            m_Report(platform::StrFormat(
                "Notification queue full (%zu undelivered): the oldest are dropped, from %s on",
                m_Options.capacity, what.c_str()));
        }
    }
}

DeliveryAttempt DeliveryWorker::AttemptOnce(IDelivery& item, bool first) {
    // An item that throws is a failed attempt like any other: the worker goes on with the
    // items behind it, and the reason is told with the item.
    std::string reason;
    try {
        if (first) {
            item.Seal();
        }
        return item.Attempt(m_Cancel);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "an unknown error";
    }
    return {DeliveryAttempt::Outcome::Transient,
            platform::StrFormat("Failed to deliver (unexpected error: %s)", reason.c_str()), false};
}

void DeliveryWorker::Run() {
    std::unique_lock lock(m_Lock);
    while (!m_Stopping) {
        if (m_Queue.empty()) {
            m_Wake.wait(lock);
            continue;
        }
        const auto next =
            std::min_element(m_Queue.begin(), m_Queue.end(), [](const Entry& a, const Entry& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next->due > Clock::now()) {
            // A copy: the queue may grow (and move its entries) while this thread waits.
            const Clock::time_point due = next->due;
            m_Wake.wait_until(lock, due);
            continue;
        }
        Entry entry = std::move(*next);
        m_Queue.erase(next);
        // A burst of drops ends once the queue has room again.
        if (m_Dropping && m_Queue.size() <= m_Options.capacity / 2) {
            // With capacity 1000, a burst ends once 500 or fewer entries are left after one is
            // taken. The next drop after that is reported again.
            m_Dropping = false;
        }
        lock.unlock();

        ++entry.tries;
        const DeliveryAttempt attempt = AttemptOnce(*entry.item, entry.tries == 1);
        std::optional<std::string> report;
        // Read outside the lock and only after a transient failure. A missing or negative count
        // means no retry.
        const int retries = attempt.outcome == DeliveryAttempt::Outcome::Transient
                                ? std::max(0, m_RetryCount ? m_RetryCount() : 0)
                                : 0;
        lock.lock();
        switch (attempt.outcome) {
        case DeliveryAttempt::Outcome::Done:
            break;
        case DeliveryAttempt::Outcome::Transient:
            // Reported now instead of requeued. The loop then ends on m_Stopping.
            if (m_Stopping) {
                report = platform::StrFormat("Not delivered (%s): %s", m_StopReason.c_str(),
                                             entry.item->Describe().c_str());
            } else if (entry.tries <= retries && !m_Options.retryDelays.empty()) {
                // Uses delays[tries-1], capped at the last delay. With the default 10, 30 and 90
                // s: a first failure waits 10 s, a second waits 30 s, and the third and later wait
                // 90 s. An empty list means no retries.
                const std::size_t step =
                    std::min<std::size_t>(static_cast<std::size_t>(entry.tries),
                                          m_Options.retryDelays.size()) -
                    1;
                const auto delay = m_Options.retryDelays[step];
                platform::Trace("DeliveryWorker==> %s: %s; try %d in %lld ms",
                                entry.item->Describe().c_str(), attempt.failure.c_str(),
                                entry.tries + 1, static_cast<long long>(delay.count()));
                entry.due = Clock::now() + delay;
                m_Queue.push_back(std::move(entry));
            } else if (entry.tries > 1) {
                report =
                    platform::StrFormat("%s; %s given up after %d tries", attempt.failure.c_str(),
                                        entry.item->Describe().c_str(), entry.tries);
            } else {
                report = platform::StrFormat("%s; %s given up", attempt.failure.c_str(),
                                             entry.item->Describe().c_str());
            }
            break;
        case DeliveryAttempt::Outcome::Permanent:
            report = platform::StrFormat("%s; %s not retried", attempt.failure.c_str(),
                                         entry.item->Describe().c_str());
            break;
        case DeliveryAttempt::Outcome::Cancelled:
            report = platform::StrFormat("Not delivered (%s): %s", m_StopReason.c_str(),
                                         entry.item->Describe().c_str());
            break;
        }
        if (report) {
            lock.unlock();
            // After relocking, the loop checks m_Stopping again, so a Stop made during the report
            // ends the thread.
            m_Report(*report);
            lock.lock();
        }
    }
}

void DeliveryWorker::Stop(const std::string& why) {
    {
        std::scoped_lock lock(m_Lock);
        // The first Stop's reason is kept. A later call, such as the destructor after an explicit
        // Stop, does not replace it.
        if (!m_Stopping) {
            m_StopReason = why;
        }
        m_Stopping = true;
    }
    // Lets the attempt in flight end early. Run then reports that entry itself as cancelled or not
    // delivered.
    m_Cancel.Cancel();
    m_Wake.notify_all();
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
    std::vector<Entry> left;
    {
        std::scoped_lock lock(m_Lock);
        left.swap(m_Queue);
    }
    // Left entries are reported in hand-over order, not in due order.
    std::sort(left.begin(), left.end(),
              [](const Entry& a, const Entry& b) { return a.order < b.order; });
    for (const Entry& entry : left) {
        ReportUndelivered(entry, m_StopReason.c_str());
    }
}

} // namespace raidmon::notify
