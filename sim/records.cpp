/*
 * Turns the controller model into the byte answers the controller sends. System info, controller
 * name, raid set, device, enclosure info and event records are filled as the structs of records.h,
 * which start zeroed, and then turned into bytes with RecordBytes. The volume set, hardware
 * monitor, enclosure page and enclosure value answers are built directly as byte vectors at fixed
 * offsets. The Put helpers write least significant byte first. Raid set and device records search
 * the whole model, resolving member numbers to devices and matching volume sets to raid sets, and
 * event blocks read the model's event deque, where index 0 is the newest.
 */
#include "sim/records.h"

#include <algorithm>
#include <cstring>

namespace raidsim {
namespace {

// Writes the low byte at offset and the high byte after it; offset + 2 must lie within out, since
// operator[] does not grow the vector.
void PutLe16At(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t v) {
    out[offset] = std::uint8_t(v);
    out[offset + 1] = std::uint8_t(v >> 8);
}

// Same as PutLe16At for four bytes, least significant first; offset + 4 must lie within out.
void PutLe32At(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[offset + i] = std::uint8_t(v >> (8 * i));
    }
}

void PutLe64At(std::vector<std::uint8_t>& out, std::size_t offset, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) {
        out[offset + i] = std::uint8_t(v >> (8 * i));
    }
}

// Returns the first device with this number whose state low byte is not 0. Devices in empty slots
// are skipped, so a number shared by an empty slot and a populated one resolves to the populated
// one. Returns null for absent numbers such as 255.
const DeviceModel* FindDevice(const ControllerModel& c, int number) {
    for (const auto& d : c.devices) {
        if (d.number == number && (d.state & 0xFF) != 0) {
            return &d;
        }
    }
    return nullptr;
}

} // namespace

// The record is value-initialised, so reserved bytes and any text field bytes not written stay 0.
std::vector<std::uint8_t> EncodeSysInfo(const ControllerModel& c) {
    const SysInfoModel& s = c.sys;
    SysInfoRecord r{};
    PutText(r.vendorModel, s.vendorModel);
    PutText(r.serial, s.serial);
    PutText(r.firmware, s.firmware);
    PutText(r.bootRom, s.bootRom);
    PutText(r.controllerName, s.controllerName);
    std::memcpy(r.ip, s.ip.data(), 4);
    r.cpuMhz = MakeLe32(s.cpuMhz);
    r.icacheBytes = MakeLe32(s.icacheBytes);
    r.dcacheBytes = MakeLe32(s.dcacheBytes);
    r.memoryMb = MakeLe32(s.memoryMb);
    r.memoryMhz = MakeLe32(s.memoryMhz);
    r.eventCapacity = MakeLe32(s.eventCapacity);
    std::memcpy(r.mac, s.mac.data(), 6);
    r.raidFunction = s.raidFunction;
    r.sataMode = s.sataMode;
    r.devicePorts = s.devicePorts;
    r.hostChannels = s.hostChannels;
    r.volumeSetLimit = s.volumeSetLimit;
    r.raidSetLimit = s.raidSetLimit;
    r.onboardEthernet = s.onboardEthernet;
    r.kind = s.kind;
    r.family = s.family;
    r.enclosureCount = s.enclosureCount;
    r.extendedVolumeInfo = s.extendedVolumeInfo;
    r.utcClock = s.utcClock;
    return RecordBytes(r);
}

std::vector<std::uint8_t> EncodeControllerName(const ControllerModel& c) {
    ControllerNameRecord r{};
    if (c.product.size() > sizeof r.product) {
        // A product text longer than its field runs on into the model field (the 6G JBOD's
        // name does); the model text then has no place.
        PutText(reinterpret_cast<std::uint8_t*>(&r), sizeof r.product + sizeof r.model, c.product);
    } else {
        PutText(r.product, c.product);
        PutText(r.model, c.modelText);
    }
    return RecordBytes(r);
}

