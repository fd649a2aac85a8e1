/*
 * Encodes and decodes the byte layouts of the protocol: integers, TLVs, FLAP frames, SNACs and ICQ
 * meta requests. Writer appends to a buffer and returns itself so calls can be chained, while
 * Reader checks the remaining length before each read and reports failure with false. The larger
 * parsers are chains of such reads that stop at the first one that fails. Plain integer calls are
 * big-endian; the Le ones are little-endian.
 */
#include "tests/peers/OscarWire.h"

#include <cstdio>

namespace peers::oscar {

Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string ToText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Shifts give big-endian order on any host: 0x0041 becomes 00 41. A surrogate pair stays two units
// and takes 4 bytes.
Bytes Utf16Be(const std::u16string& text) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    }
    return bytes;
}

Writer& Writer::U8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
}

Writer& Writer::U16(uint16_t v) {
    return U8(uint8_t(v >> 8)).U8(uint8_t(v));
}

Writer& Writer::U32(uint32_t v) {
    return U16(uint16_t(v >> 16)).U16(uint16_t(v));
}

Writer& Writer::Le16(uint16_t v) {
    return U8(uint8_t(v)).U8(uint8_t(v >> 8));
}

// Low half first, and Le16 puts the low byte first, so 0x11223344 becomes 44 33 22 11.
Writer& Writer::Le32(uint32_t v) {
    return Le16(uint16_t(v)).Le16(uint16_t(v >> 16));
}

