/*
 * Encodes and decodes SNMP messages in BER tag-length-value form as a tree of SNMPObject nodes. To
 * encode, each node appends its tag, length and content to a SnmpBuffer with a fixed capacity; a
 * sequence first encodes its children into a buffer of its own, so that its length is known before
 * its header is written. To decode, ParseSnmpElement splits off one element, and DecodeSnmpObject
 * picks the node type from the tag and recurses through DecodeContent under a depth limit.
 * SNMPMessage and SNMPPDU locate the version, community, request fields and variable list by child
 * position.
 */
#include "link/snmp_message.h"

#include <charconv>

namespace raidmon::link {

// Either every byte goes in or none do, so a full buffer never ends in a cut-off element.
bool SnmpBuffer::Append(std::span<const std::uint8_t> bytes) {
    if (m_Capacity - m_Data.size() < bytes.size()) {
        return false;
    }
    m_Data.insert(m_Data.end(), bytes.begin(), bytes.end());
    return true;
}

// Below 128 the short form is used; otherwise 0x80 plus the byte count, then the length
// big-endian. For example, 300 (0x012C) becomes 82 01 2C.
void EncodeBerLength(std::size_t length, std::vector<std::uint8_t>& out) {
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    std::uint8_t digits[sizeof(std::size_t)];
    std::size_t n = 0;
    // Bytes are gathered least significant first and written out in reverse.
    for (std::size_t rest = length; rest != 0; rest >>= 8) {
        digits[n++] = static_cast<std::uint8_t>(rest);
    }
    out.push_back(static_cast<std::uint8_t>(0x80 + n));
    while (n > 0) {
        out.push_back(digits[--n]);
    }
}

// Fills the tag, a view of the content and the element's total size from offset. For example, 02
// 01 05 at offset 0 gives tag 2, content {05} and total 3.
bool ParseSnmpElement(std::span<const std::uint8_t> bytes, std::size_t offset,
                      SnmpElement* element) {
    if (offset >= bytes.size() || bytes.size() - offset < 2) {
        return false;
    }
    const std::uint8_t tag = bytes[offset];
    std::size_t pos = offset + 1;
    const std::uint8_t first = bytes[pos++];
    std::size_t length = first;
    if (first & 0x80) {
        // Long form: 1 to 4 length bytes; the indefinite form (0x80) has no place in SNMP.
        const std::size_t n = first & 0x7F;
        if (n == 0 || n > 4 || bytes.size() - pos < n) {
            return false;
        }
        length = 0;
        for (std::size_t i = 0; i < n; ++i) {
            length = length << 8 | bytes[pos++];
        }
    }
    // The content must lie wholly inside bytes; it is a subspan, so it points into the caller's
    // buffer and lives only as long as that buffer.
    if (bytes.size() - pos < length) {
        return false;
    }
    element->tag = tag;
    element->content = bytes.subspan(pos, length);
    // The total counts the tag and length bytes, so the caller can add it to offset to reach the
    // next sibling.
    element->total = pos + length - offset;
    return true;
}

// The whole element is built first, so Append's all-or-nothing check covers header and content
// together; when it does not fit, the buffer is left as it was.
void SNMPObject::AppendElement(SnmpBuffer& buffer, std::uint8_t tag,
                               std::span<const std::uint8_t> content) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(content.size() + 6);
    bytes.push_back(tag);
    EncodeBerLength(content.size(), bytes);
    bytes.insert(bytes.end(), content.begin(), content.end());
    buffer.Append(bytes);
}

void SNMPInteger::Encode(SnmpBuffer& buffer) const {
    // The value taken as unsigned, in its fewest big-endian bytes (at least one).  No sign byte
    // is added: 128 goes out as the single byte 80.
    std::uint8_t content[4];
    std::size_t n = 0;
    // The do-while always writes at least one byte: 0 encodes as 00, and 0x1234 as 12 34.
    std::uint32_t rest = m_Value;
    do {
        content[3 - n] = static_cast<std::uint8_t>(rest);
        rest >>= 8;
        ++n;
    } while (rest != 0);
    AppendElement(buffer, m_Tag, std::span<const std::uint8_t>(content + 4 - n, n));
}

// Folds the bytes big-endian with no sign extension, so FF gives 255; with more than four bytes
// only the last four remain.
std::uint32_t SNMPInteger::DecodeValue(std::span<const std::uint8_t> content) {
    std::uint32_t value = 0;
    for (std::uint8_t byte : content) {
        value = value << 8 | byte;
    }
    return value;
}

