/*
 * Builds the status document of one controller as ordered JSON, judges it, and renders it as text.
 * CollectStatus reads raid sets, volume sets and devices through the link, then the hardware
 * monitor. For family 3 the monitor comes from enclosure records; otherwise it comes from the raw
 * legacy block or the 0x1B block. An unsupported command leaves its section empty, while any other
 * failure stops the read with a message. Problems walks the finished document for failed or
 * degraded parts, running operations and sensors in alarm. HealthOf reduces that list to one word,
 * and StatusText prints the sections as aligned lines from the document alone.
 */
#include "cli/status_document.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <span>
#include <memory>

#include "cli/commands.h"
#include "link/hardware_monitor.h"
#include "monitor/sensor_rules.h"
#include "platform/str_format.h"
#include "report/report_sections.h"

namespace raidmon::cli {
namespace {

using monitor::FanStopped;
using monitor::SensorInAlarm;
using monitor::SupplyFailed;
using monitor::VoltageAbnormal;
using nlohmann::ordered_json;
using platform::StrFormat;

// In this family devices are placed by enclosure and slot, volume sets come from one list, and the
// monitor is read per enclosure.
constexpr int kSasFamily = 3;

std::string Text(const char* field, std::size_t width) {
    return platform::ReadFixedText(field, width);
}

std::string Failure(const char* what, link::Status status) {
    // Example: "cannot read the raid sets: " followed by DescribeStatus's text.
    return StrFormat("cannot read %s: %s", what, DescribeStatus(status).c_str());
}

// A temperature byte of 128 or more: no sensor there.
constexpr std::uint16_t kNoTemperature = 0xFFFF;

// The hardware monitor block of families 1 and 2 (command 0x1B without data).
constexpr std::uint8_t kCmdHardwareMonitor = 0x1B;

// The volume set states that carry a progress.
bool InProgress(const std::string& state) {
    // Only these states get a progressPercent; Problems in turn skips Checking.
    return state == "Initializing" || state == "Migrating" || state == "Rebuilding" ||
           state == "Checking";
}

// The raid set state as the report prints it, from the raid set's volume sets as read.
std::string RaidSetState(const link::_RAIDSET_INFO& r,
                         const std::map<int, link::_VOLUMESET_INFO>& volumes) {
    // A raid set without the complete bit is "Incompleted" whatever its volume sets say.
    if ((r.state & link::kRaidSetComplete) == 0) {
        return "Incompleted";
    }
    std::uint32_t flags = 0;
    // allFailed starts false when the raid set has no volume sets, so an empty raid set never
    // counts as all failed.
    bool allFailed = r.volumeCount > 0;
    for (int j = 0; j < r.volumeCount; ++j) {
        const auto found = volumes.find(link::RaidSetVolumeNumber(r, j));
        // A volume set missing from the map counts as state 0: it adds no flags and makes
        // allFailed false.
        const std::uint32_t state =
            found == volumes.end() ? 0 : platform::ToU32(found->second.state);
        flags |= state;
        allFailed = allFailed && (state & link::kVolumeFailed) != 0;
    }
    // Example: two volume sets, one failed and one normal, give flags with the failed bit and
    // allFailed false.
    return report::CompleteRaidSetState(platform::ToU32(r.degraded), flags, allFailed);
}

std::string DeviceState(const link::_DEVICE_INFO& d) {
    const std::uint16_t s = platform::ToU16(d.state);
    // Checks run in priority order: failed before hot spare, hot spare before membership. Any
    // other combination falls through to the raw bits as four hex digits.
    if (s & link::kDeviceFailed) {
        return "Failed";
    }
    if (s & link::kDeviceHotSpare) {
        return "Hot Spare";
    }
    // A raid set member needs both member bits and a raid set number other than 255.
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
    // Only this status counts as a refusal; a time-out or any other error stops the caller.
    return status == link::kStatusUnsupportedCommand;
}

double Gigabytes(std::uint64_t sectors) {
    // 512-byte sectors in decimal gigabytes: 2,000,000,000 sectors give 1024.0.
    return static_cast<double>(sectors) * 512.0 / 1e9;
}

// A battery reading of 255: none installed; 254: the battery failed.
constexpr int kNoBattery = 255;
constexpr int kBatteryFailed = 254;

// Whether a battery reading (a charge in percent) tells a failed battery; null without a battery.
ordered_json BatteryAlarm(int percent) {
    // Example: 255 gives null, 254 gives true, 87 gives false.
    return percent == kNoBattery ? ordered_json() : ordered_json(percent == kBatteryFailed);
}

// The sensors of one section of an enclosure record, each with its reading and whether it is in
// alarm: by its status bits, as the monitor judges it, or for a battery by its reading.
ordered_json Sensors(const link::EnclosureSensorSection& section, const char* unit) {
    // The unit names the JSON key and also picks the special rules: "celsius" turns -20 into null,
    // and "percent" takes the alarm from the reading.
    const std::string kind = unit;
    ordered_json list = ordered_json::array();
    // At most kEnclosureNames entries are read even when the count is larger. `first` holds the
    // readings, `second` the status words given to SensorInAlarm.
    for (int i = 0; i < section.count && i < link::kEnclosureNames; ++i) {
        const auto value = static_cast<std::int32_t>(platform::ToU32(section.first[i]));
        // -20 degrees stands for a sensor without a reading.
        const bool missing = kind == "celsius" && value == -20;
        list.push_back({{"name", Text(section.names[i], link::kEnclosureNameWidth)},
                        {unit, missing ? ordered_json() : ordered_json(value)},
                        {"alarm", kind == "percent" ? BatteryAlarm(value)
                                                    : ordered_json(SensorInAlarm(
                                                          platform::ToU32(section.second[i])))}});
    }
    return list;
}

ordered_json EnclosureMonitor(const link::_ENCLOSURE_HWMON& hwmon) {
    // These keys match the classic monitor's, so MonitorLines and SensorProblems read either kind.
    return {{"voltages", Sensors(hwmon.voltages, "millivolts")},
            {"fans", Sensors(hwmon.fans, "rpm")},
            {"powerSupplies", Sensors(hwmon.powers, "status")},
            {"temperatures", Sensors(hwmon.temperatures, "celsius")},
            {"batteries", Sensors(hwmon.battery, "percent")}};
}

ordered_json LegacyTemperature(std::uint8_t value) {
    // Readings of 128 or more become null, which SensorLines shows as "-".
    return value >= 128 ? ordered_json() : ordered_json(value);
}

bool CollectClassicMonitor(link::CQellibALL& controller, const link::_CONTROLLER_NAME& name,
                           const link::_SYS_INFO& info, ordered_json& monitor, std::string* error) {
    const std::string model = Text(name.model, sizeof name.model);
    // The model is matched without regard to case.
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
        // Only the fan has an alarm rule here: the block gives no nominal voltages, and no
        // temperature has a limit.
        static const char* const kVoltages[] = {"+12.00V", "+5.00V", "+3.30V", "+1.50V"};
        // The block is little-endian: bytes 0-1 hold the fan, bytes 2-9 the four voltages at two
        // bytes each, and bytes 10 and 11 the two temperatures. Voltage 2, for example, starts at
        // raw+6.
        const std::uint16_t rpm = platform::LoadLe16(raw);
        monitor["fans"] =
            ordered_json::array({{{"name", "Fan"}, {"rpm", rpm}, {"alarm", FanStopped(rpm)}}});
        monitor["voltages"] = ordered_json::array();
        for (int i = 0; i < 4; ++i) {
            monitor["voltages"].push_back(
                {{"name", kVoltages[i]},
                 {"millivolts", platform::LoadLe16(raw + 2 + 2 * static_cast<std::size_t>(i))},
                 {"alarm", nullptr}});
        }
        monitor["temperatures"] = ordered_json::array(
            {{{"name", "Controller"}, {"celsius", LegacyTemperature(raw[10])}, {"alarm", nullptr}},
             {{"name", "BackPlane"}, {"celsius", LegacyTemperature(raw[11])}, {"alarm", nullptr}}});
        monitor["powerSupplies"] = ordered_json::array();
        monitor["batteries"] = ordered_json::array();
        return true;
    }

