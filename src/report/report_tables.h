#pragma once

#include <cstdint>
#include <span>

namespace raidmon::report {

/// A text table indexed by a setting's value.
using TextTable = std::span<const char* const>;

/// The text of an index; "Unknown" for an index beyond the table (a controller sending a
/// value this program does not know).
[[nodiscard]] const char* TableText(TextTable table, std::uint32_t index);

// System configuration settings, one table per byte of the record.
inline constexpr const char* kOnOffTexts[] = {"Disabled", "Enabled"};
inline constexpr const char* kTaskPriorityTexts[] = {"Ultra Low(5%)", "Low(20%)", "Medium(50%)",
                                                     "High(80%)"};
inline constexpr const char* kJbodRaidTexts[] = {"RAID", "JBOD"};
inline constexpr const char* kHddReadAheadTexts[] = {"Enabled", "Disabled Maxtor", "Disabled"};
inline constexpr const char* kStaggerTexts[] = {"0.4", "0.7", "1.0", "1.5", "2.0", "2.5", "3.0",
                                                "3.5", "4.0", "4.5", "5.0", "5.5", "6.0"};
inline constexpr const char* kSpinDownTexts[] = {"Disabled", "1",  "3",  "5",  "10",
                                                 "15",       "20", "30", "40", "60"};
inline constexpr const char* kLowPowerIdleTexts[] = {"Disabled", "2", "3", "4", "5", "6", "7"};
inline constexpr const char* kLowRpmTexts[] = {"Disabled", "10", "20", "30", "40", "50", "60"};
inline constexpr const char* kSlotLedTexts[] = {"ON", "OFF"};
inline constexpr const char* kWriteCacheTexts[] = {"Auto", "Enabled", "Disabled"};
inline constexpr const char* kTruncationTexts[] = {"Multiples Of 10G", "Multiples Of 1G",
                                                   "No Truncation"};
inline constexpr const char* kEnabledFirstTexts[] = {"Enabled", "Disabled"};
inline constexpr const char* kVolumeReadAheadTexts[] = {"Normal", "Aggressive", "Conservative",
                                                        "Disabled"};
inline constexpr const char* kQueueDepthTexts[] = {"1(Disabled)", "2", "4", "8", "16", "32"};
inline constexpr const char* kSataModeTexts[] = {"SATA150", "SATA150+NCQ", "SATA300",
                                                 "SATA300+NCQ"};

// Fibre channel.
inline constexpr const char* kFibreSpeedTexts[] = {"Auto", "1Gb", "2Gb", "4Gb"};
inline constexpr const char* kFibreTopologyTexts[] = {"Auto", "Loop", "Point-Point", "Fabric"};

// Mail alerts.
inline constexpr const char* kMailLevelTexts[] = {
    "Disabled(No Event Notification Will Be Sent)", "Urgent(Send Only Urgent Event)",
    "Serious(Send Urgent And Serious Event)", "Warning(Send Urgent, Serious And Warning Event)",
    "Information(Send All Event)"};
inline constexpr const char* kNoEventTexts[] = {"Disabled",
                                                "Enabled(Notify User If No Event Within 24H)"};

// SNMP traps.
inline constexpr const char* kTrapLevelTexts[] = {
    "Disable SNMP Trap",          "Urgent Error Notification", "Serious Error Notification",
    "Warning Error Notification", "Information Notification",  "Notification For No Event"};

/// The controller's time zones, by index.
[[nodiscard]] TextTable TimeZoneTexts();

/// The event type column of a controller event: the name of the code within its type (1 to
/// 6), "Unknown Event" for a code beyond the type's names, null for a type outside 1 to 6.
[[nodiscard]] const char* EventCodeText(std::uint8_t type, std::uint8_t code);

} // namespace raidmon::report
