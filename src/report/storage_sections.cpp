// The raid set, volume set and drive sections of the subsystem text report.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/bytes.h"
#include "link/query_records.h"
#include "platform/str_format.h"
#include "report/report_sections.h"
#include "report/report_tables.h"

namespace raidmon::report {
namespace {

using platform::ReadFixedText;
using platform::ToU16;
using platform::ToU32;
using platform::ToU64;

// Free segments count in units of 512 sectors (262,144 bytes).
constexpr double kFreeSegmentBytes = 512.0 * 512.0;

// Indexed by the volume set's raidLevel; levels 2 and 5 (Raid3 and PassThr here) get no stripe
// size in StripeText.
constexpr const char* kRaidLevelTexts[] = {"Raid0", "Raid1+0", "Raid3",
                                           "Raid5", "Raid6",   "PassThr"};
// Level names for a volume set flagged as spanning raid sets, by the same raidLevel index; only
// indexes 2 to 4 have a name.
constexpr const char* kSpannedLevelTexts[] = {"Unknown", "Unknown", "Raid30",
                                              "Raid50",  "Raid60",  "Unknown"};

} // namespace

// Picks one state for a complete raid set from its degraded counter and the OR of its volume sets'
// state flags, checked in a fixed order: all volumes failed, then degraded, initializing,
// migrating, rebuilding, checking, and last a pending rebuild, which also reads as Degraded. So a
// set with one volume rebuilding and another checking reports Rebuilding.
const char* CompleteRaidSetState(std::uint32_t degraded, std::uint32_t flags, bool allFailed) {
    if (allFailed) {
        return "Failed";
    }
    if (degraded != 0) {
        return "Degraded";
    }
    if ((flags & (link::kVolumeInitializing | link::kVolumeNeedsInit)) != 0) {
        return "Initializing";
    }
    if ((flags & (link::kVolumeMigrating | link::kVolumeNeedsMigration)) != 0) {
        return "Migrating";
    }
    if ((flags & link::kVolumeRebuilding) != 0) {
        return "Rebuilding";
    }
    if ((flags & link::kVolumeChecking) != 0) {
        return "Checking";
    }
    if ((flags & link::kVolumeNeedsRebuild) != 0) {
        return "Degraded";
    }
    return "Normal";
}

// progress counts tenths of a percent: 455 gives "Rebuilding(45.5%)" and 1000 gives "(100.0%)".
std::string WithProgress(const char* what, std::uint32_t progress) {
    return platform::StrFormat("%s(%3.1f%%)", what, static_cast<double>(progress) / 10.0);
}

// Checks the state flags in a fixed order, so an initializing volume reads as Initializing even
// when its failed bit is also set. Running operations carry the progress value, pending ones do
// not. With no flags the degraded counter chooses Degraded or Normal; with flags set but none of
// these recognized it chooses Degraded or Unknown.
std::string VolumeStateText(const link::_VOLUMESET_INFO& info) {
    const std::uint32_t flags = ToU32(info.state);
    const bool degraded = ToU32(info.degraded) != 0;
    const std::uint32_t progress = ToU32(info.progress);
    if (flags == 0) {
        return degraded ? "Degraded" : "Normal";
    }
    if ((flags & link::kVolumeInitializing) != 0) {
        return WithProgress("Initializing", progress);
    }
    if ((flags & link::kVolumeFailed) != 0) {
        return "Failed";
    }
    if ((flags & link::kVolumeMigrating) != 0) {
        return WithProgress("Migrating", progress);
    }
    if ((flags & link::kVolumeRebuilding) != 0) {
        return WithProgress("Rebuilding", progress);
    }
    if ((flags & link::kVolumeNeedsInit) != 0) {
        return "Need Init";
    }
    if ((flags & link::kVolumeNeedsMigration) != 0) {
        return "Need Migrate";
    }
    if ((flags & link::kVolumeNeedsRebuild) != 0) {
        return "Need Rebuild";
    }
    if ((flags & link::kVolumeChecking) != 0) {
        return WithProgress("Checking", progress);
    }
    if ((flags & link::kVolumeNeedsCheck) != 0) {
        return "Need Check";
    }
    return degraded ? "Degraded" : "Unknown";
}

// stripeSize counts 512-byte sectors: 8 is 4K and 256 is 128K. Any other value prints an empty
// field.
const char* StripeText(const link::_VOLUMESET_INFO& info) {
    if (info.raidLevel == 2 || info.raidLevel == 5) {
        return "N.A.";
    }
    switch (ToU32(info.stripeSize)) {
    case 8:
        return "4K";
    case 16:
        return "8K";
    case 32:
        return "16K";
    case 64:
        return "32K";
    case 128:
        return "64K";
    case 256:
        return "128K";
    default:
        return "";
    }
}

// The spanning flag is tested before the JBOD raid function, so a spanned volume always takes its
// name from the spanned table.
const char* RaidLevelText(const link::_VOLUMESET_INFO& info, const link::_SYS_INFO& sys) {
    if ((ToU32(info.extendedFlags) & link::kVolumeSpansRaidSets) != 0) {
        return TableText(kSpannedLevelTexts, info.raidLevel);
    }
    if (sys.raidFunction == 1) {
        return "JBOD";
    }
    return TableText(kRaidLevelTexts, info.raidLevel);
}

// Raw space left is the largest free segment, not the sum of them, on every member: a largest
// segment of 1000 units on 4 members gives 1000 × 4 × 262,144 bytes, about 1.05 GB. The count is
// capped at the array's size, and entry 0 is taken even when the count is zero.
double FreeRawGb(const link::_RAIDSET_INFO& info) {
    std::uint32_t largest = ToU32(info.freeSegmentSize[0]);
    const int segments =
        std::min<int>(info.freeSegmentCount, static_cast<int>(std::size(info.freeSegmentSize)));
    for (int s = 1; s < segments; ++s) {
        largest = std::max(largest, ToU32(info.freeSegmentSize[s]));
    }
    return static_cast<double>(largest) * info.memberCount * kFreeSegmentBytes / 1000000000.0;
}

namespace {

// The signed 32-bit reading of a counter, as the report has always printed it.
long Signed32(std::uint32_t value) {
    // Example: 0xFFFFFFFF prints as -1.
    return static_cast<long>(static_cast<std::int32_t>(value));
}

} // namespace

// Decimal gigabytes: 2,000,000 sectors × 512 bytes is 1.024 GB.
double SectorsToGb(std::uint64_t sectors) {
    return static_cast<double>(sectors) * 512.0 / 1000000000.0;
}

// The first four bytes as a dotted quad, each printed as an unsigned decimal.
std::string DottedAddress(const std::uint8_t* bytes) {
    return platform::StrFormat("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// True only when GetSysInfo, run through Locked, returns kStatusSuccess.
bool ReadSysInfo(ReportJob& job, link::_SYS_INFO* info) {
    return Locked(job, [info](link::CQellibALL& l) { return l.GetSysInfo(info); }) ==
           link::kStatusSuccess;
}

// Nothing is written, not even the heading, when the system information or the raid set list
// cannot be read.
void WriteRaidSetSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    auto list = std::make_unique<link::RaidSetList>();
    if (Locked(job, [&list](link::CQellibALL& l) { return l.GetRaidSetList(list.get()); }) !=
        link::kStatusSuccess) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("[The RaidSets Information]\r\n");
    out.Rule(43, "\r\n");
    // The controller's count is capped so that entries is never indexed past kMaxRaidSetEntries.
    const std::uint32_t count =
        std::min<std::uint32_t>(ToU32(list->count), link::kMaxRaidSetEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const link::_RAIDSET_INFO& info = list->entries[i].info;
        // The system information is read again for each entry; when that fails the entry is left
        // out of the report.
        if (!ReadSysInfo(job, &sys)) {
            continue;
        }
        // A set without the complete bit is reported as Incompleted and its volume sets are not
        // read.
        const char* state = "Incompleted";
        if ((info.state & link::kRaidSetComplete) != 0) {
            std::uint32_t flags = 0;
            // Starts true only when there is at least one volume set, so a complete set with none
            // never reads as Failed.
            bool allFailed = info.volumeCount > 0;
            bool readFailed = false;
            // Collects the state bits of all the set's volume sets and whether every one has
            // failed; the loop stops at the first one that cannot be read.
            for (int j = 0; j < info.volumeCount && !readFailed; ++j) {
                const int number = link::RaidSetVolumeNumber(info, j);
                link::_VOLUMESET_INFO volume{};
                // A volume set the record cannot name cannot be read either.
                readFailed = number < 0 || Locked(job, [&](link::CQellibALL& l) {
                                               return l.GetVolumeSetInfo(
                                                   static_cast<std::uint8_t>(number), &volume);
                                           }) != link::kStatusSuccess;
                flags |= ToU32(volume.state);
                allFailed = allFailed && (ToU32(volume.state) & link::kVolumeFailed) != 0;
            }
            // Such a raid set is left out of the report entirely rather than shown with a partial
            // state.
            if (readFailed) {
                continue;
            }
            state = CompleteRaidSetState(ToU32(info.degraded), flags, allFailed);
        }
        // Total raw capacity counts every member at the smallest member's size: 4 members with a
        // smallest of 1.0 GB give 4.0 GB.
        const double memberGb = SectorsToGb(ToU64(info.smallestMemberSize));
        const double totalGb = info.memberCount * memberGb;
        const double freeGb = FreeRawGb(info);
        out.Print("Raid Set Name        : %s\n", ReadFixedText(info.name).c_str());
        out.Print("Member Disks         : %d\n", info.memberCount);
        out.Print("Total Raw Capacity   : %.1fGB\n", totalGb);
        out.Print("Free Raw Capacity    : %.1fGB\n", freeGb);
        out.Print("Min Member Disk Size : %.1fGB\n", memberGb);
        out.Print("Raid Set State       : %s\n", state);
        out.Write("\r\n\r\n");
    }
}

// Same shape as the raid set section: nothing is written when the system information or volume set
// list cannot be read, and an entry is left out when the system information reread or its raid
// set's information fails.
void WriteVolumeSetSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    auto list = std::make_unique<link::VolumeSetList>();
    if (Locked(job, [&list](link::CQellibALL& l) { return l.GetVolumeSetList(list.get()); }) !=
        link::kStatusSuccess) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("[The VolumeSets Information]\r\n");
    out.Rule(43, "\r\n");
    const std::uint32_t count =
        std::min<std::uint32_t>(ToU32(list->count), link::kMaxVolumeSetEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const link::_VOLUMESET_INFO& info = list->entries[i].info;
        if (!ReadSysInfo(job, &sys)) {
            continue;
        }
        // The raid set is read even for a spanned volume, whose raid set name is not printed; a
        // failed read still drops the entry.
        link::_RAIDSET_INFO raidSet{};
        if (Locked(job, [&](link::CQellibALL& l) {
                return l.GetRaidSetInfo(info.raidSetNumber, &raidSet);
            }) != link::kStatusSuccess) {
            continue;
        }
        const bool spanned = (ToU32(info.extendedFlags) & link::kVolumeSpansRaidSets) != 0;
        out.Print("Volume Set Name : %s\n", ReadFixedText(info.name).c_str());
        if (!spanned) {
            out.Print("Raid Set Name   : %s\n", ReadFixedText(raidSet.name).c_str());
        }
        out.Print("Volume Capacity : %.1fGB\n", SectorsToGb(ToU64(info.capacity)));
        // Channel, id and lun print as two digits each: 0, 1, 0 gives 00/01/00.
        out.Print("SCSI Ch/Id/Lun  : %s\n",
                  platform::StrFormat("%02d/%02d/%02d", info.scsiChannel, info.scsiId, info.scsiLun)
                      .c_str());
        out.Print("Raid Level      : %s\n", RaidLevelText(info, sys));
        out.Print("Stripe Size     : %s\n", StripeText(info));
        // A spanned volume prints spans times members per span, such as 2*4.
        if (spanned) {
            out.Print("Member Disks    : %d*%d\n", info.spanCount, info.memberCount);
        } else {
            out.Print("Member Disks    : %d\n", info.memberCount);
        }
        out.Print("Cache Mode      : %s\n", info.cacheMode != 0 ? "Write Back" : "Write Through");
        out.Print("Tagged Queuing  : %s\n", info.taggedQueuing != 0 ? "Enabled" : "Disabled");
        out.Print("Volume State    : %s\n", VolumeStateText(info).c_str());
        out.Write("\r\n\r\n");
    }
}

// Nothing is written when the system information or device list cannot be read. SAS-family
// controllers get a type, address and enclosure location per drive; others get an IDE channel
// number.
void WriteDriveSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    auto list = std::make_unique<link::DeviceList>();
    if (Locked(job, [&list](link::CQellibALL& l) { return l.GetDeviceList(list.get()); }) !=
        link::kStatusSuccess) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("[Drives Information] \n");
    out.Rule(63, "\n");
    const bool sas = sys.controllerFamily == kSasFamily;
    constexpr int kSlotNames = link::kEnclosureNames;
    constexpr int kNameWidth = link::kEnclosureNameWidth;
    char slotNames[kSlotNames][kNameWidth] = {};
    int currentEnclosure = -1;
    const std::uint32_t count =
        std::min<std::uint32_t>(ToU32(list->count), link::kMaxDeviceEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const link::DeviceListEntry& entry = list->entries[i];
        const link::_DEVICE_INFO& info = entry.info;
        // A byte copy of the record, so the counters and attributes can be read at fixed byte
        // offsets with the little-endian loaders.
        std::uint8_t raw[sizeof info];
        std::memcpy(raw, &info, sizeof raw);
        // The enclosure page is fetched only when the enclosure differs from the previous entry's,
        // so a run of drives in one enclosure costs a single read.
        if (sas && entry.enclosure != currentEnclosure) {
            currentEnclosure = entry.enclosure;
            std::uint8_t page[2048] = {};
            if (Locked(job, [&](link::CQellibALL& l) {
                    return l.GetEnclosurePage(entry.enclosure, 0, page, sizeof page);
                }) == link::kStatusSuccess) {
                // The start of page 0 is taken as the table of slot names, kEnclosureNames names
                // of kEnclosureNameWidth bytes each.
                std::memcpy(slotNames, page, sizeof slotNames);
            }
        }
        const std::uint16_t state = ToU16(info.state);
        // A slot whose low state byte is zero holds no drive; its text fields and capacity print
        // as N.A. and 0.0, though the counters and attributes below are still printed.
        const bool empty = (state & 0xFF) == 0;
        const bool sata = (state & link::kDeviceSata) != 0;
        if (sas) {
            const char* type = empty ? "N.A." : (sata ? "SATA" : "SAS");
            // Slots beyond the location table have no name.
            const std::string location =
                entry.slot < kSlotNames ? ReadFixedText(slotNames[entry.slot], kNameWidth) : "";
            out.Print("Device Type                        : %s(%llX)\n", type,
                      static_cast<unsigned long long>(ToU64(info.sasAddress)));
            // Enclosure numbers print one-based, so enclosure 0 is Enclosure#1; the IDE channel
            // below is one-based the same way.
            out.Print("Device Location                    : Enclosure#%d %s\n", entry.enclosure + 1,
                      location.c_str());
        } else {
            out.Print("IDE Channel                        : %d\n", entry.slot + 1);
        }
        const std::string na = "N.A.";
        out.Print("Model Name                         : %s\n",
                  (empty ? na : ReadFixedText(info.model)).c_str());
        out.Print("Serial Number                      : %s\n",
                  (empty ? na : ReadFixedText(info.serial, 15)).c_str());
        out.Print("Firmware Rev.                      : %s\n",
                  (empty ? na : ReadFixedText(info.firmware)).c_str());
        out.Print("Disk Capacity                      : %.1fGB\n",
                  empty ? 0.0 : SectorsToGb(ToU64(info.capacity)));
        out.Print("Device State                       : %s\n", empty ? "N.A." : "NORMAL");
        out.Print("Timeout Count                      : %ld\n", Signed32(ToU32(info.timeouts)));
        out.Print("Media Error Count                  : %ld\n", Signed32(ToU32(info.mediaErrors)));
        // Only a SAS drive on a SAS controller gets the rotation speed and error counters; a SATA
        // drive on a SAS controller and every drive on other controllers take the SMART branch.
        if (sas && !sata) {
            static constexpr const char* kCounterLabels[link::kSasCounterCount] = {
                "Read Errors Receovered W/O Delay   ", "Read Errors Receovered W Delay     ",
                "Read Errors Receovered W Retry     ", "Read Errors Receovered             ",
                "Read Total Bytes                   ", "Read Errors Unrecovered            ",
                "Write Errors Receovered W/O Delay  ", "Write Errors Receovered W Delay    ",
                "Write Errors Receovered W Retry    ", "Write Errors Receovered            ",
                "Write Total Bytes                  ", "Write Errors Unrecovered           ",
                "Verify Errors Receovered W/O Delay ", "Verify Errors Receovered W Delay   ",
                "Verify Errors Receovered W Retry   ", "Verify Errors Receovered           ",
                "Verify Errors Unrecovered          ", "Non-Medium Errors                  "};
            out.Print("Rotation Speed                     : %ld(RPM)\n",
                      static_cast<long>(platform::LoadLe16(raw + link::kSasRotationSpeed)));
            out.Print("Device Temperature                 : %ld C\n",
                      static_cast<long>(platform::LoadLe16(raw + link::kSasTemperature)));
            // Each counter is a little-endian 64-bit value, 8 bytes apart from kSasCounters,
            // printed as 16 hex digits.
            for (int c = 0; c < link::kSasCounterCount; ++c) {
                const std::uint64_t value =
                    platform::LoadLe64(raw + link::kSasCounters + 8 * static_cast<std::size_t>(c));
                out.Print("%s: 0x%.16llX\n", kCounterLabels[c],
                          static_cast<unsigned long long>(value));
            }
        } else {
            struct Attribute {
                const char* label;
                std::size_t offset;
            };
            static constexpr Attribute kAttributes[] = {
                {"SMART Read Error Rate              ", link::kAtaReadErrorRate},
                {"SMART Spinup Time                  ", link::kAtaSpinUpTime},
                {"SMART Reallocation Count           ", link::kAtaReallocationCount},
                {"SMART Seek Error Rate              ", link::kAtaSeekErrorRate},
                {"SMART Spinup Retries               ", link::kAtaSpinUpRetries}};
            out.Print("Device Temperature                 : %ld C\n",
                      static_cast<long>(raw[link::kAtaTemperature]));
            // Each attribute is two adjacent bytes, printed as first(second).
            for (const Attribute& a : kAttributes) {
                out.Print("%s: %ld(%ld)\n", a.label, static_cast<long>(raw[a.offset]),
                          static_cast<long>(raw[a.offset + 1]));
            }
            const std::uint8_t calibration = raw[link::kAtaCalibrationRetries];
            // A first byte of 255 prints N.A. for both values.
            if (calibration == 255) {
                out.Write("SMART Calibration Retries          : N.A.(N.A.)\n");
            } else {
                out.Print("SMART Calibration Retries          : %ld(%ld)\n",
                          static_cast<long>(calibration),
                          static_cast<long>(raw[link::kAtaCalibrationRetries + 1]));
            }
        }
        out.Write("\r\n\r\n");
    }
}

} // namespace raidmon::report
