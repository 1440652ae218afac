/*
 * A simulated RAID controller that answers binary requests. Handle is the entry point: it first
 * advances timed volume tasks with Tick and rejects bad checksums. For restricted products it also
 * refuses commands outside a short list. It then dispatches on the command byte to the status,
 * hardware monitor, SMART, configuration, creation and settings handlers, which encode answers
 * from the ControllerModel. State shared across calls is the model (event ring, event index,
 * configuration memory, volume tasks), the set of senders unlocked by a password, and a bounded
 * log of recent requests. Actions from outside change the model through AppendEvent, StartRebuild
 * and WriteConfigItem.
 */
#include "sim/controller.h"

#include "sim/config_map.h"
#include "sim/guard_tokens.h"
#include "sim/records.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace raidsim {
namespace {

// Returns false, instead of reading past the end, when the data is shorter than offset plus the
// token length.
template <std::size_t N>
bool TokenMatches(const std::vector<std::uint8_t>& data, std::size_t offset,
                  const std::array<char, N>& token) {
    return data.size() >= offset + N && std::memcmp(data.data() + offset, token.data(), N) == 0;
}

// Text fields are kept as sent, padding included, and answered the same way.
std::string FieldText(const std::vector<std::uint8_t>& data, std::size_t offset,
                      std::size_t width) {
    // The width is cut to the bytes left after `offset`. Callers check the data length first, so
    // `offset` never exceeds it.
    return std::string(GetText(data, offset, std::min(width, data.size() - offset)));
}

bool StartsWith(const std::string& text, const char* prefix) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::uint32_t EventTimeNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return PackEventTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
}

Controller::Controller(ControllerModel model) : m_Model(std::move(model)) {}

void Controller::Record(const Request& request, const std::string& sender) {
    if (m_Requests.size() >= kRequestRecordSize) {
        m_Requests.pop_front();
    }
    m_Requests.push_back(
        RecordedRequest{request.command, request.data, request.checksumOk, sender});
}

// True for products whose name starts with either of two fixed prefixes. Handle then answers only
// the commands in kRestrictedSet.
bool Controller::Restricted() const {
    return StartsWith(m_Model.product, "Tavro JBOD Subsystem") ||
           StartsWith(m_Model.product, "Tavro 6G JBOD Subsystem");
}

bool Controller::HasConfigMemory() const {
    // A negative layout or a legacy model means no configuration memory. Otherwise the first five
    // characters of the firmware text are upper-cased and compared as text, so "v1.43" becomes
    // "V1.43" and passes, while "V1.42" does not.
    if (m_Model.configLayout < 0 || m_Model.legacy) {
        return false;
    }
    // Firmware up to V1.42 has no configuration memory access.
    std::string version = m_Model.sys.firmware.substr(0, 5);
    for (char& ch : version) {
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    }
    return version > "V1.42";
}

// Only matters when a password is required; a sender unlocked by command 0x14 stays unlocked.
bool Controller::Guarded(const std::string& sender) const {
    return m_Model.requirePassword && m_Unlocked.count(sender) == 0;
}

DeviceModel* Controller::FindDevice(int number) {
    for (auto& d : m_Model.devices) {
        if (d.number == number) {
            return &d;
        }
    }
    return nullptr;
}

RaidSetModel* Controller::FindRaidSet(int number) {
    for (auto& r : m_Model.raidSets) {
        if (r.number == number) {
            return &r;
        }
    }
    return nullptr;
}

VolumeSetModel* Controller::FindVolumeSet(int number) {
    for (auto& v : m_Model.volumeSets) {
        if (v.number == number) {
            return &v;
        }
    }
    return nullptr;
}

// The newest event goes to the front, and the ring holds at least 16 events. The one-byte index
// advances modulo the smaller of capacity and 256: with capacity 128 it goes from 127 to 0, and
// with capacity 512 it wraps at 256.
void Controller::AppendEvent(EventModel event) {
    if (event.timeStamp == 0) {
        event.timeStamp = EventTimeNow();
    }
    const std::size_t capacity = std::max<std::uint32_t>(m_Model.sys.eventCapacity, 16);
    m_Model.events.push_front(std::move(event));
    while (m_Model.events.size() > capacity) {
        m_Model.events.pop_back();
    }
    // The index is one byte; it wraps with the ring when the ring is not larger than that.
    const unsigned wrap = std::min<unsigned>(unsigned(capacity), 256);
    m_Model.eventIndex = std::uint8_t((m_Model.eventIndex + 1u) % wrap);
}