// Divides by the number of data members the level leaves: all of them for 0, half for 1, n - 1 for
// 2 and 3, n - 2 for 4, and 1 for pass-through or any other level. Rounds up. Example: level 3
// with 4 members and 3000 sectors gives 3 data members and 1000 sectors each. Level 4 with 4
// members and 1001 sectors gives (1001 + 1) / 2 = 501.
std::uint64_t PerMemberSectors(std::uint8_t level, std::uint64_t capacity, std::size_t members) {
    std::size_t data = members;
    switch (level) {
    case 0:
        break;
    case 1:
        data = members / 2;
        break;
    case 2:
    case 3:
        data = members - 1;
        break;
    case 4:
        data = members - 2;
        break;
    default:
        data = 1;
        break;
    }
    // Keeps the divisor non-zero when the count comes out 0, e.g. level 1 on a single member (1 /
    // 2 = 0).
    data = std::max<std::size_t>(data, 1);
    return (capacity + data - 1) / data;
}

std::vector<std::uint8_t> EncodeRaidSet(const ControllerModel& c, const RaidSetModel* raidSet) {
    RaidSetRecord r{};
    // An all-zero record has member count 0, which marks the raid set as absent.
    if (raidSet == nullptr || raidSet->members.empty()) {
        return RecordBytes(r);
    }
    PutText(r.name, raidSet->name);
    // Smallest capacity over the members that resolve to a populated device. Missing members are
    // skipped, and the value stays 0 if none resolve.
    std::uint64_t smallest = 0;
    for (int m : raidSet->members) {
        if (const DeviceModel* d = FindDevice(c, m)) {
            smallest = smallest == 0 ? d->capacity : std::min(smallest, d->capacity);
        }
    }
    r.smallestMember = MakeLe64(smallest);
    r.degraded = MakeLe32(raidSet->degraded);
    // Only 33 member bytes fit; unused bytes stay 0xFF so they read as missing, and memberCount
    // reports the clamped n.
    const std::size_t n = std::min<std::size_t>(raidSet->members.size(), sizeof r.members);
    std::memset(r.members, 0xFF, sizeof r.members);
    for (std::size_t i = 0; i < n; ++i) {
        r.members[i] = std::uint8_t(raidSet->members[i]);
    }
    r.memberCount = std::uint8_t(n);
    r.state = raidSet->state;
    // Volume sets of this raid set in number order. The first 16 go into volumes, the rest into
    // moreVolumes, capped at 16 + 144 = 160.
    std::vector<const VolumeSetModel*> volumes;
    for (const auto& v : c.volumeSets) {
        if (v.raidSet == raidSet->number) {
            volumes.push_back(&v);
        }
    }
    std::sort(volumes.begin(), volumes.end(), [](const VolumeSetModel* a, const VolumeSetModel* b) {
        return a->number < b->number;
    });
    volumes.resize(std::min<std::size_t>(volumes.size(), 16 + sizeof r.moreVolumes));
    r.volumeCount = std::uint8_t(volumes.size());
    std::uint64_t used = 0;
    for (std::size_t j = 0; j < volumes.size(); ++j) {
        if (j < 16) {
            r.volumes[j] = std::uint8_t(volumes[j]->number);
        } else {
            r.moreVolumes[j - 16] = std::uint8_t(volumes[j]->number);
        }
        // Uses the record's member count n for every volume, not the volume's own memberCount.
        used += PerMemberSectors(volumes[j]->level, volumes[j]->capacity, n);
    }
    std::vector<std::uint32_t> segments;
    // An explicit freeSegments list, even an empty one, replaces the computed one. Otherwise the
    // space left on the smallest member becomes one segment in 512-sector units. Example:
    // 1953525168 - 1000000 = 1952525168 sectors, / 512 = 3813525. Less than 512 sectors left gives
    // no segment.
    if (raidSet->freeSegments) {
        segments = *raidSet->freeSegments;
    } else if (smallest > used && (smallest - used) / 512 > 0) {
        segments.push_back(std::uint32_t((smallest - used) / 512));
    }
    // The record has room for 11 segments; any beyond that are dropped.
    segments.resize(std::min<std::size_t>(segments.size(), 11));
    r.freeSegmentCount = std::uint8_t(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        r.freeSegments[i] = MakeLe32(segments[i]);
    }
    return RecordBytes(r);
}

