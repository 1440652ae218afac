#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace raidmon::mail {

using Md4Digest = std::array<std::uint8_t, 16>;

/// MD4 message digest (RFC 1320) of a whole buffer; NTLM hashes the password with it.
[[nodiscard]] Md4Digest Md4Sum(const void* data, std::size_t length);

} // namespace raidmon::mail
