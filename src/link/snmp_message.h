#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace raidmon::link {

// A small BER codec of SNMP version 1 objects, enough to put a get or get-next request to a
// subsystem's agent through the controller link and to read its answer.  Decoding takes
// arbitrary bytes: it never reads past the buffer it is given and refuses what it cannot parse.

/// An append-only byte buffer of fixed capacity.  An append that does not fit is skipped whole,
/// so an object too large for its buffer is dropped from an encoding rather than cut.
class SnmpBuffer {
public:
    explicit SnmpBuffer(std::size_t capacity) : m_Capacity(capacity) { m_Data.reserve(capacity); }

    /// False (and nothing appended) when the bytes do not fit.
    bool Append(std::span<const std::uint8_t> bytes);
    bool Append(std::uint8_t byte) { return Append(std::span<const std::uint8_t>(&byte, 1)); }

    std::span<const std::uint8_t> Bytes() const { return m_Data; }
    std::size_t Length() const { return m_Data.size(); }
    std::size_t Capacity() const { return m_Capacity; }

private:
    std::vector<std::uint8_t> m_Data;
    std::size_t m_Capacity;
};

/// Every object encodes into buffers of this size.
constexpr std::size_t kSnmpEncodeBuffer = 512;
/// An object identifier has at most this many components (the SNMP limit).
constexpr std::size_t kSnmpMaxOidComponents = 128;
/// Sequences nest at most this deep in a decoded message.
constexpr int kSnmpMaxDepth = 16;

// Tags on the wire.
constexpr std::uint8_t kSnmpInteger = 0x02;
constexpr std::uint8_t kSnmpOctetString = 0x04;
constexpr std::uint8_t kSnmpNull = 0x05;
constexpr std::uint8_t kSnmpObjectId = 0x06;
constexpr std::uint8_t kSnmpSequence = 0x30;
constexpr std::uint8_t kSnmpIpAddress = 0x40;
constexpr std::uint8_t kSnmpTimeTicks = 0x43;
constexpr std::uint8_t kSnmpOpaque = 0x44;
constexpr std::uint8_t kSnmpUInteger32 = 0x47;
constexpr std::uint8_t kSnmpGetRequest = 0xA0;
constexpr std::uint8_t kSnmpGetNextRequest = 0xA1;
constexpr std::uint8_t kSnmpGetResponse = 0xA2;
constexpr std::uint8_t kSnmpSetRequest = 0xA3;
constexpr std::uint8_t kSnmpTrap = 0xA4;

/// Appends a BER length: one byte below 128, else 0x80 + n and n big-endian bytes, n minimal.
void EncodeBerLength(std::size_t length, std::vector<std::uint8_t>& out);

/// One element parsed at an offset: its tag, its content and its total length with the header.
struct SnmpElement {
    std::uint8_t tag;
    std::span<const std::uint8_t> content;
    std::size_t total;
};

/// Parses the element at offset; false when its header or content does not fit the bytes.
[[nodiscard]] bool ParseSnmpElement(std::span<const std::uint8_t> bytes, std::size_t offset,
                                    SnmpElement* element);

class Object {
public:
    virtual ~Object() = default;
    /// Appends the object's encoding to the buffer (skipped when it does not fit).
    virtual void Encode(SnmpBuffer& buffer) const = 0;
};

class SNMPObject : public Object {
public:
    explicit SNMPObject(std::uint8_t tag) : m_Tag(tag) {}
    std::uint8_t Tag() const { return m_Tag; }

protected:
    /// Appends tag, length and content as one unit.
    static void AppendElement(SnmpBuffer& buffer, std::uint8_t tag,
                              std::span<const std::uint8_t> content);

    std::uint8_t m_Tag;
};

/// Builds the object for one element; null when its content does not decode.
[[nodiscard]] std::unique_ptr<SNMPObject> DecodeSnmpObject(const SnmpElement& element,
                                                           int depth = 0);

class SNMPInteger : public SNMPObject {
public:
    explicit SNMPInteger(std::uint32_t value, std::uint8_t tag = kSnmpInteger)
        : SNMPObject(tag), m_Value(value) {}
    std::uint32_t Value() const { return m_Value; }
    void Encode(SnmpBuffer& buffer) const override;
    /// Content bytes accumulated big-endian into 32 bits, without sign extension.
    static std::uint32_t DecodeValue(std::span<const std::uint8_t> content);

private:
    std::uint32_t m_Value;
};

class SNMPUInteger32 : public SNMPInteger {
public:
    explicit SNMPUInteger32(std::uint32_t value, std::uint8_t tag = kSnmpUInteger32)
        : SNMPInteger(value, tag) {}
};

class SNMPTimeTicks : public SNMPUInteger32 {
public:
    explicit SNMPTimeTicks(std::uint32_t value) : SNMPUInteger32(value, kSnmpTimeTicks) {}
};

