/*
 * Turns parts of a scenario JSON document into the simulator's model structures, checking each
 * field and reporting problems by throwing ScenarioError with a dotted path to the field. Small
 * readers (CheckKeys, Number, Real, Text, Array, Index) each fetch one optional key, with a
 * fallback and bounds. The Parse functions for system info, devices, enclosures, hardware monitor
 * and events combine them and build child paths with Index, so an error names the exact element.
 * ParseSysInfo and ParseHwMon update a model in place and treat its current values as defaults,
 * while ParseDevice, ParseEnclosure and ParseEvent return new models. ParseDevice reads the
 * controller's family and port count, so system info must be parsed before devices.
 */
#include "sim/scenario_fields.h"

#include "sim/records.h"
#include "sim/scenario.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace raidsim::scenario_detail {

// Throws instead of returning, so code after a call never runs; ParseDeviceState relies on this,
// ending with Fail and no return. The message joins path and text, giving "x.devices[0].state:
// unknown state ..." for example.
void Fail(const std::string& path, const std::string& what) {
    throw ScenarioError(path + ": " + what);
}

// Rejects any key not in the list, so a misspelt "serail" fails with "unknown field 'serail'"
// instead of quietly taking the default. The object check runs first, so an array or number fails
// before any key is inspected; an empty object passes.
void CheckKeys(const json& obj, const std::string& path,
               std::initializer_list<const char*> allowed) {
    if (!obj.is_object()) {
        Fail(path, "expected an object");
    }
    for (const auto& item : obj.items()) {
        if (std::none_of(allowed.begin(), allowed.end(),
                         [&item](const char* a) { return item.key() == a; })) {
            Fail(path, "unknown field '" + item.key() + "'");
        }
    }
}

// A missing key returns the fallback without checking it against min and max. true and false are
// returned directly as 1 and 0.
std::uint64_t Number(const json& obj, const char* key, const std::string& path, std::uint64_t min,
                     std::uint64_t max, std::uint64_t fallback) {
    if (!obj.contains(key)) {
        return fallback;
    }
    const json& v = obj.at(key);
    if (!v.is_number_integer() && !v.is_boolean()) {
        Fail(path + "." + key, "expected an integer");
    }
    if (v.is_boolean()) {
        return v.get<bool>() ? 1 : 0;
    }
    // Negative values are caught here because reading -1 as uint64_t would wrap to a huge number
    // and report a confusing range error. Non-negative signed integers continue on.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0) {
        Fail(path + "." + key, "must not be negative");
    }
    const std::uint64_t n = v.get<std::uint64_t>();
    // Both bounds are inclusive: with family's range 1..3, a 4 fails with "out of range 1..3" and
    // a 3 passes.
    if (n < min || n > max) {
        Fail(path + "." + key, "out of range " + std::to_string(min) + ".." + std::to_string(max));
    }
    return n;
}

// Takes any JSON number, integer or fractional, that is zero or more. As in Number, the fallback
// is returned unchecked.
double Real(const json& obj, const char* key, const std::string& path, double fallback) {
    if (!obj.contains(key)) {
        return fallback;
    }
    if (!obj.at(key).is_number() || obj.at(key).get<double>() < 0) {
        Fail(path + "." + key, "expected a number of at least 0");
    }
    return obj.at(key).get<double>();
}

// The width limit counts bytes after joining, not characters: ["<b>", 180, 250, "</b>"] gives 3 +
// 1 + 1 + 4 = 9 bytes. A multi-byte UTF-8 character uses several bytes of the width. The fallback
// is not checked against width.
std::string Text(const json& obj, const char* key, const std::string& path,
                 const std::string& fallback, std::size_t width) {
    if (!obj.contains(key)) {
        return fallback;
    }
    // A text is a string, or an array of strings and byte values for bytes that are no UTF-8
    // (a Big5 name): ["<b>", 180, 250, "</b>"].
    const json& value = obj.at(key);
    std::string s;
    if (value.is_string()) {
        s = value.get<std::string>();
    } else if (value.is_array()) {
        for (const json& part : value) {
            if (part.is_string()) {
                s += part.get<std::string>();
            } else if (part.is_number_unsigned() && part.get<unsigned>() <= 255) {
                s += static_cast<char>(part.get<unsigned>());
            } else {
                Fail(path + "." + key, "expected texts and byte values 0 to 255");
            }
        }
    } else {
        Fail(path + "." + key, "expected a text");
    }
    // The length check runs after the whole value is built, so an array is measured by its joined
    // length, not part by part.
    if (s.size() > width) {
        Fail(path + "." + key, "longer than " + std::to_string(width) + " characters");
    }
    return s;
}

