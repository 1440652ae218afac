#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace raidsim {

/// Where a configuration item lives in one layout of the configuration memory.
struct ConfigItemPlace {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

/// The place of `item` in `layout` (0 to 3), or nothing when the layout has no such item.
/// Items 0 to 15 are single bytes at offsets 0 to 15 in every layout.
std::optional<ConfigItemPlace> FindConfigItem(int item, int layout);

/// Size of the configuration memory of each layout.  Layout 2 fits a 64-block read, layout 3
/// does not; both are read whole by a client that tells them apart.
std::size_t ConfigMemorySize(int layout);

} // namespace raidsim
