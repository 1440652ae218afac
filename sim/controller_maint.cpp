// Configuration memory, S.M.A.R.T. and read/write tests, raid set and volume set creation.
#include "sim/controller.h"

#include "sim/guard_tokens.h"
#include "sim/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace raidsim {
namespace {

// Supplies the attribute list that the data page, the threshold page and the threshold check use
// whenever a device defines no attributes of its own; it is built on the first call and shared
// afterwards.
const std::vector<SmartAttribute>& DefaultAttributes() {
    static const std::vector<SmartAttribute> kDefaults = {
        {1, 100, 100, 16, 0},  {3, 100, 100, 24, 0},   {4, 100, 100, 0, 120},
        {5, 100, 100, 5, 0},   {7, 100, 100, 30, 0},   {9, 99, 99, 0, 8760},
        {10, 100, 100, 60, 0}, {12, 100, 100, 0, 120}, {194, 150, 150, 0, 35},
        {197, 100, 100, 0, 0}, {198, 100, 100, 0, 0},  {199, 200, 200, 0, 0}};
    return kDefaults;
}

// Sums bytes 0-510 modulo 256 and stores the complement, so the 512 bytes add up to zero. Example:
// a sum whose low byte is 0x34 gives 0xCC, and 0x34 + 0xCC wraps to 0. A low byte of 0 gives 256,
// which the uint8_t cast turns into 0. The page must hold at least 512 bytes.
void SealSmartPage(std::vector<std::uint8_t>& page) {
    // Byte 511 makes the 512 bytes sum to zero, as the drive's data structure checksum does.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 511; ++i) {
        sum += page[i];
    }
    page[511] = std::uint8_t(256 - (sum & 0xFF));
}

// Writes v low byte first into four bytes that already exist, since it indexes rather than
// appends. Example: 0x01020304 at offset 2 fills bytes 2-5 with 04 03 02 01.
void PutLe32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[offset + i] = std::uint8_t(v >> (8 * i));
    }
}

} // namespace

// Builds a 256-bit map in which bit n%8 of byte n/8 marks object number n; numbers outside 0-255
// are skipped. Example: raid set 10 sets bit 2 of byte 1. Sub-code 0x04 maps raid sets and every
// other code maps volume sets.
std::vector<std::uint8_t> Controller::Bitmap(int subCode) const {
    std::vector<std::uint8_t> map(32, 0);
    auto set = [&map](int n) {
        if (n >= 0 && n < 256) {
            map[std::size_t(n / 8)] = std::uint8_t(map[std::size_t(n / 8)] | 1u << (n % 8));
        }
    };
    if (subCode == 0x04) {
        for (const auto& r : m_Model.raidSets) {
            set(r.number);
        }
        return map;
    }
    // The first volume map lists the volume sets of existing raid sets, the second every
    // volume set; a client merges both.
    for (const auto& v : m_Model.volumeSets) {
        const bool onRaidSet =
            std::any_of(m_Model.raidSets.begin(), m_Model.raidSets.end(),
                        [&v](const RaidSetModel& r) { return r.number == v.raidSet; });
        // Sub-code 0x05 marks every volume set, and any other code (0x06 from HandleConfig) marks
        // only those whose raid set still exists.
        if (subCode == 0x05 || onRaidSet) {
            set(v.number);
        }
    }
    return map;
}