// A missing key yields a static empty array, so callers can loop over the result without testing
// for the key first. The returned reference points into obj, so obj must outlive its use.
const json& Array(const json& obj, const char* key, const std::string& path) {
    static const json kEmpty = json::array();
    if (!obj.contains(key)) {
        return kEmpty;
    }
    if (!obj.at(key).is_array()) {
        Fail(path + "." + key, "expected an array");
    }
    return obj.at(key);
}

// For example, Index("subsystems[1]", "devices", 0) gives "subsystems[1].devices[0]", which later
// Fail calls extend with ".state" and similar.
std::string Index(const std::string& path, const char* key, std::size_t i) {
    return path + "." + key + "[" + std::to_string(i) + "]";
}

namespace {

// A plain unsigned number up to 0xFFFF is taken as the raw state code; otherwise the name is
// looked up in the table. Anything else, including a negative number or an unknown name, ends in
// Fail, which throws.
std::uint16_t ParseDeviceState(const json& v, const std::string& path) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFF) {
        return v.get<std::uint16_t>();
    }
    static const std::pair<const char*, std::uint16_t> kStates[] = {
        {"empty", 0x0000},    {"free", 0x0040},    {"member", 0x0088},     {"failed", 0x0010},
        {"hotspare", 0x0020}, {"offline", 0x0004}, {"passthrough", 0x0002}};
    if (v.is_string()) {
        for (const auto& [name, bits] : kStates) {
            if (v.get<std::string>() == name) {
                return bits;
            }
        }
    }
    Fail(path, "unknown state " + v.dump() +
                   " (empty, free, member, failed, hotspare, offline, passthrough or a number)");
}

} // namespace

