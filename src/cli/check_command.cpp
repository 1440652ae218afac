// raidmonctl check: one read of a subsystem judged in the form monitoring systems run as a
// plugin: one line "RAID <STATE> - <what> | <performance data>" on stdout and the exit status
// 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/status_document.h"
#include "link/qellib.h"
#include "platform/str_format.h"
#include "platform/text_escape.h"

namespace raidmon::cli {
namespace {

using nlohmann::ordered_json;
using platform::StrFormat;

enum CheckState { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

constexpr const char* kStateNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// The whole check's limit when --timeout does not set it.
constexpr int kCheckSeconds = 30;

int Report(CheckState state, const std::string& text) {
    std::printf("RAID %s - %s\n", kStateNames[state], text.c_str());
    return state;
}

// A performance data label: lower case letters, digits and underscores only, so it needs no
// quoting.
std::string Label(const std::string& prefix, const std::string& name) {
    std::string label = prefix;
    bool gap = false;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            if (gap && label.size() > prefix.size()) {
                label += '_';
            }
            gap = false;
            label += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            gap = true;
        }
    }
    return label;
}

std::string Threshold(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string();
}

// Judges one read of a subsystem.
class Verdict {
public:
    Verdict(std::optional<int> warning, std::optional<int> critical)
        : m_warning(warning), m_critical(critical) {}

    void Judge(const ordered_json& doc) {
        for (const Problem& problem : Problems(doc)) {
            Raise(problem.error ? kCritical : kWarning, problem.text);
        }
        Sensors(doc["hardwareMonitor"], "");
        if (doc.contains("enclosures")) {
            for (const auto& e : doc["enclosures"]) {
                Sensors(e, StrFormat("e%d_", e["number"].get<int>()));
            }
        }
    }

    /// The one output line and the exit status.
    int Print(const ordered_json& doc) const {
        std::string text;
        if (m_problems.empty()) {
            text =
                StrFormat("raid sets %zu, volume sets %zu, devices %zu: all normal",
                          doc["raidSets"].size(), doc["volumeSets"].size(), doc["devices"].size());
        }
        for (const std::string& problem : m_problems) {
            text += (text.empty() ? "" : ", ") + problem;
        }
        if (!m_perfdata.empty()) {
            text += " |" + m_perfdata;
        }
        return Report(m_state, text);
    }

private:
    void Raise(CheckState state, const std::string& problem) {
        if (state > m_state) {
            m_state = state;
        }
        // A bar would start the performance data.
        std::string shown = platform::VisibleControls(problem);
        for (char& c : shown) {
            c = c == '|' ? '/' : c;
        }
        m_problems.push_back(shown);
    }

    void Sensors(const ordered_json& monitor, const std::string& prefix) {
        for (const auto& t : monitor["temperatures"]) {
            if (t["celsius"].is_null()) {
                continue;
            }
            const std::string name = t["name"].get<std::string>();
            const int celsius = t["celsius"].get<int>();
            const std::string label = Label(prefix + "temp_", name);
            m_perfdata += StrFormat(" %s=%d", label.c_str(), celsius);
            if (m_warning || m_critical) {
                m_perfdata += StrFormat(";%s;%s", Threshold(m_warning).c_str(),
                                        Threshold(m_critical).c_str());
            }
            if (m_critical && celsius > *m_critical) {
                Raise(kCritical, StrFormat("temperature %s %d C", name.c_str(), celsius));
            } else if (m_warning && celsius > *m_warning) {
                Raise(kWarning, StrFormat("temperature %s %d C", name.c_str(), celsius));
            }
        }
        for (const auto& b : monitor["batteries"]) {
            if (b["percent"].is_number() && b["percent"].get<int>() <= 100) {
                m_perfdata +=
                    StrFormat(" %s=%d%%;;;0;100",
                              Label(prefix + "battery_", b["name"].get<std::string>()).c_str(),
                              b["percent"].get<int>());
            }
        }
    }

    std::optional<int> m_warning;
    std::optional<int> m_critical;
    CheckState m_state = kOk;
    std::vector<std::string> m_problems;
    std::string m_perfdata;
};

} // namespace

int CheckUsageError(const std::string& text) {
    return Report(kUnknown, text);
}

int RunCheck(const GlobalOptions& global, const CheckOptions& options) {
    const std::optional<int>& warning = options.warning;
    const std::optional<int>& critical = options.critical;
    const std::vector<std::string>& addresses = options.addresses;
    if (addresses.size() != 1) {
        return Report(kUnknown, addresses.empty()
                                    ? "check needs the subsystem's ADDR[:PORT]"
                                    : "check takes one ADDR[:PORT], not '" + addresses[1] + "'");
    }
    if (warning && critical && *warning > *critical) {
        return Report(kUnknown, StrFormat("the warning temperature %d is above the critical %d",
                                          *warning, *critical));
    }
    ControllerAddress target;
    std::string error;
    if (!ParseControllerAddress(addresses[0], &target, &error)) {
        return Report(kUnknown, error);
    }
    // The time-out bounds the whole check, not each request: a plugin runner kills a check
    // that outlasts its own limit, and the state it would have printed is lost.  Every wait of
    // the transport gives up at the deadline, and the check then says so.  Without --timeout
    // each request waits the usual answer time-out and the whole check at most
    // kCheckSeconds, which a subsystem with many components fits in and which is well below
    // the limits plugin runners kill at.
    const int limit = global.timeoutGiven ? global.timeoutSeconds : kCheckSeconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    bool ranOut = false; // the deadline ended a wait
    std::function<bool()> timedOut;
    if (limit > 0) {
        timedOut = [deadline, &ranOut] {
            ranOut = ranOut || std::chrono::steady_clock::now() >= deadline;
            return ranOut;
        };
    }
    link::CQellibALL controller;
    SubsystemReading reading;
    if (!ReadSubsystem(controller, target, global.timeoutSeconds, &reading, &error, timedOut)) {
        if (ranOut) {
            return Report(kUnknown, StrFormat("%s: the check timed out after %d s",
                                              AddressText(target).c_str(), limit));
        }
        return Report(kUnknown, platform::VisibleControls(error));
    }
    if (controller.IsRestricted()) {
        return Report(kUnknown,
                      AddressText(target) + " is an enclosure without raid sets (restricted mode)");
    }
    Verdict verdict(warning, critical);
    verdict.Judge(reading.document);
    return verdict.Print(reading.document);
}

} // namespace raidmon::cli
