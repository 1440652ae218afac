#pragma once

#include <cstdint>
#include <span>

namespace raidmon::link {

/// Result of every controller-link operation; 0 is success.
using Status = std::int32_t;

inline constexpr Status kStatusSuccess = 0;
inline constexpr Status kStatusFailure = 1;
inline constexpr Status kStatusInvalidData = 2; // the answer is not a valid frame
inline constexpr Status kStatusInvalidComHandle = 3;
inline constexpr Status kStatusWriteFailed = 4;  // transport results -3 and -5
inline constexpr Status kStatusReadFailed = 5;   // receive error, or an answer under 6 bytes
inline constexpr Status kStatusBadParameter = 6; // an argument check failed; nothing was sent
inline constexpr Status kStatusFileOpenFailed = 7;
inline constexpr Status kStatusPasswordRequired = 8; // the controller's letter M
inline constexpr Status kStatusWrongPassword = 9;
inline constexpr Status kStatusMemoryTooSmall = 10;
inline constexpr Status kStatusAllocFailed = 11;
inline constexpr Status kStatusBufferTooSmall = 12; // the answer data exceeds the caller's area
inline constexpr Status kStatusSocketError = 13;
inline constexpr Status kStatusInvalidSocket = 14;
inline constexpr Status kStatusComOpenFailed = 15;
inline constexpr Status kStatusSocketInitFailed = 16;
inline constexpr Status kStatusNoInterface = 17;      // no transport attached
inline constexpr Status kStatusEmptySlot = 18;        // empty slot, missing raid set or volume set
inline constexpr Status kStatusSendTimeout = 19;      // the request could not be sent in time
inline constexpr Status kStatusNoAnswer = 20;         // no answer in time
inline constexpr Status kStatusTransportAborted = 21; // transport result -9
inline constexpr Status kStatusTransportOther = 63;   // other transport failure, or no memory
inline constexpr Status kStatusGuiOk = 65;            // the controller's letter A
inline constexpr Status kStatusRaidSetNotNormal = 66;
inline constexpr Status kStatusVolumeSetNotNormal = 67;
inline constexpr Status kStatusNoRaidSet = 68;
inline constexpr Status kStatusNoVolumeSet = 69;
inline constexpr Status kStatusNoPhysicalDrive = 70;
inline constexpr Status kStatusParameterError = 71;
inline constexpr Status kStatusUnsupportedCommand = 72; // also: not allowed in this mode/family
inline constexpr Status kStatusDiskConfigChanged = 73;
inline constexpr Status kStatusInvalidPassword = 74;
inline constexpr Status kStatusNoDiskSpace = 75;
inline constexpr Status kStatusChecksumError = 76;
inline constexpr Status kStatusControllerPasswordRequired = 77; // letter M before it becomes 8
inline constexpr Status kStatusUnknown = 255; // the text of every code not in the table

/// Whether a status means that the controller gave no (readable) answer, or that the request
/// could not be written: what a silent subsystem gives, as opposed to a refusal or an error the
/// controller reported.
[[nodiscard]] constexpr bool IsTransportFailure(Status status) {
    return status == kStatusWriteFailed || status == kStatusReadFailed || status == kStatusNoAnswer;
}

struct StatusTextEntry {
    Status code;
    const char* text;
};

/// The (code, text) table, ending with the kStatusUnknown entry.
[[nodiscard]] std::span<const StatusTextEntry> StatusTextTable();

/// The text of a status; a code not in the table gets the text of kStatusUnknown.
[[nodiscard]] const char* StatusText(Status status);

} // namespace raidmon::link