// A key that is absent keeps the value already in m, so m must arrive holding the controller's
// defaults. The text widths here are byte limits as Text applies them.
void ParseSysInfo(const json& s, const std::string& path, SysInfoModel& m) {
    CheckKeys(s, path, {"vendorModel",  "serial",          "firmware",
                        "bootRom",      "controllerName",  "ip",
                        "cpuMhz",       "icacheBytes",     "dcacheBytes",
                        "memoryMb",     "memoryMhz",       "eventCapacity",
                        "mac",          "raidFunction",    "sataMode",
                        "devicePorts",  "hostChannels",    "volumeSetLimit",
                        "raidSetLimit", "onboardEthernet", "kind",
                        "family",       "enclosureCount",  "extendedVolumeInfo",
                        "utcClock"});
    m.vendorModel = Text(s, "vendorModel", path, m.vendorModel, 40);
    m.serial = Text(s, "serial", path, m.serial, 16);
    m.firmware = Text(s, "firmware", path, m.firmware, 16);
    m.bootRom = Text(s, "bootRom", path, m.bootRom, 16);
    m.controllerName = Text(s, "controllerName", path, m.controllerName, 8);
    // Text is called with an empty fallback only after contains() is confirmed, so the fallback is
    // never used. The result must then pass ParseIpv4 as a dotted address.
    if (s.contains("ip") && !ParseIpv4(Text(s, "ip", path, ""), m.ip)) {
        Fail(path + ".ip", "not an IPv4 address");
    }
    m.cpuMhz = Int<std::uint32_t>(s, "cpuMhz", path, m.cpuMhz, 0xFFFFFFFF);
    m.icacheBytes = Int<std::uint32_t>(s, "icacheBytes", path, m.icacheBytes, 0xFFFFFFFF);
    m.dcacheBytes = Int<std::uint32_t>(s, "dcacheBytes", path, m.dcacheBytes, 0xFFFFFFFF);
    m.memoryMb = Int<std::uint32_t>(s, "memoryMb", path, m.memoryMb, 0xFFFFFFFF);
    m.memoryMhz = Int<std::uint32_t>(s, "memoryMhz", path, m.memoryMhz, 0xFFFFFFFF);
    // Any multiple of 16 the 32-bit field holds: logs over 4,096 entries (more than a one-byte
    // block number reaches) and absurd capacities are what clients must be tried against.
    m.eventCapacity =
        std::uint32_t(Number(s, "eventCapacity", path, 16, 0xFFFFFFF0u, m.eventCapacity));
    if (m.eventCapacity % 16 != 0) {
        Fail(path + ".eventCapacity", "must be a multiple of 16");
    }
    // Dashes are tried before colons, and either six-part form is accepted. Because Fail throws,
    // m.mac is written only after a full parse, so a bad value never leaves it half updated.
    if (s.contains("mac")) {
        const std::string mac = Text(s, "mac", path, "");
        unsigned b[6];
        if (std::sscanf(mac.c_str(), "%x-%x-%x-%x-%x-%x", &b[0], &b[1], &b[2], &b[3], &b[4],
                        &b[5]) != 6 &&
            std::sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4],
                        &b[5]) != 6) {
            Fail(path + ".mac", "expected six hexadecimal bytes like 00-1B-4D-12-34-FF");
        }
        for (std::size_t i = 0; i < 6; ++i) {
            m.mac[i] = std::uint8_t(b[i]);
        }
    }
    m.raidFunction = Int<std::uint8_t>(s, "raidFunction", path, m.raidFunction, 255);
    m.sataMode = Int<std::uint8_t>(s, "sataMode", path, m.sataMode, 255);
    m.devicePorts = Int<std::uint8_t>(s, "devicePorts", path, m.devicePorts, 255);
    m.hostChannels = Int<std::uint8_t>(s, "hostChannels", path, m.hostChannels, 255);
    m.volumeSetLimit = Int<std::uint8_t>(s, "volumeSetLimit", path, m.volumeSetLimit, 255);
    m.raidSetLimit = Int<std::uint8_t>(s, "raidSetLimit", path, m.raidSetLimit, 255);
    m.onboardEthernet = Int<std::uint8_t>(s, "onboardEthernet", path, m.onboardEthernet, 255);
    m.kind = Int<std::uint8_t>(s, "kind", path, m.kind, 255);
    // Limited to 1..3. ParseDevice treats family 3 as the enclosure and slot device layout and
    // every other value as the port layout.
    m.family = std::uint8_t(Number(s, "family", path, 1, 3, m.family));
    m.enclosureCount = Int<std::uint8_t>(s, "enclosureCount", path, m.enclosureCount, 255);
    m.extendedVolumeInfo =
        Int<std::uint8_t>(s, "extendedVolumeInfo", path, m.extendedVolumeInfo, 255);
    m.utcClock = Int<std::uint8_t>(s, "utcClock", path, m.utcClock, 255);
}

// Numbers are stored least significant byte first, so 0x1234 with size 4 gives 34 12 00 00. A
// dotted IPv4 string in a 4-byte item becomes its four address bytes; any other string is copied
// as raw characters. Strings and arrays are not padded, so the result may be shorter than size.
std::vector<std::uint8_t> ConfigValue(const json& v, std::uint32_t size, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (v.is_number_unsigned()) {
        const std::uint64_t n = v.get<std::uint64_t>();
        for (std::uint32_t i = 0; i < size && i < 8; ++i) {
            bytes.push_back(std::uint8_t(n >> (8 * i)));
        }
        // The size < 8 guard is needed because shifting a 64-bit value by 64 is undefined. With
        // size 2, 0x10000 >> 16 equals 1, so the value is rejected.
        if (size < 8 && (n >> (8 * size)) != 0) {
            Fail(path, "does not fit in " + std::to_string(size) + " bytes");
        }
    } else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        std::array<std::uint8_t, 4> ip{};
        if (size == 4 && ParseIpv4(s, ip)) {
            bytes.assign(ip.begin(), ip.end());
        } else {
            bytes.assign(s.begin(), s.end());
        }
    } else if (v.is_array()) {
        for (const auto& b : v) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
                Fail(path, "expected bytes 0..255");
            }
            bytes.push_back(b.get<std::uint8_t>());
        }
    } else {
        Fail(path, "expected a number, a text or an array of bytes");
    }
    if (bytes.size() > size) {
        Fail(path, "longer than the item's " + std::to_string(size) + " bytes");
    }
    return bytes;
}

