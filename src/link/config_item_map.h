#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace raidmon::link {

/// Where one configuration item lives in one layout of the configuration memory.
struct ConfigItemPlace {
    std::int32_t offset;   // byte offset in the configuration memory; -1: absent in this layout
    std::int32_t size;     // bytes
    std::int32_t reserved; // always 0
};

struct ConfigItemEntry {
    std::int32_t id;
    std::int32_t attributes; // 7 for most items, 1 for a few; nothing reads it
    ConfigItemPlace layouts[4];
};

constexpr int kConfigItemCount = 118;
constexpr int kConfigLayoutCount = 4;
constexpr int kConfigBlockSize = 512;

/// The built-in map: one entry per item id 0 to 117, in id order.
extern const std::array<ConfigItemEntry, kConfigItemCount> ConfigItemMap;

/// Looks an item up for a layout; false when the id or layout is out of range, or the item is
/// absent (offset -1 or size 0) in that layout.
[[nodiscard]] bool LookupConfigItem(int id, int layout, ConfigItemPlace* place);

/// A caller's adjustment of an item's place.
struct ConfigItemOverride {
    std::int32_t offsetValue;
    std::int32_t sizeValue;
    std::uint32_t flags; // kOverride* bits
};
constexpr std::uint32_t kOverrideSetOffset = 0x01;
constexpr std::uint32_t kOverrideAddOffset = 0x02;
constexpr std::uint32_t kOverrideSubOffset = 0x04;
constexpr std::uint32_t kOverrideSetSize = 0x08;
constexpr std::uint32_t kOverrideAddSize = 0x10;
constexpr std::uint32_t kOverrideSubSize = 0x20;

/// Applies the offset flags and, when sizeToo, the size flags of an override.
ConfigItemPlace ApplyConfigOverride(ConfigItemPlace place, const ConfigItemOverride& override,
                                    bool sizeToo);

/// A range of the configuration memory.
struct ConfigRange {
    std::int32_t offset; // bytes
    std::int32_t size;   // bytes
};

/// The blocks a read of the range (offset, size) touches: offset / 512 to (offset + size) / 512.
struct ConfigBlockRange {
    int first;
    int last;
};
constexpr ConfigBlockRange BlocksOfRange(std::int32_t offset, std::int32_t size) {
    return ConfigBlockRange{offset / kConfigBlockSize, (offset + size) / kConfigBlockSize};
}

/// True when the firmware version text (16 bytes, zero-padded) is newer than V1.42, compared
/// case-insensitively over its first five characters: older firmware has no configuration
/// memory access.
[[nodiscard]] bool FirmwareHasConfigMemory(const char* firmware16);

/// The layout of a controller of the given kind and volume set limit; probeStatus is the result
/// of reading the whole configuration memory into the detection area (only consulted for a
/// volume set limit of 128).
int ConfigLayoutFor(int controllerKind, int volumeSetLimit, std::int32_t probeStatus);

// The working areas: layout detection reads the whole memory into kLayoutProbeArea bytes (a
// layout-3 memory does not fit); an item read uses kConfigWorkArea bytes, enough for every item
// of layout 3.
constexpr std::size_t kLayoutProbeArea = 32768;
constexpr std::size_t kConfigWorkArea = 98304;

} // namespace raidmon::link
