#pragma once

#include <cstdint>

namespace raidmon::mail {

/// DES (FIPS 46-3) on one 8-byte block with an 8-byte key; the key's parity bits are ignored.
void DesEncryptBlock(const std::uint8_t key[8], const std::uint8_t in[8], std::uint8_t out[8]);
void DesDecryptBlock(const std::uint8_t key[8], const std::uint8_t in[8], std::uint8_t out[8]);

/// Spreads 7 key bytes over 8, seven bits per byte in the high bits, each byte's low bit set
/// for odd parity.
void DesKeyFrom7(const std::uint8_t in[7], std::uint8_t key[8]);

} // namespace raidmon::mail
