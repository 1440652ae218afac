/*
 * Builds the client's two NTLM (version 1) messages and the 24-byte response they carry.
 * BuildNtlmNegotiate fills a fixed 32-byte type-1 message. BuildNtlmAuthenticate lays out a
 * 64-byte type-3 header, then the widened user name, then the response, and points each NtlmField
 * into that tail. NtlmResponse hashes the widened password with MD4 and DES-encrypts the server
 * challenge under three keys cut from that hash. Multi-byte values pass through
 * platform::FromU16/FromU32 into the header's little-endian types.
 */
#include "mail/ntlm.h"

#include <cstring>

#include "mail/des.h"
#include "mail/md4.h"

namespace raidmon::mail {

namespace {

// All 8 bytes are copied, so the trailing zero byte is part of the signature.
constexpr char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// Length and maximum length are always equal. Callers keep lengths within 16 bits: AuthNtlm caps
// the user name at 0x7fff characters, which widen to at most 0xfffe bytes.
NtlmField MakeField(std::size_t length, std::size_t offset) {
    return NtlmField{platform::FromU16(static_cast<std::uint16_t>(length)),
                     platform::FromU16(static_cast<std::uint16_t>(length)),
                     platform::FromU32(static_cast<std::uint32_t>(offset))};
}

} // namespace

// Bytes are not decoded as characters; for example "ab" becomes 61 00 62 00, and an empty text
// gives an empty vector.
std::vector<std::uint8_t> WidenText(std::string_view text) {
    std::vector<std::uint8_t> wide;
    wide.reserve(text.size() * 2);
    for (const char c : text) {
        wide.push_back(static_cast<std::uint8_t>(c));
        wide.push_back(0);
    }
    return wide;
}

std::array<std::uint8_t, 24> NtlmResponse(std::string_view password,
                                          const std::uint8_t challenge[8]) {
    const std::vector<std::uint8_t> widePassword = WidenText(password);
    const Md4Digest hash = Md4Sum(widePassword.data(), widePassword.size());
    // 21 bytes are three 7-byte key slices. Bytes 16 to 20, past the 16-byte MD4 hash, stay zero.
    std::uint8_t keyMaterial[21] = {};
    std::memcpy(keyMaterial, hash.data(), hash.size());
    std::array<std::uint8_t, 24> response{};
    for (std::size_t i = 0; i < 3; ++i) {
        std::uint8_t key[8];
        // The third key takes the last 5 hash bytes and 2 zero bytes.
        DesKeyFrom7(keyMaterial + 7 * i, key);
        DesEncryptBlock(key, challenge, response.data() + 8 * i);
    }
    return response;
}

std::vector<std::uint8_t> BuildNtlmNegotiate() {
    NtlmNegotiateMessage message{};
    std::memcpy(message.signature, kSignature, sizeof kSignature);
    message.messageType = platform::FromU32(1);
    message.flags = platform::FromU32(kNtlmNegotiateOem | kNtlmNegotiateNtlm);
    std::vector<std::uint8_t> bytes(sizeof message);
    std::memcpy(bytes.data(), &message, sizeof message);
    return bytes;
}

std::vector<std::uint8_t> BuildNtlmAuthenticate(std::string_view user, std::string_view password,
                                                const std::uint8_t challenge[8]) {
    const std::vector<std::uint8_t> wideUser = WidenText(user);
    // The user name starts right after the 64-byte header. For user "bob" (6 widened bytes) the
    // response sits at 70 and the message is 94 bytes long.
    const std::size_t userOffset = sizeof(NtlmAuthenticateHeader);
    const std::size_t responseOffset = userOffset + wideUser.size();
    const std::array<std::uint8_t, 24> response = NtlmResponse(password, challenge);

    NtlmAuthenticateHeader header{};
    std::memcpy(header.signature, kSignature, sizeof kSignature);
    header.messageType = platform::FromU32(3);
    // Empty fields still carry an offset inside the message, with length 0.
    header.lmResponse = MakeField(0, responseOffset);
    header.ntResponse = MakeField(response.size(), responseOffset);
    header.domain = MakeField(0, userOffset);
    header.user = MakeField(wideUser.size(), userOffset);
    header.workstation = MakeField(0, responseOffset);
    header.sessionKey = MakeField(0, responseOffset + response.size());
    // Unicode rather than the negotiate message's OEM, because the user name is sent widened.
    header.flags = platform::FromU32(kNtlmNegotiateUnicode | kNtlmNegotiateNtlm);

    std::vector<std::uint8_t> bytes(responseOffset + response.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    // An empty user name copies nothing, so no pointer from an empty vector reaches memcpy.
    if (!wideUser.empty()) {
        std::memcpy(bytes.data() + userOffset, wideUser.data(), wideUser.size());
    }
    std::memcpy(bytes.data() + responseOffset, response.data(), response.size());
    return bytes;
}

} // namespace raidmon::mail
