#pragma once

#include <array>
#include <cstdint>

namespace raidsim {

// Fixed byte strings that the firmware checks before it acts on certain requests.  A request
// whose token differs is refused with the PARAMETER_ERROR letter.

/// Configuration guard token: after a byte 0x08 in every 0x1F request.
inline constexpr std::array<char, 8> kConfigGuard = {'C', 'F', 'G', 'G', 'U', 'A', 'R', 'D'};
/// Setup guard token: after a byte 0x08 in the 0x11, 0x12 and 0x1D requests.
inline constexpr std::array<char, 8> kSetupGuard = {'S', 'E', 'T', 'G', 'U', 'A', 'R', 'D'};
/// S.M.A.R.T. command tag: data bytes 1-4 of every 0x1C request.
inline constexpr std::array<char, 4> kSmartTag = {'S', 'M', 'R', 'T'};
/// Logo write guard: data bytes 1-4 of every 0x18 request.
inline constexpr std::array<char, 4> kLogoGuard = {'L', 'O', 'G', 'O'};

} // namespace raidsim