// Zeroes the whole slot, then copies at most its size. One byte written to a four-byte item leaves
// three zero bytes, and longer input is cut. Returns false when the layout has no such item or the
// slot lies beyond the memory.
bool Controller::WriteConfigItem(int item, const std::vector<std::uint8_t>& bytes) {
    const auto place = FindConfigItem(item, m_Model.configLayout);
    if (!place || place->offset + place->size > m_Model.config.size()) {
        return false;
    }
    std::fill_n(m_Model.config.begin() + place->offset, place->size, std::uint8_t(0));
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), place->size),
                m_Model.config.begin() + place->offset);
    return true;
}

// Every volume on the raid set restarts a rebuild from zero with its own event, and the raid set
// gets a type 1, code 3 event in any case.
void Controller::StartRebuild(RaidSetModel& raidSet, double now) {
    bool any = false;
    for (auto& v : m_Model.volumeSets) {
        if (v.raidSet == raidSet.number) {
            v.state = (v.state & ~0x80u & ~0x2u) | 0x8u;
            v.progress = 0;
            v.task = VolumeSetModel::Task::Rebuild;
            v.taskStart = now;
            v.taskSeconds = m_Model.rebuildSeconds;
            AppendEvent(EventModel{2, 1, 0, 0, 0, 0, v.name});
            any = true;
        }
    }
    AppendEvent(EventModel{1, 3, 0, 0, 0, 0, raidSet.name});
    if (!any) {
        raidSet.degraded = 0; // nothing to rebuild: whole again at once
    }
}

void Controller::Tick(double now) {
    for (auto& v : m_Model.volumeSets) {
        if (v.task == VolumeSetModel::Task::None) {
            continue;
        }
        // Progress is in thousandths. For example, a 100 s task 25 s in gives 250. A task with no
        // positive duration finishes on the first tick.
        const double done = v.taskSeconds <= 0 ? 1.0 : (now - v.taskStart) / v.taskSeconds;
        if (done < 1.0) {
            v.progress = std::uint32_t(std::max(0.0, done) * 1000.0);
            continue;
        }
        v.progress = 0;
        if (v.task == VolumeSetModel::Task::Init) {
            v.state &= ~0x1u;
            // Init clears state bit 0x1 and logs code 4; its elapsed field is the task length in
            // tenths of a second.
            AppendEvent(EventModel{2, 4, 0, 0, std::uint32_t(v.taskSeconds * 10), 0, v.name});
        } else {
            v.state &= ~0x8u;
            v.degraded = 0;
            RaidSetModel* r = FindRaidSet(v.raidSet);
            // The raid set becomes whole only when no other volume on it is still rebuilding.
            const bool othersRebuilding =
                std::any_of(m_Model.volumeSets.begin(), m_Model.volumeSets.end(),
                            [&v](const VolumeSetModel& o) {
                                return &o != &v && o.raidSet == v.raidSet &&
                                       o.task == VolumeSetModel::Task::Rebuild;
                            });
            if (r != nullptr && !othersRebuilding) {
                r->degraded = 0;
            }
            AppendEvent(EventModel{2, 5, 0, 0, std::uint32_t(v.taskSeconds * 10), 0, v.name});
        }
        v.task = VolumeSetModel::Task::None;
    }
}

