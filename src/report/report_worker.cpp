/*
 * Produces the subsystem text report on the worker thread. It writes a source and time header,
 * then, if the system information can be read, the system block, each configuration section in a
 * fixed order, the family's hardware monitor and the event log. After that it closes the file and
 * mails it if asked. Every stage resets the progress dialog through Step, and event records become
 * fixed-width rows through FormatEventRow.
 */
#include "report/report_worker.h"

#include <ctime>

#include "platform/bytes.h"
#include "platform/str_format.h"
#include "platform/trace.h"
#include "report/report_sections.h"
#include "report/report_tables.h"

namespace raidmon::report {
namespace {

using platform::ReadFixedText;
using platform::ToU32;

// When the top bit of an event timestamp is set, the value packs a calendar date and time; when
// clear, it is a plain count printed as a number.
constexpr std::uint32_t kPackedDate = 0x80000000U;

struct Section {
    const char* progressText;
    void (*write)(progress::IProgress&, ReportJob&);
};

// Text of the progress dialog and writer of each section, in report order.  The hardware
// monitor comes last and depends on the controller family.
constexpr Section kSections[] = {
    {"Saving RaidSet Information...", &WriteRaidSetSection},
    {"Saving VolumeSet Information...", &WriteVolumeSetSection},
    {"Saving Drive Information...", &WriteDriveSection},
    {"Saving System Configuration...", &WriteSystemConfigSection},
    {"Saving Fibre Channel Configuration...", &WriteFibreSection},
    {"Saving HDD Power Configuration...", &WriteHddPowerSection},
    {"Saving Mail Configuration...", &WriteMailAlertSection},
    {"Saving NTP Configuration...", &WriteNtpSection},
    {"Saving SNMP Configuration...", &WriteSnmpSection},
    {"Saving Network Configuration...", &WriteEthernetSection},
};

// Text, position 0, then the range 0 to high.
void Step(progress::IProgress& progress, const char* text, int high) {
    progress.SetText(text);
    progress.SetPos(0);
    progress.SetRange(0, high);
}

void WriteSystemInformation(ReportFile& out, const link::_SYS_INFO& sys) {
    out.Write("[The System Information]\r\n");
    out.Rule(43, "\r\n");
    out.Print("Main Processor     : %dMHz\r\n", static_cast<int>(ToU32(sys.cpuClockMhz)));
    // Shifting right by 10 turns bytes into kilobytes, e.g. 32768 bytes prints as 32KB.
    out.Print("CPU ICache Size    : %dKB\r\n",
              static_cast<int>(ToU32(sys.instructionCacheBytes) >> 10));
    out.Print("CPU DCache Size    : %dKB\r\n", static_cast<int>(ToU32(sys.dataCacheBytes) >> 10));
    out.Print("System Memory      : %dMB/%dMHz\r\n", static_cast<int>(ToU32(sys.memoryMb)),
              static_cast<int>(ToU32(sys.memoryClockMhz)));
    out.Print("Firmware Version   : %s\r\n", ReadFixedText(sys.firmwareVersion).c_str());
    out.Print("BOOT ROM Version   : %s\r\n", ReadFixedText(sys.bootRomVersion).c_str());
    out.Print("Serial Number      : %s\r\n", ReadFixedText(sys.serialNumber).c_str());
    out.Print("Controller Name    : %s\r\n", ReadFixedText(sys.controllerName).c_str());
    out.Write("\r\n\r\n");
}

std::string EventTime(std::uint32_t v) {
    if ((v & kPackedDate) == 0) {
        return platform::StrFormat("%ud", v);
    }
    // Month sits in bits 27-30, years after 2000 in 22-26, day in 17-21, hour in 12-16, minute in
    // 6-11 and second in 0-5. A value with year field 24, month 3, day 15, hour 10, minute 30 and
    // second 5 prints 2024-03-15 10:30:05.
    return platform::StrFormat("%04d-%02d-%02d %02d:%02d:%02d", 2000 + ((v >> 22) & 0x1F),
                               (v >> 27) & 0xF, (v >> 17) & 0x1F, (v >> 12) & 0x1F, (v >> 6) & 0x3F,
                               v & 0x3F);
}

} // namespace

std::string FormatEventRow(const link::_EVENT_RECORD& record, std::uint8_t family) {
    const std::string dateTime = EventTime(ToU32(record.timeStamp));
    std::string device;
    std::string eventType;
    std::string elapsed;
    std::string errors;
    const char* codeText = EventCodeText(record.type, record.code);
    if (codeText != nullptr) {
        eventType = codeText;
        switch (record.type) {
        case 3:
            // On the SAS family, device events name the device by its record name; other families
            // show a 1-based channel, e.g. port 0 as "IDE Channel #01".
            device = family == kSasFamily
                         ? ReadFixedText(record.objectName)
                         : platform::StrFormat("IDE Channel #%02d", record.devicePort + 1);
            break;
        case 4:
            device = "HOST";
            break;
        case 5:
            device = "H/W MONITOR";
            break;
        default:
            device = ReadFixedText(record.objectName);
            break;
        }
        const std::uint8_t code = record.code;
        if (record.type == 2 && ((code >= 4 && code <= 7) || (code >= 14 && code <= 21))) {
            // Elapsed time arrives in tenths of a second: 45000 tenths is 4500 s, which is 1 hour,
            // 15 minutes and 0 seconds, printed "001:15:00".
            const std::uint32_t t = ToU32(record.elapsedTenths) / 10;
            const std::uint32_t hours = t / 3600;
            const std::uint32_t minutes = (t - hours * 3600) / 60;
            const std::uint32_t seconds = t - hours * 3600 - minutes * 60;
            elapsed = platform::StrFormat("%03d:%02d:%02d", static_cast<int>(hours),
                                          static_cast<int>(minutes), static_cast<int>(seconds));
        }
        // Of the timed type 2 codes, only code 7 also carries an error count.
        if (record.type == 2 && code == 7) {
            errors = platform::StrFormat("%-6d", static_cast<int>(ToU32(record.errorCount)));
        }
    }
    // Each column holds at most 63 characters.
    auto column = [](std::string text) {
        if (text.size() > 63) {
            text.resize(63);
        }
        return text;
    };
    return platform::StrFormat("%-20s %-16s %-21s %-12s %-6s", column(dateTime).c_str(),
                               column(device).c_str(), column(eventType).c_str(),
                               column(elapsed).c_str(), column(errors).c_str());
}

void WriteEventLogBlock(ReportJob& job, std::uint8_t family) {
    // If the SetTime(false) call fails, the whole event block is left out.
    if (Locked(job, [](link::CQellibALL& l) { return l.SetTime(false); }) != link::kStatusSuccess) {
        return;
    }
    ReportFile& out = job.file;
    // The lock is held from here to the end, so the count read and every record fetch form one
    // sequence that monitor polls cannot split.
    std::scoped_lock guard(*job.lock);
    std::int32_t count = 0;
    // A failed read or an empty log writes no heading at all.
    if (job.link->ReadEventLog(0, &count) != link::kStatusSuccess || count == 0) {
        return;
    }
    out.Write("[Events Infomration]\n");
    out.Rule(79, "\n");
    out.Write("Date-Time            Device           Event Type            Elapsed-Time Errors\n");
    out.Rule(79, "\n");
    for (std::int32_t position = 0; position < count; ++position) {
        link::_EVENT_RECORD record{};
        // Records that cannot be fetched or have type 0 are skipped, so fewer rows than count may
        // appear.
        if (job.link->GetEventRecord(position, &record) == 0 || record.type == 0) {
            continue;
        }
        out.Write(FormatEventRow(record, family) + "\n");
    }
    out.Rule(79, "\n");
}

bool ReportWorker(progress::IProgress& progress, ReportJob& job) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    ReportFile& out = job.file;
    const ReportSource& source = job.source;
    if (source.multiController) {
        // Controllers print 1-based, e.g. index 1 as "Controller#02".
        out.Print("Source: %s:Controller#%02d\r\n", source.ipAddress.c_str(),
                  source.controllerIndex + 1);
    } else {
        out.Print("Source: %s\r\n", source.ipAddress.c_str());
    }
    out.Print("DateTime: %d-%02d-%02d  %d:%d:%d\r\n", local.tm_year + 1900, local.tm_mon + 1,
              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    out.Write("\r\n\r\n");

    link::_SYS_INFO sys{};
    // Without system information only the header is written, but the file is still closed and, if
    // asked, mailed.
    if (ReadSysInfo(job, &sys)) {
        // This text and range of 63 last only through the system block; the first section's Step
        // replaces them.
        Step(progress, "Saving Event...", 63);
        WriteSystemInformation(out, sys);
        for (const Section& section : kSections) {
            Step(progress, section.progressText, 100);
            section.write(progress, job);
            out.Write("\r\n\r\n");
            progress.SetPos(100);
        }
        Step(progress, "Saving H/W Information...", 100);
        if (sys.controllerFamily == kSasFamily) {
            WriteEnclosureHwMonitorSection(progress, job);
        } else {
            WriteClassicHwMonitorSection(progress, job);
        }
        out.Write("\r\n\r\n");
        progress.SetPos(100);

        Step(progress, "Saving Event Information...", 100);
        WriteEventLogBlock(job, sys.controllerFamily);
    }
    progress.SetPos(100);
    // This is the worker's only failing outcome: sections that cannot be read never fail it, but a
    // close error does.
    if (!out.Close()) {
        platform::Trace("report: cannot write %s", out.ErrorText().c_str());
        return false; // the previous file at the path stays; nothing is mailed
    }

    if (job.mail) {
        Step(progress, "Sending Log File...", 100);
        progress.SetPos(90);
        // Mail needs both a path and a mailer; without either, nothing is sent and the job still
        // succeeds.
        if (!job.path.empty() && job.mailer != nullptr) {
            job.mailer->SendAlarmMail(source.ipAddress, kReportMailEventText, job.path);
        }
    }
    return true;
}

} // namespace raidmon::report
