#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "link/command_records.h"
#include "settings/strings.h"

namespace raidmon::maintenance {

/// At most this many volume sets are defined for creation.
inline constexpr std::size_t kMaxVolumeDefinitions = 5;
/// The size of a volume definition record, stored in its first field.
inline constexpr std::uint32_t kVolumeRecordSize = 45;
/// The volume name field's width: names are space-padded to it, with no terminator.
inline constexpr std::size_t kVolumeNameWidth = 16;

// The choices of the volume information dialog.  Each field has its dialog item texts (by index,
// the index being what the record stores) and the texts the volume list shows for them.

inline constexpr std::array<const char*, 5> kRaidLevelItems = {"0", "1(0+1)", "3", "5", "6"};
inline constexpr std::array<const char*, 5> kRaidLevelTexts = {"RAID0", "RAID1(0+1)", "RAID3",
                                                               "RAID5", "RAID6"};
inline constexpr std::array<const char*, 2> kInitModeItems = {"Background Init(Instant Available)",
                                                              "Foreground Init(Faster Completion)"};
inline constexpr std::array<const char*, 2> kInitModeTexts = {"Background Initialize",
                                                              "Foreground Initialize"};
inline constexpr std::array<const char*, 6> kStripeSizeItems = {
    "4 KBytes", "8 KBytes", "16 KBytes", "32 KBytes", "64 KBytes", "128 KBytes"};
inline constexpr std::array<const char*, 6> kStripeSizeTexts = {"4K",  "8K",  "16K",
                                                                "32K", "64K", "128K"};
inline constexpr std::array<const char*, 2> kCacheModeItems = {"Write Through", "Write Back"};
inline constexpr std::array<const char*, 2> kCacheModeTexts = {"Write Through", "Write Back"};
inline constexpr std::array<const char*, 2> kTaggedQueuingItems = {"Disabled", "Enabled"};
inline constexpr std::array<const char*, 2> kTaggedQueuingTexts = {"Disabled", "Enabled"};
inline constexpr std::array<const char*, 6> kSpeedItems = {"Async",    "20MB/Sec",  "40MB/Sec",
                                                           "80MB/Sec", "160MB/Sec", "320MB/Sec"};
inline constexpr std::array<const char*, 6> kSpeedTexts = kSpeedItems;
/// The string numbers of the choices that are words, by index, for the dialog items (Items) and
/// the list texts (Texts) alike where they are the same; 0 where the text above is shown as it is
/// (numbers, sizes and speeds read the same in both languages).
inline constexpr std::array<unsigned, 2> kInitModeItemStrings = {settings::kTextBackgroundInit,
                                                                 settings::kTextForegroundInit};
inline constexpr std::array<unsigned, 2> kInitModeTextStrings = {
    settings::kTextBackgroundInitialize, settings::kTextForegroundInitialize};
inline constexpr std::array<unsigned, 2> kCacheModeStrings = {settings::kTextWriteThrough,
                                                              settings::kTextWriteBack};
inline constexpr std::array<unsigned, 2> kTaggedQueuingStrings = {settings::kTextDisabled,
                                                                  settings::kTextEnabled};
inline constexpr std::array<unsigned, 6> kSpeedStrings = {settings::kTextAsync};
/// The highest speed index a record stores: 320MB/Sec is kept as 160MB/Sec.
inline constexpr int kMaxStoredSpeed = 4;
/// SCSI channel items "0".."1", id items "0".."15", LUN items "0".."7".
inline constexpr int kScsiChannelCount = 2;
inline constexpr int kScsiIdCount = 16;
inline constexpr int kScsiLunCount = 8;

/// Columns of the volume list: title and width in pixels.
struct VolumeListColumn {
    const char* title;
    int width;
};
inline constexpr std::array<VolumeListColumn, 9> kVolumeListColumns = {{
    {"Name", 100},
    {"Raid Level", 70},
    {"Capacity", 70},
    {"Initialization Mode", 100},
    {"Stripe Size", 70},
    {"Cache Mode", 75},
    {"Tagged Queuing", 100},
    {"Speed", 70},
    {"Channel:ID:Lun", 100},
}};
/// The volume list's text background colour (red, green, blue).
inline constexpr std::array<int, 3> kVolumeListBackground = {217, 245, 245};

/// What the volume information dialog edits: the name text, the capacity, and the index of each
/// combo's item.
struct VolumeInput {
    std::string name;      // at most 16 characters are kept
    double capacityGb = 0; // decimal gigabytes
    int raidLevel = 3;     // "5"
    int initMode = 1;      // "Foreground Init(Faster Completion)"
    int stripeSize = 4;    // "64 KBytes"
    int cacheMode = 1;     // "Write Back"
    int taggedQueuing = 1; // "Enabled"
    int speed = 4;         // "160MB/Sec"
    int channel = 0;
    int id = 0;
    int lun = 0;
};

/// Why a definition was refused, in the order the rules are checked.
enum class VolumeError {
    None,
    TooMany,         // five are kept already
    InvalidCapacity, // below 0.1 GB (or not a number)
    InvalidChoice,   // an index outside its item list
    DuplicateAddress // a kept definition has the same channel, id and LUN
};

/// The message of a refusal in the current language ("" for None).
[[nodiscard]] std::string VolumeErrorText(VolumeError error);

/// The texts of one row of the volume list.
struct VolumeRow {
    std::string name; // the 16-character name field as stored
    std::string raidLevel;
    std::string capacity; // "%4.1f GB"
    std::string initMode;
    std::string stripeSize;
    std::string cacheMode;
    std::string taggedQueuing;
    std::string speed;
    std::string address; // "%d:%d:%d" of channel, id and LUN

