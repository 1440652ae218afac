/*
 * Turns a parsed status document into a ComponentsReading: raid sets, volume sets and devices are
 * copied entry by entry, and AddSensors collects the sensors of the controller's hardware monitor
 * and of each enclosure. Lists missing from the document are skipped, while a field read with get
 * on a value of the wrong type throws.
 */
#include "metrics/status_components.h"

#include "platform/str_format.h"

namespace raidmon::metrics {
namespace {

using nlohmann::ordered_json;

// The sensors of one hardware-monitor section of a status document: each reading in base units
// and its alarm flag as the document judges it (none where no rule judges the sensor).
void AddSensors(const ordered_json& monitor, const std::string& enclosure,
                std::vector<SensorReading>& sensors) {
    // Each row names a sensor list, the field holding its reading and the factor to the metric's
    // unit: 12000 millivolts becomes 12.0, 85 percent becomes 0.85. Power supplies have no reading
    // field, so they carry only their alarm flag.
    const struct {
        const char* list;
        SensorReading::Kind kind;
        const char* key;
        double scale; // to the metric's unit
    } kSections[] = {{"temperatures", SensorReading::Kind::Temperature, "celsius", 1.0},
                     {"fans", SensorReading::Kind::Fan, "rpm", 1.0},
                     {"voltages", SensorReading::Kind::Voltage, "millivolts", 0.001},
                     {"powerSupplies", SensorReading::Kind::Power, nullptr, 0.0},
                     {"batteries", SensorReading::Kind::Battery, "percent", 0.01}};
    for (const auto& section : kSections) {
        if (!monitor.contains(section.list)) {
            continue;
        }
        for (const auto& item : monitor[section.list]) {
            SensorReading sensor;
            sensor.kind = section.kind;
            sensor.name = item["name"].get<std::string>();
            sensor.enclosure = enclosure;
            if (item.contains("alarm") && item["alarm"].is_boolean()) {
                sensor.alarm = item["alarm"].get<bool>();
            }
            if (section.key != nullptr && item.contains(section.key) &&
                item[section.key].is_number()) {
                const double value = item[section.key].get<double>();
                // A battery with a numeric reading but no boolean alarm flag is dropped, not
                // pushed.
                if (section.kind == SensorReading::Kind::Battery && !sensor.alarm) {
                    continue; // no battery installed
                }
                // A failed battery's reading is no charge.
                if (section.kind != SensorReading::Kind::Battery || !*sensor.alarm) {
                    sensor.value = value * section.scale;
                }
            }
            sensors.push_back(sensor);
        }
    }
}

} // namespace

ComponentsReading ComponentsOf(const ordered_json& doc) {
    ComponentsReading c;
    for (const auto& r : doc.value("raidSets", ordered_json::array())) {
        c.raidSets.push_back(
            {r["number"].get<int>(), r["name"].get<std::string>(), r["state"].get<std::string>()});
    }
    for (const auto& v : doc.value("volumeSets", ordered_json::array())) {
        // Progress becomes a fraction: 42 gives 0.42, and a missing or non-numeric field gives 0.
        c.volumeSets.push_back(
            {v["number"].get<int>(), v["name"].get<std::string>(), v["state"].get<std::string>(),
             v["progressPercent"].is_number() ? v["progressPercent"].get<double>() / 100.0 : 0.0});
    }
    for (const auto& d : doc.value("devices", ordered_json::array())) {
        // Enclosure 1, slot 3 gives "E1 S3"; a device without an enclosure is named by its port
        // number.
        const std::string where =
            d.contains("enclosure")
                ? platform::StrFormat("E%d S%d", d["enclosure"].get<int>(), d["slot"].get<int>())
                : std::to_string(d["port"].get<int>());
        c.devices.push_back({where, d["state"].get<std::string>()});
    }
    if (doc.contains("hardwareMonitor")) {
        // The controller's own sensors get an empty enclosure; those of each enclosure get its
        // number as text.
        AddSensors(doc["hardwareMonitor"], "", c.sensors);
    }
    for (const auto& e : doc.value("enclosures", ordered_json::array())) {
        AddSensors(e, std::to_string(e["number"].get<int>()), c.sensors);
    }
    return c;
}

} // namespace raidmon::metrics