Reply Controller::Handle(const Request& r, const std::string& sender, double now) {
    // Ticks first so that status answers reflect task progress at `now`.
    Tick(now);
    if (!r.checksumOk) {
        return Reply::Letter(kLetterChecksum);
    }
    static constexpr std::uint8_t kRestrictedSet[] = {0x10, 0x11, 0x12, 0x13, 0x15, 0x17,
                                                      0x23, 0x32, 0xEE, 0xEF, 0xF4};
    if (Restricted() && std::find(std::begin(kRestrictedSet), std::end(kRestrictedSet),
                                  r.command) == std::end(kRestrictedSet)) {
        return Reply::Letter(kLetterUnsupported);
    }
    switch (r.command) {
    case 0x13:
        return Reply::Data(EncodeControllerName(m_Model));
    case 0x23:
        return Reply::Data(EncodeSysInfo(m_Model));
    case 0xF4:
        if (m_Model.controllerCount < 2) {
            return Reply::Letter(kLetterUnsupported);
        }
        // Controller count, then the web port and the first port, each as two little-endian bytes.
        return Reply::Data({std::uint8_t(m_Model.controllerCount), std::uint8_t(m_Model.webPort),
                            std::uint8_t(m_Model.webPort >> 8), std::uint8_t(m_Model.firstPort),
                            std::uint8_t(m_Model.firstPort >> 8)});
    case 0x19:
    case 0x1A:
    case 0x20:
    case 0x21:
    case 0x22:
        return HandleStatus(r);
    case 0x1B:
        return HandleHwMon(r);
    case 0x1C:
        return HandleSmart(r, now);
    case 0x1F:
        return HandleConfig(r, sender);
    case 0x1E:
        if (r.data.empty()) {
            return Reply::Letter(kLetterParameter);
        }
        if (m_Model.snmpAgent.empty()) {
            return Reply::Letter(kLetterUnsupported);
        }
        return Reply{Reply::Kind::ForwardSnmp, r.data, 'A'};
    case 0x36:
        // The client does not wait for an answer to this command, and none is sent.
        return Reply::Silence();
    case 0x14: {
        // The first byte is the password length (at most 15), and the request must carry at least
        // 16 bytes. With no configured password any text unlocks. Once unlocked, the sender stays
        // unlocked for all later requests.
        if (r.data.size() < 16 || r.data[0] > 15) {
            return Reply::Letter(kLetterParameter);
        }
        const std::string text(r.data.begin() + 1, r.data.begin() + 1 + r.data[0]);
        if (!m_Model.password.empty() && text != m_Model.password) {
            return Reply::Letter(kLetterInvalidPassword);
        }
        m_Unlocked.insert(sender);
        return Reply::Letter(kLetterOk);
    }
    case 0x50:
    case 0x60:
        if (Guarded(sender)) {
            return Reply::Letter(kLetterPasswordRequired);
        }
        return r.command == 0x50 ? HandleCreateRaidSet(r) : HandleCreateVolumeSet(r, now);
    default:
        return HandleSettings(r, sender);
    }
}

Reply Controller::HandleStatus(const Request& r) {
    // Answered with the single byte of the current event index, without any parameter.
    if (r.command == 0x19) {
        return Reply::Data({m_Model.eventIndex});
    }
    if (r.data.empty()) {
        return Reply::Letter(kLetterParameter);
    }
    const int n = r.data[0];
    switch (r.command) {
    case 0x1A: {
        // Events are read in blocks of 16: capacity 128 allows blocks 0 to 7. A capacity below 16
        // still allows block 0.
        const int blocks = int(std::max<std::uint32_t>(m_Model.sys.eventCapacity / 16, 1));
        if (n >= blocks) {
            return Reply::Letter(kLetterParameter);
        }
        return Reply::Data(EncodeEventBlock(m_Model, n));
    }
    case 0x20:
        // A number below the limit may still name no raid set; the encoder is then given null.
        if (n >= m_Model.sys.raidSetLimit) {
            return Reply::Letter(kLetterParameter);
        }
        return Reply::Data(EncodeRaidSet(m_Model, FindRaidSet(n)));
    case 0x21:
        if (n >= m_Model.sys.volumeSetLimit) {
            return Reply::Letter(kLetterParameter);
        }
        return Reply::Data(EncodeVolumeSet(m_Model, FindVolumeSet(n)));
    default: {
        if (r.data.size() < 2) {
            return Reply::Letter(kLetterParameter);
        }
        const DeviceModel* found = nullptr;
        if (m_Model.sys.family == 3) {
            // Family 3 addresses a device by slot (first byte) and enclosure (second byte).
            if (r.data[1] > m_Model.sys.enclosureCount) {
                return Reply::Letter(kLetterParameter);
            }
            for (const auto& d : m_Model.devices) {
                if (d.enclosure == r.data[1] && d.slot == n) {
                    found = &d;
                }
            }
        } else {
            if (n >= m_Model.sys.devicePorts) {
                return Reply::Letter(kLetterParameter);
            }
            found = FindDevice(n);
        }
        return Reply::Data(EncodeDevice(m_Model, found));
    }
    }
}

