#include "cli/status_document.h"

#include <strings.h>

#include <memory>

#include "platform/str_format.h"

namespace raidmon::cli {
namespace {

using nlohmann::ordered_json;
using platform::StrFormat;

constexpr int kSasFamily = 3;

std::string Text(const char* field, std::size_t width) {
    return link::ReadFixedText(field, width);
}

std::string Failure(const char* what, link::Status status) {
    return StrFormat("cannot read %s: %s (status %d)", what, link::StatusText(status), status);
}

std::string RaidSetState(const link::_RAIDSET_INFO& r) {
    if ((r.state & link::kRaidSetComplete) == 0) {
        return "Incomplete";
    }
    return link::ToU32(r.degraded) != 0 ? "Degraded" : "Normal";
}

std::string VolumeState(const link::_VOLUMESET_INFO& v) {
    const std::uint32_t s = link::ToU32(v.state);
    struct Bit {
        std::uint32_t bit;
        const char* text;
    };
    static constexpr Bit kBits[] = {
        {link::kVolumeFailed, "Failed"},
        {link::kVolumeInitializing, "Initializing"},
        {link::kVolumeRebuilding, "Rebuilding"},
        {link::kVolumeMigrating, "Migrating"},
        {link::kVolumeChecking, "Checking"},
        {link::kVolumeNeedsInit, "Need Initialize"},
        {link::kVolumeNeedsRebuild, "Need Rebuild"},
        {link::kVolumeNeedsMigration, "Need Migrate"},
        {link::kVolumeNeedsCheck, "Need Check"},
    };
    for (const Bit& b : kBits) {
        if (s & b.bit) {
            return b.text;
        }
    }
    return link::ToU32(v.degraded) != 0 ? "Degraded" : "Normal";
}

std::string DeviceState(const link::_DEVICE_INFO& d) {
    const std::uint16_t s = link::ToU16(d.state);
    if (s & link::kDeviceFailed) {
        return "Failed";
    }
    if (s & link::kDeviceHotSpare) {
        return "Hot Spare";
    }
    if ((s & link::kDeviceMemberA) && (s & link::kDeviceMemberB) && d.raidSetNumber != 255) {
        return StrFormat("Raid Set %u", static_cast<unsigned>(d.raidSetNumber));
    }
    if (s & link::kDevicePassThrough) {
        return "Pass Through";
    }
    if (s & link::kDeviceOffline) {
        return "Offline";
    }
    if (s & link::kDeviceFree) {
        return "Free";
    }
    return StrFormat("State 0x%04X", static_cast<unsigned>(s));
}

// A controller that does not offer a part at all (a JBOD enclosure accepts only a few commands)
// shows it empty; any other failure ends the command.
bool Refused(link::Status status) {
    return status == link::kStatusUnsupportedCommand;
}

double Gigabytes(std::uint64_t sectors) {
    return static_cast<double>(sectors) * 512.0 / 1e9;
}

ordered_json Sensors(const link::EnclosureSensorSection& section, const char* unit) {
    ordered_json list = ordered_json::array();
    for (int i = 0; i < section.count && i < link::kEnclosureNames; ++i) {
        const auto value = static_cast<std::int32_t>(link::ToU32(section.first[i]));
        // -20 degrees stands for a sensor without a reading.
        const bool missing = std::string(unit) == "celsius" && value == -20;
        list.push_back({{"name", Text(section.names[i], link::kEnclosureNameWidth)},
                        {unit, missing ? ordered_json() : ordered_json(value)}});
    }
    return list;
}

ordered_json EnclosureMonitor(const link::_ENCLOSURE_HWMON& hwmon) {
    return {{"voltages", Sensors(hwmon.voltages, "millivolts")},
            {"fans", Sensors(hwmon.fans, "rpm")},
            {"powerSupplies", Sensors(hwmon.powers, "status")},
            {"temperatures", Sensors(hwmon.temperatures, "celsius")},
            {"batteries", Sensors(hwmon.battery, "percent")}};
}

bool CollectClassicMonitor(link::CQellibALL& controller, const link::_CONTROLLER_NAME& name,
                           const link::_SYS_INFO& info, ordered_json& monitor, std::string* error) {
    const std::string model = Text(name.model, sizeof name.model);
    const bool legacy =
        strcasecmp(model.c_str(), "QEL-7730") == 0 || strcasecmp(model.c_str(), "QEL-7740") == 0;
    // Only the legacy models with their five ports answer the raw block.
    if (legacy && info.devicePortCount == 5) {
        // The legacy block: fan, four voltages, controller and backplane temperatures.
        std::uint8_t raw[link::kHWMonRawSize] = {};
        const link::Status status = controller.GetHWMonRaw(raw);
        if (status != link::kStatusSuccess) {
            *error = Failure("the hardware monitor", status);
            return false;
        }
        static const char* const kVoltages[] = {"+12.00V", "+5.00V", "+3.30V", "+1.50V"};
        monitor["fans"] = ordered_json::array({{{"name", "Fan"}, {"rpm", link::LoadLe16(raw)}}});
        monitor["voltages"] = ordered_json::array();
        for (int i = 0; i < 4; ++i) {
            monitor["voltages"].push_back(
                {{"name", kVoltages[i]},
                 {"millivolts", link::LoadLe16(raw + 2 + 2 * static_cast<std::size_t>(i))}});
        }
        monitor["temperatures"] =
            ordered_json::array({{{"name", "Controller"}, {"celsius", raw[10]}},
                                 {{"name", "BackPlane"}, {"celsius", raw[11]}}});
        monitor["powerSupplies"] = ordered_json::array();
        monitor["batteries"] = ordered_json::array();
        return true;
    }

    std::uint16_t values[link::kHWMonWords];
    for (const char* kind : {"fans", "voltages", "temperatures", "powerSupplies", "batteries"}) {
        monitor[kind] = ordered_json::array();
    }
    auto read = [&](std::int32_t kind) {
        const link::Status status = controller.QelGetHWMon(kind, values);
        if (Refused(status)) {
            values[0] = 0;
        } else if (status != link::kStatusSuccess) {
            *error = Failure("the hardware monitor", status);
            return false;
        }
        return true;
    };
    if (!read(link::HWMON_FAN_INFO)) {
        return false;
    }
    monitor["fans"] = ordered_json::array();
    for (int i = 0; i < values[0]; ++i) {
        ordered_json fan{{"name", StrFormat("Fan#%d", i + 1)}};
        fan["rpm"] = values[1 + i] == 0xFFFF ? ordered_json() : ordered_json(values[1 + i]);
        monitor["fans"].push_back(fan);
    }
    if (!read(link::HWMON_VOLT_INFO)) {
        return false;
    }
    monitor["voltages"] = ordered_json::array();
    for (int i = 0; i + 1 < values[0]; i += 2) {
        monitor["voltages"].push_back({{"name", StrFormat("+%.2fV", values[1 + i] / 1000.0)},
                                       {"nominalMillivolts", values[1 + i]},
                                       {"millivolts", values[2 + i]}});
    }
    if (!read(link::HWMON_TEMP_INFO)) {
        return false;
    }
    monitor["temperatures"] = ordered_json::array();
    for (int i = 0; i < values[0]; ++i) {
        monitor["temperatures"].push_back(
            {{"name", i == 0 ? std::string("Controller") : StrFormat("HDD #%d", i)},
             {"celsius", values[1 + i]}});
    }
    if (!read(link::HWMON_PWR_INFO)) {
        return false;
    }
    monitor["powerSupplies"] = ordered_json::array();
    for (int i = 0; i < values[0]; ++i) {
        monitor["powerSupplies"].push_back(
            {{"name", StrFormat("Power#%d", i + 1)}, {"status", values[1 + i] != 0 ? 1 : 0}});
    }
    if (!read(link::HWMON_BAT_INFO)) {
        return false;
    }
    monitor["batteries"] = ordered_json::array();
    for (int i = 0; i < values[0]; ++i) {
        monitor["batteries"].push_back({{"name", "Battery"}, {"percent", values[1 + i]}});
    }
    return true;
}

bool CollectEnclosures(link::CQellibALL& controller, const link::_SYS_INFO& info,
                       ordered_json& document, std::string* error) {
    // The controller's own sensors sit at the index after the last enclosure.
    auto hwmon = std::make_unique<link::_ENCLOSURE_HWMON>();
    link::Status status = controller.GetEnclosureHWMon(info.enclosureCount, hwmon.get());
    if (Refused(status)) {
        *hwmon = link::_ENCLOSURE_HWMON{};
        document["hardwareMonitor"] = EnclosureMonitor(*hwmon);
        document["enclosures"] = ordered_json::array();
        return true;
    }
    if (status != link::kStatusSuccess) {
        *error = Failure("the controller's hardware monitor", status);
        return false;
    }
    document["hardwareMonitor"] = EnclosureMonitor(*hwmon);
    document["enclosures"] = ordered_json::array();
    for (int e = 0; e < info.enclosureCount; ++e) {
        link::_ENCLOSURE_INFO enclosure;
        status = controller.GetEnclosureInfo(static_cast<std::uint8_t>(e), &enclosure);
        if (status != link::kStatusSuccess) {
            *error = Failure(StrFormat("enclosure %d", e + 1).c_str(), status);
            return false;
        }
        if (enclosure.type == 0) {
            continue;
        }
        status = controller.GetEnclosureHWMon(static_cast<std::uint8_t>(e), hwmon.get());
        if (status != link::kStatusSuccess) {
            *error =
                Failure(StrFormat("the hardware monitor of enclosure %d", e + 1).c_str(), status);
            return false;
        }
        ordered_json entry{{"number", e + 1},
                           {"vendor", Text(enclosure.vendor, sizeof enclosure.vendor)},
                           {"product", Text(enclosure.product, sizeof enclosure.product)},
                           {"revision", Text(enclosure.revision, sizeof enclosure.revision)},
                           {"slots", enclosure.slotCount}};
        entry.update(EnclosureMonitor(*hwmon));
        document["enclosures"].push_back(entry);
    }
    return true;
}

void SensorLines(std::string& text, const ordered_json& list, const char* kind, const char* unit,
                 const char* key) {
    for (const auto& item : list) {
        const ordered_json& value = item[key];
        std::string shown;
        if (value.is_null()) {
            shown = "N.A.";
        } else if (std::string(key) == "millivolts") {
            shown = StrFormat("%.3f V", value.get<double>() / 1000.0);
        } else if (std::string(key) == "percent" && value.get<int>() == 255) {
            shown = "Not Installed";
        } else if (std::string(key) == "percent" && value.get<int>() == 254) {
            shown = "Failed";
        } else if (std::string(key) == "status") {
            shown = value.get<int>() == 1 ? "OK" : "FAILED";
        } else {
            shown = StrFormat("%d%s", value.get<int>(), unit);
        }
        text += StrFormat("  %-12s %-24s %s\n", kind, item["name"].get<std::string>().c_str(),
                          shown.c_str());
    }
}

void MonitorLines(std::string& text, const ordered_json& monitor) {
    SensorLines(text, monitor["fans"], "Fan", " RPM", "rpm");
    SensorLines(text, monitor["voltages"], "Voltage", "", "millivolts");
    SensorLines(text, monitor["temperatures"], "Temperature", " C", "celsius");
    SensorLines(text, monitor["powerSupplies"], "Power", "", "status");
    SensorLines(text, monitor["batteries"], "Battery", "%", "percent");
}

} // namespace

bool CollectStatus(link::CQellibALL& controller, const link::_CONTROLLER_NAME& name,
                   const link::_SYS_INFO& info, ordered_json* document, std::string* error) {
    ordered_json& doc = *document;
    link::Status status = link::kStatusSuccess;

    auto raidSets = std::make_unique<link::RaidSetList>();
    status = controller.GetRaidSetList(raidSets.get());
    if (Refused(status)) {
        raidSets->count = link::FromU32(0);
    } else if (status != link::kStatusSuccess) {
        *error = Failure("the raid sets", status);
        return false;
    }
    doc["raidSets"] = ordered_json::array();
    for (std::uint32_t i = 0; i < link::ToU32(raidSets->count); ++i) {
        const link::_RAIDSET_INFO& r = raidSets->entries[i].info;
        ordered_json members = ordered_json::array();
        for (int m = 0; m < r.memberCount && m < 33; ++m) {
            members.push_back(r.members[m] == 255 ? ordered_json() : ordered_json(r.members[m]));
        }
        const std::uint64_t total = link::ToU64(r.smallestMemberSize) * r.memberCount;
        doc["raidSets"].push_back({{"number", link::ToU32(raidSets->entries[i].number)},
                                   {"name", Text(r.name, sizeof r.name)},
                                   {"state", RaidSetState(r)},
                                   {"members", members},
                                   {"capacityGB", Gigabytes(total)},
                                   {"volumeSets", r.volumeCount}});
    }

    auto volumes = std::make_unique<link::VolumeSetList>();
    status = controller.GetVolumeSetList(volumes.get());
    if (Refused(status)) {
        volumes->count = link::FromU32(0);
    } else if (status != link::kStatusSuccess) {
        *error = Failure("the volume sets", status);
        return false;
    }
    doc["volumeSets"] = ordered_json::array();
    for (std::uint32_t i = 0; i < link::ToU32(volumes->count); ++i) {
        const link::_VOLUMESET_INFO& v = volumes->entries[i].info;
        doc["volumeSets"].push_back({{"number", link::ToU32(volumes->entries[i].number)},
                                     {"name", Text(v.name, sizeof v.name)},
                                     {"raidSet", v.raidSetNumber},
                                     {"capacityGB", Gigabytes(link::ToU64(v.capacity))},
                                     {"raidLevel", v.raidLevel},
                                     {"stripeKB", link::ToU32(v.stripeSize) / 2},
                                     {"state", VolumeState(v)},
                                     {"progressPercent", link::ToU32(v.progress) / 10.0}});
    }

    auto devices = std::make_unique<link::DeviceList>();
    status = controller.GetDeviceList(devices.get());
    if (Refused(status)) {
        devices->count = link::FromU32(0);
    } else if (status != link::kStatusSuccess) {
        *error = Failure("the devices", status);
        return false;
    }
    const bool sas = info.controllerFamily == kSasFamily;
    doc["devices"] = ordered_json::array();
    for (std::uint32_t i = 0; i < link::ToU32(devices->count); ++i) {
        const link::DeviceListEntry& entry = devices->entries[i];
        const link::_DEVICE_INFO& d = entry.info;
        if ((link::ToU16(d.state) & 0xFF) == 0) {
            continue; // an empty slot
        }
        ordered_json device;
        if (sas) {
            device["enclosure"] = entry.enclosure + 1;
            device["slot"] = entry.slot + 1;
        } else {
            device["port"] = entry.slot + 1;
        }
        device["model"] = Text(d.model, sizeof d.model);
        device["serial"] = Text(d.serial, sizeof d.serial);
        device["firmware"] = Text(d.firmware, sizeof d.firmware);
        device["capacityGB"] = Gigabytes(link::ToU64(d.capacity));
        device["state"] = DeviceState(d);
        doc["devices"].push_back(device);
    }

    if (sas) {
        return CollectEnclosures(controller, info, doc, error);
    }
    ordered_json monitor;
    if (!CollectClassicMonitor(controller, name, info, monitor, error)) {
        return false;
    }
    doc["hardwareMonitor"] = monitor;
    return true;
}

std::string StatusText(const ordered_json& doc) {
    std::string text;
    auto none = [&text](const ordered_json& list) {
        if (list.empty()) {
            text += "  (none)\n";
        }
    };
    text += "\nRaid sets:\n";
    none(doc["raidSets"]);
    for (const auto& r : doc["raidSets"]) {
        std::string members;
        for (const auto& m : r["members"]) {
            members += members.empty() ? "" : ",";
            members += m.is_null() ? std::string("-") : std::to_string(m.get<int>() + 1);
        }
        text +=
            StrFormat("  #%-3d %-16s %-10s %9.1f GB  devices %s\n", r["number"].get<int>(),
                      r["name"].get<std::string>().c_str(), r["state"].get<std::string>().c_str(),
                      r["capacityGB"].get<double>(), members.c_str());
    }
    text += "\nVolume sets:\n";
    none(doc["volumeSets"]);
    for (const auto& v : doc["volumeSets"]) {
        text += StrFormat("  #%-3d %-16s raid set #%-3d level %-2d %9.1f GB  %s\n",
                          v["number"].get<int>(), v["name"].get<std::string>().c_str(),
                          v["raidSet"].get<int>(), v["raidLevel"].get<int>(),
                          v["capacityGB"].get<double>(), v["state"].get<std::string>().c_str());
    }
    text += "\nDevices:\n";
    none(doc["devices"]);
    for (const auto& d : doc["devices"]) {
        const std::string where =
            d.contains("enclosure")
                ? StrFormat("E%d S%d", d["enclosure"].get<int>(), d["slot"].get<int>())
                : StrFormat("Port %d", d["port"].get<int>());
        text +=
            StrFormat("  %-8s %-24s %-16s %9.1f GB  %s\n", where.c_str(),
                      d["model"].get<std::string>().c_str(), d["serial"].get<std::string>().c_str(),
                      d["capacityGB"].get<double>(), d["state"].get<std::string>().c_str());
    }
    text += "\nHardware monitor:\n";
    MonitorLines(text, doc["hardwareMonitor"]);
    if (doc.contains("enclosures")) {
        for (const auto& e : doc["enclosures"]) {
            text += StrFormat("\nEnclosure #%d: %s %s %s\n", e["number"].get<int>(),
                              e["vendor"].get<std::string>().c_str(),
                              e["product"].get<std::string>().c_str(),
                              e["revision"].get<std::string>().c_str());
            MonitorLines(text, e);
        }
    }
    return text;
}

} // namespace raidmon::cli