// Built by offset because the two layouts place the wide values differently. A null volume gives
// 128 zero bytes, and bytes no line below writes (such as 32 to 39 and 53) stay 0.
std::vector<std::uint8_t> EncodeVolumeSet(const ControllerModel& c, const VolumeSetModel* volume) {
    std::vector<std::uint8_t> out(kVolumeAnswerSize, 0);
    if (volume == nullptr) {
        return out;
    }
    const VolumeSetModel& v = *volume;
    PutText(out.data(), 16, v.name);
    PutLe64At(out, 16, v.capacity);
    PutLe32At(out, 24, v.degraded);
    PutLe32At(out, 28, v.stripe);
    PutLe32At(out, 40, v.state);
    PutLe32At(out, 44, v.progress);
    out[48] = v.channel;
    out[49] = v.id;
    out[50] = v.lun;
    out[51] = v.tcq;
    out[52] = v.cache;
    // A memberCount of 0 takes the size of the raid set's member list. If several raid sets share
    // the number, the last one wins, and with none it stays 0.
    std::uint8_t members = v.memberCount;
    if (members == 0) {
        for (const auto& r : c.raidSets) {
            if (r.number == v.raidSet) {
                members = std::uint8_t(r.members.size());
            }
        }
    }
    out[54] = members;
    out[55] = v.level;
    out[58] = std::uint8_t(v.raidSet);
    PutLe32At(out, 64, v.extFlags);
    for (std::size_t i = 0; i < 4; ++i) {
        PutLe32At(out, 68 + 4 * i, v.extValues[i]);
    }
    out[84] = v.span;
    out[85] = v.extBytes[0];
    out[86] = v.extBytes[1];
    // Second layout: wide value 0 at 88, values 1 to 4 at 100, 104, 108, 112. The first layout
    // puts values 1 to 4 at 94, 98, 102, 106.
    if (v.channel == 0x80) {
        PutLe32At(out, 88, v.wideValues[0]);
        for (std::size_t i = 1; i < 5; ++i) {
            PutLe32At(out, 96 + 4 * i, v.wideValues[i]);
        }
    } else {
        // The first layout has no room for the first wide value; the others sit at odd offsets.
        for (std::size_t i = 1; i < 5; ++i) {
            PutLe32At(out, 90 + 4 * i, v.wideValues[i]);
        }
    }
    return out;
}

