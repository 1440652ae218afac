#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/agent_state.h"

namespace raidmon::metrics {

/// What one read of a subsystem's components gave.
struct RaidSetReading {
    int number = 0;
    std::string name;
    std::string state; // "Normal", "Degraded", "Incompleted", "Failed", "Rebuilding", ...
};

struct VolumeSetReading {
    int number = 0;
    std::string name;
    std::string state;     // "Normal", "Degraded", "Failed", "Rebuilding", "Need Rebuild", ...
    double progress = 0.0; // of the initialisation, rebuild, migration or check: 0 to 1
};

struct DeviceReading {
    std::string device; // the port number, or "E<enclosure> S<slot>"
    std::string state;  // "Failed", "Hot Spare", "Raid Set 0", "Pass Through", "Free", ...
};

struct SensorReading {
    enum class Kind { Temperature, Fan, Voltage, Power, Battery };
    Kind kind = Kind::Temperature;
    std::string name;
    std::string enclosure;       // empty for the controller's own sensors
    std::optional<double> value; // celsius, rpm, volts, ratio; none without a reading
    std::optional<bool> alarm;   // none where no rule judges the sensor
};

struct ComponentsReading {
    std::vector<RaidSetReading> raidSets;
    std::vector<VolumeSetReading> volumeSets;
    std::vector<DeviceReading> devices;
    std::vector<SensorReading> sensors;
};

/// One monitored subsystem as the agent list shows it when a page is rendered.
struct AgentRow {
    std::string subsystem; // display name
    std::string serial;
    std::string description; // the administrator's text for it (may be empty)
    monitor::AgentState state = monitor::AgentState::Normal;
    int errors = 0;
    int warningSeconds = 0;
};

/// The upper bounds of the poll duration histogram, in seconds.
inline constexpr std::array<double, 11> kPollBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                        0.5,   1.0,  2.5,   5.0,  10.0};

/// Names of the numbered states, as HELP lists them: code = index + 1.
[[nodiscard]] int RaidSetStateCode(const std::string& state);
[[nodiscard]] int VolumeSetStateCode(const std::string& state);
[[nodiscard]] int DeviceStateCode(const std::string& state);
/// Whether a volume set runs an operation that has a progress (initialise, rebuild, migrate,
/// check).
[[nodiscard]] bool HasProgress(const std::string& volumeState);

/// What the monitor threads learn as they poll, kept per subsystem for the metrics page, and the
/// counters of events and failed notifications.  Thread-safe; a page is rendered from it
/// without any controller exchange.
class MetricsStore {
public:
    using Clock = std::chrono::system_clock;

    /// One poll of `subsystem`: its duration and whether the controller answered (`at` is the
    /// time of its end).
    void RecordPoll(const std::string& subsystem, std::chrono::duration<double> took, bool answered,
                    Clock::time_point at = Clock::now());
    /// The components just read of `subsystem`.
    void RecordComponents(const std::string& subsystem, ComponentsReading components);
    /// The components last read of `subsystem`; null before the first read.
    [[nodiscard]] std::shared_ptr<const ComponentsReading>
    Components(const std::string& subsystem) const;
    /// Drops what is kept of the subsystems not in `keep` (agents removed by a reload).
    void Retain(const std::vector<std::string>& keep);

    /// Counts one dispatched event of `level` (1 urgent .. 4 information).
    void CountEvent(int level);
    /// Counts one failed notification of `channel` ("mail", "messenger", "alertmanager").
    void CountFailure(const std::string& channel);

    /// The page of one scrape in the Prometheus text format, for the subsystems `agents`.
    [[nodiscard]] std::string Render(const std::vector<AgentRow>& agents) const;

private:
    struct PollRecord {
        std::array<std::uint64_t, kPollBuckets.size()> buckets{}; // not cumulated
        std::uint64_t count = 0;
        double sum = 0.0;
        std::optional<Clock::time_point> lastSuccess;
    };
    // The sample lines of one components reading, one text per family of the page, as the
    // subsystem with the labels `base` shows them.
    struct ComponentLines {
        std::string base;
        std::array<std::string, 9> text;
    };
    struct Record {
        PollRecord polls;
        // Replaced whole, never changed: a page takes it under the lock without a deep copy.
        std::shared_ptr<const ComponentsReading> components;
        // The lines of `components`, made by the first page that shows them and kept until the
        // next reading, so that a page mostly joins texts already made.
        mutable std::shared_ptr<const ComponentLines> lines;
    };
    [[nodiscard]] static std::shared_ptr<const ComponentLines>
    MakeLines(const std::string& base, const ComponentsReading& c);

    // How much each family of the page held on the page before, with some room to grow: what
    // the next page reserves.
    static constexpr std::size_t kPageFamilies = 15;
    mutable std::array<std::atomic<std::size_t>, kPageFamilies> m_FamilySizes{};

    mutable std::mutex m_Lock; // guards the members below
    std::map<std::string, Record> m_Records;
    std::array<std::uint64_t, 4> m_Events{};
    std::map<std::string, std::uint64_t> m_Failures{
        {"alertmanager", 0}, {"mail", 0}, {"messenger", 0}};
};

} // namespace raidmon::metrics
