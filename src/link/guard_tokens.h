#pragma once

#include <cstdint>

namespace raidmon::link {

// Byte strings that the controller firmware checks in certain requests before it acts on them.
// They must equal what the firmware expects, so they live here and nowhere else.

/// Length byte that precedes the configuration and setup guard tokens in a request.
inline constexpr std::uint8_t kGuardTokenPrefix = 0x08;

/// Carried after kGuardTokenPrefix in every configuration-memory request (command 0x1F).
inline constexpr char kConfigGuardToken[8] = {'C', 'F', 'G', 'G', 'U', 'A', 'R', 'D'};

/// Carried after kGuardTokenPrefix in the vendor, model and clock set-up commands (0x11, 0x12,
/// 0x1D).
inline constexpr char kSetupGuardToken[8] = {'S', 'E', 'T', 'G', 'U', 'A', 'R', 'D'};

/// Length byte that precedes the long guard token.
inline constexpr std::uint8_t kLongGuardTokenPrefix = 0x0F;

/// The long guard token; only commands this program never sends carry it.
inline constexpr char kLongGuardToken[16] = {'L', 'O', 'N', 'G', 'G', 'U', 'A', 'R',
                                             'D', 'T', 'O', 'K', 'E', 'N', '1', '6'};

/// Tag at the start of every S.M.A.R.T. request (command 0x1C).
inline constexpr char kSmartCommandTag[4] = {'S', 'M', 'R', 'T'};

/// Guard at the start of every logo write (command 0x18).
inline constexpr char kLogoWriteGuard[4] = {'L', 'O', 'G', 'O'};

} // namespace raidmon::link