namespace {

// Attributes are appended to d.attributes. Entries past the 30th are ignored without error. Each
// entry holds four bytes and may add a fifth, 64-bit raw value, which defaults to the
// SmartAttribute initial value when left out.
void ParseSmart(const json& s, const std::string& path, DeviceModel& d) {
    CheckKeys(s, path,
              {"attributes", "offlineSeconds", "shortMinutes", "extendedMinutes", "selfTestResult",
               "checkpoint", "rwSeconds", "rwReadRate", "rwWriteRate", "rwReadErrors",
               "rwWriteErrors"});
    const json& attributes = Array(s, "attributes", path);
    for (std::size_t i = 0; i < attributes.size() && i < 30; ++i) {
        const json& a = attributes[i];
        const std::string apath = Index(path, "attributes", i);
        if (!a.is_array() || a.size() < 4 || a.size() > 5) {
            Fail(apath, "expected [id, value, worst, threshold, raw]");
        }
        SmartAttribute attr;
        std::uint8_t* fields[] = {&attr.id, &attr.value, &attr.worst, &attr.threshold};
        for (std::size_t k = 0; k < 4; ++k) {
            if (!a[k].is_number_unsigned() || a[k].get<std::uint64_t>() > 255) {
                Fail(apath, "values must be 0..255");
            }
            *fields[k] = a[k].get<std::uint8_t>();
        }
        if (a.size() == 5) {
            attr.raw = a[4].get<std::uint64_t>();
        }
        d.attributes.push_back(attr);
    }
    d.offlineSeconds = Int<std::uint16_t>(s, "offlineSeconds", path, d.offlineSeconds, 0xFFFF);
    d.shortMinutes = Int<std::uint8_t>(s, "shortMinutes", path, d.shortMinutes, 255);
    d.extendedMinutes = Int<std::uint8_t>(s, "extendedMinutes", path, d.extendedMinutes, 255);
    d.selfTestResult = Int<std::uint8_t>(s, "selfTestResult", path, d.selfTestResult, 15);
    d.checkpoint = Int<std::uint8_t>(s, "checkpoint", path, d.checkpoint, 255);
    d.rwSeconds = Real(s, "rwSeconds", path, d.rwSeconds);
    d.rwReadRate = Int<std::uint32_t>(s, "rwReadRate", path, d.rwReadRate, 0xFFFFFFFF);
    d.rwWriteRate = Int<std::uint32_t>(s, "rwWriteRate", path, d.rwWriteRate, 0xFFFFFFFF);
    d.rwReadErrors = Int<std::uint32_t>(s, "rwReadErrors", path, d.rwReadErrors, 0xFFFFFFFF);
    d.rwWriteErrors = Int<std::uint32_t>(s, "rwWriteErrors", path, d.rwWriteErrors, 0xFFFFFFFF);
}

} // namespace

