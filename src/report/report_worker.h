#pragma once

#include <cstdint>
#include <string>

#include "link/query_records.h"
#include "report/report_job.h"

namespace raidmon::report {

/// The event text of a report sent by mail.
inline constexpr const char* kReportMailEventText = "Raid Subsystem Log";

/// Writes the whole report into the job's open file, closes it and, when the job's mail flag is
/// set, hands the file to the job's mailer.  Runs on the progress worker's thread; reports its
/// steps to progress and never stops early.  Returns true.
bool ReportWorker(progress::IProgress& progress, ReportJob& job);

/// Writes the controller's event log: sets the controller's clock to this host's local time,
/// reads the whole log and writes one row per entry.  Writes nothing when the clock cannot be
/// set, the log cannot be read or it is empty.  The lock is held without a break from the log
/// read to the last record copied, so no other reader refills the event cache meanwhile.
/// family is the controller family of the system information.
void WriteEventLogBlock(ReportJob& job, std::uint8_t family);

/// One row of the event table, without its line end.  family is the controller family.
[[nodiscard]] std::string FormatEventRow(const link::_EVENT_RECORD& record, std::uint8_t family);

} // namespace raidmon::report
