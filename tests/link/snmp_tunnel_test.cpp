/*
 * Tests CQellibALL's SNMP tunnel against a FakeController: agent responses are built with the
 * library's own SNMP classes and stored as the controller's answer, then each SnmpGet call is
 * checked on the request bytes recorded under command 0x1E and on the type, value, length and
 * identifier it writes back. The fixture attaches once in SetUp, and Get resets the in/out count
 * so that every call sends the same nine-component identifier. The second test covers agent
 * errors, odd answers, tunnel failures and refused parameters.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fake_controller.h"
#include "link/qellib.h"
#include "link/snmp_message.h"

namespace raidmon::link {
namespace {

using testing::Bytes;
using testing::FakeController;
using testing::Reply;

// Encodes as 06 08 2B 06 01 02 01 01 01 00 in the expected request below, the first two components
// folding into the single byte 0x2B.
const std::uint32_t kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

// An agent's response carrying one variable.
Bytes Response(std::uint32_t requestId, std::uint32_t error, std::unique_ptr<SNMPObject> value) {
    auto pdu = std::make_unique<SNMPPDU>(kSnmpGetResponse);
    pdu->Add(std::make_unique<SNMPInteger>(requestId));
    pdu->Add(std::make_unique<SNMPInteger>(error));
    pdu->Add(std::make_unique<SNMPInteger>(0));
    auto list = std::make_unique<SNMPSequence>();
    list->Add(std::make_unique<SNMPVariablePair>(
        SNMPObjectIdentifier::FromText("1.3.6.1.2.1.1.5.0"), std::move(value)));
    pdu->Add(std::move(list));
    SNMPMessage message("public", std::move(pdu));
    SnmpBuffer buffer(kSnmpEncodeBuffer);
    message.Encode(buffer);
    return Bytes(buffer.Bytes().begin(), buffer.Bytes().end());
}

class SnmpTunnel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(controller.Attach(link), kStatusSuccess); }

    // Flag 1 sends a get (tag 0xA0); the test's 0x100 has a zero low byte and sends a get-next.
    Status Get(std::int32_t flag, const char* community = nullptr) {
        count = 9;
        return link.SnmpGet(kSysDescr, &count, community, components, &type, &value, &length, flag);
    }

    FakeController controller;
    CQellibALL link;
    std::uint32_t components[kSnmpMaxOidComponents] = {};
    std::int32_t count = 0;
    std::uint8_t type = 0;
    const void* value = nullptr;
    std::int32_t length = -1;
};

TEST_F(SnmpTunnel, GetSendsTheRequestAndReadsText) {
    controller.snmpAnswer = Response(1, 0, std::make_unique<SNMPOctetString>("raid-1"));
    ASSERT_EQ(Get(1), kStatusSuccess);
    const auto sent = controller.Seen(0x1E);
    ASSERT_EQ(sent.size(), 1u);
    // Version 0, community "public", a get PDU with request id 1, and one variable pairing the
    // identifier with an INTEGER 0 (02 01 00) as its value.
    const Bytes expected{0x30, 0x27, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',
                         'i',  'c',  0xA0, 0x1A, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02,
                         0x01, 0x00, 0x30, 0x0F, 0x30, 0x0D, 0x06, 0x08, 0x2B, 0x06, 0x01,
                         0x02, 0x01, 0x01, 0x01, 0x00, 0x02, 0x01, 0x00};
    EXPECT_EQ(sent[0].data, expected);
    EXPECT_EQ(count, 9);
    // Index 7 of the answer's 1.3.6.1.2.1.1.5.0 is 5, while the request had 1 there.
    EXPECT_EQ(components[7], 5u);
    EXPECT_EQ(type, kSnmpOctetString);
    // Six characters of "raid-1"; the value itself is read as a NUL-terminated string.
    EXPECT_EQ(length, 6);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(static_cast<const char*>(value), "raid-1");

    // A get-next with a community of our own.
    controller.requests.clear();
    controller.snmpAnswer = Response(1, 0, std::make_unique<SNMPInteger>(300));
    ASSERT_EQ(Get(0x100, "secret"), kStatusSuccess); // only the low byte counts
    const Bytes next = controller.Seen(0x1E)[0].data;
    // Offsets 0 to 6 are 30 len 02 01 00 04 06, so the six community bytes sit at 7 to 12 and the
    // PDU tag at 13.
    EXPECT_EQ(Bytes(next.begin() + 7, next.begin() + 13), (Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
    EXPECT_EQ(next[13], kSnmpGetNextRequest);
    EXPECT_EQ(type, kSnmpInteger);
    EXPECT_EQ(length, 4);
    std::uint32_t number = 0;
    // An integer value comes back as four bytes in host order, copied out with memcpy.
    std::memcpy(&number, value, 4);
    EXPECT_EQ(number, 300u);
}

TEST_F(SnmpTunnel, ErrorsAndOddAnswers) {
    // An agent error or a foreign request id: success without a value.
    controller.snmpAnswer = Response(1, 2, std::make_unique<SNMPNull>());
    ASSERT_EQ(Get(1), kStatusSuccess);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(length, -1);
    controller.snmpAnswer = Response(7, 0, std::make_unique<SNMPOctetString>("x"));
    ASSERT_EQ(Get(1), kStatusSuccess);
    EXPECT_EQ(value, nullptr);
    // Other value types give only their type.
    controller.snmpAnswer = Response(1, 0, std::make_unique<SNMPTimeTicks>(5));
    ASSERT_EQ(Get(1), kStatusSuccess);
    EXPECT_EQ(type, kSnmpTimeTicks);
    EXPECT_EQ(value, nullptr);
    // Bytes that are no SNMP message are bad data.
    controller.snmpAnswer = {0x30, 0x05, 0x02, 0x01};
    EXPECT_EQ(Get(1), kStatusInvalidData);
    // The tunnel's failures come back as they are.
    controller.hook = [](std::uint8_t, const Bytes&) { return Reply::Letter('H'); };
    EXPECT_EQ(Get(1), kStatusUnsupportedCommand);
    controller.hook = nullptr;

    controller.requests.clear();
    std::int32_t zero = 0;
    EXPECT_EQ(link.SnmpGet(nullptr, &count, nullptr, components, &type, &value, &length, 1),
              kStatusBadParameter);
    EXPECT_EQ(link.SnmpGet(kSysDescr, &zero, nullptr, components, &type, &value, &length, 1),
              kStatusBadParameter);
    EXPECT_EQ(link.SnmpGet(kSysDescr, &count, nullptr, nullptr, &type, &value, &length, 1),
              kStatusBadParameter);
    // An identifier whose dotted text exceeds 63 characters would be sent cut short.
    const std::uint32_t longOid[] = {
        1, 3, 6, 1, 4, 1, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 1};
    std::int32_t longCount = 12;
    EXPECT_EQ(link.SnmpGet(longOid, &longCount, nullptr, components, &type, &value, &length, 1),
              kStatusBadParameter);
    std::uint8_t answer[kDefaultAnswerArea];
    std::int32_t answerLength = 0;
    EXPECT_EQ(link.SnmpTunnel(nullptr, 3, answer, &answerLength), kStatusBadParameter);
    EXPECT_EQ(link.SnmpTunnel(answer, 0, answer, &answerLength), kStatusBadParameter);
    // None of the refused calls since the clear reached the controller.
    EXPECT_TRUE(controller.requests.empty());
}

} // namespace
} // namespace raidmon::link
