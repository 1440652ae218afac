/*
 * Maps link status codes to the fixed texts shown to users, through one table that ends with the
 * kStatusUnknown entry.
 */
#include "link/status.h"

namespace raidmon::link {
namespace {

// The texts are kept byte for byte as the controllers' own tools spell them, misspellings
// ("Invaild", "Unknow") included: users and scripts match them.
constexpr StatusTextEntry kStatusTexts[] = {
    {kStatusSuccess, "Success"},
    {kStatusFailure, "Failure"},
    {kStatusInvalidData, "Invaild data returned from Rs-232"},
    {kStatusInvalidComHandle, "Invaild COM handle"},
    {kStatusWriteFailed, "Failed to write to media"},
    {kStatusReadFailed, "Failed to read from media"},
    {kStatusBadParameter, "The wrong parameter(s)"},
    {kStatusFileOpenFailed, "Failed to open file"},
    {kStatusPasswordRequired, "Password required"},
    {kStatusWrongPassword, "Wrong password"},
    {kStatusMemoryTooSmall, "Memory too small"},
    {kStatusAllocFailed, "Failed to allocate necessary memory"},
    {kStatusBufferTooSmall, "Buffer too small"},
    {kStatusSocketError, "Socket error"},
    {kStatusInvalidSocket, "Invalid socket"},
    {kStatusComOpenFailed, "Failed to open COM port"},
    {kStatusSocketInitFailed, "Failed to init socket"},
    {kStatusGuiOk, "GUI_OK"},
    {kStatusRaidSetNotNormal, "RAIDSET_NOT_NORMAL"},
    {kStatusVolumeSetNotNormal, "VOLUMESET_NOT_NORMAL"},
    {kStatusNoRaidSet, "NO_RAIDSET"},
    {kStatusNoVolumeSet, "NO_VOLUMESET"},
    {kStatusNoPhysicalDrive, "NO_PHYSICAL_DRIVE"},
    {kStatusParameterError, "PARAMETER_ERROR"},
    {kStatusUnsupportedCommand, "UNSUPPORTED_COMMAND"},
    {kStatusDiskConfigChanged, "DISK_CONFIG_CHANGED"},
    {kStatusInvalidPassword, "INVALID_PASSWORD"},
    {kStatusNoDiskSpace, "NO_DISK_SPACE"},
    {kStatusChecksumError, "CHECKSUM_ERROR"},
    {kStatusControllerPasswordRequired, "PASSWORD_REQUIRED"},
    {kStatusUnknown, "Unknow Status"},
};

} // namespace

// The span covers the static table, so it stays valid for the whole program.
std::span<const StatusTextEntry> StatusTextTable() {
    return kStatusTexts;
}

const char* StatusText(Status status) {
    // The scan stops at the first matching code or at the kStatusUnknown entry, so that entry must
    // stay last, since any entry after it would never be found. Example: code 19 is not in the
    // table, so the scan runs to the end and returns Unknow Status.
    for (const StatusTextEntry& entry : kStatusTexts) {
        if (entry.code == status || entry.code == kStatusUnknown) {
            return entry.text;
        }
    }
    return "Unknow Status";
}

} // namespace raidmon::link
