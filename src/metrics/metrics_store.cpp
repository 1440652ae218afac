/*
 * Keeps, under one mutex, each subsystem's poll statistics and last component reading, plus event
 * and notification counters, and renders them as a Prometheus text page. Monitor threads call
 * RecordPoll, RecordComponents, CountEvent and CountFailure. Render fills one Family text per
 * metric, subsystem by subsystem, then joins the families in a fixed order and appends the
 * counters. MakeLines produces the component samples, which stay cached in the record until the
 * next reading or a change of the subsystem's labels, so a page mostly concatenates text already
 * made.
 */
#include "metrics/metrics_store.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "metrics/label_text.h"

namespace raidmon::metrics {
namespace {

// %.15g prints at most 15 significant digits without trailing zeros: 0.5 gives "0.5" and 2.0 gives
// "2".
void AppendNumber(std::string& out, double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.15g", value);
    out.append(text, static_cast<std::size_t>(length));
}

void AppendInteger(std::string& out, std::uint64_t value) {
    out += std::to_string(value);
}

using Labels = std::initializer_list<std::pair<const char*, const std::string*>>;

// Starts a sample of `name` in `text`: the name, `suffix`, the labels `base` and those given as
// name/value pairs (empty ones left out); the caller appends the value and the line feed.
std::string& StartSample(std::string& text, const char* name, const std::string& base,
                         const char* suffix, Labels labels) {
    text += name;
    text += suffix;
    text += '{';
    // Every caller passes a non-empty base, and the first extra label joins it with a comma.
    text += base;
    for (const auto& [label, value] : labels) {
        // An empty or absent value drops the whole label, so a controller's own sensor with no
        // enclosure gets no enclosure label at all rather than enclosure="".
        if (value == nullptr || value->empty()) {
            continue;
        }
        text += ',';
        text += label;
        text += "=\"";
        AppendLabelValue(text, *value);
        text += '"';
    }
    text += "} ";
    return text;
}

// One metric family: its HELP and TYPE lines, then its samples.
struct Family {
    // The HELP and TYPE lines are written at construction, so a family without samples still
    // appears on the page with its header.
    Family(const char* name_, const char* type, const char* help) : name(name_) {
        text = std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    // Returns the family's text, so the caller appends the value right after the "} " separator.
    std::string& Sample(const std::string& base, const char* suffix, Labels labels) {
        return StartSample(text, name, base, suffix, labels);
    }
    const char* name;
    std::string text;
};

// The families of the component lines, in the order of MetricsStore::ComponentLines::text.
enum ComponentFamily {
    kRaidSets,
    kVolumeSets,
    kProgress,
    kDevices,
    kCelsius,
    kRpm,
    kVolts,
    kBattery,
    kAlarm,
    // Counts the families and sizes kComponentNames, ComponentLines::text and the components array
    // in Render, which all use this order.
    kComponentFamilies
};
constexpr const char* kComponentNames[] = {
    "raidmon_raid_set_state", "raidmon_volume_set_state",    "raidmon_volume_set_progress_ratio",
    "raidmon_device_state",   "raidmon_temperature_celsius", "raidmon_fan_rpm",
    "raidmon_voltage_volts",  "raidmon_battery_ratio",       "raidmon_sensor_alarm"};
// Keeps the names in step with the enum when a family is added.
static_assert(std::size(kComponentNames) == kComponentFamilies);

// The histogram's "le" label values, made once.
const std::array<std::string, kPollBuckets.size()>& BucketBounds() {
    // Built once on first use by a static initializer: "%g" gives 0.005 as "0.005" and 1.0 as "1".
    static const auto bounds = [] {
        std::array<std::string, kPollBuckets.size()> texts;
        for (std::size_t i = 0; i < kPollBuckets.size(); ++i) {
            char bound[32];
            std::snprintf(bound, sizeof bound, "%g", kPollBuckets[i]);
            texts[i] = bound;
        }
        return texts;
    }();
    return bounds;
}

// Indexed by level minus 1, as CountEvent stores them.
constexpr const char* kLevelNames[] = {"urgent", "serious", "warning", "information"};

// The states of each kind, numbered from 1 in this order; HELP lists them the same way.
constexpr const char* kRaidSetStates[] = {"Normal",       "Degraded",  "Incomplete", "Failed",
                                          "Initializing", "Migrating", "Rebuilding", "Checking"};
constexpr const char* kVolumeSetStates[] = {
    "Normal",   "Degraded",  "Failed",       "Initializing", "Rebuilding", "Migrating",
    "Checking", "Need Init", "Need Rebuild", "Need Migrate", "Need Check"};
constexpr const char* kDeviceStates[] = {"Free",         "Raid Set", "Hot Spare",
                                         "Pass Through", "Offline",  "Failed"};

// Matches by prefix, first entry first, so "Raid Set 0" gives 2 and "Incompleted" matches
// "Incomplete" for 3. An unknown or empty state gives 0, the "other" of HELP.
template <std::size_t N> int CodeOf(const char* const (&names)[N], const std::string& state) {
    for (std::size_t i = 0; i < N; ++i) {
        if (state.rfind(names[i], 0) == 0) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

} // namespace

int RaidSetStateCode(const std::string& state) {
    return CodeOf(kRaidSetStates, state);
}

int VolumeSetStateCode(const std::string& state) {
    return CodeOf(kVolumeSetStates, state);
}

int DeviceStateCode(const std::string& state) {
    return CodeOf(kDeviceStates, state);
}

// Compares exactly, unlike the prefix match of the state codes, so "Need Rebuild" has no progress.
bool HasProgress(const std::string& volumeState) {
    return volumeState == "Initializing" || volumeState == "Rebuilding" ||
           volumeState == "Migrating" || volumeState == "Checking";
}

void MetricsStore::RecordPoll(const std::string& subsystem, std::chrono::duration<double> took,
                              bool answered, Clock::time_point at) {
    // A negative duration counts as 0 and so lands in the first bucket.
    const double seconds = std::max(took.count(), 0.0);
    std::scoped_lock lock(m_Lock);
    PollRecord& polls = m_Records[subsystem].polls;
    // lower_bound picks the first bound not below the duration, which makes each bound inclusive,
    // like le. Both 0.03 s and exactly 0.05 s land at 0.05. Above 10 s no bucket grows, and the
    // poll shows only in count and +Inf.
    const auto bucket = std::lower_bound(kPollBuckets.begin(), kPollBuckets.end(), seconds);
    if (bucket != kPollBuckets.end()) {
        ++polls.buckets[static_cast<std::size_t>(bucket - kPollBuckets.begin())];
    }
    ++polls.count;
    polls.sum += seconds;
    // A poll the controller did not answer still counts in the histogram, but it leaves the last
    // success time as it was.
    if (answered) {
        polls.lastSuccess = at;
    }
}

void MetricsStore::RecordComponents(const std::string& subsystem, ComponentsReading components) {
    // Built before the lock is taken, so the allocation and move do not hold up other threads.
    auto shared = std::make_shared<const ComponentsReading>(std::move(components));
    std::scoped_lock lock(m_Lock);
    Record& record = m_Records[subsystem];
    record.components = std::move(shared);
    // Dropping the cached lines makes the next page build them from the new reading.
    record.lines.reset();
}

std::shared_ptr<const MetricsStore::ComponentLines>
MetricsStore::MakeLines(const std::string& base, const ComponentsReading& c) {
    auto lines = std::make_shared<ComponentLines>();
    lines->base = base;
    // Each sample goes into its family's own text in `lines`, with the subsystem labels `base` in
    // front.
    auto sample = [&](ComponentFamily family, Labels labels) -> std::string& {
        return StartSample(lines->text[family], kComponentNames[family], base, "", labels);
    };
    for (const RaidSetReading& r : c.raidSets) {
        // The number lives in a named local because the labels hold pointers to their values.
        const std::string number = std::to_string(r.number);
        sample(kRaidSets, {{"raid_set", &number}, {"name", &r.name}}) +=
            std::to_string(RaidSetStateCode(r.state)) + "\n";
    }
    for (const VolumeSetReading& v : c.volumeSets) {
        const std::string number = std::to_string(v.number);
        sample(kVolumeSets, {{"volume_set", &number}, {"name", &v.name}}) +=
            std::to_string(VolumeSetStateCode(v.state)) + "\n";
        // A progress sample exists only while an operation runs, so outside one the series is
        // absent.
        if (HasProgress(v.state)) {
            std::string& text = sample(kProgress, {{"volume_set", &number}, {"name", &v.name}});
            AppendNumber(text, v.progress);
            text += '\n';
        }
    }
    for (const DeviceReading& d : c.devices) {
        sample(kDevices, {{"device", &d.device}}) +=
            std::to_string(DeviceStateCode(d.state)) + "\n";
    }
    // Indexed by the Kind's value, so its order follows the enum: Temperature, Fan, Voltage,
    // Power, Battery.
    static const std::string kKinds[] = {"temperature", "fan", "voltage", "power", "battery"};
    for (const SensorReading& s : c.sensors) {
        std::optional<ComponentFamily> value;
        switch (s.kind) {
        case SensorReading::Kind::Temperature:
            value = kCelsius;
            break;
        case SensorReading::Kind::Fan:
            value = kRpm;
            break;
        case SensorReading::Kind::Voltage:
            value = kVolts;
            break;
        case SensorReading::Kind::Battery:
            value = kBattery;
            break;
        // Power sensors have no value family; only their alarm, if they have one, reaches the
        // page.
        case SensorReading::Kind::Power:
            break;
        }
        // A sensor without a reading gives no value sample, while its alarm can still be written
        // below.
        if (value && s.value) {
            std::string& text = sample(*value, {{"enclosure", &s.enclosure}, {"sensor", &s.name}});
            AppendNumber(text, *s.value);
            text += '\n';
        }
        if (s.alarm) {
            const std::string& kind = kKinds[static_cast<int>(s.kind)];
            sample(kAlarm, {{"enclosure", &s.enclosure}, {"kind", &kind}, {"sensor", &s.name}}) +=
                *s.alarm ? "1\n" : "0\n";
        }
    }
    return lines;
}

std::shared_ptr<const ComponentsReading>
MetricsStore::Components(const std::string& subsystem) const {
    std::scoped_lock lock(m_Lock);
    const auto found = m_Records.find(subsystem);
    return found == m_Records.end() ? nullptr : found->second.components;
}

void MetricsStore::Retain(const std::vector<std::string>& keep) {
    // The set is built before the lock, so the lock is held only for the erase.
    const std::set<std::string> kept(keep.begin(), keep.end());
    std::scoped_lock lock(m_Lock);
    std::erase_if(m_Records, [&kept](const auto& entry) { return !kept.contains(entry.first); });
}

void MetricsStore::CountEvent(int level) {
    // Levels outside 1 to 4 are dropped without counting.
    if (level >= 1 && level <= 4) {
        std::scoped_lock lock(m_Lock);
        ++m_Events[static_cast<std::size_t>(level - 1)];
    }
}

void MetricsStore::CountFailure(const std::string& channel) {
    std::scoped_lock lock(m_Lock);
    ++m_Failures[channel];
}

std::string MetricsStore::Render(const std::vector<AgentRow>& agents) const {
    Family up("raidmon_subsystem_up", "gauge",
              "Whether the subsystem answers (0 while it is down).");
    Family state("raidmon_subsystem_state", "gauge",
                 "The subsystem's state: 1 normal, 2 warning, 3 error, 4 down.");
    Family errors("raidmon_subsystem_errors", "gauge",
                  "Outstanding error conditions of the subsystem.");
    Family warnings("raidmon_subsystem_warning_seconds", "gauge",
                    "Seconds the subsystem stays in the warning state.");
    Family raidSets("raidmon_raid_set_state", "gauge",
                    "A raid set's state: 1 normal, 2 degraded, 3 incomplete, 4 failed, "
                    "5 initializing, 6 migrating, 7 rebuilding, 8 checking, 0 other.");
    Family volumeSets("raidmon_volume_set_state", "gauge",
                      "A volume set's state: 1 normal, 2 degraded, 3 failed, 4 initializing, "
                      "5 rebuilding, 6 migrating, 7 checking, 8 need initialize, 9 need rebuild, "
                      "10 need migrate, 11 need check, 0 other.");
    Family progress("raidmon_volume_set_progress_ratio", "gauge",
                    "Progress of the volume set's initialisation, rebuild, migration or check, "
                    "0 to 1 (only while one runs).");
    Family devices("raidmon_device_state", "gauge",
                   "A device's state: 1 free, 2 raid set member, 3 hot spare, 4 pass through, "
                   "5 offline, 6 failed, 0 other.");
    Family celsius("raidmon_temperature_celsius", "gauge", "A temperature sensor's reading.");
    Family rpm("raidmon_fan_rpm", "gauge", "A fan's speed in revolutions per minute.");
    Family volts("raidmon_voltage_volts", "gauge", "A voltage sensor's reading.");
    Family battery("raidmon_battery_ratio", "gauge", "A battery's charge, 0 to 1.");
    Family alarm("raidmon_sensor_alarm", "gauge",
                 "1 while a hardware-monitor sensor is in alarm, by the rules of the monitor's "
                 "own sensor events: a sensor's status bits on the SAS family (enclosures too); "
                 "a fan at 0 RPM, a supply off, a voltage more than 10 % off nominal on the "
                 "others; a failed battery. No series for a sensor without a rule (the "
                 "controller's own temperatures and the legacy block's voltages).");
    Family duration("raidmon_poll_duration_seconds", "histogram",
                    "How long a poll of the subsystem took, with the reads it led to.");
    Family lastPoll("raidmon_last_successful_poll_timestamp_seconds", "gauge",
                    "When the subsystem last answered a poll (seconds since the epoch).");

    // The page order of the families; kTypical and m_FamilySizes are indexed in this same order.
    const std::array<Family*, kPageFamilies> families = {
        &up,      &state, &errors, &warnings, &raidSets, &volumeSets, &progress, &devices,
        &celsius, &rpm,   &volts,  &battery,  &alarm,    &duration,   &lastPoll};
    // Room in each family for as much as it held on the page before, and at least for a typical
    // subsystem's lines, so that a large page is not copied again and again as it grows (the
    // labels' length, a description's above all, varies from one site to the next).
    constexpr std::array<std::size_t, kPageFamilies> kTypical = {
        80, 80, 80, 80, 250, 250, 250, 1500, 250, 250, 250, 250, 1500, 1500, 80};
    for (std::size_t i = 0; i < kPageFamilies; ++i) {
        std::string& text = families[i]->text;
        // Example: a family that held 16000 bytes on the last page stored 17000, so this page
        // reserves at least 17000 bytes for it.
        text.reserve(std::max(m_FamilySizes[i].load(std::memory_order_relaxed),
                              text.size() + agents.size() * kTypical[i]));
    }
    const std::array<Family*, kComponentFamilies> components = {
        &raidSets, &volumeSets, &progress, &devices, &celsius, &rpm, &volts, &battery, &alarm};
    // The store's lock is held for one subsystem's copy at a time, never for the whole page:
    // a monitor thread recording its poll waits at most for one copy.
    std::string base;
    // Reused across subsystems; a copy holds the components through a shared pointer rather than
    // copying the reading.
    Record record;
    for (const AgentRow& agent : agents) {
        // The subsystem's identifying labels, escaped once and shared by each of its samples; an
        // empty description adds no label.
        base = "subsystem=\"";
        AppendLabelValue(base, agent.subsystem);
        base += "\",serial=\"";
        AppendLabelValue(base, agent.serial);
        base += '"';
        if (!agent.description.empty()) {
            base += ",description=\"";
            AppendLabelValue(base, agent.description);
            base += '"';
        }
        up.Sample(base, "", {}) += agent.state == monitor::AgentState::Down ? "0\n" : "1\n";
        AppendInteger(state.Sample(base, "", {}), static_cast<std::uint64_t>(agent.state));
        state.text += '\n';
        errors.Sample(base, "", {}) += std::to_string(agent.errors) + "\n";
        warnings.Sample(base, "", {}) += std::to_string(agent.warningSeconds) + "\n";

        {
            std::scoped_lock lock(m_Lock);
            const auto found = m_Records.find(agent.subsystem);
            // A subsystem with no record yet still shows its up, state, errors and warning lines,
            // but nothing else.
            if (found == m_Records.end()) {
                continue;
            }
            record = found->second;
        }
        std::shared_ptr<const ComponentLines> lines = record.lines;
        // Cached lines fit only when they were made with the same labels, so a changed serial or
        // description rebuilds them.
        if (record.components && (!lines || lines->base != base)) {
            lines = MakeLines(base, *record.components);
            std::scoped_lock lock(m_Lock);
            const auto found = m_Records.find(agent.subsystem);
            // The new lines are stored only if no newer reading replaced the components meanwhile;
            // otherwise they would stand for a reading they were not made from.
            if (found != m_Records.end() && found->second.components == record.components) {
                found->second.lines = lines;
            }
        }
        if (lines) {
            for (int family = 0; family < kComponentFamilies; ++family) {
                components[family]->text += lines->text[static_cast<std::size_t>(family)];
            }
        }
        const PollRecord& polls = record.polls;
        if (polls.count > 0) {
            std::uint64_t cumulated = 0;
            // The stored buckets count per interval, while the le samples need running totals:
            // counts 2 and 3 become 2 and 5.
            for (std::size_t i = 0; i < kPollBuckets.size(); ++i) {
                cumulated += polls.buckets[i];
                AppendInteger(duration.Sample(base, "_bucket", {{"le", &BucketBounds()[i]}}),
                              cumulated);
                duration.text += '\n';
            }
            static const std::string kInf = "+Inf";
            // +Inf takes the full count, which includes polls beyond the last bound.
            AppendInteger(duration.Sample(base, "_bucket", {{"le", &kInf}}), polls.count);
            duration.text += '\n';
            AppendNumber(duration.Sample(base, "_sum", {}), polls.sum);
            duration.text += '\n';
            AppendInteger(duration.Sample(base, "_count", {}), polls.count);
            duration.text += '\n';
        }
        if (polls.lastSuccess) {
            // Seconds since the system clock's epoch, with the fraction kept.
            const auto since = polls.lastSuccess->time_since_epoch();
            AppendNumber(lastPoll.Sample(base, "", {}),
                         std::chrono::duration<double>(since).count());
            lastPoll.text += '\n';
        }
    }

    // The 4096 bytes leave room for the counter sections added after the families.
    std::size_t size = 4096;
    for (std::size_t i = 0; i < kPageFamilies; ++i) {
        const std::size_t used = families[i]->text.size();
        // The next page reserves a sixteenth more than this one used: 1600 bytes give 1700.
        m_FamilySizes[i].store(used + used / 16, std::memory_order_relaxed);
        size += used;
    }
    std::string page;
    page.reserve(size);
    for (const Family* family : families) {
        page += family->text;
    }
    // The lock is taken again only for the counters, after all the families are joined.
    std::scoped_lock lock(m_Lock);
    page += "# HELP raidmon_events_dispatched_total Events dispatched, by level.\n"
            "# TYPE raidmon_events_dispatched_total counter\n";
    for (std::size_t i = 0; i < 4; ++i) {
        page += std::string("raidmon_events_dispatched_total{level=\"") + kLevelNames[i] + "\"} ";
        AppendInteger(page, m_Events[i]);
        page += '\n';
    }
    page += "# HELP raidmon_notifications_failed_total Notifications that could not be "
            "delivered, by channel.\n# TYPE raidmon_notifications_failed_total counter\n";
    // The map starts seeded with three channels, so each of them shows a 0 line before its first
    // failure; lines come out in the map's sorted order.
    for (const auto& [channel, count] : m_Failures) {
        page += "raidmon_notifications_failed_total{channel=\"";
        AppendLabelValue(page, channel);
        page += "\"} ";
        AppendInteger(page, count);
        page += '\n';
    }
    return page;
}

} // namespace raidmon::metrics