// Answers a configuration request laid out as byte 0 = 0x08, bytes 1-8 the configuration guard,
// byte 9 the sub-code and byte 10 ignored here. Sub-code 0x40 reads a 512-byte block, 0x41 and
// 0x42 write bytes, and 0x04 to 0x06 return bitmaps. A model without configuration memory gets the
// unsupported letter before any check of the data.
Reply Controller::HandleConfig(const Request& r, const std::string& sender) {
    if (!HasConfigMemory()) {
        return Reply::Letter(kLetterUnsupported);
    }
    const auto& d = r.data;
    // The size check runs first, so memcmp and d[9] stay inside the data.
    if (d.size() < 11 || d[0] != 0x08 || std::memcmp(d.data() + 1, kConfigGuard.data(), 8) != 0) {
        return Reply::Letter(kLetterParameter);
    }
    auto& memory = m_Model.config;
    switch (d[9]) {
    case 0x40: {
        if (d.size() < 12) {
            return Reply::Letter(kLetterParameter);
        }
        // Byte 11 picks a 512-byte block, so block 3 starts at 1536; a block that does not fit
        // whole gets the past-end letter instead of a partial answer.
        const std::size_t offset = std::size_t(d[11]) * 512;
        if (offset + 512 > memory.size()) {
            return Reply::Letter(kLetterPastEnd);
        }
        return Reply::Data(
            std::vector<std::uint8_t>(memory.begin() + std::ptrdiff_t(offset),
                                      memory.begin() + std::ptrdiff_t(offset + 512)));
    }
    case 0x41:
    case 0x42: {
        // Only writes consult the password state; block reads and bitmaps answer any sender.
        if (Guarded(sender)) {
            return Reply::Letter(kLetterPasswordRequired);
        }
        // Short form 0x41 takes a 16-bit address at 11, a one-byte length at 13 and data from 14.
        // Long form 0x42 takes a 32-bit address at 11, a 16-bit length at 15 and data from 17.
        // Example: short form, address 0x0100, length 3 copies d[14..16] into memory[256..258].
        const bool longForm = d[9] == 0x42;
        const std::size_t header = longForm ? 17 : 14;
        if (d.size() < header) {
            return Reply::Letter(kLetterParameter);
        }
        const std::size_t address = longForm ? GetLe32(d, 11) : GetLe16(d, 11);
        const std::size_t length = longForm ? GetLe16(d, 15) : d[13];
        // Refuses empty writes, writes longer than 512, stated lengths the data does not carry,
        // and writes running past the memory, so copy_n stays inside both buffers.
        if (length == 0 || length > 512 || header + length > d.size() ||
            address + length > memory.size()) {
            return Reply::Letter(kLetterParameter);
        }
        std::copy_n(d.begin() + std::ptrdiff_t(header), length,
                    memory.begin() + std::ptrdiff_t(address));
        return Reply::Letter(kLetterOk);
    }
    case 0x04:
    case 0x05:
    case 0x06:
        return Reply::Data(Bitmap(d[9]));
    default:
        return Reply::Letter(kLetterParameter);
    }
}

// Fills the 512-byte read-data page: byte 0 is set to 0x10, attribute entries of 12 bytes start at
// offset 2, followed by the collection and self-test status and the timings, with the checksum in
// byte 511. Status comes from comparing now with the start times HandleSmart stored, so repeated
// calls show progress.
std::vector<std::uint8_t> Controller::SmartDataPage(const DeviceModel& dev, double now) const {
    std::vector<std::uint8_t> page(512, 0);
    page[0] = 0x10;
    const auto& attributes = dev.attributes.empty() ? DefaultAttributes() : dev.attributes;
    // The cap of 30 ends the entries at byte 361 (2 + 30 × 12 = 362), just before the status
    // bytes.
    for (std::size_t i = 0; i < attributes.size() && i < 30; ++i) {
        const SmartAttribute& a = attributes[i];
        std::uint8_t* e = page.data() + 2 + 12 * i;
        e[0] = a.id;
        e[1] = 0x33;
        e[3] = a.value;
        e[4] = a.worst;
        for (std::size_t b = 0; b < 6; ++b) {
            e[5 + b] = std::uint8_t(a.raw >> (8 * b));
        }
    }
    // Off-line data collection status: 0 never started, 4 running, 0x82 completed.
    if (dev.offlineStart >= 0) {
        page[362] = now - dev.offlineStart < dev.offlineSeconds ? 0x04 : 0x82;
    }
    // Self-test execution status: high nibble 0xF while running (low nibble: tenths left),
    // otherwise the result of the last test (0 = passed).
    if (dev.selfTestStart >= 0) {
        // Example: a 2-minute short test lasts 120 seconds, and 30 seconds in, done is 0.25 and
        // round(7.5) gives 8, so the byte is 0xF8. Clamping to 1-9 keeps the nibble nonzero until
        // the end. A zero duration counts as finished at once.
        const double seconds =
            60.0 * (dev.selfTestKind == 2 ? dev.extendedMinutes : dev.shortMinutes);
        const double done = seconds <= 0 ? 1.0 : (now - dev.selfTestStart) / seconds;
        if (done < 1.0) {
            page[363] =
                std::uint8_t(0xF0 | std::min(9, std::max(1, int((1.0 - done) * 10.0 + 0.5))));
        } else {
            // The result goes into the high nibble; bits above four are lost by the cast.
            page[363] = std::uint8_t(dev.selfTestResult << 4);
        }
    }
    // The off-line collection time is stored low byte first in bytes 364-365.
    page[364] = std::uint8_t(dev.offlineSeconds);
    page[365] = std::uint8_t(dev.offlineSeconds >> 8);
    page[367] = 0x7B; // off-line and self-test capabilities
    page[371] = dev.checkpoint;
    page[372] = dev.shortMinutes;
    page[373] = dev.extendedMinutes;
    SealSmartPage(page);
    return page;
}