std::unique_ptr<SNMPObjectIdentifier> SNMPObjectIdentifier::FromText(std::string_view text) {
    std::vector<std::uint32_t> components;
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    while (pos < end) {
        std::uint32_t value = 0;
        const auto [next, error] = std::from_chars(pos, end, value);
        // The limit is checked before push_back, so the result never exceeds
        // kSnmpMaxOidComponents.
        if (error != std::errc() || components.size() == kSnmpMaxOidComponents) {
            return nullptr;
        }
        components.push_back(value);
        pos = next;
        if (pos < end) {
            if (*pos != '.' || pos + 1 == end) {
                return nullptr;
            }
            ++pos;
        }
    }
    if (components.empty()) {
        return nullptr;
    }
    return std::make_unique<SNMPObjectIdentifier>(std::move(components));
}

std::unique_ptr<SNMPObjectIdentifier>
SNMPObjectIdentifier::Decode(std::span<const std::uint8_t> content) {
    // Base-128 sub-identifiers, bit 7 set on every byte but the last of each; the first one
    // carries the first two components.
    std::vector<std::uint32_t> subIds;
    // The value is accumulated in 64 bits, so a sub-identifier above 32 bits is caught before any
    // truncation.
    std::uint64_t value = 0;
    bool open = false;
    for (std::uint8_t byte : content) {
        value = value << 7 | (byte & 0x7F);
        open = true;
        if (value > 0xFFFFFFFFULL) {
            return nullptr;
        }
        if ((byte & 0x80) == 0) {
            // One fewer than the limit, because the first sub-identifier expands into two
            // components.
            if (subIds.size() == kSnmpMaxOidComponents - 1) {
                return nullptr;
            }
            subIds.push_back(static_cast<std::uint32_t>(value));
            value = 0;
            open = false;
        }
    }
    // open means the last byte still had bit 7 set, which marks a truncated sub-identifier.
    if (open || subIds.empty()) {
        return nullptr;
    }
    std::vector<std::uint32_t> components;
    components.reserve(subIds.size() + 1);
    const std::uint32_t head = subIds[0];
    // A head of 43 gives 1.3, and a head of 88 gives 2.8; from 80 upward, the first component is 2
    // and the rest goes to the second.
    const std::uint32_t first = head < 80 ? head / 40 : 2;
    components.push_back(first);
    components.push_back(head - 40 * first);
    components.insert(components.end(), subIds.begin() + 1, subIds.end());
    return std::make_unique<SNMPObjectIdentifier>(std::move(components));
}

std::string SNMPObjectIdentifier::ToText() const {
    std::string text;
    for (std::size_t i = 0; i < m_Components.size(); ++i) {
        if (i != 0) {
            text += '.';
        }
        text += std::to_string(m_Components[i]);
    }
    return text;
}

