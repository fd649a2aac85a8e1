// The fake OVTP server's own byte code: little-endian integers, length-prefixed
// strings and the 44-byte packet header. Deliberately shares nothing with the
// client's codec so that a misreading of the wire cannot cancel itself out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peers::ovtp {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMagic = 0xDEADBEEFu;
constexpr uint32_t kProtocolVersion = 0x00010015u;
constexpr size_t kHeaderSize = 44;
constexpr uint32_t kMaxBodyLength = 10'000'000u;

struct Header {
    uint32_t magic = kMagic;
    uint32_t version = kProtocolVersion;
    uint32_t sequence = 0;
    uint32_t code = 0;
    uint32_t bodyLength = 0;
    uint32_t from = 0;
    uint32_t fromPort = 0;
    uint8_t reserved[16] = {};
};

Bytes EncodeHeader(const Header& h);
// Needs at least kHeaderSize bytes; false otherwise.
bool DecodeHeader(const uint8_t* data, size_t size, Header& out);
// Header (magic, version, the given sequence and code, body length) + body.
Bytes BuildPacket(uint32_t code, uint32_t sequence, const Bytes& body);

// Code page 1251 for ASCII and Cyrillic (plus a few common punctuation marks);
// anything else becomes '?' on the way out and U+FFFD on the way in.
std::string ToCp1251(std::u16string_view text);
std::u16string FromCp1251(std::string_view bytes);
std::string Utf16LeBytes(std::u16string_view text);
std::u16string FromUtf16LeBytes(std::string_view bytes);  // odd tail byte ignored
// ASCII-only wide text as 8-bit text (logins and e-mail addresses).
std::string Narrow(std::u16string_view text);
std::u16string Widen(std::string_view ascii);

std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);
// A valid zlib stream (stored blocks, no compression) of the given bytes.
std::string ZlibStore(std::string_view bytes);

class Writer {
public:
    Writer& U32(uint32_t v);
    Writer& U64(uint64_t v);
    Writer& Raw(std::string_view bytes);
    Writer& Raw(const Bytes& bytes);
    Writer& Lps(std::string_view bytes);  // 32-bit length + bytes
    Writer& LpsCp1251(std::u16string_view text) { return Lps(ToCp1251(text)); }
    Writer& LpsUtf16(std::u16string_view text) { return Lps(Utf16LeBytes(text)); }
    const Bytes& bytes() const { return bytes_; }
    std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    Bytes bytes_;
};

// Every read is checked against what is left; a failed read leaves the
// position where it was and returns false.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit Reader(const Bytes& b) : Reader(b.data(), b.size()) {}
    explicit Reader(std::string_view s)
        : Reader(reinterpret_cast<const uint8_t*>(s.data()), s.size()) {}

    bool U32(uint32_t& v);
    bool U64(uint64_t& v);
    bool Raw(size_t n, std::string& out);
    bool Lps(std::string& out);
    bool LpsCp1251(std::u16string& out);
    bool LpsUtf16(std::u16string& out);  // odd byte count fails
    size_t Left() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ == size_; }
    size_t Position() const { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Helpers for the record-like bodies: an LPS list is an LPS holding a count
// and that many LPS; a packed list is the same, base64-encoded inside the LPS.
std::string LpsListBytes(const std::vector<std::string>& entries);
std::optional<std::vector<std::string>> ParseLpsListBytes(std::string_view bytes);

}  // namespace peers::ovtp
