/*
 * Validates scripted faults and changes and applies them to one simulated controller. ApplyAction
 * dispatches on the "cmd" text and checks each field with GetInt or a type test before it touches
 * the model. It returns an empty text on success or a reason otherwise. Changes go through
 * Controller::Model(), and what happened is reported as events through AppendEvent. Device, volume
 * and sensor actions use helper functions that also update the raid sets and volume sets that
 * depend on them. ValidateAction checks only the shape of an action (a known cmd and a target
 * text), so timeline steps can be checked before the simulator runs.
 */
#include "sim/actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace raidsim {
namespace {

using nlohmann::json;

// The 17 command names IsControllerAction accepts; each has a branch in ApplyAction.
constexpr const char* kControllerActions[] = {
    "silent",        "back",       "serial",        "failDevice",  "replaceDevice", "removeDevice",
    "degradeVolume", "failVolume", "rebuildVolume", "sensor",      "event",         "eventIndex",
    "password",      "drop",       "delay",         "badChecksum", "clearRequests"};

/// Reads an integer field; false when it is missing or not an integer in [min, max].
bool GetInt(const json& a, const char* key, long long min, long long max, long long& out) {
    // When the value is an integer but out of range, `out` is still written before false is
    // returned.
    if (!a.contains(key) || !a.at(key).is_number_integer()) {
        return false;
    }
    out = a.at(key).get<long long>();
    return out >= min && out <= max;
}

// For example, Need("ms", "0..60000") gives "'ms' must be 0..60000". Callers pass two names joined
// by "' and '" to get "'type' and 'code' must be ...".
std::string Need(const char* key, const char* what) {
    return std::string("'") + key + "' must be " + what;
}

/// Finds the device an action names: a number, or {"enclosure": e, "slot": s} on family 3.
DeviceModel* ActionDevice(Controller& c, const json& a, std::string& why) {
    // An integer "device" takes precedence. If it matches no device, enclosure and slot are not
    // tried. A non-integer "device" falls through to the enclosure and slot search.
    if (a.contains("device") && a.at("device").is_number_integer()) {
        if (DeviceModel* d = c.FindDevice(a.at("device").get<int>())) {
            return d;
        }
    } else if (a.contains("enclosure") && a.contains("slot")) {
        for (auto& d : c.Model().devices) {
            if (d.enclosure == a.value("enclosure", -1) && d.slot == a.value("slot", -1)) {
                return &d;
            }
        }
    }
    why = "no such device (give 'device' as a number, or 'enclosure' and 'slot')";
    return nullptr;
}

// The device number cut to one byte for the event's port field.
std::uint8_t DeviceEventPort(const DeviceModel& d) {
    return std::uint8_t(d.number);
}

// The name is given only on family 3 and is one-based: enclosure 0, slot 4 gives "Enc#1 Slot#5".
// Other families get an empty name.
std::string DeviceEventName(const ControllerModel& m, const DeviceModel& d) {
    if (m.sys.family != 3) {
        return "";
    }
    char name[48];
    std::snprintf(name, sizeof name, "Enc#%d Slot#%d", d.enclosure + 1, d.slot + 1);
    return name;
}

// Returns the first raid set whose member list holds the device number, or null when the device is
// in none.
RaidSetModel* RaidSetOf(Controller& c, int device) {
    for (auto& r : c.Model().raidSets) {
        if (std::find(r.members.begin(), r.members.end(), device) != r.members.end()) {
            return &r;
        }
    }
    return nullptr;
}

std::string FailDevice(Controller& c, DeviceModel& d) {
    ControllerModel& m = c.Model();
    // Keeps bit 0x0100 (the bit ReplaceDevice treats as the SATA flag), sets 0x0010 and clears all
    // other state bits.
    d.state = std::uint16_t((d.state & 0x0100) | 0x0010);
    c.AppendEvent(EventModel{3, 7, DeviceEventPort(d), 0, 0, 0, DeviceEventName(m, d)});
    // When the device belongs to a raid set, the set is marked degraded. Each volume on it has its
    // task cancelled and bit 0x8 cleared. Level 0 volumes get state bit 0x002 and event code 12;
    // other levels get 0x080 and code 11.
    if (RaidSetModel* r = RaidSetOf(c, d.number)) {
        r->degraded = 1;
        c.AppendEvent(EventModel{1, 4, 0, 0, 0, 0, r->name});
        for (auto& v : m.volumeSets) {
            if (v.raidSet != r->number) {
                continue;
            }
            v.degraded = 1;
            v.task = VolumeSetModel::Task::None;
            v.progress = 0;
            if (v.level == 0) {
                v.state = (v.state & ~0x8u) | 0x002;
                c.AppendEvent(EventModel{2, 12, 0, 0, 0, 0, v.name});
            } else {
                v.state = (v.state & ~0x8u) | 0x080;
                c.AppendEvent(EventModel{2, 11, 0, 0, 0, 0, v.name});
            }
        }
    }
    return "";
}

std::string ReplaceDevice(Controller& c, DeviceModel& d, const json& a, double now) {
    ControllerModel& m = c.Model();
    // Without a "serial" text, the new serial is the old one cut to 19 characters plus "R", so
    // "WD123" becomes "WD123R". A given serial longer than 20 characters is refused before
    // anything changes.
    const std::string serial = a.contains("serial") && a.at("serial").is_string()
                                   ? a.at("serial").get<std::string>()
                                   : d.serial.substr(0, 19) + "R";
    if (serial.size() > 20) {
        return Need("serial", "at most 20 characters");
    }
    d.serial = serial;
    d.mediaErrors = 0;
    d.timeouts = 0;
    // Bit 0x0100 is kept if the device had it; otherwise it is set on every family except 3.
    const std::uint16_t sata =
        std::uint16_t(d.state & 0x0100 ? 0x0100 : (m.sys.family != 3 ? 0x0100 : 0));
    RaidSetModel* r = RaidSetOf(c, d.number);
    // A raid set member gets state 0x0088 plus the SATA bit and starts a rebuild of its set; a
    // device in no set gets 0x0040.
    d.state = std::uint16_t(sata | (r != nullptr ? 0x0088 : 0x0040));
    c.AppendEvent(EventModel{3, 0, DeviceEventPort(d), 0, 0, 0, DeviceEventName(m, d)});
    if (r != nullptr) {
        c.StartRebuild(*r, now);
    }
    return "";
}

// Maps a nominal voltage in mV to the event code of its failure; unlisted nominals share code 10.
// The matching recovery code is 18 higher.
std::uint8_t VoltageEventCode(std::uint16_t nominal) {
    switch (nominal) {
    case 1500:
        return 4;
    case 3300:
        return 5;
    case 5000:
        return 6;
    case 12000:
        return 7;
    case 1300:
        return 8;
    case 2500:
        return 9;
    default:
        return 10;
    }
}

// Element 0 is the nominal value and element 1 the measured one. Outside 90% to 110% of nominal
// counts as abnormal, so a nominal of 12000 is normal from 10800 to 13200.
bool VoltageAbnormal(const std::array<std::uint16_t, 2>& v) {
    return v[1] > v[0] * 1.1 || v[1] < v[0] * 0.9;
}

std::string ClassicSensor(Controller& c, const std::string& kind, std::size_t i, long long value) {
    HwMonModel& h = c.Model().hwmon;
    // Adds twice the index, capped at index 3. For example, fan 1 stopping gives 12 + 2 = 14, and
    // indexes above 3 share the code of index 3.
    const auto fanOrPowerCode = [i](std::uint8_t first) {
        return std::uint8_t(first + 2 * std::min<std::size_t>(i, 3));
    };
    if (kind == "fan") {
        if (i >= h.fans.size() || value < 0 || value > 0xFFFF) {
            return "no such fan, or a speed outside 0..65535";
        }
        const std::uint16_t old = h.fans[i];
        h.fans[i] = std::uint16_t(value);
        // Events are added only on a change between zero and non-zero speed, not on every new
        // speed.
        if (old != 0 && value == 0) {
            c.AppendEvent(EventModel{5, fanOrPowerCode(12), 0, 0, 0, 0, ""});
        } else if (old == 0 && value != 0) {
            c.AppendEvent(EventModel{5, fanOrPowerCode(30), 0, 0, 0, 0, ""});
        }
    } else if (kind == "power") {
        if (i >= h.power.size()) {
            return "no such power supply";
        }
        const bool old = h.power[i];
        // Any non-zero value means the supply is on.
        h.power[i] = value != 0;
        if (old && value == 0) {
            c.AppendEvent(EventModel{5, fanOrPowerCode(11), 0, 0, 0, 0, ""});
        } else if (!old && value != 0) {
            c.AppendEvent(EventModel{5, fanOrPowerCode(29), 0, 0, 0, 0, ""});
        }
    } else if (kind == "voltage") {
        if (i >= h.voltages.size() || value < 0 || value > 0xFFFF) {
            return "no such voltage, or a value outside 0..65535 mV";
        }
        const bool was = VoltageAbnormal(h.voltages[i]);
        h.voltages[i][1] = std::uint16_t(value);
        const bool is = VoltageAbnormal(h.voltages[i]);
        const std::uint8_t code = VoltageEventCode(h.voltages[i][0]);
        if (!was && is) {
            c.AppendEvent(EventModel{5, code, 0, 0, 0, 0, ""});
        } else if (was && !is) {
            c.AppendEvent(EventModel{5, std::uint8_t(code + 18), 0, 0, 0, 0, ""});
        }
    } else if (kind == "temperature") {
        if (i >= h.temperatures.size() || value < 0 || value > 255) {
            return "no such temperature, or a value outside 0..255";
        }
        // Temperatures 0 and 1 are the controller's and the backplane's; 70 C is too hot.
        const bool was = h.temperatures[i] >= 70;
        h.temperatures[i] = std::uint8_t(value);
        // Only indexes 0 and 1 raise events: code 2 + i on crossing up to 70 and code 20 + i on
        // falling below it.
        if (i < 2 && was != (value >= 70)) {
            c.AppendEvent(EventModel{5, std::uint8_t((value >= 70 ? 2 : 20) + i), 0, 0, 0, 0, ""});
        }
    } else if (kind == "battery") {
        if (value < 0 || value > 255) {
            return "battery value outside 0..255";
        }
        // Battery changes raise no event.
        h.battery = std::uint8_t(value);
    } else {
        return "unknown sensor kind '" + kind + "' (fan, voltage, power, temperature, battery)";
    }
    return "";
}

std::string EnclosureSensor(Controller& c, const json& a, const std::string& kind, std::size_t i,
                            long long value) {
    ControllerModel& m = c.Model();
    // Without "enclosure", the default is the sys.enclosureCount value. The action is refused
    // unless it is below the number of modelled enclosures.
    const std::size_t e = a.value("enclosure", std::size_t(m.sys.enclosureCount));
    if (e >= m.enclosures.size()) {
        return "no such enclosure";
    }
    EnclosureModel& enclosure = m.enclosures[e];
    if (kind == "battery") {
        // The battery value is clamped to 0..255 here instead of being refused.
        enclosure.battery = std::uint8_t(std::clamp<long long>(value, 0, 255));
        return "";
    }
    static const char* kPages[] = {"voltage", "fan", "power", "temperature"};
    // The page is the position in kPages (voltage 0, fan 1, power 2, temperature 3); an unknown
    // kind gives 4.
    const auto page =
        std::size_t(std::find(std::begin(kPages), std::end(kPages), kind) - std::begin(kPages));
    if (page >= 4) {
        return "unknown sensor kind '" + kind + "' (fan, voltage, power, temperature, battery)";
    }
    if (i >= enclosure.sensors[page].size()) {
        return "no such sensor";
    }
    SensorModel& s = enclosure.sensors[page][i];
    const std::uint32_t oldStatus = s.status;
    s.value = std::uint32_t(value);
    std::uint8_t failCode = 2;
    // An explicit unsigned "status" wins. Otherwise fan and power pages fail at value 0, and the
    // temperature page fails at 70 or more. A voltage sensor keeps its old status.
    if (a.contains("status") && a.at("status").is_number_unsigned()) {
        s.status = a.at("status").get<std::uint32_t>();
    } else if (page == 1 || page == 2) {
        s.status = value == 0 ? 0x40000002u : 0;
    } else if (page == 3) {
        s.status = std::int32_t(value) >= 70 ? 0x08000002u : 0;
    }
    // Event code on failure: 1 for temperature, 4 or 3 for voltage depending on status bit 0x200,
    // and 2 for fan and power.
    if (page == 3) {
        failCode = 1;
    } else if (page == 0) {
        failCode = (s.status & 0x200) != 0 ? 4 : 3;
    }
    // Status bit 0x2 marks failure. Only a change of this bit raises a type 6 event, with the
    // failure code or with 0 on recovery, named by the first 16 characters of the sensor name.
    const bool was = (oldStatus & 0x2) != 0;
    const bool is = (s.status & 0x2) != 0;
    if (!was && is) {
        c.AppendEvent(EventModel{6, failCode, 0, 0, 0, 0, s.name.substr(0, 16)});
    } else if (was && !is) {
        c.AppendEvent(EventModel{6, 0, 0, 0, 0, 0, s.name.substr(0, 16)});
    }
    return "";
}

} // namespace

