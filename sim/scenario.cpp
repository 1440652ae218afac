/*
 * Reads a JSON scenario into a Scenario: root settings, subsystems that each expand into one or
 * more controller models, and a timeline of commands sorted by time. Each controller is parsed in
 * a fixed order: address and port, text and timing settings, layout defaults, sysInfo overrides,
 * enclosures, devices, raid sets, volume sets (which must name a raid set already parsed), then
 * the hardware monitors. Config items and events are then written through a Controller built from
 * the model, and the model is moved out of it into the scenario. Errors raised through Fail, and
 * exceptions from the JSON library, end parsing with a false return and a message naming the JSON
 * path.
 */
#include "sim/scenario.h"

#include "sim/actions.h"
#include "sim/config_map.h"
#include "sim/controller.h"
#include "sim/records.h"
#include "sim/scenario_fields.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

namespace raidsim {
namespace {

using namespace scenario_detail;

// Runs before the sysInfo overrides are parsed, so explicit sysInfo values still win over these
// defaults. The consistency check below reads the sysInfo JSON directly for that reason.
void ApplyLayoutDefaults(const json& o, const std::string& path, ControllerModel& c) {
    const json sys = o.value("sysInfo", json::object());
    // A legacy model is recognised by characters 4 to 7 of the model text, which needs at least 8
    // characters.
    const bool legacy = c.modelText.size() >= 8 &&
                        (c.modelText.substr(4, 4) == "7730" || c.modelText.substr(4, 4) == "7740");
    if (legacy) {
        // The legacy models have no configuration memory, five device ports and the raw
        // hardware monitor block.
        c.configLayout = -1;
        c.legacy = LegacyHwMonModel{};
        c.sys.devicePorts = 5;
    }
    if (o.contains("configLayout")) {
        const json& v = o.at("configLayout");
        if (!v.is_number_integer() || v.get<int>() < -1 || v.get<int>() > 3) {
            Fail(path + ".configLayout", "expected -1 (none) or 0 to 3");
        }
        c.configLayout = v.get<int>();
    }
    // Layouts build on each other: 1 and above set kind 8, and 2 and above also raise both set
    // limits to 128.
    if (c.configLayout >= 1) {
        c.sys.kind = 8;
    }
    if (c.configLayout >= 2) {
        c.sys.volumeSetLimit = 128;
        c.sys.raidSetLimit = 128;
    }
    if (c.configLayout >= 0) {
        c.config.assign(ConfigMemorySize(c.configLayout), 0);
    }
    // A client deduces the layout from the kind and the volume set limit, so an explicit kind
    // or limit must agree with it.
    if (sys.contains("kind") || sys.contains("volumeSetLimit")) {
        // Example: layout 1 accepts kind 9 with limit 16 but rejects kind 9 with limit 128, while
        // layout 2 with kind 8 and limit 16 fails. A controller without configuration memory
        // (layout -1) accepts anything.
        const int kind = sys.value("kind", int(c.sys.kind));
        const int limit = sys.value("volumeSetLimit", int(c.sys.volumeSetLimit));
        const bool k89 = kind == 8 || kind == 9;
        const bool ok = c.configLayout < 0 || (c.configLayout == 0 && !k89) ||
                        (c.configLayout == 1 && k89 && limit != 128) ||
                        (c.configLayout >= 2 && k89 && limit == 128);
        if (!ok) {
            Fail(path + ".sysInfo",
                 "kind " + std::to_string(kind) + " and volume set limit " + std::to_string(limit) +
                     " do not give configuration layout " + std::to_string(c.configLayout));
        }
    }
}

ControllerModel ParseController(const json& o, const std::string& path, const json& root) {
    CheckKeys(o, path,
              {"address",     "port",           "netmask",         "product",     "model",
               "webPort",     "password",       "requirePassword", "snmpAgent",   "snmpTimeoutMs",
               "initSeconds", "rebuildSeconds", "configLayout",    "config",      "sysInfo",
               "raidSets",    "volumeSets",     "devices",         "hwmon",       "legacyHwmon",
               "enclosures",  "events",         "eventIndex",      "controllers", "description"});
    ControllerModel c;
    c.address = Text(o, "address", path, "");
    std::array<std::uint8_t, 4> ip{};
    // The address is required (empty fails to parse), must be loopback, and also becomes the
    // system info IP.
    if (!ParseIpv4(c.address, ip) || ip[0] != 127) {
        Fail(path + ".address", "expected a loopback address 127.x.y.z");
    }
    c.sys.ip = ip;
    // Defaults to the root port, else 7890. firstPort is overwritten later for multi-controller
    // subsystems.
    c.port = std::uint16_t(Number(o, "port", path, 1, 65535, root.value("port", 7890)));
    c.firstPort = c.port;
    std::array<std::uint8_t, 4> mask{};
    if (o.contains("netmask") && !ParseIpv4(Text(o, "netmask", path, ""), mask)) {
        Fail(path + ".netmask", "not an IPv4 netmask");
    } else if (o.contains("netmask")) {
        c.netmask = std::uint32_t(mask[0]) << 24 | std::uint32_t(mask[1]) << 16 |
                    std::uint32_t(mask[2]) << 8 | mask[3];
    }
    c.product = Text(o, "product", path, c.product, 28);
    c.modelText = Text(o, "model", path, c.modelText, 8);
    c.webPort = Int<std::uint16_t>(o, "webPort", path, c.webPort, 65535);
    c.password = Text(o, "password", path, "", 15);
    c.requirePassword = Number(o, "requirePassword", path, 0, 1, 0) != 0;
    c.snmpAgent = Text(o, "snmpAgent", path, root.value("snmpAgent", std::string()));
    c.snmpTimeoutMs = Int<int>(o, "snmpTimeoutMs", path, c.snmpTimeoutMs, 60000);
    c.initSeconds = Real(o, "initSeconds", path, c.initSeconds);
    c.rebuildSeconds = Real(o, "rebuildSeconds", path, c.rebuildSeconds);
    // Defaults derived from the address and port, which sysInfo may override later. The last three
    // octets 0, 1, 2 give 0 * 65536 + 1 * 256 + 2 = 258, so the serial is SIM258. The last MAC
    // byte is ip[3] + port - 7890 truncated to 8 bits, so controllers on one address with ports
    // 7890 and 7891 differ by 1.
    c.sys.vendorModel = c.product;
    c.sys.serial = "SIM" + std::to_string(ip[1] * 65536 + ip[2] * 256 + ip[3]);
    c.sys.mac = {0x00, 0x1B, 0x4D, ip[1], ip[2], std::uint8_t(ip[3] + c.port - 7890)};
    ApplyLayoutDefaults(o, path, c);
    if (o.contains("sysInfo")) {
        ParseSysInfo(o.at("sysInfo"), path + ".sysInfo", c.sys);
    }
    // Only checked here; the items are written later in FillConfigAndEvents, once a Controller
    // exists.
    if (o.contains("config")) {
        if (c.configLayout < 0) {
            Fail(path + ".config", "this controller has no configuration memory");
        }
        if (!o.at("config").is_object()) {
            Fail(path + ".config", "expected an object of item id to value");
        }
    }
    const json& enclosures = Array(o, "enclosures", path);
    for (std::size_t i = 0; i < enclosures.size(); ++i) {
        c.enclosures.push_back(ParseEnclosure(enclosures[i], Index(path, "enclosures", i)));
    }
    // An explicit sysInfo enclosureCount is left as given.
    if (c.sys.family == 3 &&
        !(o.contains("sysInfo") && o.at("sysInfo").contains("enclosureCount"))) {
        // The enclosure numbered after the last one with slots carries the controller's own
        // sensors, so the count is one less than the enclosures listed.
        c.sys.enclosureCount = std::uint8_t(c.enclosures.empty() ? 0 : c.enclosures.size() - 1);
    }
    const json& devices = Array(o, "devices", path);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Parsed after sysInfo and enclosures, since ParseDevice receives the model as filled so
        // far together with the index.
        c.devices.push_back(ParseDevice(devices[i], Index(path, "devices", i), c, i));
    }
    const json& raidSets = Array(o, "raidSets", path);
    for (std::size_t i = 0; i < raidSets.size(); ++i) {
        const json& r = raidSets[i];
        const std::string rpath = Index(path, "raidSets", i);
        CheckKeys(r, rpath, {"number", "name", "members", "degraded", "state", "freeSegments"});
        RaidSetModel rs;
        // The number defaults to the list index and is bounded by the raid set limit, which layout
        // defaults and sysInfo may already have raised. The default name comes out as "Raid Set #
        // 007" for number 7.
        rs.number = Int<int>(r, "number", rpath, int(i), std::uint64_t(c.sys.raidSetLimit) - 1);
        char name[48];
        std::snprintf(name, sizeof name, "Raid Set # %03d", rs.number);
        rs.name = Text(r, "name", rpath, name, 16);
        for (const auto& m : Array(r, "members", rpath)) {
            rs.members.push_back(m.get<int>());
        }
        if (rs.members.empty() || rs.members.size() > 32) {
            Fail(rpath + ".members", "a raid set needs 1 to 32 members");
        }
        rs.degraded = Int<std::uint32_t>(r, "degraded", rpath, 0, 0xFFFFFFFF);
        rs.state = Int<std::uint8_t>(r, "state", rpath, rs.state, 255);
        // A present list, even an empty one, replaces the free segment EncodeRaidSet would
        // compute.
        if (r.contains("freeSegments")) {
            rs.freeSegments.emplace();
            for (const auto& f : Array(r, "freeSegments", rpath)) {
                rs.freeSegments->push_back(f.get<std::uint32_t>());
            }
        }
        c.raidSets.push_back(rs);
    }
    const json& volumes = Array(o, "volumeSets", path);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const json& v = volumes[i];
        const std::string vpath = Index(path, "volumeSets", i);
        CheckKeys(v, vpath,
                  {"number", "name",     "raidSet",    "capacity",    "capacityGB", "degraded",
                   "stripe", "state",    "progress",   "channel",     "id",         "lun",
                   "tcq",    "cache",    "level",      "memberCount", "extFlags",   "extValues",
                   "span",   "extBytes", "wideValues", "task"});
        VolumeSetModel vs;
        // Bounded by the volume set limit, as raid set numbers are above.
        vs.number = Int<int>(v, "number", vpath, int(i), std::uint64_t(c.sys.volumeSetLimit) - 1);
        char name[48];
        std::snprintf(name, sizeof name, "Volume Set # %02d", vs.number);
        vs.name = Text(v, "name", vpath, name, 16);
        vs.raidSet = Int<int>(v, "raidSet", vpath, 0, 255);
        vs.capacity = Number(v, "capacity", vpath, 0, ~0ull, 0);
        // capacityGB wins over capacity and counts decimal gigabytes of 512-byte sectors. Example:
        // 1000 GB gives 1e12 / 512 = 1953125000 sectors.
        if (v.contains("capacityGB")) {
            vs.capacity = std::uint64_t(Real(v, "capacityGB", vpath, 0) * 1e9 / 512);
        }
        // This also rejects exact multiples of 2^32 sectors, such as 0x100000000.
        if (vs.capacity == 0 || (vs.capacity & 0xFFFFFFFF) == 0) {
            Fail(vpath, "a volume set needs a capacity whose low 32-bit word is not 0");
        }
        vs.degraded = Int<std::uint32_t>(v, "degraded", vpath, 0, 0xFFFFFFFF);
        vs.stripe = Int<std::uint32_t>(v, "stripe", vpath, vs.stripe, 0xFFFFFFFF);
        vs.state = Int<std::uint32_t>(v, "state", vpath, 0, 0xFFFFFFFF);
        vs.progress = Int<std::uint32_t>(v, "progress", vpath, 0, 0xFFFFFFFF);
        vs.channel = Int<std::uint8_t>(v, "channel", vpath, 0, 255);
        vs.id = Int<std::uint8_t>(v, "id", vpath, std::uint8_t(i), 255);
        vs.lun = Int<std::uint8_t>(v, "lun", vpath, 0, 255);
        vs.tcq = Int<std::uint8_t>(v, "tcq", vpath, 1, 255);
        vs.cache = Int<std::uint8_t>(v, "cache", vpath, 1, 255);
        vs.level = Int<std::uint8_t>(v, "level", vpath, 3, 255);
        vs.memberCount = Int<std::uint8_t>(v, "memberCount", vpath, 0, 255);
        vs.extFlags = Int<std::uint32_t>(v, "extFlags", vpath, 0, 0xFFFFFFFF);
        vs.span = Int<std::uint8_t>(v, "span", vpath, 1, 255);
        const json& ev = Array(v, "extValues", vpath);
        for (std::size_t k = 0; k < ev.size() && k < 4; ++k) {
            vs.extValues[k] = ev[k].get<std::uint32_t>();
        }
        const json& eb = Array(v, "extBytes", vpath);
        for (std::size_t k = 0; k < eb.size() && k < 2; ++k) {
            vs.extBytes[k] = eb[k].get<std::uint8_t>();
        }
        const json& wv = Array(v, "wideValues", vpath);
        for (std::size_t k = 0; k < wv.size() && k < 5; ++k) {
            vs.wideValues[k] = wv[k].get<std::uint32_t>();
        }
        // A running task sets state bit 0x001 (init) or 0x008 (rebuild) on top of any given state.
        // Its duration comes from this controller's initSeconds or rebuildSeconds, already parsed
        // above; taskStart stays 0.
        const std::string task = Text(v, "task", vpath, "none");
        if (task == "init") {
            vs.task = VolumeSetModel::Task::Init;
            vs.state |= 0x001;
            vs.taskSeconds = c.initSeconds;
        } else if (task == "rebuild") {
            vs.task = VolumeSetModel::Task::Rebuild;
            vs.state |= 0x008;
            vs.taskSeconds = c.rebuildSeconds;
        } else if (task != "none") {
            Fail(vpath + ".task", "expected none, init or rebuild");
        }
        // Only raid sets listed in this controller count, which is why raid sets are parsed before
        // volume sets.
        if (std::none_of(c.raidSets.begin(), c.raidSets.end(),
                         [&vs](const RaidSetModel& r) { return r.number == vs.raidSet; })) {
            Fail(vpath + ".raidSet", "no raid set " + std::to_string(vs.raidSet));
        }
        c.volumeSets.push_back(vs);
    }
    if (o.contains("hwmon")) {
        ParseHwMon(o.at("hwmon"), path + ".hwmon", c.hwmon);
    }
    // This block can set legacy values on any model, not only on those ApplyLayoutDefaults marks
    // as legacy. Voltages beyond four are ignored, and missing ones keep their defaults.
    if (o.contains("legacyHwmon")) {
        const json& l = o.at("legacyHwmon");
        const std::string lpath = path + ".legacyHwmon";
        CheckKeys(l, lpath, {"fan", "volts", "controllerTemp", "backplaneTemp"});
        LegacyHwMonModel legacy;
        legacy.fan = Int<std::uint16_t>(l, "fan", lpath, legacy.fan, 0xFFFF);
        const json& volts = Array(l, "volts", lpath);
        for (std::size_t k = 0; k < volts.size() && k < 4; ++k) {
            legacy.volts[k] = volts[k].get<std::uint16_t>();
        }
        legacy.controllerTemp =
            Int<std::uint8_t>(l, "controllerTemp", lpath, legacy.controllerTemp, 255);
        legacy.backplaneTemp =
            Int<std::uint8_t>(l, "backplaneTemp", lpath, legacy.backplaneTemp, 255);
        c.legacy = legacy;
    }
    return c;
}

