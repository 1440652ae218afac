#pragma once

#include <cstdint>
#include <string>

#include "report/report_job.h"

namespace raidmon::report {

// The section writers of the subsystem text report, in the order the worker calls them.  Each
// reads what it needs through the job's link, one operation at a time under the job's lock,
// and writes its block into the job's file; a section whose reads fail is left out, wholly or
// in part, and the report goes on with the next one.  They run on the worker thread.

void WriteRaidSetSection(progress::IProgress& progress, ReportJob& job);
void WriteVolumeSetSection(progress::IProgress& progress, ReportJob& job);
void WriteDriveSection(progress::IProgress& progress, ReportJob& job);

void WriteSystemConfigSection(progress::IProgress& progress, ReportJob& job);
void WriteFibreSection(progress::IProgress& progress, ReportJob& job);
void WriteHddPowerSection(progress::IProgress& progress, ReportJob& job);
void WriteMailAlertSection(progress::IProgress& progress, ReportJob& job);
void WriteNtpSection(progress::IProgress& progress, ReportJob& job);
void WriteSnmpSection(progress::IProgress& progress, ReportJob& job);
void WriteEthernetSection(progress::IProgress& progress, ReportJob& job);

/// The hardware monitor of a SAS-family controller and of each of its enclosures.
void WriteEnclosureHwMonitorSection(progress::IProgress& progress, ReportJob& job);
/// The hardware monitor of the other controller families.
void WriteClassicHwMonitorSection(progress::IProgress& progress, ReportJob& job);

/// Decimal gigabytes of a count of 512-byte sectors.
[[nodiscard]] double SectorsToGb(std::uint64_t sectors);

/// "%d.%d.%d.%d" of four address bytes in record order.
[[nodiscard]] std::string DottedAddress(const std::uint8_t* bytes);

/// The system information, read under the job's lock; false when the read fails.
[[nodiscard]] bool ReadSysInfo(ReportJob& job, link::_SYS_INFO* info);

// The texts the raid set and volume set sections print, for every front-end that shows them.

/// The state of a raid set whose record marks it complete, from its volume sets: the OR of
/// their state flags and whether every one of them failed (false without volume sets).
[[nodiscard]] const char* CompleteRaidSetState(std::uint32_t degraded, std::uint32_t flags,
                                               bool allFailed);
/// The volume set's state, with the progress in brackets while it initializes, migrates,
/// rebuilds or is checked ("Rebuilding(45.6%)").
[[nodiscard]] std::string VolumeStateText(const link::_VOLUMESET_INFO& info);
/// "4K" to "128K", "N.A." for levels without a stripe, "" for a size the controller should not
/// send.
[[nodiscard]] const char* StripeText(const link::_VOLUMESET_INFO& info);
/// "Raid0" ... "PassThr", "Raid30" ... for volumes over several raid sets, "JBOD" on a
/// subsystem running as JBOD.
[[nodiscard]] const char* RaidLevelText(const link::_VOLUMESET_INFO& info,
                                        const link::_SYS_INFO& sys);
/// Decimal gigabytes of the raid set's largest free segment over all its members.
[[nodiscard]] double FreeRawGb(const link::_RAIDSET_INFO& info);

/// The controller family of the SAS controllers, whose devices sit in enclosures.
inline constexpr std::uint8_t kSasFamily = 3;

} // namespace raidmon::report
