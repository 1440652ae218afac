// The hardware monitor sections of the subsystem text report.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "platform/bytes.h"
#include "link/query_records.h"
#include "report/report_sections.h"

namespace raidmon::report {
namespace {

using platform::ReadFixedText;
using platform::ToU32;

// An enclosure temperature sensor without a reading reports this value.
constexpr std::int32_t kNoTemperature = -20;
// Battery readings equal to these print Not Installed and Failed instead of a percentage.
constexpr std::uint32_t kBatteryMissing = 255;
constexpr std::uint32_t kBatteryFailed = 254;
// A fan word of all ones prints N.A. instead of a speed.
constexpr std::uint16_t kNoFanReading = 0xFFFF;

// Voltage names of the dual-temperature models, by pair index.
constexpr const char* kDualTempVoltageNames[] = {"Power +12V",     "Power +5V",    "Power +3.3V",
                                                 "SATA PHY +2.5V", "DDR-II +1.8V", "PCI-E +1.8V",
                                                 "CPU +1.8V",      "CPU +1.2V",    "DDR-II +0.9V"};

// Names are fixed-width fields, read up to link::kEnclosureNameWidth bytes.
std::string SensorName(const link::EnclosureSensorSection& section, int i) {
    return ReadFixedText(section.names[i], link::kEnclosureNameWidth);
}

// The reported count is bounded by the number of name slots, so the loops never index past the
// names.
int SensorCount(const link::EnclosureSensorSection& section) {
    return section.count < link::kEnclosureNames ? section.count : link::kEnclosureNames;
}

// A 32-bit reading as the signed number the report prints.
long Signed(const platform::Le32& value) {
    // Reinterprets the stored 32 bits as signed: 0xFFFFFFEC reads as -20, the no-temperature
    // value.
    return static_cast<long>(static_cast<std::int32_t>(ToU32(value)));
}

void WriteVoltages(ReportFile& out, const link::EnclosureSensorSection& s) {
    for (int i = 0; i < SensorCount(s); ++i) {
        // Readings are thousandths of a volt: 12150 prints as 12.150 V.
        out.Print("  %-16s : %2.3lf V\n", SensorName(s, i).c_str(),
                  static_cast<double>(ToU32(s.first[i])) / 1000.0);
    }
}

void WriteFans(ReportFile& out, const link::EnclosureSensorSection& s) {
    for (int i = 0; i < SensorCount(s); ++i) {
        out.Print("  %-16s : %ld RPM\n", SensorName(s, i).c_str(), Signed(s.first[i]));
    }
}

bool ReadHwMon(ReportJob& job, std::int32_t kind, std::uint16_t* values) {
    return Locked(job, [&](link::CQellibALL& l) { return l.QelGetHWMon(kind, values); }) ==
           link::kStatusSuccess;
}

// The count word of a classic monitor array, bounded by the values it can hold.
int Count(const std::uint16_t* values) {
    // values[0] holds the count and the readings follow from values[1]; the count is bounded by
    // link::kHWMonMaxValues.
    return values[0] < link::kHWMonMaxValues ? values[0] : link::kHWMonMaxValues;
}

// The decimal model number after the four-character prefix of the model text ("QEL-4412").
unsigned long ModelNumber(const std::string& model) {
    // "QEL-4412" gives 4412; text of four characters or fewer, or without digits after the prefix,
    // gives 0.
    return model.size() > 4 ? std::strtoul(model.c_str() + 4, nullptr, 10) : 0;
}

// The padding aligns the colon with the other lines of the same layout.
void WriteFan(ReportFile& out, int n, std::uint16_t value, const char* padding) {
    if (value == kNoFanReading) {
        out.Print("Fan#%d Speed (RPM)%s: N.A.\n", n, padding);
    } else {
        out.Print("Fan#%d Speed (RPM)%s: %d\n", n, padding, value);
    }
}

} // namespace

// The controller's temperatures, fans, voltages and batteries come first, then, per enclosure,
// voltages, fans, power units and temperatures.
void WriteEnclosureHwMonitorSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("[The Hardware Monitor Information]\n");
    out.Rule(53, "\n");
    out.Write("[Controller H/W Monitor]\n");
    // One record is reused for the controller and every enclosure; each successful query
    // overwrites it.
    auto hwmon = std::make_unique<link::_ENCLOSURE_HWMON>();
    // The controller's own sensors sit at the index after the last enclosure.
    if (Locked(job, [&](link::CQellibALL& l) {
            return l.GetEnclosureHWMon(sys.enclosureCount, hwmon.get());
        }) == link::kStatusSuccess) {
        const link::EnclosureSensorSection& t = hwmon->temperatures;
        for (int i = 0; i < SensorCount(t); ++i) {
            out.Print("  %-16s : %ld C\n", SensorName(t, i).c_str(), Signed(t.first[i]));
        }
        WriteFans(out, hwmon->fans);
        WriteVoltages(out, hwmon->voltages);
        const link::EnclosureSensorSection& b = hwmon->battery;
        for (int i = 0; i < SensorCount(b); ++i) {
            const std::uint32_t value = ToU32(b.first[i]);
            const std::string name = SensorName(b, i);
            if (value == kBatteryMissing) {
                out.Print("  %-16s : Not Installed\n", name.c_str());
            } else if (value == kBatteryFailed) {
                out.Print("  %-16s : Failed\n", name.c_str());
            } else {
                out.Print("  %-16s : %d%%\n", name.c_str(), static_cast<int>(value));
            }
        }
    }
    // An enclosure whose information cannot be read, or whose type is 0, is skipped along with its
    // sensors.
    for (int i = 0; i < sys.enclosureCount; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        link::_ENCLOSURE_INFO info{};
        if (Locked(job, [&](link::CQellibALL& l) { return l.GetEnclosureInfo(index, &info); }) !=
                link::kStatusSuccess ||
            info.type == 0) {
            continue;
        }
        out.Print("[Enclosure#%d : %s%s%s]\n", i + 1, ReadFixedText(info.vendor).c_str(),
                  ReadFixedText(info.product).c_str(), ReadFixedText(info.revision).c_str());
        if (Locked(job, [&](link::CQellibALL& l) {
                return l.GetEnclosureHWMon(index, hwmon.get());
            }) != link::kStatusSuccess) {
            continue;
        }
        WriteVoltages(out, hwmon->voltages);
        WriteFans(out, hwmon->fans);
        const link::EnclosureSensorSection& p = hwmon->powers;
        for (int k = 0; k < SensorCount(p); ++k) {
            // A power unit reading exactly 1 is OK; every other value prints FAILED.
            out.Print("  %-16s : %s\n", SensorName(p, k).c_str(),
                      ToU32(p.first[k]) == 1 ? "OK" : "FAILED");
        }
        const link::EnclosureSensorSection& t = hwmon->temperatures;
        for (int k = 0; k < SensorCount(t); ++k) {
            // Enclosure temperatures of -20 print N.A.; the controller's temperatures above have
            // no such check.
            if (Signed(t.first[k]) == kNoTemperature) {
                out.Print("  %-16s : %s\n", SensorName(t, k).c_str(), "N.A.");
            } else {
                out.Print("  %-16s : %ld C\n", SensorName(t, k).c_str(), Signed(t.first[k]));
            }
        }
    }
    out.Rule(53, "\n");
}

void WriteClassicHwMonitorSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    link::_CONTROLLER_NAME name{};
    if (Locked(job, [&](link::CQellibALL& l) { return l.GetControllerName(&name); }) !=
        link::kStatusSuccess) {
        return;
    }
    const std::string model = ReadFixedText(name.model);
    const unsigned long modelNumber = ModelNumber(model);
    // The two legacy models are matched case-insensitively and read from one raw byte block
    // instead of the per-kind monitor arrays.
    const bool legacy =
        strcasecmp(model.c_str(), "QEL-7730") == 0 || strcasecmp(model.c_str(), "QEL-7740") == 0;
    ReportFile& out = job.file;

    if (legacy) {
        std::uint8_t raw[link::kHWMonRawSize] = {};
        if (Locked(job, [&](link::CQellibALL& l) { return l.GetHWMonRaw(raw); }) !=
            link::kStatusSuccess) {
            return;
        }
        out.Write("[The Hardware Monitor Information]\n");
        out.Rule(43, "\n");
        // Fan speed, the +12, +5, +3.3 and +1.5 V readings (16-bit each), then the controller
        // and backplane temperatures (a byte each).
        out.Print("Controller Temp : %d (Celsius)\n", raw[10]);
        out.Print("BackPlane Temp  : %d (Celsius)\n", raw[11]);
        // The fan speed is the 16-bit word at bytes 0-1; the four voltages follow at bytes 2, 4, 6
        // and 8, divided by 1000.
        out.Print("Fan Speed (RPM) : %d\n", platform::LoadLe16(raw));
        static constexpr const char* kLabels[] = {"Power +12.00V   ", "Power +5.00V    ",
                                                  "Power +3.30V    ", "Power +1.50V    "};
        for (int v = 0; v < 4; ++v) {
            out.Print("%s: %2.3lf\n", kLabels[v],
                      static_cast<double>(platform::LoadLe16(raw + 2 + 2 * v)) / 1000.0);
        }
        out.Rule(43, "\n");
        return;
    }

    std::uint16_t fans[link::kHWMonWords] = {};
    std::uint16_t temps[link::kHWMonWords] = {};
    std::uint16_t volts[link::kHWMonWords] = {};
    std::uint16_t batteries[link::kHWMonWords] = {};
    // The reads stop at the first failure, and then nothing at all is written.
    if (!ReadHwMon(job, link::HWMON_FAN_INFO, fans) ||
        !ReadHwMon(job, link::HWMON_TEMP_INFO, temps) ||
        !ReadHwMon(job, link::HWMON_VOLT_INFO, volts) ||
        !ReadHwMon(job, link::HWMON_BAT_INFO, batteries)) {
        return;
    }
    out.Write("[The Hardware Monitor Information]\n");
    out.Rule(43, "\n");
    const int fanCount = Count(fans);
    const int tempCount = Count(temps);
    // Voltages come as pairs of words, nominal then reading: six words give three pairs, for
    // example 12000 and 12150 print "Power +12.00V" with 12.150.
    const int pairCount = Count(volts) / 2;
    // Controller kinds 1 and 2 use this layout; every other kind uses the one below.
    if (sys.controllerKind == 1 || sys.controllerKind == 2) {
        for (int n = 1; n <= fanCount; ++n) {
            WriteFan(out, n, fans[n], "   ");
        }
        // Each battery word after the count prints one status line, using the same 255 and 254
        // meanings as the enclosure batteries.
        for (int b = 1; b <= Count(batteries); ++b) {
            const std::uint16_t value = batteries[b];
            if (value == kBatteryMissing) {
                out.Write("Battery Status      : Not Installed\n");
            } else if (value == kBatteryFailed) {
                out.Write("Battery Status      : Failed\n");
            } else {
                out.Print("Battery Status      : %d%%\n", value);
            }
        }
        // These four model numbers report a CPU and a controller temperature before the disk
        // temperatures.
        const bool dualTemperature = modelNumber == 4412 || modelNumber == 4413 ||
                                     modelNumber == 4416 || modelNumber == 4418;
        if (dualTemperature) {
            out.Print("%-20.20s: %d (Celsius)\n", "CPU Temperature", temps[1]);
            out.Print("%-20.20s: %d (Celsius)\n", "Ctrl Temperature", temps[2]);
            for (int p = 0; p < pairCount; ++p) {
                // Pairs beyond the named ones have no name.
                const char* label = p < static_cast<int>(std::size(kDualTempVoltageNames))
                                        ? kDualTempVoltageNames[p]
                                        : "";
                // Only the second word of each pair, the reading, is printed, named by the pair's
                // position.
                out.Print("%-20.20s: %2.3lf\n", label,
                          static_cast<double>(volts[1 + 2 * p + 1]) / 1000.0);
            }
            // The disks start after the two board temperatures: t = 2 prints temps[3] as HDD #1.
            for (int t = 2; t < tempCount; ++t) {
                out.Print("HDD #%-2d Temp.       : %d\n", t - 1, temps[1 + t]);
            }
        } else {
            // Without board temperatures every entry is a disk: temps[1] is HDD #1.
            for (int t = 0; t < tempCount; ++t) {
                out.Print("HDD #%-2d Temp.       : %d\n", t + 1, temps[1 + t]);
            }
        }
    } else {
        for (int p = 0; p < pairCount; ++p) {
            out.Print("Power +%-5.2lfV       : %2.3lf\n",
                      static_cast<double>(volts[1 + 2 * p]) / 1000.0,
                      static_cast<double>(volts[1 + 2 * p + 1]) / 1000.0);
        }
        for (int n = 1; n <= fanCount; ++n) {
            WriteFan(out, n, fans[n], "  ");
        }
        // temps[1] is the controller here, so t = 1 prints temps[2] as HDD #1.
        out.Print("Controller Temp     : %d (Celsius)\n", temps[1]);
        for (int t = 1; t < tempCount; ++t) {
            out.Print("HDD #%-2d Temp.       : %d\n", t, temps[1 + t]);
        }
    }
    out.Rule(43, "\n");
}

} // namespace raidmon::report