// In family 3, enclosure, slot and number are read, with slot and number defaulting to the list
// index. Other families require "port", limited to 0..devicePorts-1. index also seeds default
// identities: index 3 gives serial "DSK100003" and, under family 3, SAS address
// 0x5000C50000000003.
DeviceModel ParseDevice(const json& o, const std::string& path, const ControllerModel& c,
                        std::size_t index) {
    CheckKeys(o, path, {"port",        "number",      "enclosure",   "slot",       "model",
                        "serial",      "firmware",    "capacity",    "capacityGB", "state",
                        "sata",        "mediaErrors", "timeouts",    "sasAddress", "rpm",
                        "temperature", "ataValues",   "sasCounters", "extra",      "smart"});
    DeviceModel d;
    const bool sas = c.sys.family == 3;
    if (sas) {
        d.enclosure = Int<int>(o, "enclosure", path, 0, 255);
        d.slot = Int<int>(o, "slot", path, int(index), 255);
        d.number = Int<int>(o, "number", path, int(index), 255);
    } else {
        if (!o.contains("port")) {
            Fail(path, "a device needs its 'port'");
        }
        d.number = Int<int>(o, "port", path, 0, std::uint64_t(c.sys.devicePorts) - 1);
    }
    d.model = Text(o, "model", path, d.model, 40);
    d.serial = Text(o, "serial", path, "DSK" + std::to_string(100000 + index), 20);
    d.firmware = Text(o, "firmware", path, d.firmware, 8);
    d.capacity = Number(o, "capacity", path, 0, ~0ull, d.capacity);
    // capacityGB replaces capacity when both are present. Decimal gigabytes are converted to
    // 512-byte blocks and the fraction is dropped: 1000 gives 1e12 / 512 = 1953125000 blocks.
    if (o.contains("capacityGB")) {
        d.capacity = std::uint64_t(Real(o, "capacityGB", path, 0) * 1e9 / 512);
    }
    if (o.contains("state")) {
        d.state = ParseDeviceState(o.at("state"), path + ".state");
    }
    // "sata" defaults to 1 outside family 3 and to 0 inside it. The 0x0100 flag is added only when
    // the low byte of the state is non-zero, so the "empty" state (0) never carries it.
    if (Number(o, "sata", path, 0, 1, sas ? 0 : 1) != 0 && (d.state & 0xFF) != 0) {
        d.state = std::uint16_t(d.state | 0x0100);
    }
    d.mediaErrors = Int<std::uint32_t>(o, "mediaErrors", path, 0, 0xFFFFFFFF);
    d.timeouts = Int<std::uint32_t>(o, "timeouts", path, 0, 0xFFFFFFFF);
    d.sasAddress = Number(o, "sasAddress", path, 0, ~0ull, sas ? 0x5000C50000000000ull + index : 0);
    d.rpm = Int<std::uint16_t>(o, "rpm", path, d.rpm, 0xFFFF);
    d.temperature = Int<std::uint8_t>(o, "temperature", path, d.temperature, 255);
    d.extra = Int<std::uint16_t>(o, "extra", path, 0, 0xFFFF);
    // Only the first six pairs are read and any extra pairs are ignored. sasCounters is capped the
    // same way, at 18 entries.
    const json& ata = Array(o, "ataValues", path);
    for (std::size_t i = 0; i < ata.size() && i < 6; ++i) {
        if (!ata[i].is_array() || ata[i].size() != 2) {
            Fail(Index(path, "ataValues", i), "expected [value, threshold]");
        }
        d.ataValues[i] = {ata[i][0].get<std::uint8_t>(), ata[i][1].get<std::uint8_t>()};
    }
    const json& counters = Array(o, "sasCounters", path);
    for (std::size_t i = 0; i < counters.size() && i < 18; ++i) {
        d.sasCounters[i] = counters[i].get<std::uint64_t>();
    }
    if (o.contains("smart")) {
        ParseSmart(o.at("smart"), path + ".smart", d);
    }
    return d;
}

namespace {

// Only an integer value is accepted. A negative value is stored in two's complement, so -5 becomes
// 0xFFFFFFFB in the 32-bit field.
SensorModel ParseSensor(const json& o, const std::string& path) {
    CheckKeys(o, path, {"name", "value", "status"});
    SensorModel s;
    s.name = Text(o, "name", path, "", 24);
    if (o.contains("value") && o.at("value").is_number_integer()) {
        s.value = std::uint32_t(o.at("value").get<std::int64_t>()); // temperatures may be negative
    } else if (o.contains("value")) {
        Fail(path + ".value", "expected an integer");
    }
    s.status = Int<std::uint32_t>(o, "status", path, 0, 0xFFFFFFFF);
    return s;
}

} // namespace

// "slots" is either a count, capped at 32, that generates names, or a list of names cut to 24
// bytes. A count of 10 gives "SLOT 01" through "SLOT 09", then "SLOT 10". The four sensor pages
// fill e.sensors[0..3] in the order listed in pages, with at most 32 sensors per page.
EnclosureModel ParseEnclosure(const json& o, const std::string& path) {
    CheckKeys(o, path,
              {"vendor", "product", "revision", "type", "slots", "voltages", "fans",
               "powerSupplies", "temperatures", "battery"});
    EnclosureModel e;
    e.vendor = Text(o, "vendor", path, e.vendor, 8);
    e.product = Text(o, "product", path, e.product, 16);
    e.revision = Text(o, "revision", path, e.revision, 4);
    e.type = Int<std::uint8_t>(o, "type", path, e.type, 255);
    // A negative or fractional count is not unsigned, so it falls through to the list branch, and
    // Array then fails with "expected an array".
    if (o.contains("slots") && o.at("slots").is_number_unsigned()) {
        const std::size_t n = std::min<std::size_t>(o.at("slots").get<std::size_t>(), 32);
        for (std::size_t i = 0; i < n; ++i) {
            e.slots.push_back((i < 9 ? "SLOT 0" : "SLOT ") + std::to_string(i + 1));
        }
    } else {
        for (const auto& s : Array(o, "slots", path)) {
            if (!s.is_string()) {
                Fail(path + ".slots", "expected names or a count");
            }
            e.slots.push_back(s.get<std::string>().substr(0, 24));
        }
    }
    const char* pages[] = {"voltages", "fans", "powerSupplies", "temperatures"};
    for (std::size_t p = 0; p < 4; ++p) {
        const json& sensors = Array(o, pages[p], path);
        for (std::size_t i = 0; i < sensors.size() && i < 32; ++i) {
            e.sensors[p].push_back(ParseSensor(sensors[i], Index(path, pages[p], i)));
        }
    }
    // A null battery, like a missing one, keeps the EnclosureModel's initial value.
    if (o.contains("battery") && !o.at("battery").is_null()) {
        e.battery = Int<std::uint8_t>(o, "battery", path, 0, 255);
    }
    return e;
}

