#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mail/smtp_stream.h"

namespace raidmon::notify {

/// What one attempt at a delivery came to.
struct DeliveryAttempt {
    enum class Outcome {
        Done,      // delivered, or nothing to deliver, or its failure already told
        Transient, // failed for a passing reason: tried again while retries are left
        Permanent, // failed for good
        Cancelled, // cut short because the worker stops
    };
    Outcome outcome = Outcome::Done;
    std::string failure;    // for a failure: what the user is told ("Failed to ...: reason")
    bool delivered = false; // Done because it was delivered (not for want of anything to do)
};

/// One notification handed to the worker: an alarm mail, the messenger messages of one event.
class IDelivery {
public:
    virtual ~IDelivery() = default;
    /// How the log names it: "alarm mail \"Device Down\"".
    [[nodiscard]] virtual std::string Describe() const = 0;
    /// Called once, on the worker, just before the first attempt: from here on it takes no
    /// more events.
    virtual void Seal() {}
    /// One attempt; `cancel` is raised when the worker stops.
    virtual DeliveryAttempt Attempt(const mail::SmtpCancel& cancel) = 0;
};

struct DeliveryOptions {
    std::size_t capacity = 1000; // undelivered items held; more drop the oldest
    /// The pause before the first, second, third... retry; the last one repeats.
    std::vector<std::chrono::milliseconds> retryDelays{
        std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(90)};
};

/// Delivers notifications on a thread of its own, so that the thread that raised them never
/// waits on a mail server or a messenger.  Items are attempted when due, in the order they were
/// handed over; an item that fails for a passing reason is tried again after a pause, up to
/// the retry count read at each failure, then given up with one report naming it and the
/// reason.  The queue holds at most `capacity` items: one more drops the oldest undelivered
/// item, which is reported once per burst of such drops.  Stop() cancels what is in flight
/// and reports every item left undelivered.
///
/// Thread-safe; the thread starts with the first item.
class DeliveryWorker {
public:
    using Report = std::function<void(const std::string& text)>;
    using Clock = std::chrono::steady_clock;

    /// `report` receives every failure and every line about the queue; `retryCount` gives the
    /// number of retries allowed at the moment of a failure.
    DeliveryWorker(Report report, std::function<int()> retryCount, DeliveryOptions options = {});
    /// Stop().
    ~DeliveryWorker();
    DeliveryWorker(const DeliveryWorker&) = delete;
    DeliveryWorker& operator=(const DeliveryWorker&) = delete;

    /// Hands over an item, to be attempted once `due` has come.  After Stop() the item is
    /// reported undelivered at once.
    void Enqueue(std::shared_ptr<IDelivery> item, Clock::time_point due = Clock::now());

    /// Cancels the attempt in flight, ends the thread and reports the items left undelivered,
    /// saying `why` ("Not delivered (the program is ending): ...").  Returns within the time a
    /// cancelled attempt takes to unwind.
    void Stop(const std::string& why = "the program is ending");

    /// Items waiting (not the one in flight).
    [[nodiscard]] std::size_t Pending() const;

private:
    struct Entry {
        std::shared_ptr<IDelivery> item;
        Clock::time_point due;
        std::uint64_t order = 0; // when it was handed over: the oldest has the lowest
        int tries = 0;           // attempts made so far
    };

    void Run();
    // Seals the item before its first attempt and makes one; an exception out of the item is
    // a failed attempt.
    [[nodiscard]] DeliveryAttempt AttemptOnce(IDelivery& item, bool first);
    void ReportUndelivered(const Entry& entry, const char* why);

    const Report m_Report;
    const std::function<int()> m_RetryCount;
    const DeliveryOptions m_Options;
    mail::SmtpCancel m_Cancel;

    mutable std::mutex m_Lock; // guards every member below
    std::condition_variable m_Wake;
    std::vector<Entry> m_Queue;
    std::uint64_t m_NextOrder = 0;
    bool m_Stopping = false;
    std::string m_StopReason = "the program is ending"; // said of the items left at the stop
    bool m_Dropping = false;                            // a burst of drops is under way
    std::thread m_Thread;
};

} // namespace raidmon::notify
