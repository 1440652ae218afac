// The configuration page sections of the subsystem text report.
#include <string>

#include "link/command_records.h"
#include "platform/bytes.h"
#include "report/report_sections.h"
#include "report/report_tables.h"

namespace raidmon::report {
namespace {

using platform::ReadFixedText;
using platform::ToU16;
using platform::ToU32;

// A system configuration byte that the controller does not offer.
constexpr std::uint8_t kNotOffered = 255;

// The controllerFamily value that SataOnly lines require; SasOnly lines compare with kSasFamily
// instead.
constexpr std::uint8_t kSataFamily = 2;

// Which controller families show a system configuration line.
enum class Families { All, SataOnly, SasOnly };

// One printed setting: its label, where its value comes from, the table that turns the value into
// text, and the families that show it.
struct SettingLine {
    const char* label; // padded to the colon
    int byte;          // record byte; -1: the SATA mode of the system information
    TextTable texts;
    Families families;
};

// The lines of the system configuration page, in the order they are printed.
const SettingLine kSystemLines[] = {
    {"System Beeper Setting         ", 0, kOnOffTexts, Families::All},
    {"Background Task Priority      ", 1, kTaskPriorityTexts, Families::All},
    {"JBOD/RAID Configuration       ", 2, kJbodRaidTexts, Families::All},
    {"Max SATA Mode Supported       ", -1, kSataModeTexts, Families::SataOnly},
    {"SATA NCQ Support              ", 16, kEnabledFirstTexts, Families::SasOnly},
    {"HDD Read Ahead Cache          ", 3, kHddReadAheadTexts, Families::All},
    {"Volume Data Read Ahead        ", 17, kVolumeReadAheadTexts, Families::All},
    {"HDD Queue Depth               ", 18, kQueueDepthTexts, Families::SasOnly},
    {"Stagger Power On Control      ", 4, kStaggerTexts, Families::All},
    {"Spin Down Idle HDD (Minutes)  ", 5, kSpinDownTexts, Families::All},
    {"Empty HDD Slot LED            ", 8, kSlotLedTexts, Families::SataOnly},
    {"HDD SMART Status Polling      ", 10, kOnOffTexts, Families::SataOnly},
    {"Auto Activate Incomplete Raid ", 13, kOnOffTexts, Families::All},
    {"Disk Write Cache Mode         ", 14, kWriteCacheTexts, Families::All},
    {"Disk Capacity Truncation Mode ", 15, kTruncationTexts, Families::All},
};

// Picks whether a line is shown for the controller's family; a family matching neither constant
// sees only the All lines.
bool FamilyShows(Families families, std::uint8_t family) {
    switch (families) {
    case Families::SataOnly:
        return family == kSataFamily;
    case Families::SasOnly:
        return family == kSasFamily;
    case Families::All:
        break;
    }
    return true;
}

// Quotes the name and angles the address: name Ops with address A gives "Ops"<A>.
std::string Party(const link::MailParty& party) {
    std::string text = "\"";
    text += ReadFixedText(party.name);
    text += "\"<";
    text += ReadFixedText(party.address);
    text += '>';
    return text;
}

} // namespace

// Writes nothing at all, not even the heading, when the system information or the configuration
// cannot be read.
void WriteSystemConfigSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    link::SystemConfig config{};
    if (Locked(job, [&](link::CQellibALL& l) { return l.GetSystemConfig(&config); }) !=
        link::kStatusSuccess) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("[The System Configuration]\n");
    out.Rule(53, "\n");
    // Lines print in table order; a SAS family controller, for example, skips the Max SATA Mode,
    // slot LED and SMART polling lines but shows NCQ and queue depth.
    for (const SettingLine& line : kSystemLines) {
        if (!FamilyShows(line.families, sys.controllerFamily)) {
            continue;
        }
        // The SATA mode line comes from the system information, not the configuration record, and
        // is printed without the not-offered check.
        if (line.byte < 0) {
            out.Print("%s: %s\n", line.label, TableText(line.texts, sys.maxSataMode));
            continue;
        }
        // Each other line reads one byte of the configuration record by its table index; several
        // lines may read the same byte on different pages, as byte 4 and 5 are also read by the
        // power section.
        const std::uint8_t value = config.values[line.byte];
        // A setting the controller reports as 255 is left out instead of printing a table text for
        // it.
        if (value != kNotOffered) {
            out.Print("%s: %s\n", line.label, TableText(line.texts, value));
        }
    }
    out.Rule(53, "\n");
}

void WriteFibreSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    // Only the two controller kinds 8 and 9 get this section; others write nothing.
    if (sys.controllerKind != 8 && sys.controllerKind != 9) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("[The Fibre Configuration]\n");
    out.Rule(75, "\n");
    // Channels are printed from 1 but queried from 0; a channel whose query fails is skipped while
    // the section goes on.
    for (int c = 1; c <= sys.hostChannelCount; ++c) {
        link::FibreChannelInfo info{};
        if (Locked(job, [&](link::CQellibALL& l) { return l.GetFibreChannelInfo(c - 1, &info); }) !=
            link::kStatusSuccess) {
            continue;
        }
        const std::uint8_t* n = info.portName;
        // The eight port-name bytes are printed in lower-case hex without zero padding, so a byte
        // 0x05 appears as "5".
        out.Print("Channel %d WWPN:%x-%x-%x-%x-%x-%x-%x-%x\n", c, n[0], n[1], n[2], n[3], n[4],
                  n[5], n[6], n[7]);
        out.Print("Channel %d Speed                : %s\n", c,
                  TableText(kFibreSpeedTexts, info.speed));
        out.Print("Channel %d Topology             : %s\n", c,
                  TableText(kFibreTopologyTexts, info.topology));
        // The loop ID number is followed by the text for its enable flag.
        out.Print("Channel %d Hard Loop ID         : %d %s\n", c, info.hardLoopId,
                  TableText(kEnabledFirstTexts, info.hardLoopIdFlag));
    }
    out.Rule(75, "\n");
}

// The heading and both rules are written even when the configuration cannot be read, giving an
// empty section.
void WriteHddPowerSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("The HDD Power Management Information\n");
    out.Rule(53, "\n");
    link::SystemConfig config{};
    if (Locked(job, [&](link::CQellibALL& l) { return l.GetSystemConfig(&config); }) ==
        link::kStatusSuccess) {
        struct PowerLine {
            const char* label;
            int byte;
            TextTable texts;
        };
        // Printed in this order, each read from one configuration byte; bytes 4 and 5 are the same
        // ones the system page shows.
        static const PowerLine kLines[] = {
            {"Stagger Power On Control      ", 4, kStaggerTexts},
            {"Time To Hdd Low Power Idle    ", 6, kLowPowerIdleTexts},
            {"Time To Hdd Low RPM Mode      ", 7, kLowRpmTexts},
            {"Time To Spin Down Idle HDD    ", 5, kSpinDownTexts}};
        for (const PowerLine& line : kLines) {
            const std::uint8_t value = config.values[line.byte];
            if (value != kNotOffered) {
                out.Print("%s: %s\n", line.label, TableText(line.texts, value));
            }
        }
    }
    out.Rule(53, "\n");
}

// The heading and rules are written even when the mail configuration cannot be read.
void WriteMailAlertSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("Alert By Mail Configuration\n");
    out.Rule(77, "\n");
    link::MailConfig config{};
    if (Locked(job, [&](link::CQellibALL& l) { return l.GetMailConfig(&config); }) ==
        link::kStatusSuccess) {
        // Both texts are read once because both layouts below print them.
        const std::string server = DottedAddress(config.smtpServer);
        const std::string account = ReadFixedText(config.account);
        out.Write("[SMTP Server Configuration]\n");
        out.Print("  SMTP Server IP Address    : %-20s\n", server.c_str());
        out.Write("[Mail Address Configurations]\n");
        // A SAS family controller gets the sender as one quoted name and address, and four
        // recipients each with its own level and no-event setting.
        if (sys.controllerFamily == kSasFamily) {
            out.Print("  Sender                    : %s\n", Party(config.sender).c_str());
            out.Print("  Account                   : %s\n", account.c_str());
            out.Write("[Event Notification Configurations]\n");
            for (int k = 0; k < 4; ++k) {
                out.Print("  MailTo%d\n", k + 1);
                out.Print("    Recipient               : %s\n",
                          Party(config.recipients[k]).c_str());
                out.Print("    Notification Level      : %s\n",
                          TableText(kMailLevelTexts, ToU32(config.level[k])));
                out.Print("    For No Event Within 24H : %s\n",
                          TableText(kNoEventTexts, ToU32(config.noEventNotice[k])));
            }
        } else {
            out.Print("  Sender Name               : %s\n",
                      ReadFixedText(config.sender.name).c_str());
            out.Print("  Mail Address              : %s\n",
                      ReadFixedText(config.sender.address).c_str());
            out.Print("  Account                   : %s\n", account.c_str());
            // Other families print names and addresses on separate lines, then only the first
            // entry's level and no-event setting.
            for (int k = 0; k < 4; ++k) {
                out.Print("  MailTo Name%d              : %s\n", k + 1,
                          ReadFixedText(config.recipients[k].name).c_str());
                out.Print("  MailTo Address%d           : %s\n", k + 1,
                          ReadFixedText(config.recipients[k].address).c_str());
            }
            out.Write("[Event Notification Configurations]\n");
            out.Print("  Event Notification Level  : %s\n",
                      TableText(kMailLevelTexts, ToU32(config.level[0])));
            // Any nonzero no-event value prints YES.
            out.Print("  Notification For No Event : %s\n",
                      ToU32(config.noEventNotice[0]) != 0 ? "YES" : "NO");
        }
    }
    out.Rule(77, "\n");
}

