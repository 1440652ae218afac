#include "link/snmp_message.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace raidmon::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes EncodeOne(const Object& object) {
    SnmpBuffer buffer(kSnmpEncodeBuffer);
    object.Encode(buffer);
    return Bytes(buffer.Bytes().begin(), buffer.Bytes().end());
}

TEST(SnmpCodec, IntegersAreMinimalUnsignedBigEndian) {
    struct Row {
        std::uint32_t value;
        Bytes expected;
    };
    const Row rows[] = {
        {0, {0x02, 0x01, 0x00}},
        {255, {0x02, 0x01, 0xFF}},
        {128, {0x02, 0x01, 0x80}},
        {300, {0x02, 0x02, 0x01, 0x2C}},
        {0x10000, {0x02, 0x03, 0x01, 0x00, 0x00}},
        {0xFFFFFFFF, {0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const Bytes bytes = EncodeOne(SNMPInteger(row.value));
        EXPECT_EQ(bytes, row.expected);
        SnmpElement element{};
        ASSERT_TRUE(ParseSnmpElement(bytes, 0, &element));
        EXPECT_EQ(SNMPInteger::DecodeValue(element.content), row.value);
    }
    EXPECT_EQ(EncodeOne(SNMPTimeTicks(1)), (Bytes{0x43, 0x01, 0x01}));
    EXPECT_EQ(EncodeOne(SNMPUInteger32(1)), (Bytes{0x47, 0x01, 0x01}));
    // Longer contents keep their low 32 bits; a leading sign byte is not extended.
    EXPECT_EQ(SNMPInteger::DecodeValue(Bytes{0xFF}), 0xFFu);
    EXPECT_EQ(SNMPInteger::DecodeValue(Bytes{0x01, 0x02, 0x03, 0x04, 0x05}), 0x02030405u);
}

TEST(SnmpCodec, ObjectIdentifiers) {
    auto oid = SNMPObjectIdentifier::FromText("1.3.6.1.2.1.1.1.0");
    ASSERT_TRUE(oid);
    const Bytes bytes = EncodeOne(*oid);
    EXPECT_EQ(bytes, (Bytes{0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}));

    // Components of 128 and more take several base-128 groups.
    auto big = SNMPObjectIdentifier::FromText("1.3.6.1.4.1.18928.1.4294967295");
    ASSERT_TRUE(big);
    const Bytes bigBytes = EncodeOne(*big);
    EXPECT_EQ(bigBytes, (Bytes{0x06, 0x0E, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0x93, 0x70, 0x01,
                               0x8F, 0xFF, 0xFF, 0xFF, 0x7F}));
    SnmpElement element{};
    ASSERT_TRUE(ParseSnmpElement(bigBytes, 0, &element));
    auto back = SNMPObjectIdentifier::Decode(element.content);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ToText(), "1.3.6.1.4.1.18928.1.4294967295");

    for (const char* bad : {"", "1..3", "1.3.", "x.1", "1.99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SNMPObjectIdentifier::FromText(bad));
    }
    // A component left open at the end, or one beyond 32 bits, does not decode.
    EXPECT_FALSE(SNMPObjectIdentifier::Decode(Bytes{0x2B, 0x86}));
    EXPECT_FALSE(SNMPObjectIdentifier::Decode(Bytes{0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}));
    EXPECT_FALSE(SNMPObjectIdentifier::Decode(Bytes{}));
}

TEST(SnmpCodec, LengthForms) {
    struct Row {
        std::size_t length;
        Bytes expected;
    };
    const Row rows[] = {{0, {0x00}},
                        {127, {0x7F}},
                        {128, {0x81, 0x80}},
                        {200, {0x81, 0xC8}},
                        {256, {0x82, 0x01, 0x00}},
                        {70000, {0x83, 0x01, 0x11, 0x70}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        Bytes out;
        EncodeBerLength(row.length, out);
        EXPECT_EQ(out, row.expected);
    }
    // A 200-byte octet string carries the length bytes 81 C8 and decodes back whole.
    const Bytes text(200, 'a');
    const Bytes bytes = EncodeOne(SNMPOctetString(text));
    ASSERT_EQ(bytes.size(), 203u);
    EXPECT_EQ(bytes[1], 0x81);
    EXPECT_EQ(bytes[2], 0xC8);
    SnmpElement element{};
    ASSERT_TRUE(ParseSnmpElement(bytes, 0, &element));
    EXPECT_EQ(element.content.size(), 200u);
    EXPECT_EQ(element.total, 203u);
    // The short form of 5 and a needlessly long form both decode.
    const Bytes longForm{0x04, 0x82, 0x00, 0x01, 'z'};
    ASSERT_TRUE(ParseSnmpElement(longForm, 0, &element));
    EXPECT_EQ(element.content.size(), 1u);
}

TEST(SnmpCodec, MalformedElementsAreRefused) {
    const Bytes cases[] = {
        {},                                   // nothing
        {0x04},                               // no length
        {0x04, 0x05, 'a'},                    // content cut short
        {0x04, 0x80},                         // indefinite length
        {0x04, 0x85, 0, 0, 0, 0, 1},          // five length bytes
        {0x04, 0x82, 0x01},                   // length bytes cut short
        {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, // huge length
    };
    for (const Bytes& bytes : cases) {
        SnmpElement element{};
        EXPECT_FALSE(ParseSnmpElement(bytes, 0, &element)) << bytes.size();
    }
    // Messages that are not a sequence, or whose children do not parse.
    EXPECT_FALSE(SNMPMessage::Decode(Bytes{0x04, 0x00}));
    EXPECT_FALSE(SNMPMessage::Decode(Bytes{0x30, 0x03, 0x02, 0x05, 0x00}));
    // Sequences nested beyond the depth limit are refused instead of exhausting the stack.
    Bytes deep;
    for (int i = 0; i < 40; ++i) {
        deep.insert(deep.begin(), {0x30, static_cast<std::uint8_t>(deep.size())});
    }
    EXPECT_FALSE(SNMPMessage::Decode(deep));
}

TEST(SnmpCodec, MessageRoundTrip) {
    auto pdu = SNMPPDU::MakeRequest(kSnmpGetRequest, 1);
    SNMPMessage message("public", std::move(pdu));
    SnmpBuffer buffer(kSnmpEncodeBuffer);
    message.Encode(buffer);
    const Bytes bytes(buffer.Bytes().begin(), buffer.Bytes().end());
    const Bytes expected{0x30, 0x18, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',
                         'b',  'l',  'i',  'c',  0xA0, 0x0B, 0x02, 0x01, 0x01,
                         0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x00};
    EXPECT_EQ(bytes, expected);

    auto decoded = SNMPMessage::Decode(bytes);
    ASSERT_TRUE(decoded);
    const SNMPPDU* answer = decoded->Pdu();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Tag(), kSnmpGetRequest);
    std::uint32_t requestId = 0;
    EXPECT_TRUE(answer->Field(0, &requestId));
    EXPECT_EQ(requestId, 1u);
    ASSERT_NE(answer->Variables(), nullptr);
    EXPECT_EQ(answer->Variables()->Count(), 0u);
}

TEST(SnmpCodec, TagsDecodeToTheirClasses) {
    // An IP address keeps only a 4-byte content and is encoded back as an octet string; tags
    // without a class are kept raw and encoded with tag 00; 0x44 decodes as null.
    const Bytes bytes{0x30, 0x12, 0x40, 0x04, 10,   0,    0,    1,    0x40, 0x02,
                      1,    2,    0x41, 0x01, 0x07, 0x44, 0x01, 0x09, 0x05, 0x00};
    auto message = SNMPMessage::Decode(bytes);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->Count(), 5u);
    const auto* ip = dynamic_cast<const SNMPIPAddress*>(message->Child(0));
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->Value(), (Bytes{10, 0, 0, 1}));
    EXPECT_EQ(EncodeOne(*ip), (Bytes{0x04, 0x04, 10, 0, 0, 1}));
    const auto* shortIp = dynamic_cast<const SNMPIPAddress*>(message->Child(1));
    ASSERT_NE(shortIp, nullptr);
    EXPECT_TRUE(shortIp->Value().empty());
    const auto* unknown = dynamic_cast<const SNMPUnknownObject*>(message->Child(2));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(EncodeOne(*unknown), (Bytes{0x00, 0x01, 0x07}));
    EXPECT_NE(dynamic_cast<const SNMPNull*>(message->Child(3)), nullptr);
    EXPECT_EQ(EncodeOne(*message->Child(3)), (Bytes{0x05, 0x00}));
    EXPECT_NE(dynamic_cast<const SNMPNull*>(message->Child(4)), nullptr);
}

TEST(SnmpCodec, ObjectsThatDoNotFitAreDropped) {
    SnmpBuffer small(4);
    SNMPOctetString("toolong").Encode(small);
    EXPECT_EQ(small.Length(), 0u);
    SNMPInteger(1).Encode(small);
    EXPECT_EQ(small.Length(), 3u);
    // A sequence whose content overflows its 512-byte buffer loses the child that did not fit.
    SNMPSequence sequence;
    sequence.Add(std::make_unique<SNMPOctetString>(std::string(300, 'x')));
    sequence.Add(std::make_unique<SNMPOctetString>(std::string(300, 'y')));
    const Bytes bytes = EncodeOne(sequence);
    ASSERT_EQ(bytes.size(), 4u + 304u);
    EXPECT_EQ(bytes[0], 0x30);
}

} // namespace
} // namespace raidmon::link