// Uses the same entry spacing, with the id at entry offset 0 and the threshold at offset 1, the
// same 30-entry cap and the same checksum.
std::vector<std::uint8_t> Controller::SmartThresholdPage(const DeviceModel& dev) const {
    std::vector<std::uint8_t> page(512, 0);
    page[0] = 0x10;
    const auto& attributes = dev.attributes.empty() ? DefaultAttributes() : dev.attributes;
    for (std::size_t i = 0; i < attributes.size() && i < 30; ++i) {
        page[2 + 12 * i] = attributes[i].id;
        page[3 + 12 * i] = attributes[i].threshold;
    }
    SealSmartPage(page);
    return page;
}

// Returns all zeros if no test was started. Once rwDuration has passed, it returns status 4 with
// the read rate, read errors, write rate and write errors at offsets 2, 6, 10 and 14. Before that,
// it returns status 5 with the read and write positions.
std::vector<std::uint8_t> Controller::RwProgress(const DeviceModel& dev, double now) const {
    std::vector<std::uint8_t> record(512, 0);
    if (dev.rwStart < 0) {
        return record;
    }
    const double done = dev.rwDuration <= 0 ? 1.0 : (now - dev.rwStart) / dev.rwDuration;
    if (done >= 1.0) {
        record[1] = 4;
        PutLe32(record, 2, dev.rwReadRate);
        PutLe32(record, 6, dev.rwReadErrors);
        PutLe32(record, 10, dev.rwWriteRate);
        PutLe32(record, 14, dev.rwWriteErrors);
        return record;
    }
    // The test writes first, then reads back; positions count units of 256 sectors.
    record[1] = 5;
    // The integer division happens before the conversion. Example: capacity 1,000,000 gives a
    // scale of 3906, and at done 0.75 the write position is full at 3906 while the read position
    // is 1953. Only writing advances in the first half and only reading in the second.
    const double scale = double(dev.capacity / 256);
    const double write = std::min(1.0, done * 2.0) * scale;
    const double read = std::max(0.0, done * 2.0 - 1.0) * scale;
    PutLe32(record, 4, std::uint32_t(read));
    PutLe32(record, 8, std::uint32_t(write));
    return record;
}