class SNMPObjectIdentifier : public SNMPObject {
public:
    explicit SNMPObjectIdentifier(std::vector<std::uint32_t> components = {})
        : SNMPObject(kSnmpObjectId), m_Components(std::move(components)) {}
    /// Parses dotted decimal text; null when it is not such text.
    static std::unique_ptr<SNMPObjectIdentifier> FromText(std::string_view text);
    /// Decodes the content of an identifier; null when it is malformed.
    static std::unique_ptr<SNMPObjectIdentifier> Decode(std::span<const std::uint8_t> content);

    const std::vector<std::uint32_t>& Components() const { return m_Components; }
    std::string ToText() const;
    void Encode(SnmpBuffer& buffer) const override;

private:
    std::vector<std::uint32_t> m_Components;
};

class SNMPOctetString : public SNMPObject {
public:
    explicit SNMPOctetString(std::span<const std::uint8_t> value,
                             std::uint8_t tag = kSnmpOctetString)
        : SNMPObject(tag), m_Value(value.begin(), value.end()) {}
    explicit SNMPOctetString(std::string_view text)
        : SNMPObject(kSnmpOctetString), m_Value(text.begin(), text.end()) {}
    const std::vector<std::uint8_t>& Value() const { return m_Value; }
    void Encode(SnmpBuffer& buffer) const override;

protected:
    std::vector<std::uint8_t> m_Value;
};

/// Decoded from tag 0x40, content kept only when it is 4 bytes; encoded as an octet string.
class SNMPIPAddress : public SNMPOctetString {
public:
    explicit SNMPIPAddress(std::span<const std::uint8_t> value);
};

class SNMPNull : public SNMPObject {
public:
    SNMPNull() : SNMPObject(kSnmpNull) {}
    void Encode(SnmpBuffer& buffer) const override;
};

/// Any other tag: the raw content, encoded back with tag 0x00.
class SNMPUnknownObject : public SNMPObject {
public:
    SNMPUnknownObject(std::uint8_t tag, std::span<const std::uint8_t> content)
        : SNMPObject(tag), m_Content(content.begin(), content.end()) {}
    const std::vector<std::uint8_t>& Content() const { return m_Content; }
    void Encode(SnmpBuffer& buffer) const override;

private:
    std::vector<std::uint8_t> m_Content;
};

/// An ordered list of owned child objects.
class SNMPSequence : public SNMPObject {
public:
    explicit SNMPSequence(std::uint8_t tag = kSnmpSequence) : SNMPObject(tag) {}

    void Add(std::unique_ptr<SNMPObject> child) { m_Children.push_back(std::move(child)); }
    std::size_t Count() const { return m_Children.size(); }
    /// Child i, or null past the end.
    const SNMPObject* Child(std::size_t i) const;
    void Encode(SnmpBuffer& buffer) const override;

    /// Parses children from a content buffer until it ends; false when one does not parse.
    [[nodiscard]] bool DecodeContent(std::span<const std::uint8_t> content, int depth);

private:
    std::vector<std::unique_ptr<SNMPObject>> m_Children;
};

/// [type] { request id, error status, error index, SEQUENCE of variable pairs }.
class SNMPPDU : public SNMPSequence {
public:
    explicit SNMPPDU(std::uint8_t type) : SNMPSequence(type) {}
    /// A request with its three integers and an empty variable list.
    static std::unique_ptr<SNMPPDU> MakeRequest(std::uint8_t type, std::uint32_t requestId);

    /// The integer child i (0 request id, 1 error status, 2 error index); false when absent.
    bool Field(std::size_t i, std::uint32_t* value) const;
    /// The variable list (fourth child), or null.
    const SNMPSequence* Variables() const;
};

class SNMPTrapPDU : public SNMPSequence {
public:
    SNMPTrapPDU() : SNMPSequence(kSnmpTrap) {}
};

/// SEQUENCE { OBJECT IDENTIFIER, value }.
class SNMPVariablePair : public SNMPSequence {
public:
    SNMPVariablePair() = default;
    SNMPVariablePair(std::unique_ptr<SNMPObjectIdentifier> name, std::unique_ptr<SNMPObject> value);
};

/// SEQUENCE { INTEGER version (0), OCTET STRING community, PDU }.
class SNMPMessage : public SNMPSequence {
public:
    SNMPMessage() = default;
    SNMPMessage(std::string_view community, std::unique_ptr<SNMPPDU> pdu);

    /// Decodes a whole message; null when the bytes do not start with a well-formed sequence.
    static std::unique_ptr<SNMPMessage> Decode(std::span<const std::uint8_t> bytes);

    /// The PDU (third child), or null when it is missing or not a PDU.
    const SNMPPDU* Pdu() const;
};

} // namespace raidmon::link
