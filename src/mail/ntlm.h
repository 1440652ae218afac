#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace raidmon::mail {

using platform::Le16;
using platform::Le32;

/// Length, maximum length and offset of a variable field of an NTLM message.
struct NtlmField {
    Le16 length;    // bytes
    Le16 maxLength; // bytes
    Le32 offset;    // from the start of the message
};
static_assert(sizeof(NtlmField) == 8);

inline constexpr std::uint32_t kNtlmNegotiateUnicode = 0x1;
inline constexpr std::uint32_t kNtlmNegotiateOem = 0x2;
inline constexpr std::uint32_t kNtlmNegotiateNtlm = 0x200;

/// The negotiate message (type 1): no domain, no workstation.
struct NtlmNegotiateMessage {
    char signature[8]; // "NTLMSSP" and a zero byte
    Le32 messageType;  // 1
    Le32 flags;        // OEM | NTLM
    NtlmField domain;
    NtlmField workstation;
};
static_assert(sizeof(NtlmNegotiateMessage) == 32);
static_assert(offsetof(NtlmNegotiateMessage, flags) == 12);
static_assert(offsetof(NtlmNegotiateMessage, domain) == 16);
static_assert(offsetof(NtlmNegotiateMessage, workstation) == 24);

/// The fixed part of the authenticate message (type 3); the widened user name and the NT
/// response follow it.
struct NtlmAuthenticateHeader {
    char signature[8];     // "NTLMSSP" and a zero byte
    Le32 messageType;      // 3
    NtlmField lmResponse;  // empty
    NtlmField ntResponse;  // 24 bytes after the user name
    NtlmField domain;      // empty
    NtlmField user;        // 16-bit units, right after this header
    NtlmField workstation; // empty
    NtlmField sessionKey;  // empty
    Le32 flags;            // UNICODE | NTLM
};
static_assert(sizeof(NtlmAuthenticateHeader) == 64);
static_assert(offsetof(NtlmAuthenticateHeader, lmResponse) == 12);
static_assert(offsetof(NtlmAuthenticateHeader, ntResponse) == 20);
static_assert(offsetof(NtlmAuthenticateHeader, domain) == 28);
static_assert(offsetof(NtlmAuthenticateHeader, user) == 36);
static_assert(offsetof(NtlmAuthenticateHeader, workstation) == 44);
static_assert(offsetof(NtlmAuthenticateHeader, sessionKey) == 52);
static_assert(offsetof(NtlmAuthenticateHeader, flags) == 60);

/// Each byte becomes one little-endian 16-bit unit with a zero high byte; no terminator.
[[nodiscard]] std::vector<std::uint8_t> WidenText(std::string_view text);

/// The 24-byte NTLM (version 1) response of the password to the server challenge.
[[nodiscard]] std::array<std::uint8_t, 24> NtlmResponse(std::string_view password,
                                                        const std::uint8_t challenge[8]);

[[nodiscard]] std::vector<std::uint8_t> BuildNtlmNegotiate();
[[nodiscard]] std::vector<std::uint8_t> BuildNtlmAuthenticate(std::string_view user,
                                                              std::string_view password,
                                                              const std::uint8_t challenge[8]);

} // namespace raidmon::mail
