/*
 * Holds a constant table giving each configuration item id its byte offset and size in each of the
 * controller's configuration layouts, and answers lookups against it. BuildMap marks every id
 * absent except ids 0 to 15, then lets kRows overwrite the ids they name; LookupConfigItem then
 * searches the finished table. ApplyConfigOverride adjusts a place that was found, and
 * FirmwareHasConfigMemory and ConfigLayoutFor derive a layout choice from the firmware text and
 * controller facts.
 */
#include "link/config_item_map.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace raidmon::link {
namespace {

// Known places: id, then offset and size for layouts 0 to 3 (-1: absent).
struct Row {
    // Layout n uses place[2n] for the offset and place[2n+1] for the size; an offset of -1 with
    // size 0 marks the item absent in that layout.
    int id;
    int place[8];
};

// Items 0 to 15 are single bytes at offsets 0 to 15 in every layout and are added in code.
// Item 99 of layout 2 lies, like every other layout-2 item past the common part, 64,896 bytes
// below its layout-3 place.
constexpr Row kRows[] = {
    {34, {152, 1, 152, 1, 152, 1, 152, 1}},
    {38, {156, 1, 156, 1, 156, 1, 156, 1}},
    {79, {769, 1, 3972, 1, 21892, 1, 86788, 1}},
    {77, {773, 1, 3973, 1, 21893, 1, 86789, 1}},
    {84, {777, 1, 3979, 1, 21899, 1, 86795, 1}},
    {91, {793, 1, 3990, 1, 21911, 1, 86807, 1}},
    {92, {794, 1, 3991, 1, 21912, 1, 86808, 1}},
    {83, {776, 1, 3978, 1, 21898, 1, 86794, 1}},
    {63, {249, 1, 249, 1, 249, 1, 249, 1}},
    {61, {247, 1, 247, 1, 247, 1, 247, 1}},
    {97, {789, 1, -1, 0, -1, 0, -1, 0}},
    {98, {792, 1, -1, 0, -1, 0, -1, 0}},
    {82, {780, 1, 3982, 1, 21902, 1, 86798, 1}},
    {41, {159, 1, 159, 1, 159, 1, 159, 1}},
    {54, {239, 1, 239, 1, 239, 1, 239, 1}},
    {85, {155, 1, 155, 1, 155, 1, 155, 1}},
    {90, {791, 1, 3989, 1, 21910, 1, 86806, 1}},
    {89, {788, 1, -1, 0, 21909, 1, 86805, 1}},
    {103, {807, 1, -1, 0, -1, 0, -1, 0}},
    {116, {820, 1, 4011, 1, 21933, 1, 86829, 1}},
    {117, {822, 1, 4013, 1, 21935, 1, 86831, 1}},
    {109, {813, 1, 4004, 1, 21926, 1, 86822, 1}},
    {108, {812, 1, 4003, 1, 21925, 1, 86821, 1}},
    {32, {150, 1, 150, 1, 150, 1, 150, 1}},
    {16, {16, 4, 16, 4, 16, 4, 16, 4}},
    {29, {136, 4, 136, 4, 136, 4, 136, 4}},
    {17, {20, 4, 20, 4, 20, 4, 20, 4}},
    {44, {214, 2, 214, 2, 214, 2, 214, 2}},
    {55, {240, 2, 240, 2, 240, 2, 240, 2}},
    {80, {770, 2, 3974, 2, 21894, 2, 86790, 2}},
    {42, {160, 4, 160, 4, 160, 4, 160, 4}},
    {43, {164, 50, 164, 50, 164, 50, 164, 50}},
    {71, {606, 20, 606, 20, 606, 20, 606, 20}},
    {66, {256, 70, 256, 70, 256, 70, 256, 70}},
    {67, {326, 70, 326, 70, 326, 70, 326, 70}},
    {68, {396, 70, 396, 70, 396, 70, 396, 70}},
    {69, {466, 70, 466, 70, 466, 70, 466, 70}},
    {70, {536, 70, 536, 70, 536, 70, 536, 70}},
    {39, {157, 1, 157, 1, 157, 1, 157, 1}},
    {99, {799, 3, 3993, 3, 21914, 3, 86810, 3}},
    {40, {158, 1, 158, 1, 158, 1, 158, 1}},
    {100, {802, 3, 3996, 3, 21917, 3, 86813, 3}},
    {46, {220, 4, 220, 4, 220, 4, 220, 4}},
    {47, {224, 4, 224, 4, 224, 4, 224, 4}},
    {48, {228, 4, 228, 4, 228, 4, 228, 4}},
    {49, {232, 2, 232, 2, 232, 2, 232, 2}},
    {50, {234, 2, 234, 2, 234, 2, 234, 2}},
    {51, {236, 2, 236, 2, 236, 2, 236, 2}},
    {72, {626, 16, 626, 16, 626, 16, 626, 16}},
    {73, {642, 32, 3844, 32, 21764, 32, 86660, 32}},
    {74, {674, 32, 3876, 32, 21796, 32, 86692, 32}},
    {75, {706, 32, 3908, 32, 21828, 32, 86724, 32}},
    {52, {238, 1, 238, 1, 238, 1, 238, 1}},
    {53, {797, 1, -1, 0, -1, 0, -1, 0}},
    {95, {744, 4, 3940, 4, 21860, 4, 86756, 4}},
    {96, {748, 4, 3944, 4, 21864, 4, 86760, 4}},
    {93, {741, 1, 642, 1, 642, 1, 642, 1}},
    {94, {742, 1, 643, 1, 643, 1, 643, 1}},
    {23, {-1, 0, 104, 16, 104, 16, 104, 16}},
};

constexpr std::array<ConfigItemEntry, kConfigItemCount> BuildMap() {
    std::array<ConfigItemEntry, kConfigItemCount> map{};
    for (int id = 0; id < kConfigItemCount; ++id) {
        ConfigItemEntry& entry = map[static_cast<std::size_t>(id)];
        entry.id = id;
        // These six ids get attributes 1; every other id gets 7.
        const bool plain = id == 20 || id == 21 || id == 22 || id == 28 || id == 31 || id == 76;
        entry.attributes = plain ? 1 : 7;
        for (ConfigItemPlace& place : entry.layouts) {
            // Ids 0 to 15 sit at offset id with size 1 in every layout; every other id starts
            // absent and stays absent unless a row names it.
            place = id <= 15 ? ConfigItemPlace{id, 1, 0} : ConfigItemPlace{-1, 0, 0};
        }
    }
    // A row replaces all four layouts of its id, so a -1 in a row removes the item from that
    // layout.
    for (const Row& row : kRows) {
        ConfigItemEntry& entry = map[static_cast<std::size_t>(row.id)];
        for (int layout = 0; layout < kConfigLayoutCount; ++layout) {
            entry.layouts[layout] =
                ConfigItemPlace{row.place[2 * layout], row.place[2 * layout + 1], 0};
        }
    }
    return map;
}

} // namespace