std::vector<std::uint8_t> EncodeDevice(const ControllerModel& c, const DeviceModel* device) {
    DeviceRecord r{};
    // A null device and an empty slot (state low byte 0) both give the all-zero record.
    if (device == nullptr || (device->state & 0xFF) == 0) {
        return RecordBytes(r);
    }
    const DeviceModel& d = *device;
    PutText(r.model, d.model);
    PutText(r.serial, d.serial);
    PutText(r.firmware, d.firmware);
    r.capacity = MakeLe64(d.capacity);
    r.state = MakeLe16(d.state);
    // 255 reports no raid set. If the device number appears in several raid sets, the last one in
    // model order is reported.
    r.raidSet = 255;
    for (const auto& rs : c.raidSets) {
        if (std::find(rs.members.begin(), rs.members.end(), d.number) != rs.members.end()) {
            r.raidSet = std::uint8_t(rs.number);
        }
    }
    r.mediaErrors = MakeLe32(d.mediaErrors);
    r.timeouts = MakeLe32(d.timeouts);
    r.sasAddress = MakeLe64(d.sasAddress);
    // The bytes from offset 104 and the extra field are written after conversion, straight into
    // the byte vector.
    std::vector<std::uint8_t> out = RecordBytes(r);
    // Outside family 3, or with state bit 0x0100 set, six ATA value pairs go to 106/107, 110/111 …
    // 126/127 and the temperature to 130. Otherwise the SAS form applies: rpm at 104, the
    // temperature as 16 bits at 106, and 18 counters of 8 bytes each at 112 to 255.
    if (c.sys.family != 3 || (d.state & 0x0100) != 0) {
        for (std::size_t i = 0; i < d.ataValues.size(); ++i) {
            out[106 + 4 * i] = d.ataValues[i][0];
            out[107 + 4 * i] = d.ataValues[i][1];
        }
        out[130] = d.temperature;
    } else {
        PutLe16At(out, 104, d.rpm);
        PutLe16At(out, 106, d.temperature);
        for (std::size_t i = 0; i < d.sasCounters.size(); ++i) {
            PutLe64At(out, 112 + 8 * i, d.sasCounters[i]);
        }
    }
    PutLe16At(out, 272, d.extra);
    return out;
}

// Variable length: four count bytes (each truncated to 8 bits), fans as 16-bit values, voltages as
// nominal then measured, one byte per temperature, the power block, then the battery or aux tail.
// Example: 2 fans, 1 voltage, 3 temperatures and 2 supplies give 4 + 4 + 4 + 3 + 2 + 1 = 18 bytes.
std::vector<std::uint8_t> EncodeHwMon(const HwMonModel& h) {
    std::vector<std::uint8_t> out;
    out.push_back(std::uint8_t(h.fans.size()));
    out.push_back(std::uint8_t(h.voltages.size()));
    out.push_back(std::uint8_t(h.temperatures.size()));
    out.push_back(std::uint8_t(h.power.size()));
    for (std::uint16_t f : h.fans) {
        out.push_back(std::uint8_t(f));
        out.push_back(std::uint8_t(f >> 8));
    }
    for (const auto& v : h.voltages) {
        for (std::uint16_t x : v) {
            out.push_back(std::uint8_t(x));
            out.push_back(std::uint8_t(x >> 8));
        }
    }
    out.insert(out.end(), h.temperatures.begin(), h.temperatures.end());
    // The power block is one status byte with bit i set for a working supply i (only the first 8
    // get a bit), padded with zeros so its length equals the supply count.
    if (!h.power.empty()) {
        std::uint8_t status = 0;
        for (std::size_t i = 0; i < h.power.size() && i < 8; ++i) {
            if (h.power[i]) {
                status = std::uint8_t(status | 1u << i);
            }
        }
        out.push_back(status);
        out.insert(out.end(), h.power.size() - 1, 0);
    }
    // With a battery the tail is 0x55 0xAA 0x01 and the percentage; without one it is the single
    // aux byte.
    if (h.battery) {
        out.insert(out.end(), {0x55, 0xAA, 0x01, *h.battery});
    } else {
        out.push_back(h.aux);
    }
    return out;
}

// Fixed 12 bytes: the fan at 0, the four voltages at 2, 4, 6, 8, the controller temperature at 10
// and the backplane temperature at 11.
std::vector<std::uint8_t> EncodeLegacyHwMon(const LegacyHwMonModel& h) {
    std::vector<std::uint8_t> out(12, 0);
    PutLe16At(out, 0, h.fan);
    for (std::size_t i = 0; i < 4; ++i) {
        PutLe16At(out, 2 + 2 * i, h.volts[i]);
    }
    out[10] = h.controllerTemp;
    out[11] = h.backplaneTemp;
    return out;
}