bool IsControllerAction(const std::string& cmd) {
    return std::find(std::begin(kControllerActions), std::end(kControllerActions), cmd) !=
           std::end(kControllerActions);
}

// Checks shape only: a known controller cmd and a "target" text. Fields such as "value" or
// "device" are checked later by ApplyAction.
bool ValidateAction(const json& action, std::string& why) {
    if (!action.is_object() || !action.contains("cmd") || !action.at("cmd").is_string()) {
        why = "expected an object with a 'cmd' text";
        return false;
    }
    const std::string cmd = action.at("cmd").get<std::string>();
    if (!IsControllerAction(cmd)) {
        why = "unknown action '" + cmd + "'";
        return false;
    }
    if (!action.contains("target") || !action.at("target").is_string()) {
        why = "'target' (address or address:port) is missing";
        return false;
    }
    return true;
}

// Every branch validates its fields before changing the model. Branches that return early hand
// back the helper's result, which is empty on success.
std::string ApplyAction(Controller& c, const json& a, double now) {
    ControllerModel& m = c.Model();
    const std::string cmd = a.value("cmd", "");
    long long n = 0;
    if (cmd == "silent") {
        // "on" defaults to true, so {"cmd":"silent"} alone silences the controller.
        m.faults.silent = a.value("on", true);
    } else if (cmd == "back") {
        m.faults.silent = false;
    } else if (cmd == "serial") {
        if (!a.contains("value") || !a.at("value").is_string() ||
            a.at("value").get<std::string>().size() > 16) {
            return Need("value", "a text of at most 16 characters");
        }
        m.sys.serial = a.at("value").get<std::string>();
    } else if (cmd == "failDevice" || cmd == "replaceDevice" || cmd == "removeDevice") {
        std::string why;
        DeviceModel* d = ActionDevice(c, a, why);
        if (d == nullptr) {
            return why;
        }
        if (cmd == "failDevice") {
            return FailDevice(c, *d);
        }
        if (cmd == "replaceDevice") {
            return ReplaceDevice(c, *d, a, now);
        }
        // removeDevice clears the device state and logs type 3, code 1. Raid sets and volume sets
        // are left as they are.
        d->state = 0;
        c.AppendEvent(EventModel{3, 1, DeviceEventPort(*d), 0, 0, 0, DeviceEventName(m, *d)});
    } else if (cmd == "degradeVolume" || cmd == "failVolume" || cmd == "rebuildVolume") {
        // The volume number must be an integer in 0..255 and name an existing volume set.
        VolumeSetModel* v = GetInt(a, "volume", 0, 255, n) ? c.FindVolumeSet(int(n)) : nullptr;
        if (v == nullptr) {
            return Need("volume", "the number of an existing volume set");
        }
        if (cmd == "rebuildVolume") {
            // A rebuild needs the degraded flag or the failed bit 0x2. It clears bits 0x80 and
            // 0x2, sets 0x8 and runs for m.rebuildSeconds; Controller::Tick ends it.
            if (v->degraded == 0 && (v->state & 0x2) == 0) {
                return "the volume set is neither degraded nor failed";
            }
            v->state = (v->state & ~0x82u) | 0x8u;
            v->task = VolumeSetModel::Task::Rebuild;
            v->taskStart = now;
            v->taskSeconds = m.rebuildSeconds;
            v->progress = 0;
            c.AppendEvent(EventModel{2, 1, 0, 0, 0, 0, v->name});
            return "";
        }
        const bool fail = cmd == "failVolume";
        v->degraded = 1;
        v->task = VolumeSetModel::Task::None;
        // Both commands mark the volume degraded, cancel its task and clear bits 0x1 and 0x8.
        // failVolume then sets 0x002 with event code 12, and degradeVolume sets 0x080 with code
        // 11.
        v->state = (v->state & ~0x9u) | (fail ? 0x002u : 0x080u);
        c.AppendEvent(EventModel{2, std::uint8_t(fail ? 12 : 11), 0, 0, 0, 0, v->name});
    } else if (cmd == "sensor") {
        const std::string kind = a.value("kind", "");
        long long index = 0;
        // The value may be negative down to -1000000 or up to 0xFFFFFFFF; "index" is optional and
        // defaults to 0.
        if (!GetInt(a, "value", -1000000, 0xFFFFFFFFll, n)) {
            return Need("value", "an integer");
        }
        if (a.contains("index") && !GetInt(a, "index", 0, 255, index)) {
            return Need("index", "0..255");
        }
        // Family 3 keeps sensors per enclosure, while other families use the flat hardware monitor
        // lists.
        return m.sys.family == 3 ? EnclosureSensor(c, a, kind, std::size_t(index), n)
                                 : ClassicSensor(c, kind, std::size_t(index), n);
    } else if (cmd == "event") {
        long long type = 0, code = 0, port = 0, count = 1;
        if (!GetInt(a, "type", 0, 255, type) || !GetInt(a, "code", 0, 255, code)) {
            return Need("type' and 'code", "0..255");
        }
        if ((a.contains("port") && !GetInt(a, "port", 0, 255, port)) ||
            (a.contains("count") && !GetInt(a, "count", 1, 100000, count))) {
            return Need("port' and 'count", "in range (port 0..255, count 1..100000)");
        }
        const std::string name = a.value("name", "");
        // Up to 100000 copies may be appended. The ring keeps only its capacity, so the oldest
        // entries are dropped, while the event index still advances once per copy.
        for (long long k = 0; k < count; ++k) {
            c.AppendEvent(EventModel{std::uint8_t(type), std::uint8_t(code), std::uint8_t(port), 0,
                                     a.value("elapsed", 0u), a.value("errors", 0u),
                                     name.substr(0, 16)});
        }
    } else if (cmd == "eventIndex") {
        if (!GetInt(a, "value", 0, 255, n)) {
            return Need("value", "0..255");
        }
        c.SetEventIndex(std::uint8_t(n));
    } else if (cmd == "password") {
        if (a.contains("password")) {
            if (!a.at("password").is_string() || a.at("password").get<std::string>().size() > 15) {
                return Need("password", "a text of at most 15 characters");
            }
            m.password = a.at("password").get<std::string>();
        }
        // "required" defaults to true. Without a "password" field, the stored password stays as it
        // is.
        m.requirePassword = a.value("required", true);
        c.Lock();
    } else if (cmd == "drop" || cmd == "badChecksum") {
        // -1 means every answer and 0 means none; a positive count is stored as given.
        if (!GetInt(a, "count", -1, 1000000, n)) {
            return Need("count", "-1 (every answer), 0 (none) or a number of answers");
        }
        (cmd == "drop" ? m.faults.drop : m.faults.badChecksum) = int(n);
    } else if (cmd == "delay") {
        if (!GetInt(a, "ms", 0, 60000, n)) {
            return Need("ms", "0..60000");
        }
        m.faults.delayMs = int(n);
    } else if (cmd == "clearRequests") {
        c.ClearRequests();
    } else {
        return "unknown action '" + cmd + "'";
    }
    return "";
}

} // namespace raidsim