// Goes through the Controller so that config writes and event appends use its own methods rather
// than editing the model fields directly.
void FillConfigAndEvents(Controller& controller, const json& o, const std::string& path) {
    ControllerModel& c = controller.Model();
    if (o.contains("config")) {
        for (const auto& item : o.at("config").items()) {
            const std::string ipath = path + ".config." + item.key();
            int id = -1;
            try {
                id = std::stoi(item.key());
            } catch (const std::exception&) {
                Fail(ipath, "item ids are decimal numbers");
            }
            // The item must exist in this controller's layout; ConfigValue converts the JSON value
            // to the item's byte size.
            const auto place = FindConfigItem(id, c.configLayout);
            if (!place) {
                Fail(ipath, "no such item in layout " + std::to_string(c.configLayout));
            }
            controller.WriteConfigItem(id, ConfigValue(item.value(), place->size, ipath));
        }
    }
    const json& events = Array(o, "events", path);
    for (std::size_t i = 0; i < events.size(); ++i) {
        controller.AppendEvent(ParseEvent(events[i], Index(path, "events", i)));
    }
    // Applied after all events are appended, so the given index is the last value written.
    if (o.contains("eventIndex")) {
        controller.SetEventIndex(Int<std::uint8_t>(o, "eventIndex", path, 0, 255));
    }
}

} // namespace