// A null enclosure gives the all-zero record, whose type 0 means no enclosure. The counts follow
// the sensor page order: voltages, fans, power supplies, temperatures.
std::vector<std::uint8_t> EncodeEnclosureInfo(const EnclosureModel* e) {
    EnclosureInfoRecord r{};
    if (e != nullptr) {
        PutText(r.vendor, e->vendor);
        PutText(r.product, e->product);
        PutText(r.revision, e->revision);
        r.type = e->type;
        r.slotCount = std::uint8_t(e->slots.size());
        r.voltageCount = std::uint8_t(e->sensors[0].size());
        r.fanCount = std::uint8_t(e->sensors[1].size());
        r.powerCount = std::uint8_t(e->sensors[2].size());
        r.temperatureCount = std::uint8_t(e->sensors[3].size());
    }
    return RecordBytes(r);
}

// Page 0 names the slots; pages 1 to 4 name sensors[page - 1], so page must lie in 0 to 4. Names
// beyond 32 are dropped, and unused 24-byte slots stay zero.
std::vector<std::uint8_t> EncodeEnclosurePage(const EnclosureModel& e, int page) {
    std::vector<std::uint8_t> out(kEnclosurePageSize, 0);
    std::vector<std::string> names;
    if (page == 0) {
        names = e.slots;
    } else {
        for (const auto& s : e.sensors[std::size_t(page - 1)]) {
            names.push_back(s.name);
        }
    }
    for (std::size_t i = 0; i < names.size() && i < 32; ++i) {
        PutText(out.data() + 24 * i, 24, names[i]);
    }
    return out;
}

// Each of the four sensor pages adds 8 bytes per sensor: all its values first, then all its
// statuses. Example: 3 fans add 12 bytes of values followed by 12 bytes of statuses. Pages with no
// sensors add nothing.
std::vector<std::uint8_t> EncodeEnclosureValues(const EnclosureModel& e) {
    std::vector<std::uint8_t> out;
    for (const auto& sensors : e.sensors) {
        const std::size_t offset = out.size();
        out.resize(offset + 8 * sensors.size());
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            PutLe32At(out, offset + 4 * i, sensors[i].value);
            PutLe32At(out, offset + 4 * (sensors.size() + i), sensors[i].status);
        }
    }
    return out;
}

EventRecord EncodeEvent(const EventModel& event) {
    EventRecord r{};
    r.type = event.type;
    r.code = event.code;
    r.devicePort = event.port;
    r.timeStamp = MakeLe32(event.timeStamp);
    r.elapsedTenths = MakeLe32(event.elapsed);
    r.errorCount = MakeLe32(event.errors);
    PutText(r.objectName, event.name);
    return r;
}

// 512 bytes hold 16 records of 32. Block 1 puts deque index 31 in record 0 and index 16 in record
// 15. Records past the stored events stay zero, which reads as type 0, an empty slot.
std::vector<std::uint8_t> EncodeEventBlock(const ControllerModel& c, int block) {
    std::vector<std::uint8_t> out(512, 0);
    for (std::size_t r = 0; r < 16; ++r) {
        const std::size_t newest = 16 * std::size_t(block) + 15 - r;
        if (newest < c.events.size()) {
            const EventRecord rec = EncodeEvent(c.events[newest]);
            std::memcpy(out.data() + 32 * r, &rec, sizeof rec);
        }
    }
    return out;
}

// Bit fields: month in bits 27–30, year - 2000 in 22–26, day in 17–21, hour in 12–16, minute in
// 6–11, second in 0–5. Each value is masked, so a year offset of 32 or more wraps. Example: hour
// 10, minute 20, second 30 fill the low 17 bits with 0xA51E.
std::uint32_t PackEventTime(int year, int month, int day, int hour, int minute, int second) {
    return 0x80000000u | std::uint32_t(month & 0xF) << 27 |
           std::uint32_t((year - 2000) & 0x1F) << 22 | std::uint32_t(day & 0x1F) << 17 |
           std::uint32_t(hour & 0x1F) << 12 | std::uint32_t(minute & 0x3F) << 6 |
           std::uint32_t(second & 0x3F);
}

} // namespace raidsim
