// The delivery worker: order, retries, a full queue and the end of the run.
#include "notify/delivery_worker.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include <gtest/gtest.h>

#include "notify_doubles.h"

namespace raidmon::notify {
namespace {

using namespace std::chrono_literals;
using testing::Journal;

// A delivery that records each attempt and answers with the outcomes given, one per attempt
// (the last one repeating); "block" waits until the worker cancels it.
class ScriptedDelivery : public IDelivery {
public:
    ScriptedDelivery(std::string name, Journal& attempts,
                     std::vector<DeliveryAttempt::Outcome> outcomes, bool block = false)
        : m_Name(std::move(name)), m_Attempts(attempts), m_Outcomes(std::move(outcomes)),
          m_Block(block) {}
    std::string Describe() const override { return m_Name; }
    // The name is recorded before anything else, so every attempt is counted, blocking ones
    // included.
    DeliveryAttempt Attempt(const mail::SmtpCancel& cancel) override {
        m_Attempts.Add(m_Name);
        if (m_Block) {
            // The poll waits up to 30 s for the cancel descriptor to become readable. Whether it
            // wakes by cancel or by time-out, the attempt reports Cancelled.
            pollfd entry{cancel.Fd(), POLLIN, 0};
            ::poll(&entry, 1, 30'000);
            return {DeliveryAttempt::Outcome::Cancelled, {}};
        }
        // The index stops at the last outcome. With {Transient, Done}, try 0 gives Transient and
        // tries 1 and later give Done.
        const auto outcome = m_Outcomes[std::min(m_Tries++, m_Outcomes.size() - 1)];
        // The "Failed <name>" text is the start of each failure report, for example "Failed down;
        // down given up after 3 tries".
        return {outcome, "Failed " + m_Name};
    }

private:
    const std::string m_Name;
    Journal& m_Attempts;
    const std::vector<DeliveryAttempt::Outcome> m_Outcomes;
    const bool m_Block;
    // This counts only non-blocking attempts, which picks the outcome for each try in turn.
    std::size_t m_Tries = 0;
};

// The journal is polled every 10 ms for up to 20 s. On time-out it returns what it has, so the
// caller's comparison fails instead of hanging.
std::vector<std::string> WaitFor(const Journal& journal, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (journal.Entries().size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    return journal.Entries();
}

// The retry count is read through the callback, so changing retries later applies to the next
// deliveries. Only failures are reported. flaky fails once and then succeeds on its retry, giving
// 2 attempts and no report. refused is permanent and gets 1 attempt. down fails every time: 1 try
// plus 2 retries makes 3 tries.
TEST(DeliveryWorker, RetriesPassingFailuresUpToTheCountThenGivesUp) {
    using Outcome = DeliveryAttempt::Outcome;
    Journal attempts;
    Journal reports;
    std::atomic<int> retries{2};
    DeliveryWorker worker([&reports](const std::string& text) { reports.Add(text); },
                          [&retries] { return retries.load(); },
                          DeliveryOptions{100, {20ms, 40ms}});
    worker.Enqueue(std::make_shared<ScriptedDelivery>(
        "flaky", attempts, std::vector<Outcome>{Outcome::Transient, Outcome::Done}));
    worker.Enqueue(std::make_shared<ScriptedDelivery>("refused", attempts,
                                                      std::vector<Outcome>{Outcome::Permanent}));
    worker.Enqueue(std::make_shared<ScriptedDelivery>("down", attempts,
                                                      std::vector<Outcome>{Outcome::Transient}));
    EXPECT_EQ(WaitFor(reports, 2),
              (std::vector<std::string>{"Failed refused; refused not retried",
                                        "Failed down; down given up after 3 tries"}));
    // Handed-over order first; the retries when their pause is over.
    const std::vector<std::string> tried = attempts.Entries();
    // This guard has to hold before begin() + 3 is used on the next line.
    ASSERT_GE(tried.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(tried.begin(), tried.begin() + 3),
              (std::vector<std::string>{"flaky", "refused", "down"}));
    EXPECT_EQ(std::count(tried.begin(), tried.end(), "flaky"), 2);
    EXPECT_EQ(std::count(tried.begin(), tried.end(), "down"), 3);

    // No retries: the first passing failure is the last.
    retries = 0;
    worker.Enqueue(std::make_shared<ScriptedDelivery>("once", attempts,
                                                      std::vector<Outcome>{Outcome::Transient}));
    // With a retry count of 0 the report says only "given up", with no count of tries.
    EXPECT_EQ(WaitFor(reports, 3).back(), "Failed once; once given up");
}

// The queue holds 2 entries and the single retry pause is 10 s.
TEST(DeliveryWorker, FullQueueDropsTheOldestAndStopReportsWhatIsLeft) {
    Journal attempts;
    Journal reports;
    auto worker =
        std::make_unique<DeliveryWorker>([&reports](const std::string& text) { reports.Add(text); },
                                         [] { return 3; }, DeliveryOptions{2, {10s}});
    // The first one hangs in flight until the worker stops.
    worker->Enqueue(std::make_shared<ScriptedDelivery>(
        "in flight", attempts, std::vector<DeliveryAttempt::Outcome>{}, true));
    // The test waits until the blocking delivery has been taken off the queue, so it does not use
    // up one of the two places.
    ASSERT_EQ(WaitFor(attempts, 1).size(), 1u);
    // Queuing d drops b and queuing e drops c, which leaves d and e. The burst is reported in one
    // line naming b, the first one dropped.
    for (const char* name : {"b", "c", "d", "e"}) {
        worker->Enqueue(std::make_shared<ScriptedDelivery>(
            name, attempts, std::vector<DeliveryAttempt::Outcome>{DeliveryAttempt::Outcome::Done}));
    }
    // b and c were dropped; one line for the burst.
    EXPECT_EQ(reports.Entries(),
              (std::vector<std::string>{
                  "Notification queue full (2 undelivered): the oldest are dropped, from b on"}));
    EXPECT_EQ(worker->Pending(), 2u);

    const auto start = std::chrono::steady_clock::now();
    // Stop signals the in-flight attempt's cancel descriptor. Finishing in under 5 s shows it did
    // not wait out that attempt's 30 s poll.
    worker->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // A delivery queued after Stop is reported as not delivered straight away and is never
    // attempted.
    worker->Enqueue(std::make_shared<ScriptedDelivery>(
        "late", attempts, std::vector<DeliveryAttempt::Outcome>{DeliveryAttempt::Outcome::Done}));
    EXPECT_EQ(
        reports.Entries(),
        (std::vector<std::string>{
            "Notification queue full (2 undelivered): the oldest are dropped, from b on",
            "Not delivered (the program is ending): in flight",
            "Not delivered (the program is ending): d", "Not delivered (the program is ending): e",
            "Not delivered (the program is ending): late"}));
    EXPECT_EQ(attempts.Entries(), std::vector<std::string>{"in flight"});
}

// A delivery whose attempt throws, as a library may on a bad setting.
class ThrowingDelivery : public IDelivery {
public:
    // With standard set, the attempt throws std::out_of_range whose what() is "stoi". Otherwise it
    // throws the int 7, which is not a std::exception.
    ThrowingDelivery(Journal& attempts, bool standard)
        : m_Attempts(attempts), m_Standard(standard) {}
    std::string Describe() const override { return m_Standard ? "throws" : "throws int"; }
    DeliveryAttempt Attempt(const mail::SmtpCancel&) override {
        m_Attempts.Add(Describe());
        if (m_Standard) {
            throw std::out_of_range("stoi");
        }
        throw 7;
    }

private:
    Journal& m_Attempts;
    const bool m_Standard;
};

// With one retry, each throwing delivery gets 2 tries. A std::exception's what() appears in the
// report; anything else is reported as "an unknown error".
TEST(DeliveryWorker, AnAttemptThatThrowsIsAFailureAndTheWorkerGoesOn) {
    Journal attempts;
    Journal reports;
    DeliveryWorker worker([&reports](const std::string& text) { reports.Add(text); },
                          [] { return 1; }, DeliveryOptions{100, {10ms}});
    worker.Enqueue(std::make_shared<ThrowingDelivery>(attempts, true));
    worker.Enqueue(std::make_shared<ThrowingDelivery>(attempts, false));
    worker.Enqueue(std::make_shared<ScriptedDelivery>(
        "next", attempts, std::vector<DeliveryAttempt::Outcome>{DeliveryAttempt::Outcome::Done}));
    EXPECT_EQ(WaitFor(reports, 2),
              (std::vector<std::string>{
                  "Failed to deliver (unexpected error: stoi); throws given up after 2 tries",
                  "Failed to deliver (unexpected error: an unknown error); throws int given up "
                  "after 2 tries"}));
    // The attempts add up to 5: two for each throwing delivery and one for next. Next running once
    // shows the worker carried on after the exceptions.
    const std::vector<std::string> tried = WaitFor(attempts, 5);
    EXPECT_EQ(std::count(tried.begin(), tried.end(), "next"), 1);
    EXPECT_EQ(std::count(tried.begin(), tried.end(), "throws"), 2);
}

} // namespace
} // namespace raidmon::notify