// BuildMap is constexpr, so the table is constant-initialised and complete before any lookup.
const std::array<ConfigItemEntry, kConfigItemCount> ConfigItemMap = BuildMap();

bool LookupConfigItem(int id, int layout, ConfigItemPlace* place) {
    // Ids run 0 to 117 and layouts 0 to 3; anything else has no entry.
    if (id < 0 || id >= kConfigItemCount || layout < 0 || layout >= kConfigLayoutCount) {
        return false;
    }
    // The scan matches on the stored id; BuildMap stores id at index id, so the first match is the
    // only one.
    for (const ConfigItemEntry& entry : ConfigItemMap) {
        if (entry.id != id) {
            continue;
        }
        const ConfigItemPlace& found = entry.layouts[layout];
        // An absent place returns false and leaves *place untouched. Item 97 in layout 1 gives
        // false, and item 16 in layout 2 gives offset 16 and size 4.
        if (found.offset < 0 || found.size <= 0) {
            return false;
        }
        *place = found;
        return true;
    }
    return false;
}

// When their flags are present, set, add and subtract are applied in that order, always to the
// offset and to the size only when sizeToo is true. An offset of 3972 plus 100 gives 4072;
// subtracting more than the offset leaves it negative, so the place comes back absent.
ConfigItemPlace ApplyConfigOverride(ConfigItemPlace place, const ConfigItemOverride& override,
                                    bool sizeToo) {
    // Computed wide, so that no override can overflow; a result outside 32 bits makes the item
    // absent.
    std::int64_t offset = place.offset;
    std::int64_t size = place.size;
    if (override.flags & kOverrideSetOffset) {
        offset = override.offsetValue;
    }
    if (override.flags & kOverrideAddOffset) {
        offset += override.offsetValue;
    }
    if (override.flags & kOverrideSubOffset) {
        offset -= override.offsetValue;
    }
    if (sizeToo) {
        if (override.flags & kOverrideSetSize) {
            size = override.sizeValue;
        }
        if (override.flags & kOverrideAddSize) {
            size += override.sizeValue;
        }
        if (override.flags & kOverrideSubSize) {
            size -= override.sizeValue;
        }
    }
    if (offset < 0 || offset > INT32_MAX || size <= 0 || size > INT32_MAX) {
        return ConfigItemPlace{-1, 0, 0};
    }
    return ConfigItemPlace{static_cast<std::int32_t>(offset), static_cast<std::int32_t>(size), 0};
}

// The copy into a 17-byte zeroed buffer ends the text even when the 16 bytes have no zero. The
// first five characters are compared ignoring case: V1.43 or V2.00 give true, while V1.42 and
// V1.41 give false.
bool FirmwareHasConfigMemory(const char* firmware16) {
    char version[17] = {};
    std::memcpy(version, firmware16, 16);
    return strncasecmp(version, "V1.42", 5) > 0;
}

// Kinds other than 8 and 9 use layout 0; for those two, a volume set limit of 128 picks layout 2
// or 3 by the probe status, and any other limit picks layout 1.
int ConfigLayoutFor(int controllerKind, int volumeSetLimit, std::int32_t probeStatus) {
    if (controllerKind != 8 && controllerKind != 9) {
        return 0;
    }
    if (volumeSetLimit == 128) {
        // Only a layout-3 memory is too large for the detection area.
        return probeStatus == 12 ? 3 : 2;
    }
    return 1;
}

} // namespace raidmon::link
