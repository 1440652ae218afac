/*
 * Carries SNMP version 1 get and get-next requests to a subsystem's agent through the controller
 * link, and unpacks the single variable in the answer. SnmpTunnel passes an already encoded
 * message through under command 0x1E. SnmpGet builds that message from an identifier given as
 * components, sends it through SnmpTunnel, decodes the reply and copies out its identifier, tag
 * and value. A returned value lives in m_SnmpValue, which every SnmpGet call on the object shares.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "link/qellib.h"
#include "link/snmp_message.h"

namespace raidmon::link {
namespace {

constexpr std::uint8_t kCmdSnmpTunnel = 0x1E;
// The dotted text an identifier is built from holds at most this many characters.
constexpr std::size_t kOidTextMax = 63;
constexpr std::uint32_t kRequestId = 1;

} // namespace

// The answer buffer must hold kDefaultAnswerArea bytes, because that is the size Transact is told
// it has. *answerLength stays 0 unless the exchange succeeds.
Status CQellib::SnmpTunnel(const std::uint8_t* request, std::int32_t length, std::uint8_t* answer,
                           std::int32_t* answerLength) {
    if (request == nullptr || length <= 0 || answer == nullptr || answerLength == nullptr) {
        return kStatusBadParameter;
    }
    *answerLength = 0;
    std::int32_t got = 0;
    const Status status =
        Transact(kCmdSnmpTunnel, request, length, answer, kDefaultAnswerArea, &got);
    if (status == kStatusSuccess) {
        *answerLength = got;
    }
    return status;
}

Status CQellib::SnmpGet(const std::uint32_t* components, std::int32_t* count, const char* community,
                        std::uint32_t* componentsOut, std::uint8_t* typeOut, const void** valueOut,
                        std::int32_t* valueLengthOut, std::int32_t getFlag) {
    if (components == nullptr || count == nullptr || componentsOut == nullptr ||
        typeOut == nullptr || valueLengthOut == nullptr || *count <= 0 ||
        static_cast<std::size_t>(*count) > kSnmpMaxOidComponents) {
        return kStatusBadParameter;
    }
    // The identifier goes through its dotted text; one too long for that text would be sent
    // cut short, naming another object, so it is refused instead.
    std::string text;
    // Example: components {1,3,6,1,2,1,1,1,0} give the text 1.3.6.1.2.1.1.1.0, which is 17
    // characters and well under kOidTextMax.
    for (std::int32_t i = 0; i < *count; ++i) {
        if (i != 0) {
            text += '.';
        }
        text += std::to_string(components[i]);
    }
    std::unique_ptr<SNMPObjectIdentifier> name;
    if (text.size() > kOidTextMax || !(name = SNMPObjectIdentifier::FromText(text))) {
        return kStatusBadParameter;
    }

    // Only the low byte of getFlag counts: nonzero asks for the named object, zero for the one
    // after it. The pair carries the integer 0 as its value, and a null community becomes public.
    const std::uint8_t type = (getFlag & 0xFF) != 0 ? kSnmpGetRequest : kSnmpGetNextRequest;
    auto variables = std::make_unique<SNMPSequence>();
    variables->Add(
        std::make_unique<SNMPVariablePair>(std::move(name), std::make_unique<SNMPInteger>(0)));
    auto pdu = std::make_unique<SNMPPDU>(type);
    pdu->Add(std::make_unique<SNMPInteger>(kRequestId));
    pdu->Add(std::make_unique<SNMPInteger>(0));
    pdu->Add(std::make_unique<SNMPInteger>(0));
    pdu->Add(std::move(variables));
    const SNMPMessage message(community != nullptr ? community : "public", std::move(pdu));
    SnmpBuffer request(kSnmpEncodeBuffer);
    message.Encode(request);

    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    const Status status = SnmpTunnel(request.Bytes().data(),
                                     static_cast<std::int32_t>(request.Length()), answer, &length);
    if (status != kStatusSuccess) {
        return status;
    }

    // An answer that is no SNMP message at all is bad data, not an empty success.
    const auto decoded = SNMPMessage::Decode(
        std::span<const std::uint8_t>(answer, static_cast<std::size_t>(length)));
    const SNMPPDU* response = decoded ? decoded->Pdu() : nullptr;
    if (response == nullptr) {
        return kStatusInvalidData;
    }
    // A reply to another request id, or one carrying an error status, still returns success and
    // leaves the count, type and value outputs as they were.
    std::uint32_t requestId = 0;
    std::uint32_t errorStatus = 0;
    if (!response->Field(0, &requestId) || !response->Field(1, &errorStatus) ||
        requestId != kRequestId || errorStatus != 0) {
        return kStatusSuccess;
    }
    const SNMPSequence* list = response->Variables();
    const auto* pair =
        list != nullptr ? dynamic_cast<const SNMPSequence*>(list->Child(0)) : nullptr;
    const auto* oid =
        pair != nullptr ? dynamic_cast<const SNMPObjectIdentifier*>(pair->Child(0)) : nullptr;
    const SNMPObject* value = pair != nullptr ? pair->Child(1) : nullptr;
    if (oid == nullptr || value == nullptr) {
        return kStatusInvalidData;
    }

    const auto& answerComponents = oid->Components();
    // The reply's identifier replaces the caller's, so for get-next it names the object actually
    // returned, and *count becomes its length.
    std::copy(answerComponents.begin(), answerComponents.end(), componentsOut);
    *count = static_cast<std::int32_t>(answerComponents.size());
    *typeOut = value->Tag();
    // Only INTEGER and OCTET STRING values are copied; any other tag returns success with *typeOut
    // set but no value or length. The integer is stored as four bytes in host order.
    if (value->Tag() == kSnmpInteger) {
        const std::uint32_t number = static_cast<const SNMPInteger*>(value)->Value();
        m_SnmpValue.assign(sizeof number, 0);
        std::memcpy(m_SnmpValue.data(), &number, sizeof number);
        *valueLengthOut = sizeof number;
    } else if (value->Tag() == kSnmpOctetString) {
        const auto& bytes = static_cast<const SNMPOctetString*>(value)->Value();
        m_SnmpValue.assign(bytes.begin(), bytes.end());
        // A zero byte is appended so the string can be read as C text, and the reported length
        // leaves it out. *valueOut points into m_SnmpValue and holds only until the next SnmpGet
        // refills it.
        m_SnmpValue.push_back(0);
        *valueLengthOut = static_cast<std::int32_t>(bytes.size());
    } else {
        return kStatusSuccess;
    }
    if (valueOut != nullptr) {
        *valueOut = m_SnmpValue.data();
    }
    return kStatusSuccess;
}

} // namespace raidmon::link
