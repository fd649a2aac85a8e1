#pragma once
// The information service's little-endian envelope that travels inside TLV 1
// of SNACs 0x15/2 and 0x15/3, with its length-prefixed texts and its own
// little-endian TLVs, and a calendar reading of the directory's birthday.
#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/oscar/OscarBytes.h"

namespace meta {

constexpr std::uint16_t kFamily = 0x15;
constexpr std::uint16_t kRequest = 0x02;
constexpr std::uint16_t kReply = 0x03;
constexpr std::uint16_t kInfoRequest = 0x07D0;
constexpr std::uint16_t kInfoReply = 0x07DA;
constexpr std::uint8_t kSuccess = 0x0A;
// The envelope in front of a request body: length, own UIN, type, sequence,
// subtype.
constexpr std::size_t kEnvelopeHead = 12;
// Where a reply's envelope carries the requester's UIN, the reply type, the
// reply subtype and the result.
constexpr std::size_t kReplyUinAt = 2;
constexpr std::size_t kReplyTypeAt = 6;
constexpr std::size_t kReplySubtypeAt = 10;
constexpr std::size_t kReplyResultAt = 12;
// TLV 1's type and length in front of the envelope in the SNAC data.
constexpr std::size_t kTlvHead = 4;

// Appends little-endian numbers, texts with their 16-bit length that counts
// a closing zero byte, and TLVs of little-endian type and length.
class Writer {
public:
    Writer& U8(std::uint8_t value);
    Writer& U16(std::uint16_t value);
    Writer& U32(std::uint32_t value);
    // false, with nothing appended, for a text that its length cannot count.
    bool Text(const std::string& text);
    Writer& Raw(const OscarBytes& bytes);
    // false, with nothing appended, when the value exceeds its length field.
    bool Tlv(std::uint16_t type, const OscarBytes& value);
    bool TextTlv(std::uint16_t type, const std::string& text);

    const OscarBytes& Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    OscarBytes m_bytes;
};

// Reads forward through bytes; every read checks what is left and moves on
// only when the whole field is there.
class Reader {
public:
    Reader(const OscarBytes& bytes, std::size_t position) : m_bytes(bytes), m_position(position) {}

    bool U8(std::uint8_t* value);
    bool U16(std::uint16_t* value);
    bool U32(std::uint32_t* value);
    // A length of 0 or 1 gives an empty text; the closing byte is passed over.
    bool Text(std::string* text);
    bool Skip(std::size_t count);
    std::size_t Position() const { return m_position; }
    std::size_t Left() const { return oscar::Remaining(m_bytes, m_position); }

private:
    const OscarBytes& m_bytes;
    std::size_t m_position;
};

// The SNAC data of a request: TLV 1 around the envelope and the body. false
// when the whole does not fit the 16-bit lengths.
bool WriteRequest(std::uint32_t ownUin, std::uint16_t sequence, std::uint16_t subtype,
                  const OscarBytes& body, OscarBytes* snacData);

// A decimal UIN as the 32-bit number the envelope carries; false for a text
// that is not digits or does not fit.
bool UinNumber(const std::string& text, std::uint32_t* value);
// The own UIN as requests carry it and replies must carry it back; 0 for a
// text that is no 32-bit number.
std::uint32_t OwnUinValue(const std::string& text);

// Where a reply's envelope lies in its SNAC data.
enum class ReplyLayout {
    // Everything behind TLV 1's head, whatever length the head gives.
    BehindTlvHead,
    // TLV 1's value, as long as its length says.
    TlvValue,
};
// What a reply's envelope must name besides its length.
enum class ReplyCheck {
    // The own UIN and the information reply type.
    OwnInfoReply,
    // The information reply type, whatever UIN it carries.
    InfoReply,
    // Nothing: the reader looks at the envelope itself.
    None,
};
// The envelope of a reply, cut out of the SNAC data; false when it does not
// read, holds fewer than minimum bytes, or fails the check (another user's or
// no information reply).
bool ReplyEnvelope(const OscarBytes& snacData, ReplyLayout layout, ReplyCheck check,
                   std::uint32_t ownUin, std::size_t minimum, OscarBytes* envelope);

struct CalendarDate {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
};
// An OLE automation date (days since 30 December 1899) as a calendar date;
// false for a value that is not finite or lies outside the years 100 to 9999.
bool OleDateToCalendar(double oleDate, CalendarDate* date);

}  // namespace meta
