/*
 * Keeps the volume set definitions the user queues for creation and converts between the dialog's
 * input, the controller's _VOLUMESET_CAP record and the list's row texts. Add checks CanAdd, then
 * Validate, then encodes the input with BuildRecord. RowOf decodes a stored record back into
 * texts, showing the raw number where an index lies outside its text table. Only Add raises the
 * sequence counter, so removing a definition never brings a default name back. Words come from
 * settings::LoadString where a string number exists.
 */
#include "maintenance/volume_definitions.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/str_format.h"
#include "settings/strings.h"

namespace raidmon::maintenance {

namespace {

// Only the array's size N is used; the items themselves are ignored.
template <std::size_t N> bool InRange(int index, const std::array<const char*, N>& /*items*/) {
    return index >= 0 && static_cast<std::size_t>(index) < N;
}

// An index outside the table is shown as its decimal number, so a stored RAID level 7 reads "7".
template <std::size_t N> std::string TextAt(const std::array<const char*, N>& texts, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N
               ? texts[static_cast<std::size_t>(index)]
               : std::to_string(index);
}

// The list text of a choice: its string in the current language where it has one.
template <std::size_t N>
std::string ChoiceAt(const std::array<const char*, N>& texts,
                     const std::array<unsigned, N>& strings, int index) {
    // A string number of 0 means the table text is shown as it is: speed index 1 has no string and
    // reads "20MB/Sec".
    return index >= 0 && static_cast<std::size_t>(index) < N &&
                   strings[static_cast<std::size_t>(index)] != 0
               ? settings::LoadString(strings[static_cast<std::size_t>(index)])
               : TextAt(texts, index);
}

// Every combo index is checked against its item list, and channel, id and LUN against 2, 16 and 8.
bool ChoicesInRange(const VolumeInput& input) {
    return InRange(input.raidLevel, kRaidLevelItems) && InRange(input.initMode, kInitModeItems) &&
           InRange(input.stripeSize, kStripeSizeItems) &&
           InRange(input.cacheMode, kCacheModeItems) &&
           InRange(input.taggedQueuing, kTaggedQueuingItems) && InRange(input.speed, kSpeedItems) &&
           input.channel >= 0 && input.channel < kScsiChannelCount && input.id >= 0 &&
           input.id < kScsiIdCount && input.lun >= 0 && input.lun < kScsiLunCount;
}

} // namespace

std::string VolumeErrorText(VolumeError error) {
    switch (error) {
    case VolumeError::None:
        return "";
    case VolumeError::TooMany:
        return settings::LoadString(settings::kTextTooManyVolume);
    case VolumeError::InvalidCapacity:
        return settings::LoadString(settings::kTextInvalidCapacity);
    case VolumeError::InvalidChoice:
        // A choice index outside its item list (only a caller other than the dialog makes one).
        return settings::LoadString(settings::kTextInvalidChoice);
    case VolumeError::DuplicateAddress:
        return settings::LoadString(settings::kTextDuplicateAddress);
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::array<std::string, 9> VolumeRow::Columns() const {
    return {name,      raidLevel,     capacity, initMode, stripeSize,
            cacheMode, taggedQueuing, speed,    address};
}

std::string VolumeDefinitions::DefaultName(int sequence) {
    return platform::StrFormat("Volume Set # %02d", sequence);
}

VolumeInput VolumeDefinitions::Proposal() const {
    VolumeInput input;
    // Only the name depends on state; every other field keeps the defaults of VolumeInput.
    input.name = DefaultName(m_Sequence);
    return input;
}

VolumeError VolumeDefinitions::Validate(const VolumeInput& input) const {
    // Written so that a capacity that is not a number is refused too.
    if (!(input.capacityGb >= 0.1)) {
        return VolumeError::InvalidCapacity;
    }
    if (!ChoicesInRange(input)) {
        return VolumeError::InvalidChoice;
    }
    // Only kept records are compared, so removing a definition frees its channel:id:LUN again.
    const bool duplicate =
        std::any_of(m_Records.begin(), m_Records.end(), [&](const link::_VOLUMESET_CAP& kept) {
            return kept.scsiChannel == input.channel && kept.scsiId == input.id &&
                   kept.scsiLun == input.lun;
        });
    return duplicate ? VolumeError::DuplicateAddress : VolumeError::None;
}

VolumeError VolumeDefinitions::Add(const VolumeInput& input) {
    if (!CanAdd()) {
        return VolumeError::TooMany;
    }
    const VolumeError error = Validate(input);
    if (error != VolumeError::None) {
        return error;
    }
    // The sequence number is used before it is raised, so an emptied name gets the same number
    // Proposal showed.
    m_Records.push_back(BuildRecord(input, m_Sequence));
    ++m_Sequence;
    return VolumeError::None;
}

bool VolumeDefinitions::Remove(std::size_t index) {
    if (index >= m_Records.size()) {
        return false;
    }
    // Later definitions move down one index.
    m_Records.erase(m_Records.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

VolumeRow VolumeDefinitions::Row(std::size_t index) const {
    // at() throws std::out_of_range for an index not below Count().
    return RowOf(m_Records.at(index));
}

link::_VOLUMESET_CAP VolumeDefinitions::BuildRecord(const VolumeInput& input, int sequence) {
    link::_VOLUMESET_CAP record;
    // Zero-filling covers padding and every field not set below.
    std::memset(&record, 0, sizeof record);
    record.size = platform::FromU32(kVolumeRecordSize);
    record.raidSetNumber = 0;
    // An emptied name would leave the field all zeros, which the controller shows as a blank
    // name; the definition's default name is stored instead.
    const std::string name = input.name.empty() ? DefaultName(sequence) : input.name;
    // Space-filled, then at most 16 bytes copied with no terminator: a 20-character name keeps its
    // first 16.
    std::memset(record.name, ' ', sizeof record.name);
    std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name));
    link::SetVolumeCapacityGb(record, input.capacityGb);
    record.raidLevel = static_cast<std::uint8_t>(input.raidLevel);
    record.stripeSize = static_cast<std::uint8_t>(input.stripeSize);
    record.scsiChannel = static_cast<std::uint8_t>(input.channel);
    record.scsiId = static_cast<std::uint8_t>(input.id);
    record.scsiLun = static_cast<std::uint8_t>(input.lun);
    // Tagged queuing and cache mode go into 32-bit fields through FromU32; the other indexes are
    // single bytes.
    record.taggedQueuing = platform::FromU32(static_cast<std::uint32_t>(input.taggedQueuing));
    record.cacheMode = platform::FromU32(static_cast<std::uint32_t>(input.cacheMode));
    // Speed index 5 (320MB/Sec) is stored as 4.
    record.maxSpeed = static_cast<std::uint8_t>(std::min(input.speed, kMaxStoredSpeed));
    record.initMode = static_cast<std::uint8_t>(input.initMode);
    return record;
}

VolumeRow VolumeDefinitions::RowOf(const link::_VOLUMESET_CAP& record) {
    VolumeRow row;
    // The whole field width is taken, trailing padding spaces included.
    row.name.assign(record.name, sizeof record.name);
    row.raidLevel = TextAt(kRaidLevelTexts, record.raidLevel);
    row.capacity = platform::StrFormat("%4.1f GB", link::VolumeCapacityGb(record));
    row.initMode = ChoiceAt(kInitModeTexts, kInitModeTextStrings, record.initMode);
    row.stripeSize = TextAt(kStripeSizeTexts, record.stripeSize);
    row.cacheMode = ChoiceAt(kCacheModeTexts, kCacheModeStrings,
                             static_cast<int>(platform::ToU32(record.cacheMode)));
    row.taggedQueuing = ChoiceAt(kTaggedQueuingTexts, kTaggedQueuingStrings,
                                 static_cast<int>(platform::ToU32(record.taggedQueuing)));
    row.speed = ChoiceAt(kSpeedTexts, kSpeedStrings, record.maxSpeed);
    row.address =
        platform::StrFormat("%d:%d:%d", record.scsiChannel, record.scsiId, record.scsiLun);
    return row;
}

} // namespace raidmon::maintenance
