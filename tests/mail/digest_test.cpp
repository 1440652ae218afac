// The digests, DES, base64 and the NTLM messages against published vectors and against the
// independent implementations of the system's crypto library.
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include "mail/base64.h"
#include "mail/des.h"
#include "mail/md4.h"
#include "mail/md5.h"
#include "mail/ntlm.h"

namespace raidmon::mail {
namespace {

// Turns each pair of hex digits into one byte, so "0a0b" gives {0x0a, 0x0b}; a trailing odd digit
// is dropped and a non-hex pair makes std::stoi throw.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string Hex(const std::uint8_t* data, std::size_t length) {
    return ToLowerHex(data, length);
}

// At 80 bytes this input spans more than one 64-byte block, so the digests must carry their state
// from one block into the next.
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// The 62 bytes fit in one block, but with the padding byte and the 8-byte length they need 71, so
// the padding spills into a second block.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(Md4, PublishedVectors) {
    const struct {
        std::string input;
        std::string digest;
    } rows[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {kAlnum, "043f8582f241db351ce627e153e7f0e4"},
        {kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        const Md4Digest digest = Md4Sum(row.input.data(), row.input.size());
        EXPECT_EQ(Hex(digest.data(), digest.size()), row.digest);
    }
}

TEST(Md5, PublishedVectorsWholeAndInPieces) {
    const struct {
        std::string input;
        std::string digest;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(Md5Hex(row.input), row.digest);
        // Feeding one byte per Update exercises the buffering that joins partial blocks, which the
        // single whole-input call never uses; both paths must reach the same digest.
        Md5 pieces;
        for (const char c : row.input) {
            pieces.Update(&c, 1);
        }
        const Md5Digest digest = pieces.Final();
        EXPECT_EQ(Hex(digest.data(), digest.size()), row.digest);
    }
}

TEST(HmacMd5, Rfc2202Vectors) {
    const struct {
        std::vector<std::uint8_t> key;
        std::string data;
        std::string digest;
    } rows[] = {
        {std::vector<std::uint8_t>(16, 0x0b), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::vector<std::uint8_t>(16, 0xaa), std::string(50, '\xdd'),
         "56be34521d144c88dbb8c733f0e8b3f6"},
        {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::vector<std::uint8_t>(16, 0x0c), "Test With Truncation",
         "56461ef2342edc00f9bab995690efd4c"},
        // Keys longer than the 64-byte block are hashed first.
        {std::vector<std::uint8_t>(80, 0xaa),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::vector<std::uint8_t>(80, 0xaa),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const auto& row : rows) {
        // The digest names the row in a failure, because several inputs are binary bytes that
        // would trace as unreadable text.
        SCOPED_TRACE(row.digest);
        std::uint8_t out[16];
        HmacMd5(reinterpret_cast<const std::uint8_t*>(row.data.data()), row.data.size(),
                row.key.data(), row.key.size(), out);
        EXPECT_EQ(Hex(out, sizeof out), row.digest);
    }
}

// The challenge is the HMAC data and the shared secret is the key; the expected value is the
// hexadecimal digest that a CRAM-MD5 response carries after the user name.
TEST(HmacMd5, CramMd5ExampleResponse) {
    const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
    const std::string key = "tanstaaftanstaaf";
    std::uint8_t out[16];
    HmacMd5(reinterpret_cast<const std::uint8_t*>(challenge.data()), challenge.size(),
            reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), out);
    EXPECT_EQ(Hex(out, sizeof out), "b913a602c7eda7a495b4e6e7334d3890");
}

TEST(Des, PublishedVectorsAndRoundTrip) {
    const struct {
        std::string key;
        std::string plain;
        std::string cipher;
    } rows[] = {
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
        {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
        {"0101010101010101", "0000000000000000", "8ca64de9c1b123a7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key + " " + row.plain);
        const auto key = FromHex(row.key);
        const auto plain = FromHex(row.plain);
        std::uint8_t out[8];
        DesEncryptBlock(key.data(), plain.data(), out);
        EXPECT_EQ(Hex(out, 8), row.cipher);
        // Each row is checked both ways, so a decryption that does not undo encryption fails even
        // when the ciphertext matches.
        std::uint8_t back[8];
        DesDecryptBlock(key.data(), out, back);
        EXPECT_EQ(Hex(back, 8), row.plain);
    }
}

TEST(Des, KeyFromSevenBytesHasOddParity) {
    const std::uint8_t seven[7] = {0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff};
    std::uint8_t key[8];
    // Traced: 0xff gives its top seven ones, shifted up to 0xfe, and seven ones are already odd so
    // the low bit stays 0; the next seven bits, one 1 and six 0s, give 0x80; then 00 and five 1s
    // give 0x3e.
    DesKeyFrom7(seven, key);
    // 56 bits taken seven at a time into the high bits; the low bit makes the parity odd.
    EXPECT_EQ(Hex(key, 8), "fe803ee00ef802fe");
    // With all bits zero every seven-bit group is 0000000, and the parity bit alone makes each
    // byte odd, hence 0x01 eight times.
    const std::uint8_t zeros[7] = {};
    DesKeyFrom7(zeros, key);
    EXPECT_EQ(Hex(key, 8), "0101010101010101");
}

TEST(Ntlm, ResponseMatchesPublishedExample) {
    // NTLM version 1 example: password "Password", server challenge 0123456789abcdef.
    const Md4Digest hash = Md4Sum(WidenText("Password").data(), 16);
    // The 16 bytes hashed above are the eight characters of "Password" at two bytes each; their
    // MD4 is the NT password hash of the example.
    EXPECT_EQ(Hex(hash.data(), hash.size()), "a4f49c406510bdcab6824ee7c30fd852");
    const auto challenge = FromHex("0123456789abcdef");
    // NtlmResponse gets the plain password and the 8-byte challenge; the expected 48 hex digits
    // are the 24-byte response of the same example.
    const auto response = NtlmResponse("Password", challenge.data());
    EXPECT_EQ(Hex(response.data(), response.size()),
              "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
}

// Reads a little-endian 32-bit value, the byte order of NTLM message fields: bytes 03 00 00 00 at
// `at` read as 3.
std::uint32_t U32At(const std::vector<std::uint8_t>& m, std::size_t at) {
    return std::uint32_t(m[at]) | std::uint32_t(m[at + 1]) << 8 | std::uint32_t(m[at + 2]) << 16 |
           std::uint32_t(m[at + 3]) << 24;
}
std::uint16_t U16At(const std::vector<std::uint8_t>& m, std::size_t at) {
    return static_cast<std::uint16_t>(m[at] | m[at + 1] << 8);
}

TEST(Ntlm, NegotiateMessageBytes) {
    const auto message = BuildNtlmNegotiate();
    // The negotiate message is 32 bytes: the 8-byte signature with its NUL, the message type 1, a
    // flags word, then 16 zero bytes.
    ASSERT_EQ(message.size(), 32u);
    EXPECT_EQ(std::memcmp(message.data(), "NTLMSSP\0", 8), 0);
    EXPECT_EQ(U32At(message, 8), 1u);
    EXPECT_EQ(U32At(message, 12), 0x202u);
    for (std::size_t i = 16; i < 32; ++i) {
        EXPECT_EQ(message[i], 0) << i;
    }
}

TEST(Ntlm, AuthenticateMessageLayoutForOneCharacterUser) {
    const auto challenge = FromHex("0123456789abcdef");
    const auto message = BuildNtlmAuthenticate("u", "Password", challenge.data());
    // 64 header bytes, then the user "u" as two bytes, then the 24-byte NT response: 90 bytes in
    // all.
    ASSERT_EQ(message.size(), 64u + 2 + 24);
    EXPECT_EQ(std::memcmp(message.data(), "NTLMSSP\0", 8), 0);
    EXPECT_EQ(U32At(message, 8), 3u);
    // Each descriptor at `at` holds the length twice as 16-bit words, then a 32-bit offset; empty
    // fields still point into the payload: the domain at 64 before the user, lm and workstation at
    // 66 where the NT response starts, and the session key at 90, the end of the message.
    const struct {
        const char* name;
        std::size_t at;
        std::uint16_t length;
        std::uint32_t offset;
    } fields[] = {
        {"lm", 12, 0, 66},   {"nt", 20, 24, 66},         {"domain", 28, 0, 64},
        {"user", 36, 2, 64}, {"workstation", 44, 0, 66}, {"session key", 52, 0, 90},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(U16At(message, field.at), field.length);
        EXPECT_EQ(U16At(message, field.at + 2), field.length);
        EXPECT_EQ(U32At(message, field.at + 4), field.offset);
    }
    EXPECT_EQ(U32At(message, 60), 0x201u);
    EXPECT_EQ(message[64], 'u');
    EXPECT_EQ(message[65], 0);
    EXPECT_EQ(Hex(message.data() + 66, 24), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
}

TEST(Base64, Rfc4648VectorsBothWays) {
    const CBase64 codec;
    const struct {
        std::string plain;
        std::string encoded;
    } rows[] = {{"", ""},
                {"f", "Zg=="},
                {"fo", "Zm8="},
                {"foo", "Zm9v"},
                {"foob", "Zm9vYg=="},
                {"fooba", "Zm9vYmE="},
                {"foobar", "Zm9vYmFy"}};
    // Every row runs both ways, so the empty string, one and two padding characters and no padding
    // are each encoded and decoded.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(codec.Encode(row.plain), row.encoded);
        const auto decoded = codec.Decode(row.encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), row.plain);
    }
}

TEST(Base64, DecodeSkipsForeignCharactersAndStopsAtZero) {
    const CBase64 codec;
    // The cases below expect Decode to skip whitespace and any other character outside the
    // alphabet, '=' included, and to treat a zero byte as the end of its input.
    const auto text = [&](std::string_view in) {
        const auto out = codec.Decode(in);
        return std::string(out.begin(), out.end());
    };
    EXPECT_EQ(text("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(text(" Zm9 vYg ==\n"), "foob");
    EXPECT_EQ(text("Zm9vYmE"), "fooba"); // three characters: two bytes
    EXPECT_EQ(text("Zm9vY"), "foo");     // one stray character yields nothing
    // The view is given length 9 so the zero byte is part of the input; only the group before it
    // decodes.
    EXPECT_EQ(text(std::string_view("Zm9v\0YmFy", 9)), "foo");
    EXPECT_EQ(text("!!**"), "");
}

// The system crypto library in its own words; MD4 and DES live in its legacy provider.
class OpenSslReference : public ::testing::Test {
protected:
    // Both providers stay loaded for the rest of the process: unloading the default one
    // would leave later tests of this process without ciphers for TLS.
    static void SetUpTestSuite() {
        // SetUpTestSuite runs before the suite's first test and the null check keeps it from
        // loading twice; loading any provider explicitly ends the implicit default one, so the
        // default is loaded by hand beside the legacy one.
        if (s_Legacy == nullptr) {
            s_Legacy = OSSL_PROVIDER_load(nullptr, "legacy");
            s_Default = OSSL_PROVIDER_load(nullptr, "default");
        }
    }

    static std::vector<std::uint8_t> Digest(const char* name, const std::vector<std::uint8_t>& in) {
        // A missing algorithm comes back as null; the empty result then fails the comparison
        // instead of crashing.
        EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
        if (md == nullptr) {
            return {};
        }
        // The buffer takes the largest digest any algorithm can have and is cut to the length the
        // library reports, 16 for both MD4 and MD5.
        std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        EVP_Digest(in.data(), in.size(), out.data(), &length, md, nullptr);
        EVP_MD_free(md);
        out.resize(length);
        return out;
    }

    std::vector<std::uint8_t> RandomBytes(std::size_t length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(m_Random());
        }
        return bytes;
    }

    // A fixed seed makes every run draw the same inputs, so a failure can be repeated; RandomBytes
    // keeps only the low 8 bits of each output.
    std::mt19937 m_Random{20121023};
    static inline OSSL_PROVIDER* s_Legacy = nullptr;
    static inline OSSL_PROVIDER* s_Default = nullptr;
};

TEST_F(OpenSslReference, DigestsAgreeOnRandomInputs) {
    ASSERT_NE(s_Legacy, nullptr) << "the legacy provider (MD4, DES) is not available";
    for (int i = 0; i < 300; ++i) {
        // Lengths 0 to 299 cover the empty input, lengths around each 64-byte block boundary and
        // inputs of several blocks.
        const auto input = RandomBytes(m_Random() % 300);
        SCOPED_TRACE(input.size());
        const Md5Digest md5 = Md5::Sum(input.data(), input.size());
        EXPECT_EQ(std::vector<std::uint8_t>(md5.begin(), md5.end()), Digest("MD5", input));
        const Md4Digest md4 = Md4Sum(input.data(), input.size());
        EXPECT_EQ(std::vector<std::uint8_t>(md4.begin(), md4.end()), Digest("MD4", input));

        // Keys of 0 to 99 bytes fall on both sides of the 64-byte block, so the key-hashing path
        // and the key-padding path are both compared.
        const auto key = RandomBytes(m_Random() % 100);
        std::uint8_t ours[16];
        HmacMd5(input.data(), input.size(), key.data(), key.size(), ours);
        std::uint8_t theirs[EVP_MAX_MD_SIZE];
        unsigned int theirLength = 0;
        // The reference takes a non-null key pointer even for an empty key.
        const std::uint8_t none = 0;
        HMAC(EVP_md5(), key.empty() ? &none : key.data(), static_cast<int>(key.size()),
             input.data(), input.size(), theirs, &theirLength);
        ASSERT_EQ(theirLength, 16u);
        EXPECT_EQ(Hex(ours, 16), Hex(theirs, 16));
    }
}

TEST_F(OpenSslReference, DesAgreesOnRandomKeysAndBlocks) {
    ASSERT_NE(s_Legacy, nullptr);
    // ECB over a single block has no IV or chaining, so the library result is the bare block
    // cipher that DesEncryptBlock computes.
    EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    ASSERT_NE(des, nullptr);
    for (int i = 0; i < 300; ++i) {
        // Random keys carry arbitrary parity bits; DES does not use those bits, so both sides must
        // agree regardless.
        const auto key = RandomBytes(8);
        const auto block = RandomBytes(8);
        std::uint8_t ours[8];
        DesEncryptBlock(key.data(), block.data(), ours);
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex2(context, des, key.data(), nullptr, nullptr);
        // With padding off, one 8-byte block in gives exactly 8 bytes out, which the length check
        // confirms.
        EVP_CIPHER_CTX_set_padding(context, 0);
        std::uint8_t theirs[16];
        int length = 0;
        EVP_EncryptUpdate(context, theirs, &length, block.data(), 8);
        EVP_CIPHER_CTX_free(context);
        ASSERT_EQ(length, 8);
        EXPECT_EQ(Hex(ours, 8), Hex(theirs, 8)) << "key " << Hex(key.data(), 8);
    }
    EVP_CIPHER_free(des);
}

TEST_F(OpenSslReference, Base64AgreesOnRandomInputs) {
    const CBase64 codec;
    for (int i = 0; i < 300; ++i) {
        const auto input = RandomBytes(m_Random() % 200);
        // EVP_EncodeBlock writes 4 characters per started 3 bytes plus a NUL, with no line breaks;
        // for 199 bytes that is 268 plus 1, within the 66 * 4 + 8 = 272 reserved.
        std::vector<unsigned char> theirs(input.size() / 3 * 4 + 8);
        const int length =
            EVP_EncodeBlock(theirs.data(), input.data(), static_cast<int>(input.size()));
        const std::string reference(theirs.begin(), theirs.begin() + length);
        EXPECT_EQ(codec.Encode(input.data(), input.size()), reference);
        EXPECT_EQ(codec.Decode(reference), input);
    }
}

} // namespace
} // namespace raidmon::mail