Reply Controller::HandleHwMon(const Request& r) {
    // A legacy model answers its whole legacy block whatever parameters are sent.
    if (m_Model.legacy) {
        return Reply::Data(EncodeLegacyHwMon(*m_Model.legacy));
    }
    if (m_Model.sys.family != 3) {
        if (!r.data.empty()) {
            return Reply::Letter(kLetterUnsupported);
        }
        return Reply::Data(EncodeHwMon(m_Model.hwmon));
    }
    // Family 3 needs an enclosure byte and a page byte. An enclosure accepted here may still be
    // beyond the modelled list; page 0 then encodes null, and pages 1 and 2 are refused.
    if (r.data.size() < 2) {
        return Reply::Letter(kLetterUnsupported);
    }
    const std::size_t e = r.data[0];
    if (e > m_Model.sys.enclosureCount) {
        return Reply::Letter(kLetterParameter);
    }
    const EnclosureModel* enclosure =
        e < m_Model.enclosures.size() ? &m_Model.enclosures[e] : nullptr;
    switch (r.data[1]) {
    case 0:
        return Reply::Data(EncodeEnclosureInfo(enclosure));
    case 1:
        // Page 1 also needs a sub-page byte of at most 4.
        if (r.data.size() < 3 || r.data[2] > 4 || enclosure == nullptr) {
            return Reply::Letter(kLetterParameter);
        }
        return Reply::Data(EncodeEnclosurePage(*enclosure, r.data[2]));
    case 2:
        if (enclosure == nullptr) {
            return Reply::Letter(kLetterParameter);
        }
        return Reply::Data(EncodeEnclosureValues(*enclosure));
    case 3:
        if (enclosure == nullptr || !enclosure->battery) {
            // No value: the one byte of this answer is the charge whatever it is, so a status
            // letter would read as a charge of 65 to 84 percent.
            return Reply::Data({});
        }
        return Reply::Data({*enclosure->battery});
    default:
        return Reply::Letter(kLetterParameter);
    }
}