// The request carries the command in byte 0, the tag in bytes 1-4, the device number in byte 5 and
// the option in byte 6. A missing or unusable drive gets a letter; everything else answers data
// that begins with a two-byte status.
Reply Controller::HandleSmart(const Request& r, double now) {
    const auto& d = r.data;
    if (d.size() < 7 || std::memcmp(d.data() + 1, kSmartTag.data(), 4) != 0) {
        return Reply::Letter(kLetterParameter);
    }
    DeviceModel* dev = FindDevice(d[5]);
    // The device is refused if it is missing, if the low byte of its state is zero, or if state
    // bit 0x0010 is set.
    if (dev == nullptr || (dev->state & 0xFF) == 0 || (dev->state & 0x0010) != 0) {
        return Reply::Letter(kLetterNoDrive);
    }
    const std::vector<std::uint8_t> ok = {0, 0};
    switch (d[0]) {
    case 0:
    case 1: {
        // The page follows two zero status bytes, which makes a 514-byte answer.
        std::vector<std::uint8_t> answer = {0, 0};
        const auto page = d[0] == 0 ? SmartDataPage(*dev, now) : SmartThresholdPage(*dev);
        answer.insert(answer.end(), page.begin(), page.end());
        return Reply::Data(std::move(answer));
    }
    case 4:
        // A disabled drive or an unknown option gets status {1, 0}, and no start time is recorded.
        if (!dev->smartEnabled) {
            return Reply::Data({1, 0});
        }
        if (d[6] == 0) {
            dev->offlineStart = now;
        } else if (d[6] == 1 || d[6] == 2) {
            dev->selfTestStart = now;
            dev->selfTestKind = d[6];
        } else {
            return Reply::Data({1, 0});
        }
        return Reply::Data(ok);
    case 8:
    case 9:
        dev->smartEnabled = d[0] == 8;
        return Reply::Data(ok);
    case 10: {
        const auto& attributes = dev->attributes.empty() ? DefaultAttributes() : dev->attributes;
        // The first answer byte becomes 1 if any attribute with a nonzero threshold has a worst
        // value at or below it. Example: worst 5 against threshold 5 counts, and a threshold of 0
        // never counts.
        const bool exceeded =
            std::any_of(attributes.begin(), attributes.end(), [](const SmartAttribute& a) {
                return a.threshold != 0 && a.worst <= a.threshold;
            });
        return Reply::Data({std::uint8_t(exceeded ? 1 : 0), 0, 0, 0});
    }
    case 16: {
        // The option is the share of the disk to test, in percent; the run time scales with it.
        const std::uint8_t percent = std::uint8_t(std::clamp<int>(d[6], 1, 100));
        dev->rwStart = now;
        dev->rwDuration = std::max(1.0, dev->rwSeconds * percent / 100.0);
        m_LastRwPercent = percent;
        return Reply::Data(ok);
    }
    case 17:
        return Reply::Data({std::uint8_t(m_LastRwPercent), std::uint8_t(m_LastRwPercent >> 8)});
    case 18:
        return Reply::Data(RwProgress(*dev, now));
    // Unknown commands get the success status.
    default:
        return Reply::Data(ok);
    }
}

// Data bytes 0-3 hold the member mask, and the 16-byte name starts at byte 4, where a zero byte
// selects the default name. Every selected device must exist, have capacity, have state bit 0x40
// set and belong to no raid set. The first failure refuses the whole request before anything
// changes.
Reply Controller::HandleCreateRaidSet(const Request& r) {
    const auto& d = r.data;
    if (d.size() < 20) {
        return Reply::Letter(kLetterParameter);
    }
    const std::uint32_t mask = GetLe32(d, 0);
    if (mask == 0) {
        return Reply::Letter(kLetterParameter);
    }
    std::vector<int> members;
    for (int n = 0; n < 32; ++n) {
        if ((mask & (1u << n)) == 0) {
            continue;
        }
        const DeviceModel* dev = FindDevice(n);
        const bool inRaidSet = std::any_of(
            m_Model.raidSets.begin(), m_Model.raidSets.end(), [n](const RaidSetModel& rs) {
                return std::find(rs.members.begin(), rs.members.end(), n) != rs.members.end();
            });
        if (dev == nullptr || dev->capacity == 0 || (dev->state & 0x40) == 0 || inRaidSet) {
            return Reply::Letter(kLetterNoDrive);
        }
        members.push_back(n);
    }
    // Takes the lowest free number, so a freed number is reused; it must stay below raidSetLimit.
    int number = 0;
    while (FindRaidSet(number) != nullptr) {
        ++number;
    }
    if (number >= m_Model.sys.raidSetLimit) {
        return Reply::Letter(kLetterParameter);
    }
    RaidSetModel raidSet;
    raidSet.number = number;
    raidSet.members = members;
    if (d[4] == 0) {
        char name[48];
        // Example: number 3 gives "Raid Set # 003".
        std::snprintf(name, sizeof name, "Raid Set # %03d", number);
        raidSet.name = name;
    } else {
        raidSet.name = std::string(GetText(d, 4, 16)); // as sent, padding included
    }
    // Members get state 0x0088 only after every check has passed, so a refused request leaves
    // devices untouched.
    for (int n : members) {
        FindDevice(n)->state = 0x0088;
    }
    m_Model.raidSets.push_back(raidSet);
    AppendEvent(EventModel{1, 0, 0, 0, 0, 0, raidSet.name});
    return Reply::Letter(kLetterOk);
}

