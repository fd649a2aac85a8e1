/*
 * Converts integers, text and packet headers to the bytes the fake server puts on the wire, and
 * back. A packet starts as a body collected by Writer; BuildPacket then puts a header with the
 * body's length in front of it. Reader takes bodies apart in the same layout, and both classes use
 * the same two integer helpers, so a change of integer layout there affects headers and bodies
 * alike. Text is first turned into bytes and only then given its length. The remaining functions
 * are stateless; only Writer's buffer and Reader's position last between calls.
 */
#include "tests/peers/OvtpWire.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace peers::ovtp {
namespace {

// Shifting instead of copying memory makes the result independent of the host's byte order:
// 0x00010015 goes out as 15 00 01 00.
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller must have checked that four bytes are readable. Each byte is widened before the
// shift, because a plain uint8_t would be promoted to a signed int and a high byte of 0x80 or more
// would reach its sign bit.
uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes 0x80..0xBF of code page 1251 that we know; the rest of that range is
// left out on purpose (the peer only needs Cyrillic, ASCII and a little punctuation).
struct HighChar {
    uint8_t byte;
    char16_t unit;
};
// Both code page functions search this table, so a byte and its unit must each appear once for a
// round trip to hold. U+0401 and U+0451 are listed because they lie outside the range
// U+0410..U+044F that is converted by arithmetic.
constexpr std::array<HighChar, 10> kHigh = {{{0x85, u'\u2026'},
                                             {0x96, u'\u2013'},
                                             {0x97, u'\u2014'},
                                             {0xA0, u'\u00A0'},
                                             {0xA8, u'\u0401'},
                                             {0xAB, u'\u00AB'},
                                             {0xB8, u'\u0451'},
                                             {0xB9, u'\u2116'},
                                             {0xBB, u'\u00BB'},
                                             {0xB7, u'\u00B7'}}};

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Padding also gives -1, so the decoder has to stop at '=' before asking for a value.
int B64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Both sums are reduced after every byte, which keeps them below 65521 and lets them share one
// 32-bit result. Empty input gives 1; the single byte "a" (97) makes both sums 98, giving
// 0x00620062.
uint32_t Adler32(std::string_view data) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

}  // namespace

Bytes EncodeHeader(const Header& h) {
    Bytes b;
    b.reserve(kHeaderSize);
    // The order of this list is the wire order, and the offsets in DecodeHeader must follow it.
    // Seven integers take 28 bytes and the reserved block 16, which makes the 44 of kHeaderSize.
    for (uint32_t v : {h.magic, h.version, h.sequence, h.code, h.bodyLength, h.from, h.fromPort})
        PutU32(b, v);
    b.insert(b.end(), std::begin(h.reserved), std::end(h.reserved));
    return b;
}

// Only the size is tested: magic, version and body length are handed over as read, for the caller
// to judge. On failure the output header is left untouched.
bool DecodeHeader(const uint8_t* data, size_t size, Header& out) {
    if (size < kHeaderSize)
        return false;
    out.magic = GetU32(data);
    out.version = GetU32(data + 4);
    out.sequence = GetU32(data + 8);
    out.code = GetU32(data + 12);
    out.bodyLength = GetU32(data + 16);
    out.from = GetU32(data + 20);
    out.fromPort = GetU32(data + 24);
    std::memcpy(out.reserved, data + 28, 16);
    return true;
}

Bytes BuildPacket(uint32_t code, uint32_t sequence, const Bytes& body) {
    // The fields not set below keep the defaults of Header, so magic and version are filled in and
    // the sender's address and port are zero.
    Header h;
    h.code = code;
    h.sequence = sequence;
    h.bodyLength = static_cast<uint32_t>(body.size());
    Bytes packet = EncodeHeader(h);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

std::string ToCp1251(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text) {
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u >= 0x0410 && u <= 0x044F) {
            // The 64 letters from U+0410 to U+044F are contiguous in both encodings, so U+0410
            // becomes 0xC0 and U+044F becomes 0xFF.
            out.push_back(static_cast<char>(0xC0 + (u - 0x0410)));
        } else {
            char c = '?';
            for (const auto& h : kHigh)
                if (h.unit == u)
                    c = static_cast<char>(h.byte);
            out.push_back(c);
        }
    }
    return out;
}

std::u16string FromCp1251(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<uint8_t>(ch);
        if (c < 0x80) {
            out.push_back(c);
        } else if (c >= 0xC0) {
            out.push_back(static_cast<char16_t>(0x0410 + (c - 0xC0)));
        } else {
            // A byte absent from the table becomes U+FFFD, which ToCp1251 would turn into '?', so
            // such bytes do not survive a round trip. Each byte still yields exactly one unit.
            char16_t u = u'\uFFFD';
            for (const auto& h : kHigh)
                if (h.byte == c)
                    u = h.unit;
            out.push_back(u);
        }
    }
    return out;
}

// Works unit by unit, so a surrogate pair is written as its two halves, four bytes in all.
std::string Utf16LeBytes(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t u : text) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::u16string FromUtf16LeBytes(std::string_view bytes) {
    std::u16string out;
    // Testing i + 1 against the size, instead of subtracting from the size, keeps empty input from
    // wrapping around to a huge limit.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return out;
}

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    return out;
}