Reply Controller::HandleSettings(const Request& r, const std::string& sender) {
    static constexpr std::uint8_t kKnown[] = {0x11, 0x12, 0x1D, 0x18, 0x24,
                                              0x32, 0x33, 0x34, 0x35, 0x39};
    // Unknown commands are refused before the password check, so a locked sender gets
    // "unsupported" for them rather than "password required".
    if (std::find(std::begin(kKnown), std::end(kKnown), r.command) == std::end(kKnown)) {
        return Reply::Letter(kLetterUnsupported);
    }
    if (Guarded(sender)) {
        return Reply::Letter(kLetterPasswordRequired);
    }
    const auto& d = r.data;
    // The guard is byte 0 equal to 0x08 followed by the kSetupGuard token; commands 0x11, 0x12 and
    // 0x1D require it.
    const bool setupGuard = d.size() >= 9 && d[0] == 0x08 && TokenMatches(d, 1, kSetupGuard);
    switch (r.command) {
    case 0x11:
        if (!setupGuard || d.size() < 57) {
            return Reply::Letter(kLetterParameter);
        }
        m_Model.sys.vendorModel = FieldText(d, 17, 40);
        return Reply::Letter(kLetterOk);
    case 0x12:
        if (!setupGuard || d.size() < 25) {
            return Reply::Letter(kLetterParameter);
        }
        m_Model.modelText = FieldText(d, 17, 8);
        return Reply::Letter(kLetterOk);
    case 0x1D: {
        if (!setupGuard || d.size() < 15) {
            return Reply::Letter(kLetterParameter);
        }
        // Six clock bytes start at offset 9. Bytes 0x55, 0xAA at offsets 15 and 16 mark the clock
        // as UTC, which is refused when the model has no UTC clock.
        const bool utc = d.size() >= 17 && d[15] == 0x55 && d[16] == 0xAA;
        if (utc && m_Model.sys.utcClock == 0) {
            return Reply::Letter(kLetterParameter);
        }
        std::copy_n(d.begin() + 9, 6, m_Model.clock.begin());
        m_Model.clockUtc = utc;
        return Reply::Letter(kLetterOk);
    }
    case 0x18: {
        if (d.size() < 5 || !TokenMatches(d, 1, kLogoGuard)) {
            return Reply::Letter(kLetterParameter);
        }
        // The logo is stored in 2000-byte blocks, 32 on family 3 and 4 otherwise. Byte 0 is the
        // block number (0xFF clears the logo), so block 2 lands at offset 4000. The first write
        // grows the logo to full size, filled with zeros.
        const std::size_t blocks = m_Model.sys.family == 3 ? 32 : 4;
        if (d[0] == 0xFF) {
            m_Model.logo.clear();
            return Reply::Letter(kLetterOk);
        }
        if (d[0] >= blocks || d.size() < 5 + 2000) {
            return Reply::Letter(kLetterParameter);
        }
        m_Model.logo.resize(blocks * 2000, 0);
        std::copy_n(d.begin() + 5, 2000, m_Model.logo.begin() + std::ptrdiff_t(d[0] * 2000u));
        return Reply::Letter(kLetterOk);
    }
    case 0x24:
        // Clearing the log also resets the index to 0 instead of advancing it.
        m_Model.events.clear();
        m_Model.eventIndex = 0;
        return Reply::Letter(kLetterOk);
    case 0x32: {
        // The length byte must be at most 15 and covered by the data. Only letters and digits are
        // accepted, and length 0 sets an empty password.
        if (d.empty() || d[0] > 15 || d.size() < 1u + d[0]) {
            return Reply::Letter(kLetterParameter);
        }
        const std::string text(d.begin() + 1, d.begin() + 1 + d[0]);
        if (!std::all_of(text.begin(), text.end(),
                         [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); })) {
            return Reply::Letter(kLetterParameter);
        }
        m_Model.password = text;
        return Reply::Letter(kLetterOk);
    }
    case 0x33:
    case 0x34:
    case 0x35: {
        if (d.empty()) {
            return Reply::Letter(kLetterParameter);
        }
        // Upper limits: host mode 1, rebuild priority 3, and maximum ATA mode 3 on family 1 or 255
        // on other families.
        const std::uint8_t limit = r.command == 0x33         ? 1
                                   : r.command == 0x34       ? 3
                                   : m_Model.sys.family == 1 ? 3
                                                             : 255;
        if (d[0] > limit) {
            return Reply::Letter(kLetterParameter);
        }
        (r.command == 0x33   ? m_Model.hostMode
         : r.command == 0x34 ? m_Model.rebuildPriority
                             : m_Model.maxAtaMode) = d[0];
        return Reply::Letter(kLetterOk);
    }
    default: { // 0x39
        if (d.size() < 5) {
            return Reply::Letter(kLetterParameter);
        }
        // Byte 0 (0 or 1) is written to item 32 and bytes 1 to 4 to item 16. Four bytes that are
        // all 0 or all 255 are refused. The write results are not checked, so the answer is OK
        // even when the layout lacks the items.
        const bool allOnes = d[1] == 255 && d[2] == 255 && d[3] == 255 && d[4] == 255;
        const bool allZero = d[1] == 0 && d[2] == 0 && d[3] == 0 && d[4] == 0;
        if (d[0] > 1 || allOnes || allZero) {
            return Reply::Letter(kLetterParameter);
        }
        WriteConfigItem(32, {d[0]});
        WriteConfigItem(16, {d[1], d[2], d[3], d[4]});
        return Reply::Letter(kLetterOk);
    }
    }
}

} // namespace raidsim