Writer& Writer::Raw(const Bytes& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

Writer& Writer::Raw(std::string_view bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

Writer& Writer::Zeros(size_t count) {
    m_bytes.insert(m_bytes.end(), count, 0);
    return *this;
}

// The length field has 16 bits, so a value must not exceed 65535 bytes. An empty value leaves just
// the 4 header bytes.
Writer& Writer::TlvBytes(uint16_t type, const Bytes& value) {
    return U16(type).U16(uint16_t(value.size())).Raw(value);
}

Writer& Writer::TlvText(uint16_t type, std::string_view value) {
    return U16(type).U16(uint16_t(value.size())).Raw(value);
}

Writer& Writer::TlvU16(uint16_t type, uint16_t value) {
    return U16(type).U16(2).U16(value);
}

Writer& Writer::TlvU32(uint16_t type, uint32_t value) {
    return U16(type).U16(4).U32(value);
}

// One length byte limits the text to 255 bytes.
Writer& Writer::ByteString(std::string_view text) {
    return U8(uint8_t(text.size())).Raw(text);
}

// Like the other fixed-size reads, it leaves both the position and v untouched on failure.
bool Reader::U8(uint8_t& v) {
    if (Left() < 1)
        return false;
    v = m_data[m_pos++];
    return true;
}

bool Reader::U16(uint16_t& v) {
    if (Left() < 2)
        return false;
    v = uint16_t(m_data[m_pos] << 8 | m_data[m_pos + 1]);
    m_pos += 2;
    return true;
}

bool Reader::U32(uint32_t& v) {
    if (Left() < 4)
        return false;
    v = uint32_t(m_data[m_pos]) << 24 | uint32_t(m_data[m_pos + 1]) << 16 |
        uint32_t(m_data[m_pos + 2]) << 8 | m_data[m_pos + 3];
    m_pos += 4;
    return true;
}

bool Reader::Le16(uint16_t& v) {
    if (Left() < 2)
        return false;
    v = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
    m_pos += 2;
    return true;
}

bool Reader::Le32(uint32_t& v) {
    if (Left() < 4)
        return false;
    v = m_data[m_pos] | uint32_t(m_data[m_pos + 1]) << 8 | uint32_t(m_data[m_pos + 2]) << 16 |
        uint32_t(m_data[m_pos + 3]) << 24;
    m_pos += 4;
    return true;
}

bool Reader::Raw(size_t n, Bytes& out) {
    // Comparing with what is left, rather than adding n to the position, avoids overflow for a
    // huge n.
    if (Left() < n)
        return false;
    out.assign(m_data + m_pos, m_data + m_pos + n);
    m_pos += n;
    return true;
}

bool Reader::Text(size_t n, std::string& out) {
    if (Left() < n)
        return false;
    out.assign(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return true;
}

bool Reader::Skip(size_t n) {
    if (Left() < n)
        return false;
    m_pos += n;
    return true;
}

bool Reader::ByteString(std::string& out) {
    size_t start = m_pos;
    uint8_t n = 0;
    if (U8(n) && Text(n, out))
        return true;
    // The length byte may already have been read, so go back to where the string began.
    m_pos = start;
    return false;
}

// The value is read last and the type set only on success, so a cut-off TLV leaves out unchanged
// and the position at its start.
bool Reader::ReadTlv(Tlv& out) {
    size_t start = m_pos;
    uint16_t type = 0, length = 0;
    if (U16(type) && U16(length) && Raw(length, out.value)) {
        out.type = type;
        return true;
    }
    m_pos = start;
    return false;
}

// An offset equal to the size is valid and gives no TLVs. On a broken TLV it returns false, with
// the ones before it still in out.
bool ParseTlvs(const Bytes& bytes, size_t offset, std::vector<Tlv>& out) {
    out.clear();
    if (offset > bytes.size())
        return false;
    Reader r(bytes.data() + offset, bytes.size() - offset);
    while (!r.AtEnd()) {
        Tlv t;
        if (!r.ReadTlv(t))
            return false;
        out.push_back(std::move(t));
    }
    return true;
}

// Returns the first match. The pointer leads into tlvs, so it is good only while that vector is
// unchanged.
const Tlv* FindTlv(const std::vector<Tlv>& tlvs, uint16_t type) {
    for (const auto& t : tlvs)
        if (t.type == type)
            return &t;
    return nullptr;
}

std::optional<MetaRequest> ReadMetaRequest(const Bytes& snacData) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvs(snacData, 0, tlvs))
        return std::nullopt;
    const Tlv* block = FindTlv(tlvs, 0x0001);
    if (!block)
        return std::nullopt;
    Reader r(block->value);
    MetaRequest request;
    uint16_t length = 0;
    // The length is read to step past it; the body later takes all that remains in the block.
    if (!r.Le16(length) || !r.Le32(request.uin) || !r.Le16(request.type) ||
        !r.Le16(request.sequence))
        return std::nullopt;
    // Only type 0x07D0 carries a subtype after the sequence. For other types those bytes belong to
    // the body.
    if (request.type == 0x07D0 && !r.Le16(request.subtype))
        return std::nullopt;
    if (!r.Raw(r.Left(), request.body))
        return std::nullopt;
    return request;
}

// The caller must supply at least 6 bytes. The start byte is returned without being checked.
FlapHeader DecodeFlapHeader(const uint8_t* data) {
    FlapHeader h;
    h.start = data[0];
    h.channel = data[1];
    h.sequence = uint16_t(data[2] << 8 | data[3]);
    h.length = uint16_t(data[4] << 8 | data[5]);
    return h;
}

Bytes BuildFlap(uint8_t channel, uint16_t sequence, const Bytes& data) {
    Writer w;
    w.U8(kFlapStart).U8(channel).U16(sequence).U16(uint16_t(data.size())).Raw(data);
    return w.bytes();
}

Bytes EncodeSnac(const Snac& snac) {
    Writer w;
    w.U16(snac.family).U16(snac.subtype).U16(snac.flags).U32(snac.requestId).Raw(snac.data);
    return w.bytes();
}

// The reads cover 2+2+2+4 = 10 header bytes, so shorter data fails before the copy below. After a
// failure out may be partly filled.
bool DecodeSnac(const Bytes& frameData, Snac& out) {
    Reader r(frameData);
    if (!r.U16(out.family) || !r.U16(out.subtype) || !r.U16(out.flags) || !r.U32(out.requestId))
        return false;
    out.data.assign(frameData.begin() + kSnacHeaderSize, frameData.end());
    return true;
}

Bytes SignOnPayload(const Bytes& tlvs) {
    Writer w;
    w.U32(1).Raw(tlvs);
    return w.bytes();
}

bool ParseSignOnPayload(const Bytes& payload, std::vector<Tlv>& tlvs) {
    Reader r(payload);
    uint32_t version = 0;
    if (!r.U32(version) || version != 1)
        return false;
    // Offset 4 skips the version just checked.
    return ParseTlvs(payload, 4, tlvs);
}

std::string HexBytes(const Bytes& bytes, size_t max) {
    std::string out;
    // Room for a space, two hex digits and the closing zero.
    char b[4];
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        out += b;
    }
    // The dots show that bytes were left out: 2A 00 FF with max 2 gives "2A 00 ...".
    if (bytes.size() > max)
        out += " ...";
    return out;
}

}  // namespace peers::oscar