    // All five lists exist before the read, so a refused command still leaves a complete, empty
    // monitor.
    for (const char* kind : {"fans", "voltages", "temperatures", "powerSupplies", "batteries"}) {
        monitor[kind] = ordered_json::array();
    }
    // One read of the block gives every kind of value.
    std::uint8_t block[link::kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    const link::Status status =
        controller.Transact(kCmdHardwareMonitor, nullptr, 0, block, sizeof block, &length);
    if (Refused(status)) {
        return true;
    }
    if (status != link::kStatusSuccess) {
        *error = Failure("the hardware monitor", status);
        return false;
    }
    // Only the answered length is passed on, not the whole buffer.
    const std::span<const std::uint8_t> answer(block, static_cast<std::size_t>(length));
    std::uint16_t values[link::kHWMonWords];
    // Each call refills `values` with one kind; the loops read values[0] as the count and the
    // entries from values[1].
    auto read = [&](std::int32_t kind) {
        link::ExtractHWMon(answer, kind, values, kNoTemperature);
        return true;
    };
    if (!read(link::HWMON_FAN_INFO)) {
        return false;
    }
    monitor["fans"] = ordered_json::array();
    for (int i = 0; i < values[0]; ++i) {
        ordered_json fan{{"name", StrFormat("Fan#%d", i + 1)}};
        // An rpm of 0xFFFF is shown as null but is still judged by FanStopped.
        fan["rpm"] = values[1 + i] == 0xFFFF ? ordered_json() : ordered_json(values[1 + i]);
        fan["alarm"] = FanStopped(values[1 + i]);
        monitor["fans"].push_back(fan);
    }
    if (!read(link::HWMON_VOLT_INFO)) {
        return false;
    }
    monitor["voltages"] = ordered_json::array();
    // Voltages come in pairs, nominal then measured, so a count of 6 gives three voltages. Nominal
    // 12000 with measured 11800 is named "+12.00V".
    for (int i = 0; i + 1 < values[0]; i += 2) {
        monitor["voltages"].push_back({{"name", StrFormat("+%.2fV", values[1 + i] / 1000.0)},
                                       {"nominalMillivolts", values[1 + i]},
                                       {"millivolts", values[2 + i]},
                                       {"alarm", VoltageAbnormal(values[1 + i], values[2 + i])}});
    }
    if (!read(link::HWMON_TEMP_INFO)) {
        return false;
    }
    monitor["temperatures"] = ordered_json::array();
    for (int i = 0; i < values[0]; ++i) {
        // The first temperature is the controller's; the rest are HDD #1, HDD #2 and so on.
        monitor["temperatures"].push_back(
            {{"name", i == 0 ? std::string("Controller") : StrFormat("HDD #%d", i)},
             {"celsius",
              values[1 + i] == kNoTemperature ? ordered_json() : ordered_json(values[1 + i])},
             {"alarm", nullptr}}); // the monitor sets no limit
    }
    if (!read(link::HWMON_PWR_INFO)) {
        return false;
    }
    monitor["powerSupplies"] = ordered_json::array();
    for (int i = 0; i < values[0]; ++i) {
        // Any nonzero word becomes status 1, which SensorLines shows as OK; the alarm still comes
        // from the raw word.
        monitor["powerSupplies"].push_back({{"name", StrFormat("Power#%d", i + 1)},
                                            {"status", values[1 + i] != 0 ? 1 : 0},
                                            {"alarm", SupplyFailed(values[1 + i])}});
    }
    if (!read(link::HWMON_BAT_INFO)) {
        return false;
    }
    monitor["batteries"] = ordered_json::array();
    for (int i = 0; i < values[0]; ++i) {
        monitor["batteries"].push_back({{"name", "Battery"},
                                        {"percent", values[1 + i]},
                                        {"alarm", BatteryAlarm(values[1 + i])}});
    }
    return true;
}

// Index enclosureCount holds the controller's own sensors, which become hardwareMonitor. Each
// enclosure with a nonzero type then gets its identity and sensor lists. An error on any enclosure
// stops the whole read.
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
        // Enclosures of type 0 are left out, and their monitor is not read. Numbers follow the
        // index, so the list can skip numbers.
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
        // update merges the five sensor lists beside the identity, so SensorProblems and
        // MonitorLines take an enclosure entry as a monitor.
        entry.update(EnclosureMonitor(*hwmon));
        document["enclosures"].push_back(entry);
    }
    return true;
}