// Values are appended to h's existing lists rather than replacing them. Each power entry may be a
// boolean or a number, and any non-zero number counts as on.
void ParseHwMon(const json& o, const std::string& path, HwMonModel& h) {
    CheckKeys(o, path, {"fans", "voltages", "temperatures", "power", "battery", "aux"});
    for (const auto& f : Array(o, "fans", path)) {
        h.fans.push_back(f.get<std::uint16_t>());
    }
    for (const auto& v : Array(o, "voltages", path)) {
        if (!v.is_array() || v.size() != 2) {
            Fail(path + ".voltages", "expected [nominal mV, measured mV] pairs");
        }
        h.voltages.push_back({v[0].get<std::uint16_t>(), v[1].get<std::uint16_t>()});
    }
    for (const auto& t : Array(o, "temperatures", path)) {
        h.temperatures.push_back(t.get<std::uint8_t>());
    }
    for (const auto& p : Array(o, "power", path)) {
        h.power.push_back(p.is_boolean() ? p.get<bool>() : p.get<int>() != 0);
    }
    // The limits are checked only after every list has been read, and they count everything h now
    // holds, including entries it had before the call.
    if (h.fans.size() > 50 || h.voltages.size() > 25 || h.temperatures.size() > 50 ||
        h.power.size() > 8) {
        Fail(path, "too many values (at most 50 fans and temperatures, 25 voltages, 8 supplies)");
    }
    if (o.contains("battery") && !o.at("battery").is_null()) {
        h.battery = Int<std::uint8_t>(o, "battery", path, 0, 255);
    }
    h.aux = Int<std::uint8_t>(o, "aux", path, h.aux, 255);
}

// Any field left out stays zero or empty. "time" is either a raw count, masked to its low 31 bits
// so 0x80000001 becomes 1, or a "YYYY-MM-DD hh:mm:ss" text packed by PackEventTime. For the text
// form only the year is range-checked here; the other parts are passed on as written.
EventModel ParseEvent(const json& o, const std::string& path) {
    CheckKeys(o, path, {"type", "code", "port", "name", "time", "elapsed", "errors"});
    EventModel e;
    e.type = Int<std::uint8_t>(o, "type", path, 0, 255);
    e.code = Int<std::uint8_t>(o, "code", path, 0, 255);
    e.port = Int<std::uint8_t>(o, "port", path, 0, 255);
    e.name = Text(o, "name", path, "", 16);
    e.elapsed = Int<std::uint32_t>(o, "elapsed", path, 0, 0xFFFFFFFF);
    e.errors = Int<std::uint32_t>(o, "errors", path, 0, 0xFFFFFFFF);
    if (o.contains("time")) {
        const json& t = o.at("time");
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (t.is_number_unsigned()) {
            e.timeStamp = std::uint32_t(t.get<std::uint64_t>() & 0x7FFFFFFF);
        } else if (t.is_string() &&
                   std::sscanf(t.get<std::string>().c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h,
                               &mi, &s) == 6 &&
                   y >= 2000 && y < 2032) {
            e.timeStamp = PackEventTime(y, mo, d, h, mi, s);
        } else {
            Fail(path + ".time", "expected \"YYYY-MM-DD hh:mm:ss\" (2000-2031) or a count");
        }
    }
    return e;
}

} // namespace raidsim::scenario_detail