// The heading and rules always appear once the system information is read; the body needs both a
// successful read and on-board Ethernet.
void WriteNtpSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("The NTP Information\n");
    out.Rule(75, "\n");
    link::NtpConfig config{};
    // The NTP query runs before the Ethernet check, so it is made even when the body will not be
    // printed.
    if (Locked(job, [&](link::CQellibALL& l) { return l.GetNtpConfig(&config); }) ==
            link::kStatusSuccess &&
        sys.onBoardEthernet != 0) {
        out.Write("[NTP Server Configurations]\n");
        out.Print("  NTP Server IP Address #%d  : %-20s\n", 1,
                  DottedAddress(config.server1).c_str());
        out.Print("  NTP Server IP Address #%d  : %-20s\n", 2,
                  DottedAddress(config.server2).c_str());
        out.Write("[Time Zone Configurations]\n");
        out.Print("  Time Zone                 : %s\n",
                  TableText(TimeZoneTexts(), config.timeZone));
        out.Print("  Automatic Daylight Saving : %s\n",
                  TableText(kEnabledFirstTexts, config.autoDaylight));
    }
    out.Rule(75, "\n");
}

// Writes nothing when either read fails.
void WriteSnmpSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    link::SnmpConfig config{};
    if (Locked(job, [&](link::CQellibALL& l) { return l.GetSnmpConfig(&config); }) !=
        link::kStatusSuccess) {
        return;
    }
    ReportFile& out = job.file;
    const std::string community = ReadFixedText(config.community);
    // Without on-board Ethernet only the community is printed, under an unbracketed heading.
    if (sys.onBoardEthernet == 0) {
        out.Write("The SNMP Information\n");
        out.Rule(75, "\n");
        out.Write("[SNMP System Configurations]\n");
        out.Print("  Community               : %s\n", community.c_str());
        out.Rule(75, "\n");
        return;
    }
    out.Write("[The SNMP Information]\n");
    out.Rule(75, "\n");
    out.Write("[SNMP Trap Configurations]\n");
    // Three trap targets, each with its address and its port read as a 16-bit number.
    for (int t = 0; t < 3; ++t) {
        out.Print("  SNMP Trap IP Address #%d : %-20s   port: %d\n", t + 1,
                  DottedAddress(config.trapIp[t]).c_str(), ToU16(config.trapPort[t]));
    }
    out.Write("[SNMP System Configurations]\n");
    out.Print("  Community               : %s\n", community.c_str());
    out.Print("  sysContact.0            : %s\n", ReadFixedText(config.sysContact).c_str());
    out.Print("  sysName.0               : %s\n", ReadFixedText(config.sysName).c_str());
    out.Print("  sysLocation.0           : %s\n", ReadFixedText(config.sysLocation).c_str());
    out.Write("[SNMP Trap Notification Configurations]\n");
    out.Print("  Event Notification      : %s\n",
              TableText(kTrapLevelTexts, ToU32(config.trapLevel)));
    out.Rule(75, "\n");
}

// Writes nothing when either read fails; otherwise every field is printed, whatever the DHCP
// setting.
void WriteEthernetSection(progress::IProgress& /*progress*/, ReportJob& job) {
    link::_SYS_INFO sys{};
    if (!ReadSysInfo(job, &sys)) {
        return;
    }
    link::EthernetConfig config{};
    if (Locked(job, [&](link::CQellibALL& l) { return l.GetEthernetConfig(&config); }) !=
        link::kStatusSuccess) {
        return;
    }
    ReportFile& out = job.file;
    out.Write("[The EtherNet Information]\n");
    out.Rule(75, "\n");
    out.Print("DHCP                                       : %s\n",
              TableText(kOnOffTexts, config.dhcp));
    out.Print("Local IP Address(Used If DHCP Disabled)    : %s\n",
              DottedAddress(config.localIp).c_str());
    out.Print("Gateway IP Address(Used If DHCP Disabled)  : %s\n",
              DottedAddress(config.gateway).c_str());
    out.Print("Subnet Mask(Used If DHCP Disabled)         : %s\n",
              DottedAddress(config.subnetMask).c_str());
    out.Print("HTTP Port Number(7168..8191 Is Reserved)   : %d\n", ToU16(config.httpPort));
    out.Print("Telnet Port Number(7168..8191 Is Reserved) : %d\n", ToU16(config.telnetPort));
    out.Print("SMTP Port Number(7168..8191 Is Reserved)   : %d\n", ToU16(config.smtpPort));
    out.Print("Current IP Address                         : %s\n",
              DottedAddress(config.currentIp).c_str());
    const std::uint8_t* m = config.mac;
    // Six MAC bytes as two-digit upper-case hex joined by hyphens.
    out.Print("EtherNet MAC Address                       : %02X-%02X-%02X-%02X-%02X-%02X\n", m[0],
              m[1], m[2], m[3], m[4], m[5]);
    out.Rule(75, "\n");
}

} // namespace raidmon::report