std::u16string Widen(std::string_view ascii) {
    std::u16string out;
    // The cast to unsigned prevents sign extension where char is signed: byte 0xE9 becomes U+00E9
    // and not U+FFE9.
    for (char c : ascii) out.push_back(static_cast<uint8_t>(c));
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    // Three bytes form a 24-bit number that is cut from the top into four 6-bit indexes; "Man"
    // gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kB64[(v >> s) & 63]);
    }
    size_t rest = bytes.size() - i;
    // One leftover byte needs two letters, the second padded with four zero bits: "M" (0x4D) gives
    // indexes 19 and 16, hence "TQ==". With nothing left over, no padding is added, and empty
    // input gives an empty string.
    if (rest == 1) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        out += {kB64[(v >> 18) & 63], kB64[(v >> 12) & 63], '=', '='};
    } else if (rest == 2) {
        uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
        out += {kB64[(v >> 18) & 63], kB64[(v >> 12) & 63], kB64[(v >> 6) & 63], '='};
    }
    return out;
}

// Padding may be missing, so "TQ" and "TQ==" both decode to "M". Spaces and line breaks are
// refused like other foreign characters, so wrapped text must be joined first.
std::optional<std::string> Base64Decode(std::string_view text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != '='; ++i) {
        int v = B64Value(text[i]);
        if (v < 0)
            return std::nullopt;
        // The accumulator is never cleared: old bits drop off the top of the unsigned value, and
        // the mask below picks out the byte wanted. For "TQ" it holds 12 bits after the second
        // letter, the upper 8 are emitted as 0x4D and 4 remain unused.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // After the first '=' nothing but '=' may follow, so two encoded texts glued together are
    // refused.
    for (; i < text.size(); ++i)
        if (text[i] != '=')
            return std::nullopt;
    return out;
}

std::string ZlibStore(std::string_view bytes) {
    std::string out = {'\x78', '\x01'};
    size_t pos = 0;
    // The body runs at least once because a stream needs a final block even when there is no data;
    // empty input gives one block of length zero.
    do {
        // A stored block has a 16-bit length, so 65536 bytes are split into blocks of 65535 and 1.
        size_t n = std::min<size_t>(bytes.size() - pos, 65535);
        bool last = pos + n == bytes.size();
        // Bit 0 marks the last block and the two zero bits above it mean "stored"; the rest of the
        // byte is padding up to the byte boundary.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        // The length is repeated with its bits inverted, which an inflater compares with the
        // length itself.
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(bytes.substr(pos, n));
        pos += n;
    } while (pos < bytes.size());
    uint32_t adler = Adler32(bytes);
    // The checksum covers the uncompressed bytes and goes high byte first, unlike the block
    // lengths above.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((adler >> s) & 0xFF));
    return out;
}

Writer& Writer::U32(uint32_t v) {
    PutU32(bytes_, v);
    return *this;
}

Writer& Writer::U64(uint64_t v) {
    PutU32(bytes_, static_cast<uint32_t>(v));
    PutU32(bytes_, static_cast<uint32_t>(v >> 32));
    return *this;
}

Writer& Writer::Raw(std::string_view bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

Writer& Writer::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The length counts bytes, not characters: three UTF-16 units are announced as 6.
Writer& Writer::Lps(std::string_view bytes) {
    PutU32(bytes_, static_cast<uint32_t>(bytes.size()));
    return Raw(bytes);
}

bool Reader::U32(uint32_t& v) {
    if (Left() < 4)
        return false;
    v = GetU32(data_ + pos_);
    pos_ += 4;
    return true;
}

bool Reader::U64(uint64_t& v) {
    if (Left() < 8)
        return false;
    v = uint64_t(GetU32(data_ + pos_)) | uint64_t(GetU32(data_ + pos_ + 4)) << 32;
    pos_ += 8;
    return true;
}

// Comparing n with what is left avoids the sum pos_ + n, which could wrap for a huge length. The
// output is not changed on failure.
bool Reader::Raw(size_t n, std::string& out) {
    if (Left() < n)
        return false;
    out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
}

bool Reader::Lps(std::string& out) {
    size_t start = pos_;
    uint32_t n = 0;
    if (!U32(n))
        return false;
    if (!Raw(n, out)) {
        // U32 has already moved past the length, so the position must go back for a failed read to
        // consume nothing.
        pos_ = start;
        return false;
    }
    return true;
}

bool Reader::LpsCp1251(std::u16string& out) {
    std::string raw;
    if (!Lps(raw))
        return false;
    out = FromCp1251(raw);
    return true;
}

bool Reader::LpsUtf16(std::u16string& out) {
    size_t start = pos_;
    std::string raw;
    if (!Lps(raw))
        return false;
    if (raw.size() % 2 != 0) {
        // By now Lps has consumed the whole string, so the rewind has to cover both the length and
        // the bytes.
        pos_ = start;
        return false;
    }
    out = FromUtf16LeBytes(raw);
    return true;
}

// Produces only the count and the entries; the outer length is added by whoever writes the result
// with Lps. An empty list is four zero bytes.
std::string LpsListBytes(const std::vector<std::string>& entries) {
    Writer w;
    w.U32(static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) w.Lps(e);
    return w.str();
}

std::optional<std::vector<std::string>> ParseLpsListBytes(std::string_view bytes) {
    Reader r(bytes);
    uint32_t count = 0;
    if (!r.U32(count))
        return std::nullopt;
    // Each entry needs at least its 4-byte length: refuse before reserving.
    if (count > r.Left() / 4)
        return std::nullopt;
    std::vector<std::string> out(count);
    for (auto& e : out)
        if (!r.Lps(e))
            return std::nullopt;
    // Leftover bytes mean that the count was smaller than the number of entries sent, so the whole
    // list is refused.
    if (!r.AtEnd())
        return std::nullopt;
    return out;
}

}  // namespace peers::ovtp