// inet_pton accepts only dotted decimal. s_addr is in network order, so the copy puts the first
// octet first. On failure out is left unchanged.
bool ParseIpv4(const std::string& text, std::array<std::uint8_t, 4>& out) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) {
        return false;
    }
    std::memcpy(out.data(), &addr.s_addr, 4);
    return true;
}

bool ParseScenario(const std::string& text, Scenario& out, std::string& error) {
    // Reset first; on a false return, out may hold the controllers and steps parsed before the
    // error.
    out = Scenario{};
    try {
        const json root = json::parse(text);
        CheckKeys(root, "scenario",
                  {"timeScale", "port", "discoveryPort", "broadcast", "snmpAgent", "subsystems",
                   "timeline", "description"});
        out.timeScale = Real(root, "timeScale", "scenario", 1.0);
        out.broadcast = Number(root, "broadcast", "scenario", 0, 1, 1) != 0;
        out.discoveryPort =
            std::uint16_t(Number(root, "discoveryPort", "scenario", 1, 65535, 7890));
        const json& subsystems = Array(root, "subsystems", "scenario");
        if (subsystems.empty()) {
            Fail("scenario.subsystems", "at least one subsystem is needed");
        }
        for (std::size_t i = 0; i < subsystems.size(); ++i) {
            const std::string path = "subsystems[" + std::to_string(i) + "]";
            const json& sub = subsystems[i];
            if (!sub.is_object()) {
                Fail(path, "expected an object");
            }
            std::vector<json> parts;
            // A multi-controller subsystem needs 2 to 16 entries. Each controller is the subsystem
            // object without its controllers list, JSON-merge-patched with its entry, so entry
            // keys replace shared ones and a null removes one.
            if (sub.contains("controllers")) {
                const json& list = Array(sub, "controllers", path);
                if (list.size() < 2 || list.size() > 16) {
                    Fail(path + ".controllers",
                         "a multi-controller subsystem has 2 to 16 controllers");
                }
                json base = sub;
                base.erase("controllers");
                const std::uint16_t port =
                    std::uint16_t(Number(sub, "port", path, 1, 65535, root.value("port", 7890)));
                for (std::size_t k = 0; k < list.size(); ++k) {
                    json merged = base;
                    merged.merge_patch(list[k]);
                    // Ports are consecutive from the subsystem port, and an entry's own port is
                    // overridden. Example: base 7890 with three controllers gives 7890, 7891,
                    // 7892.
                    merged["port"] = port + k;
                    parts.push_back(merged);
                }
            } else {
                parts.push_back(sub);
            }
            for (std::size_t k = 0; k < parts.size(); ++k) {
                const std::string cpath =
                    parts.size() > 1 ? path + ".controllers[" + std::to_string(k) + "]" : path;
                ControllerModel model = ParseController(parts[k], cpath, root);
                model.controllerCount = int(parts.size());
                // port - k recovers the subsystem's base port for every controller in it.
                model.firstPort = std::uint16_t(model.port - k);
                Controller controller(std::move(model));
                FillConfigAndEvents(controller, parts[k], cpath);
                // Duplicates are checked across all subsystems parsed so far, not only within this
                // one.
                for (const auto& other : out.controllers) {
                    if (other.address == controller.Model().address &&
                        other.port == controller.Model().port) {
                        Fail(cpath, "address and port used twice");
                    }
                }
                out.controllers.push_back(std::move(controller.Model()));
            }
        }
        const json& timeline = Array(root, "timeline", "scenario");
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            const std::string path = "timeline[" + std::to_string(i) + "]";
            const json& step = timeline[i];
            if (!step.is_object() || !step.contains("at") || !step.contains("cmd")) {
                Fail(path, "a step needs 'at' (seconds) and 'cmd'");
            }
            std::string why;
            if (!ValidateAction(step, why)) {
                Fail(path, why);
            }
            out.timeline.push_back(TimelineStep{Real(step, "at", path, 0), step});
        }
        // A stable sort, so steps with equal times keep their file order.
        std::stable_sort(out.timeline.begin(), out.timeline.end(),
                         [](const TimelineStep& a, const TimelineStep& b) { return a.at < b.at; });
    } catch (const ScenarioError& e) {
        error = e.what();
        return false;
    } catch (const nlohmann::json::exception& e) {
        error = std::string("scenario: ") + e.what();
        return false;
    }
    return true;
}

// Reads the whole file in binary mode, and prefixes the path to any parse error.
bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseScenario(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace raidsim