// Data byte 0 names the raid set, the name is at bytes 1-16, the 64-bit capacity at 17, and the
// level, stripe exponent, channel, id, lun, tcq and cache at bytes 25-31. Bit 0 of byte 33 selects
// foreground initialisation.
Reply Controller::HandleCreateVolumeSet(const Request& r, double now) {
    const auto& d = r.data;
    if (d.size() < 41) {
        return Reply::Letter(kLetterParameter);
    }
    RaidSetModel* raidSet = FindRaidSet(d[0]);
    if (raidSet == nullptr) {
        return Reply::Letter(kLetterNoRaidSet);
    }
    VolumeSetModel v;
    v.raidSet = raidSet->number;
    v.capacity = GetLe64(d, 17);
    v.level = d[25];
    if (v.capacity == 0 || v.level > 5 || d[26] > 5 || d[27] > 1 || d[28] > 15 || d[29] > 7) {
        return Reply::Letter(kLetterParameter);
    }
    // The stripe is 8 shifted left by the exponent, so exponents 0-5 give 8 to 256 and 4 gives
    // 128.
    v.stripe = 8u << d[26];
    v.channel = d[27];
    v.id = d[28];
    v.lun = d[29];
    v.tcq = d[30];
    v.cache = d[31];
    // Each channel, id and lun triple may be used by only one volume set.
    for (const auto& other : m_Model.volumeSets) {
        if (other.channel == v.channel && other.id == v.id && other.lun == v.lun) {
            return Reply::Letter(kLetterParameter);
        }
    }
    // Room on the raid set: the smallest member less what its volume sets use already.
    const std::vector<std::uint8_t> record = EncodeRaidSet(m_Model, raidSet);
    std::uint32_t largestFree = 0;
    // Byte 83 of the encoded raid set counts its free-space entries, read as 32-bit values from 84
    // with at most 11. The largest entry times 512 must cover what PerMemberSectors needs per
    // member.
    for (std::size_t i = 0; i < record[83] && i < 11; ++i) {
        largestFree = std::max(largestFree, GetLe32(record, 84 + 4 * i));
    }
    if (PerMemberSectors(v.level, v.capacity, raidSet->members.size()) >
        std::uint64_t(largestFree) * 512) {
        return Reply::Letter(kLetterNoSpace);
    }
    // Takes the lowest free number below volumeSetLimit; example name "Volume Set # 02".
    int number = 0;
    while (FindVolumeSet(number) != nullptr) {
        ++number;
    }
    if (number >= m_Model.sys.volumeSetLimit) {
        return Reply::Letter(kLetterParameter);
    }
    v.number = number;
    if (d[1] == 0) {
        char name[48];
        std::snprintf(name, sizeof name, "Volume Set # %02d", number);
        v.name = name;
    } else {
        v.name = std::string(GetText(d, 1, 16)); // as sent, padding included
    }
    // The volume starts initialising at now for taskSeconds, left for Tick to finish, and the two
    // events are appended in this order.
    v.state = 0x001;
    v.task = VolumeSetModel::Task::Init;
    v.taskStart = now;
    // Foreground initialisation finishes in half the time of background initialisation.
    v.taskSeconds = (d[33] & 1) != 0 ? m_Model.initSeconds / 2 : m_Model.initSeconds;
    m_Model.volumeSets.push_back(v);
    AppendEvent(EventModel{2, 8, 0, 0, 0, 0, v.name});
    AppendEvent(EventModel{2, 0, 0, 0, 0, 0, v.name});
    return Reply::Letter(kLetterOk);
}

} // namespace raidsim