// The key picks the format. Null shows "-". Millivolts become volts with three decimals (11800
// gives "11.800 V"). Percent 255 and 254 become words. Status 1 is OK and anything else FAILED.
// Other values get the unit, e.g. "2400 RPM".
void SensorLines(std::string& text, const ordered_json& list, const char* kind, const char* unit,
                 const char* key) {
    for (const auto& item : list) {
        const ordered_json& value = item[key];
        std::string shown;
        if (value.is_null()) {
            shown = "-"; // no reading
        } else if (std::string(key) == "millivolts") {
            shown = StrFormat("%.3f V", value.get<double>() / 1000.0);
        } else if (std::string(key) == "percent" && value.get<int>() == kNoBattery) {
            shown = "Not Installed";
        } else if (std::string(key) == "percent" && value.get<int>() == kBatteryFailed) {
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

// Reads the volume sets of the raid sets already read, each once (families 1 and 2 list their
// volume sets through their raid sets).
link::Status ReadVolumesOfRaidSets(link::CQellibALL& controller, const link::RaidSetList& raidSets,
                                   link::VolumeSetList* volumes) {
    // count is updated after every successful read, so after a failed read the list holds the
    // volume sets read so far.
    std::uint32_t count = 0;
    volumes->count = platform::FromU32(0);
    for (std::uint32_t i = 0; i < platform::ToU32(raidSets.count); ++i) {
        const link::_RAIDSET_INFO& r = raidSets.entries[i].info;
        // A volume count above kRaidSetVolumeSlots is clamped. Negative slot numbers are skipped,
        // and reading stops at kMaxVolumeSetEntries.
        const int slots = std::min<int>(r.volumeCount, link::kRaidSetVolumeSlots);
        for (int j = 0; j < slots && count < link::kMaxVolumeSetEntries; ++j) {
            const int number = link::RaidSetVolumeNumber(r, j);
            if (number < 0) {
                continue;
            }
            link::VolumeSetListEntry& entry = volumes->entries[count];
            const link::Status status =
                controller.GetVolumeSetInfo(static_cast<std::uint8_t>(number), &entry.info);
            if (status != link::kStatusSuccess) {
                return status;
            }
            entry.number = platform::FromU32(static_cast<std::uint32_t>(number));
            volumes->count = platform::FromU32(++count);
        }
    }
    return link::kStatusSuccess;
}

void EmptySections(ordered_json& doc) {
    // Gives a JBOD document the same sections as a full read, with empty lists, so Problems finds
    // nothing in them.
    doc["raidSets"] = ordered_json::array();
    doc["volumeSets"] = ordered_json::array();
    doc["devices"] = ordered_json::array();
    ordered_json monitor;
    for (const char* kind : {"fans", "voltages", "temperatures", "powerSupplies", "batteries"}) {
        monitor[kind] = ordered_json::array();
    }
    doc["hardwareMonitor"] = monitor;
}

} // namespace

bool CollectStatus(link::CQellibALL& controller, const link::_CONTROLLER_NAME& name,
                   const link::_SYS_INFO& info, ordered_json* document, std::string* error) {
    ordered_json& doc = *document;
    link::Status status = link::kStatusSuccess;
    // A JBOD enclosure answers its identity only: nothing more is asked.
    doc["jbodEnclosure"] = controller.IsRestricted();
    if (controller.IsRestricted()) {
        doc["devicePorts"] = info.devicePortCount;
        EmptySections(doc);
        return true;
    }
    const bool sas = info.controllerFamily == kSasFamily;

    // Raid sets are read first because families other than 3 reach their volume sets through them.
    auto raidSets = std::make_unique<link::RaidSetList>();
    status = controller.GetRaidSetList(raidSets.get());
    if (Refused(status)) {
        raidSets->count = platform::FromU32(0);
    } else if (status != link::kStatusSuccess) {
        *error = Failure("the raid sets", status);
        return false;
    }
    auto volumes = std::make_unique<link::VolumeSetList>();
    status = sas ? controller.GetVolumeSetList(volumes.get())
                 : ReadVolumesOfRaidSets(controller, *raidSets, volumes.get());
    if (Refused(status)) {
        volumes->count = platform::FromU32(0);
    } else if (status != link::kStatusSuccess) {
        *error = Failure("the volume sets", status);
        return false;
    }
    // A volume set number that appears twice keeps the later entry.
    std::map<int, link::_VOLUMESET_INFO> volumeByNumber;
    for (std::uint32_t i = 0; i < platform::ToU32(volumes->count); ++i) {
        volumeByNumber[static_cast<int>(platform::ToU32(volumes->entries[i].number))] =
            volumes->entries[i].info;
    }

    doc["raidSets"] = ordered_json::array();
    for (std::uint32_t i = 0; i < platform::ToU32(raidSets->count); ++i) {
        const link::_RAIDSET_INFO& r = raidSets->entries[i].info;
        // Members are numbered from 1, as the devices' ports and slots.
        ordered_json members = ordered_json::array();
        // 255 marks an empty member slot and becomes null; other members are shifted by one, so
        // member 0 shows as 1.
        for (int m = 0; m < r.memberCount && m < 33; ++m) {
            members.push_back(r.members[m] == 255 ? ordered_json()
                                                  : ordered_json(r.members[m] + 1));
        }
        // Example: three members whose smallest has 1,000,000,000 sectors give 3,000,000,000
        // sectors, which is 1536.0 GB raw.
        const std::uint64_t total = platform::ToU64(r.smallestMemberSize) * r.memberCount;
        doc["raidSets"].push_back({{"number", platform::ToU32(raidSets->entries[i].number)},
                                   {"name", Text(r.name, sizeof r.name)},
                                   {"state", RaidSetState(r, volumeByNumber)},
                                   {"members", members},
                                   {"rawCapacityGB", Gigabytes(total)},
                                   {"freeRawCapacityGB", report::FreeRawGb(r)},
                                   {"volumeSets", r.volumeCount}});
    }

    doc["volumeSets"] = ordered_json::array();
    for (std::uint32_t i = 0; i < platform::ToU32(volumes->count); ++i) {
        const link::_VOLUMESET_INFO& v = volumes->entries[i].info;
        // The report's state text without the progress, which has a field of its own.
        std::string state = report::VolumeStateText(v);
        // Everything from the first '(' on is dropped. Without a '(', find returns npos and the
        // whole text stays.
        state = state.substr(0, state.find('('));
        const std::string stripe = report::StripeText(v);
        // stripeKB is null when StripeText is empty or "N.A.". Otherwise stripeSize is halved, so
        // 128 gives 64.
        const bool sized = !stripe.empty() && stripe != "N.A.";
        doc["volumeSets"].push_back(
            {{"number", platform::ToU32(volumes->entries[i].number)},
             {"name", Text(v.name, sizeof v.name)},
             {"raidSet", v.raidSetNumber},
             {"capacityGB", Gigabytes(platform::ToU64(v.capacity))},
             {"raidLevel", report::RaidLevelText(v, info)},
             {"raidLevelCode", v.raidLevel},
             {"stripeKB", sized ? ordered_json(platform::ToU32(v.stripeSize) / 2) : ordered_json()},
             {"members", v.memberCount},
             {"state", state},
             {"progressPercent", InProgress(state)
                                     ? ordered_json(platform::ToU32(v.progress) / 10.0)
                                     : ordered_json()}});
    }

    auto devices = std::make_unique<link::DeviceList>();
    status = controller.GetDeviceList(devices.get());
    if (Refused(status)) {
        devices->count = platform::FromU32(0);
    } else if (status != link::kStatusSuccess) {
        *error = Failure("the devices", status);
        return false;
    }
    doc["devices"] = ordered_json::array();
    for (std::uint32_t i = 0; i < platform::ToU32(devices->count); ++i) {
        const link::DeviceListEntry& entry = devices->entries[i];
        const link::_DEVICE_INFO& d = entry.info;
        // A device whose low state byte is zero is skipped.
        if ((platform::ToU16(d.state) & 0xFF) == 0) {
            continue; // an empty slot
        }
        ordered_json device;
        // Problems and StatusText tell the two layouts apart by whether "enclosure" is present.
        if (sas) {
            device["enclosure"] = entry.enclosure + 1;
            device["slot"] = entry.slot + 1;
        } else {
            device["port"] = entry.slot + 1;
        }
        device["model"] = Text(d.model, sizeof d.model);
        device["serial"] = Text(d.serial, sizeof d.serial);
        device["firmware"] = Text(d.firmware, sizeof d.firmware);
        device["capacityGB"] = Gigabytes(platform::ToU64(d.capacity));
        device["state"] = DeviceState(d);
        doc["devices"].push_back(device);
    }

    // Family 3 finishes with the enclosures. On a failure, the sections already written stay in
    // the document.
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

namespace {

// Whether a sensor of a document is in alarm (false where no rule judges it).
bool InAlarm(const ordered_json& sensor) {
    const auto alarm = sensor.find("alarm");
    // Only a boolean true counts; a null alarm (no rule) or a missing key does not.
    return alarm != sensor.end() && alarm->is_boolean() && alarm->get<bool>();
}

// Takes either the controller's monitor or an enclosure entry, since both carry the same five
// lists.
void SensorProblems(const ordered_json& monitor, std::vector<Problem>& problems) {
    // A sensor in alarm (a stopped fan, a supply without power, a voltage more than a tenth off
    // its nominal value, a sensor whose status says so) is a failure; a failed battery is a
    // warning.
    for (const auto& f : monitor["fans"]) {
        if (InAlarm(f)) {
            problems.push_back({true, "fan " + f["name"].get<std::string>() + " failed"});
        }
    }
    for (const auto& p : monitor["powerSupplies"]) {
        if (InAlarm(p)) {
            problems.push_back({true, "power supply " + p["name"].get<std::string>() + " failed"});
        }
    }
    for (const auto& v : monitor["voltages"]) {
        if (InAlarm(v)) {
            const std::string name = v["name"].get<std::string>();
            // The reading is added when present, e.g. "voltage +12.00V abnormal at 11.800 V".
            problems.push_back({true, v["millivolts"].is_number()
                                          ? StrFormat("voltage %s abnormal at %.3f V", name.c_str(),
                                                      v["millivolts"].get<double>() / 1000.0)
                                          : "voltage " + name + " abnormal"});
        }
    }
    for (const auto& t : monitor["temperatures"]) {
        if (InAlarm(t)) {
            const std::string name = t["name"].get<std::string>();
            problems.push_back({true, t["celsius"].is_number()
                                          ? StrFormat("temperature %s in alarm at %d C",
                                                      name.c_str(), t["celsius"].get<int>())
                                          : "temperature " + name + " in alarm"});
        }
    }
    for (const auto& b : monitor["batteries"]) {
        if (InAlarm(b)) {
            // A failed battery is the only sensor problem flagged as a warning.
            problems.push_back({false, "battery failed"});
        }
    }
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

// Problems come out in order: raid sets, volume sets, devices, the controller's sensors, then each
// enclosure's.
std::vector<Problem> Problems(const ordered_json& doc) {
    std::vector<Problem> problems;
    for (const auto& r : doc["raidSets"]) {
        const std::string state = r["state"].get<std::string>();
        // A raid set busy rebuilding or initializing is told by its volume sets.
        if (state == "Failed" || state == "Degraded" || state == "Incompleted") {
            problems.push_back(
                {true, StrFormat("raid set %d %s", r["number"].get<int>(), Lower(state).c_str())});
        }
    }
    for (const auto& v : doc["volumeSets"]) {
        const std::string state = v["state"].get<std::string>();
        const int number = v["number"].get<int>();
        if (state == "Failed" || state == "Degraded") {
            problems.push_back({true, StrFormat("volume set %d %s", number, Lower(state).c_str())});
        } else if (state == "Checking") {
            continue; // a routine consistency check
        } else if (v["progressPercent"].is_number()) {
            problems.push_back(
                {false, StrFormat("volume set %d %s %.1f%%", number, Lower(state).c_str(),
                                  v["progressPercent"].get<double>())});
        } else if (state != "Normal") {
            problems.push_back(
                {false, StrFormat("volume set %d %s", number, Lower(state).c_str())});
        }
    }
    for (const auto& d : doc["devices"]) {
        if (d["state"].get<std::string>() == "Failed") {
            const std::string where =
                d.contains("enclosure")
                    ? StrFormat("E%d S%d", d["enclosure"].get<int>(), d["slot"].get<int>())
                    : std::to_string(d["port"].get<int>());
            problems.push_back({true, "device " + where + " failed"});
        }
    }
    SensorProblems(doc["hardwareMonitor"], problems);
    if (doc.contains("enclosures")) {
        for (const auto& e : doc["enclosures"]) {
            SensorProblems(e, problems);
        }
    }
    return problems;
}

const char* HealthOf(const std::vector<Problem>& problems) {
    // Returns "error" at the first error. Otherwise any problem gives "warning", and an empty list
    // gives "normal".
    const char* health = "normal";
    for (const Problem& problem : problems) {
        if (problem.error) {
            return "error";
        }
        health = "warning";
    }
    return health;
}

std::string StatusText(const ordered_json& doc) {
    std::string text;
    // A JBOD document prints only this notice; it has no section lists worth showing.
    if (doc.value("jbodEnclosure", false)) {
        text +=
            StrFormat("\nThis is a JBOD enclosure with %d device ports. It reports its identity "
                      "only:\nits disks, and any raid sets on them, are managed by the host "
                      "it is attached to.\n",
                      doc["devicePorts"].get<int>());
        return text;
    }
    // Adds "(none)" under a heading whose list is empty.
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
            // Members are joined by commas, with empty slots as "-", e.g. "1,2,-".
            members += members.empty() ? "" : ",";
            members += m.is_null() ? std::string("-") : std::to_string(m.get<int>());
        }
        text += StrFormat("  #%-3d %-16s %-12s %9.1f GB raw (%.1f GB free)  devices %s\n",
                          r["number"].get<int>(), r["name"].get<std::string>().c_str(),
                          r["state"].get<std::string>().c_str(), r["rawCapacityGB"].get<double>(),
                          r["freeRawCapacityGB"].get<double>(), members.c_str());
    }
    text += "\nVolume sets:\n";
    none(doc["volumeSets"]);
    for (const auto& v : doc["volumeSets"]) {
        std::string state = v["state"].get<std::string>();
        if (v["progressPercent"].is_number()) {
            state += StrFormat("(%3.1f%%)", v["progressPercent"].get<double>());
        }
        const std::string stripe =
            v["stripeKB"].is_number() ? StrFormat("%dK", v["stripeKB"].get<int>()) : "N.A.";
        text += StrFormat("  #%-3d %-16s raid set #%-3d %-7s stripe %-4s %9.1f GB  %s\n",
                          v["number"].get<int>(), v["name"].get<std::string>().c_str(),
                          v["raidSet"].get<int>(), v["raidLevel"].get<std::string>().c_str(),
                          stripe.c_str(), v["capacityGB"].get<double>(), state.c_str());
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
    // Only family 3 documents carry enclosures; each is printed under its own heading.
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