void SNMPObjectIdentifier::Encode(SnmpBuffer& buffer) const {
    std::vector<std::uint8_t> content;
    auto put = [&content](std::uint64_t value) {
        std::uint8_t groups[10];
        std::size_t n = 0;
        do {
            groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (n > 1) {
            content.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
        }
        content.push_back(groups[0]);
    };
    if (!m_Components.empty()) {
        std::uint64_t head = 40ULL * m_Components[0];
        if (m_Components.size() > 1) {
            head += m_Components[1];
        }
        put(head);
        for (std::size_t i = 2; i < m_Components.size(); ++i) {
            put(m_Components[i]);
        }
    }
    AppendElement(buffer, m_Tag, content);
}

void SNMPOctetString::Encode(SnmpBuffer& buffer) const {
    AppendElement(buffer, kSnmpOctetString, m_Value);
}

// Anything other than exactly four bytes is stored as empty content.
SNMPIPAddress::SNMPIPAddress(std::span<const std::uint8_t> value)
    : SNMPOctetString(value.size() == 4 ? value : std::span<const std::uint8_t>(), kSnmpIpAddress) {
}

void SNMPNull::Encode(SnmpBuffer& buffer) const {
    AppendElement(buffer, kSnmpNull, {});
}

// The content goes out under tag 0x00, whatever tag the object was decoded from.
void SNMPUnknownObject::Encode(SnmpBuffer& buffer) const {
    AppendElement(buffer, 0x00, m_Content);
}

const SNMPObject* SNMPSequence::Child(std::size_t i) const {
    return i < m_Children.size() ? m_Children[i].get() : nullptr;
}

void SNMPSequence::Encode(SnmpBuffer& buffer) const {
    SnmpBuffer content(kSnmpEncodeBuffer);
    for (const auto& child : m_Children) {
        child->Encode(content);
    }
    AppendElement(buffer, m_Tag, content.Bytes());
}

// Reads consecutive elements until the content is used up; a malformed or undecodable child fails
// the whole sequence.
bool SNMPSequence::DecodeContent(std::span<const std::uint8_t> content, int depth) {
    std::size_t offset = 0;
    while (offset < content.size()) {
        SnmpElement element{};
        if (!ParseSnmpElement(content, offset, &element)) {
            return false;
        }
        std::unique_ptr<SNMPObject> child = DecodeSnmpObject(element, depth + 1);
        if (!child) {
            return false;
        }
        m_Children.push_back(std::move(child));
        offset += element.total;
    }
    return true;
}

std::unique_ptr<SNMPObject> DecodeSnmpObject(const SnmpElement& element, int depth) {
    // The message content is depth 0 and each nested level adds one, so deeply nested input stops
    // at kSnmpMaxDepth instead of recursing without bound.
    if (depth > kSnmpMaxDepth) {
        return nullptr;
    }
    const std::uint8_t tag = element.tag;
    std::unique_ptr<SNMPSequence> sequence;
    switch (tag) {
    case kSnmpInteger:
        return std::make_unique<SNMPInteger>(SNMPInteger::DecodeValue(element.content));
    case kSnmpOctetString:
        return std::make_unique<SNMPOctetString>(element.content);
    case kSnmpNull:
    // An Opaque value's content is dropped, and it is read back as a null.
    case kSnmpOpaque:
        return std::make_unique<SNMPNull>();
    case kSnmpObjectId:
        return SNMPObjectIdentifier::Decode(element.content);
    case kSnmpIpAddress:
        return std::make_unique<SNMPIPAddress>(element.content);
    case kSnmpTimeTicks:
        return std::make_unique<SNMPTimeTicks>(SNMPInteger::DecodeValue(element.content));
    case kSnmpUInteger32:
        return std::make_unique<SNMPUInteger32>(SNMPInteger::DecodeValue(element.content));
    case kSnmpSequence:
        sequence = std::make_unique<SNMPSequence>();
        break;
    case kSnmpGetRequest:
    case kSnmpGetNextRequest:
    case kSnmpGetResponse:
    case kSnmpSetRequest:
        sequence = std::make_unique<SNMPPDU>(tag);
        break;
    case kSnmpTrap:
        sequence = std::make_unique<SNMPTrapPDU>();
        break;
    default:
        return std::make_unique<SNMPUnknownObject>(tag, element.content);
    }
    // All sequence-like tags share this path: the content is parsed as a run of child elements.
    if (!sequence->DecodeContent(element.content, depth)) {
        return nullptr;
    }
    return sequence;
}

// Children are the request id, error status 0, error index 0 and an empty variable list; Field and
// Variables rely on these positions.
std::unique_ptr<SNMPPDU> SNMPPDU::MakeRequest(std::uint8_t type, std::uint32_t requestId) {
    auto pdu = std::make_unique<SNMPPDU>(type);
    pdu->Add(std::make_unique<SNMPInteger>(requestId));
    pdu->Add(std::make_unique<SNMPInteger>(0));
    pdu->Add(std::make_unique<SNMPInteger>(0));
    pdu->Add(std::make_unique<SNMPSequence>());
    return pdu;
}

bool SNMPPDU::Field(std::size_t i, std::uint32_t* value) const {
    const auto* integer = dynamic_cast<const SNMPInteger*>(Child(i));
    // Only positions 0 to 2 count as fields, and the child must carry the plain integer tag; any
    // other tag is rejected even when the child decodes as an SNMPInteger.
    if (i > 2 || integer == nullptr || integer->Tag() != kSnmpInteger) {
        return false;
    }
    *value = integer->Value();
    return true;
}

const SNMPSequence* SNMPPDU::Variables() const {
    // Child 3 must carry the plain sequence tag; PDU or other sequence tags there give null.
    const auto* list = dynamic_cast<const SNMPSequence*>(Child(3));
    return list != nullptr && list->Tag() == kSnmpSequence ? list : nullptr;
}

SNMPVariablePair::SNMPVariablePair(std::unique_ptr<SNMPObjectIdentifier> name,
                                   std::unique_ptr<SNMPObject> value) {
    Add(std::move(name));
    Add(std::move(value));
}

// The children are version 0, then the community, then the PDU, which Pdu() reads back as child 2.
SNMPMessage::SNMPMessage(std::string_view community, std::unique_ptr<SNMPPDU> pdu) {
    Add(std::make_unique<SNMPInteger>(0));
    Add(std::make_unique<SNMPOctetString>(community));
    Add(std::move(pdu));
}

// The outer element must be a sequence, and any bytes after it are not examined. Neither the
// version nor the child count is checked here; Pdu() returns null when child 2 is missing or is
// not a PDU.
std::unique_ptr<SNMPMessage> SNMPMessage::Decode(std::span<const std::uint8_t> bytes) {
    SnmpElement element{};
    if (!ParseSnmpElement(bytes, 0, &element) || element.tag != kSnmpSequence) {
        return nullptr;
    }
    auto message = std::make_unique<SNMPMessage>();
    if (!message->DecodeContent(element.content, 0)) {
        return nullptr;
    }
    return message;
}

const SNMPPDU* SNMPMessage::Pdu() const {
    return dynamic_cast<const SNMPPDU*>(Child(2));
}

} // namespace raidmon::link
