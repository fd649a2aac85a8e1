// The fake OSCAR server's own byte code: big-endian integers, TLVs, FLAP
// frames and SNAC headers, plus the little-endian pieces of the ICQ bodies.
// Deliberately shares nothing with the client's record classes so that a
// misreading of the wire cannot cancel itself out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

namespace peers::oscar {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFlapStart = 0x2A;
constexpr size_t kFlapHeaderSize = 6;
constexpr size_t kSnacHeaderSize = 10;

namespace channel {
constexpr uint8_t kSignOn = 1;
constexpr uint8_t kSnac = 2;
constexpr uint8_t kSignOff = 4;
constexpr uint8_t kKeepAlive = 5;
}  // namespace channel

Bytes ToBytes(std::string_view text);
std::string ToText(const Bytes& bytes);
// Big-endian UTF-16 without a mark, as the ICQ client sends message texts.
Bytes Utf16Be(const std::u16string& text);

struct Tlv {
    uint16_t type = 0;
    Bytes value;
};

class Writer {
public:
    Writer& U8(uint8_t v);
    Writer& U16(uint16_t v);
    Writer& U32(uint32_t v);
    Writer& Le16(uint16_t v);
    Writer& Le32(uint32_t v);
    Writer& Raw(const Bytes& bytes);
    Writer& Raw(std::string_view bytes);
    Writer& Zeros(size_t count);
    Writer& TlvBytes(uint16_t type, const Bytes& value);
    Writer& TlvText(uint16_t type, std::string_view value);
    Writer& TlvU16(uint16_t type, uint16_t value);
    Writer& TlvU32(uint16_t type, uint32_t value);
    // One byte of length, then the bytes (screen names and UINs).
    Writer& ByteString(std::string_view text);
    const Bytes& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    Bytes m_bytes;
};

// Every read is checked against what is left; a failed read leaves the
// position where it was and returns false.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit Reader(const Bytes& b) : Reader(b.data(), b.size()) {}

    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool Le16(uint16_t& v);
    bool Le32(uint32_t& v);
    bool Raw(size_t n, Bytes& out);
    bool Text(size_t n, std::string& out);
    bool Skip(size_t n);
    bool ByteString(std::string& out);
    bool ReadTlv(Tlv& out);
    size_t Left() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos == m_size; }
    size_t Position() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The whole of the bytes as TLVs back to back; false when one is cut short.
bool ParseTlvs(const Bytes& bytes, size_t offset, std::vector<Tlv>& out);
const Tlv* FindTlv(const std::vector<Tlv>& tlvs, uint16_t type);

// What an ICQ meta request (SNAC 0x15,2) carries in its TLV 1: the sender's
// UIN, the request's type and sequence (little-endian, behind the block's
// own length) and the rest; an information request (type 0x07D0) starts
// that rest with its subtype.
struct MetaRequest {
    uint32_t uin = 0;
    uint16_t type = 0;
    uint16_t sequence = 0;
    uint16_t subtype = 0;  // information requests only
    Bytes body;            // what follows the subtype, or the sequence
};
// The request in a SNAC's payload; none when the block is missing or cut
// short.
std::optional<MetaRequest> ReadMetaRequest(const Bytes& snacData);

struct FlapHeader {
    uint8_t start = 0;
    uint8_t channel = 0;
    uint16_t sequence = 0;
    uint16_t length = 0;
};
// Needs kFlapHeaderSize bytes.
FlapHeader DecodeFlapHeader(const uint8_t* data);
Bytes BuildFlap(uint8_t channel, uint16_t sequence, const Bytes& data);

struct Snac {
    uint16_t family = 0;
    uint16_t subtype = 0;
    uint16_t flags = 0;
    uint32_t requestId = 0;
    Bytes data;
};
Bytes EncodeSnac(const Snac& snac);
// False when fewer than the 10 header bytes are there.
bool DecodeSnac(const Bytes& frameData, Snac& out);

// Version 1 and the TLVs: the payload of a channel-1 frame.
Bytes SignOnPayload(const Bytes& tlvs = {});
// False unless the payload starts with version 1 and the rest reads as TLVs.
bool ParseSignOnPayload(const Bytes& payload, std::vector<Tlv>& tlvs);

std::string HexBytes(const Bytes& bytes, size_t max = 64);

}  // namespace peers::oscar