    /// The texts in column order.  The words among them are in the current language.
    [[nodiscard]] std::array<std::string, 9> Columns() const;
};

/// The volume sets to create at the end of each subsystem's disk check: at most five kept
/// records, and a sequence number that only grows and numbers the proposed names.  Kept for the
/// program's lifetime and used from the user-interface thread only; a run takes a copy of the
/// records when it starts.
class VolumeDefinitions {
public:
    /// The kept records, in the order they were added.
    [[nodiscard]] const std::vector<link::_VOLUMESET_CAP>& Records() const { return m_Records; }
    [[nodiscard]] std::size_t Count() const { return m_Records.size(); }
    [[nodiscard]] int SequenceNumber() const { return m_Sequence; }
    /// False with five kept: the add is refused with "Too many volume" before any dialog opens.
    [[nodiscard]] bool CanAdd() const { return m_Records.size() < kMaxVolumeDefinitions; }

    /// The dialog's defaults for the next definition: name "Volume Set # %02d" of the sequence
    /// number, capacity 0, RAID 5, foreground initialization, 64 KB stripe, write back, tagged
    /// queuing on, 160MB/Sec, channel, id and LUN 0.
    [[nodiscard]] VolumeInput Proposal() const;
    /// The dialog's checks on OK, in order: capacity, choice ranges, duplicate channel/id/LUN.
    /// (The count is checked by CanAdd before the dialog opens.)
    [[nodiscard]] VolumeError Validate(const VolumeInput& input) const;
    /// Checks the count, then Validate; on success appends the record and raises the sequence
    /// number.  Nothing changes on a refusal.
    VolumeError Add(const VolumeInput& input);
    /// Removes the definition at `index`; the sequence number stays.  False for a bad index.
    bool Remove(std::size_t index);

    /// The list texts of the definition at `index` (which must be below Count()).
    [[nodiscard]] VolumeRow Row(std::size_t index) const;

    /// The record of a checked input: zero-filled, size 45, raid set 0, the name space-padded
    /// to 16 ("Volume Set # %02d" of `sequence` when the name is empty), the capacity and the
    /// indexes, the speed index limited to 160MB/Sec.
    [[nodiscard]] static link::_VOLUMESET_CAP BuildRecord(const VolumeInput& input, int sequence);
    /// The list texts of any record.
    [[nodiscard]] static VolumeRow RowOf(const link::_VOLUMESET_CAP& record);
    /// The default name for a sequence number.
    [[nodiscard]] static std::string DefaultName(int sequence);

private:
    std::vector<link::_VOLUMESET_CAP> m_Records;
    int m_Sequence = 0;
};

} // namespace raidmon::maintenance
