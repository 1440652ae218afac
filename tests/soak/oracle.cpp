/*
 * Judges a soak run: expectations are kept in the order they are made, and Judge pairs each
 * printed line, in print order, with one of them by subsystem and text. A first pass picks each
 * line's match, counts lines that fit nothing as doubled or spurious, flags late matches and
 * gathers latencies. A second pass walks the expectations in creation order, counting the
 * unmatched ones as missed and, within each subsystem and chain, any whose line was printed before
 * that of an earlier-made one. Quantile summarises the gathered latencies.
 */
#include "soak/oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace raidmon::soak {
namespace {

// Caps the report lines only; the verdict's counters keep counting past it.
constexpr std::size_t kProblemLines = 40;

// Only the fixed head goes through the 96-byte buffer; the text is appended afterwards, so a long
// line is never cut.
std::string Describe(const char* what, int subsystem, const std::string& text, double time) {
    char head[96];
    std::snprintf(head, sizeof head, "%s subsystem %d at %.2f s: \"", what, subsystem, time);
    return head + text + "\"";
}

} // namespace

// The returned index serves as the id for operator[], since expectations are only appended.
std::size_t Oracle::Expect(Expectation expectation) {
    m_Expected.push_back(std::move(expectation));
    return m_Expected.size() - 1;
}

// Gives 0 when there are no expectations.
double Oracle::LatestDue() const {
    double latest = 0;
    for (const Expectation& e : m_Expected) {
        latest = std::max(latest, e.due);
    }
    return latest;
}

Verdict Oracle::Judge(const std::vector<Observed>& lines) const {
    Verdict verdict;
    const auto note = [&verdict](std::string problem) {
        if (verdict.problems.size() < kProblemLines) {
            verdict.problems.push_back(std::move(problem));
        }
    };
    // Candidates by subsystem and text, in the order they were made.
    std::map<std::pair<int, std::string>, std::vector<std::size_t>> byText;
    for (std::size_t id = 0; id < m_Expected.size(); ++id) {
        byText[{m_Expected[id].subsystem, m_Expected[id].text}].push_back(id);
    }
    // Index of the line each expectation was matched with, or -1 while unmatched.
    std::vector<long> lineOf(m_Expected.size(), -1);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Observed& line = lines[index];
        const auto found = byText.find({line.subsystem, line.text});
        std::size_t chosen = m_Expected.size();
        bool seen = false;
        if (found != byText.end()) {
            // Example: Device Down made at 1 (due 5) and at 20 (due 24), with one line at 21: the
            // first is kept as the fallback but is not on time, the second is on time and wins,
            // and the first ends up missed.
            for (std::size_t id : found->second) {
                const Expectation& e = m_Expected[id];
                if (lineOf[id] >= 0) {
                    seen = true;
                    continue;
                }
                if (e.at > line.arrival) {
                    continue; // made after the line came: not what it reports
                }
                if (chosen == m_Expected.size()) {
                    chosen = id; // the earliest, should none be on time
                }
                if (line.arrival <= e.due) {
                    chosen = id;
                    break;
                }
            }
        }
        // Nothing eligible: the line is doubled if a same-text expectation was already matched,
        // otherwise spurious, as is any line whose subsystem and text no expectation has.
        if (chosen == m_Expected.size()) {
            if (seen) {
                ++verdict.doubled;
                note(Describe("doubled", line.subsystem, line.text, line.arrival));
            } else {
                ++verdict.spurious;
                note(Describe("spurious", line.subsystem, line.text, line.arrival));
            }
            continue;
        }
        lineOf[chosen] = static_cast<long>(index);
        const Expectation& e = m_Expected[chosen];
        if (line.arrival > e.due) {
            ++verdict.late;
            char by[48];
            std::snprintf(by, sizeof by, " (%.2f s after it was due)", line.arrival - e.due);
            // A late line is reported under the expectation's fault time, with the delay appended.
            note(Describe("late", e.subsystem, e.text, e.at) + by);
        }
        if (!e.startup) {
            // Latency runs from from once the line has reached it, else from at; made at 2 with
            // from 15 and a line at 17, it is 2.
            verdict.latencies.push_back(line.arrival - (line.arrival >= e.from ? e.from : e.at));
        }
    }

    // Order within each chain, and what never came.
    std::map<std::tuple<int, Chain>, long> lastLine;
    for (std::size_t id = 0; id < m_Expected.size(); ++id) {
        const Expectation& e = m_Expected[id];
        if (lineOf[id] < 0) {
            ++verdict.missed;
            note(Describe("missed", e.subsystem, e.text, e.at));
            continue;
        }
        // The map starts each chain at 0, which no matched line index is below.
        long& last = lastLine[{e.subsystem, e.chain}];
        // A line printed before that of an earlier-made expectation in the same chain counts once,
        // and last keeps the highest index so far.
        if (lineOf[id] < last) {
            ++verdict.disorder;
            note(Describe("out of order", e.subsystem, e.text, e.at));
        }
        last = std::max(last, lineOf[id]);
    }
    return verdict;
}

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank: ceil(q·n) clamped to 1..n, so q of 0 gives the smallest value; for {1,2,3,4},
    // q 0.5 gives rank 2 and q 0.99 gives rank 4.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

} // namespace raidmon::soak
