#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace raidmon::soak {

/// Events of one subsystem come in two chains, each in its own order: what polling finds
/// ("Device Down", "Device Revived", the failures the start-up and revival checks raise), and the
/// entries of the controller's event log, in log order.  The two chains may interleave freely.
enum class Chain { Status, Controller };

inline constexpr double kNever = std::numeric_limits<double>::infinity();

/// One line the monitor must print exactly once.  Times are seconds on the soak's clock.
struct Expectation {
    int subsystem = 0;
    Chain chain = Chain::Status;
    std::string text;
    double at = 0;        // when the fault was made: no line for it can come earlier
    double from = 0;      // where its latency is counted from
    double due = 0;       // the latest arrival that is on time
    bool startup = false; // raised by the start-up checks: kept out of the latency figures
};

/// One event line of the monitor, in the order it was printed.
struct Observed {
    int subsystem = -1; // -1: a source that is no subsystem of the run
    std::string text;
    double arrival = 0;
};

struct Verdict {
    long missed = 0;
    long doubled = 0;
    long late = 0;
    long spurious = 0;
    long disorder = 0;                 // lines of one chain printed out of their order
    std::vector<double> latencies;     // of the lines matched first, start-up checks left out
    std::vector<std::string> problems; // one line each, for the report

    [[nodiscard]] bool Clean() const {
        return missed == 0 && doubled == 0 && late == 0 && spurious == 0 && disorder == 0;
    }
};

/// The expected lines of a run, and the judgement of what the monitor printed against them.
class Oracle {
public:
    /// Adds an expectation; its place in its chain is the order of these calls.
    std::size_t Expect(Expectation expectation);
    Expectation& operator[](std::size_t id) { return m_Expected[id]; }
    [[nodiscard]] const Expectation& operator[](std::size_t id) const { return m_Expected[id]; }
    [[nodiscard]] std::size_t Size() const { return m_Expected.size(); }
    [[nodiscard]] double LatestDue() const;

    /// Matches every line with the earliest unmatched expectation of the same subsystem and
    /// text made no later than the line (one still on time first); a line with no such
    /// expectation is doubled when one was matched before, else spurious.  Expectations left
    /// unmatched are missed.
    [[nodiscard]] Verdict Judge(const std::vector<Observed>& lines) const;

private:
    std::vector<Expectation> m_Expected;
};

/// The q-quantile (0..1) of the values, nearest rank; 0 when there are none.
[[nodiscard]] double Quantile(std::vector<double> values, double q);

} // namespace raidmon::soak
