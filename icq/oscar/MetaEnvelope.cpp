/*
 * Builds requests to the information service and opens its replies. Writer gathers the body, and
 * WriteRequest puts the envelope head and TLV 1 around it. On the way back ReplyEnvelope cuts the
 * envelope out and checks it, and a Reader can then walk through it. TLV 1's own head is
 * big-endian while everything within is little-endian, so the two sets of number helpers must not
 * be mixed. Results reach the caller's pointers only on success.
 */
#include "icq/oscar/MetaEnvelope.h"

#include <cmath>

#include "icq/oscar/TLVField.h"

namespace meta {

namespace {

constexpr std::size_t kMaxLength = 0xFFFF;
constexpr std::uint16_t kEnvelopeTlv = 0x0001;
// The range of dates the OLE automation conversion accepts: 1 January 100
// to 31 December 9999.
constexpr double kFirstOleDay = -657434.0;
constexpr double kPastLastOleDay = 2958466.0;
// Days from 1 January 1970 back to the OLE automation epoch.
constexpr std::int64_t kOleEpochFromUnix = -25569;

// Days since 1 January 1970 as a proleptic Gregorian date.
CalendarDate CivilFromDays(std::int64_t days) {
    // Moves day 0 to 1 March of year 0, so that the leap day ends each shifted year and whole
    // 400-year eras of 146097 days can be split off. For day 0 of 1970: 719468 gives era 4, day of
    // era 135080, year of era 369 and day of year 306; the shifted month 10 becomes January, the
    // day 1, and the year 369 + 1600 + 1 = 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    CalendarDate date;
    date.day = static_cast<std::uint8_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    date.month = static_cast<std::uint8_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close the shifted year that began the March before, hence the added 1.
    date.year = static_cast<std::uint16_t>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

}  // namespace

Writer& Writer::U8(std::uint8_t value) {
    m_bytes.push_back(value);
    return *this;
}

Writer& Writer::U16(std::uint16_t value) {
    m_bytes.push_back(static_cast<unsigned char>(value));
    m_bytes.push_back(static_cast<unsigned char>(value >> 8));
    return *this;
}

Writer& Writer::U32(std::uint32_t value) {
    // Low half first, so 0x12345678 goes out as 78 56 34 12.
    U16(static_cast<std::uint16_t>(value));
    return U16(static_cast<std::uint16_t>(value >> 16));
}

bool Writer::Text(const std::string& text) {
    if (text.size() + 1 > kMaxLength) {
        return false;
    }
    // "abc" becomes 04 00 61 62 63 00.
    U16(static_cast<std::uint16_t>(text.size() + 1));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
    return true;
}

Writer& Writer::Raw(const OscarBytes& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

bool Writer::Tlv(std::uint16_t type, const OscarBytes& value) {
    if (value.size() > kMaxLength) {
        return false;
    }
    U16(type).U16(static_cast<std::uint16_t>(value.size()));
    Raw(value);
    return true;
}

bool Writer::TextTlv(std::uint16_t type, const std::string& text) {
    // Built apart, so a failure appends nothing here. The value also holds the text's length and
    // closing zero, three bytes more, so the longest text that fits is 65532 bytes.
    Writer value;
    return value.Text(text) && Tlv(type, value.Bytes());
}

bool Reader::U8(std::uint8_t* value) {
    if (Left() < 1) {
        return false;
    }
    *value = m_bytes[m_position++];
    return true;
}

bool Reader::U16(std::uint16_t* value) {
    if (Left() < 2) {
        return false;
    }
    *value = oscar::GetU16LE(m_bytes.data() + m_position);
    m_position += 2;
    return true;
}

bool Reader::U32(std::uint32_t* value) {
    if (Left() < 4) {
        return false;
    }
    *value = oscar::GetU32LE(m_bytes.data() + m_position);
    m_position += 4;
    return true;
}

bool Reader::Text(std::string* text) {
    if (Left() < 2) {
        return false;
    }
    std::size_t length = oscar::GetU16LE(m_bytes.data() + m_position);
    // Subtracting is sound because two bytes are known to be left. The position moves only at the
    // end, so a text cut short leaves the reader in front of its length.
    if (Left() - 2 < length) {
        return false;
    }
    const unsigned char* start = m_bytes.data() + m_position + 2;
    *text = length > 1 ? oscar::GetString(start, length - 1) : std::string();
    m_position += 2 + length;
    return true;
}

bool Reader::Skip(std::size_t count) {
    if (Left() < count) {
        return false;
    }
    m_position += count;
    return true;
}

bool WriteRequest(std::uint32_t ownUin, std::uint16_t sequence, std::uint16_t subtype,
                  const OscarBytes& body, OscarBytes* snacData) {
    // The envelope length counts what follows its own two bytes.
    const std::size_t length = kEnvelopeHead - 2 + body.size();
    if (length > kMaxLength) {
        return false;
    }
    Writer envelope;
    envelope.U16(static_cast<std::uint16_t>(length)).U32(ownUin).U16(kInfoRequest);
    envelope.U16(sequence).U16(subtype).Raw(body);
    OscarBytes out;
    // The envelope is two bytes longer than the length just checked, so the TLV can still refuse
    // it.
    if (!TLVField(&envelope.Bytes(), kEnvelopeTlv).Write(out, 0)) {
        return false;
    }
    *snacData = std::move(out);
    return true;
}

bool UinNumber(const std::string& text, std::uint32_t* value) {
    if (text.empty()) {
        return false;
    }
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, which keeps the 64-bit number from ever wrapping, however long
        // the text. Leading zeros are accepted: "007" gives 7.
        if (number > 0xFFFFFFFFu) {
            return false;
        }
    }
    *value = static_cast<std::uint32_t>(number);
    return true;
}

std::uint32_t OwnUinValue(const std::string& text) {
    std::uint32_t value = 0;
    return UinNumber(text, &value) ? value : 0;
}

namespace {

bool PassesCheck(const OscarBytes& envelope, ReplyCheck check, std::uint32_t ownUin) {
    if (check == ReplyCheck::None) {
        return true;
    }
    // Eight bytes reach past the type at 6 and so cover the UIN at 2 as well.
    if (envelope.size() < kReplyTypeAt + 2 ||
        oscar::GetU16LE(envelope.data() + kReplyTypeAt) != kInfoReply) {
        return false;
    }
    return check == ReplyCheck::InfoReply ||
           oscar::GetU32LE(envelope.data() + kReplyUinAt) == ownUin;
}

}  // namespace

bool ReplyEnvelope(const OscarBytes& snacData, ReplyLayout layout, ReplyCheck check,
                   std::uint32_t ownUin, std::size_t minimum, OscarBytes* envelope) {
    OscarBytes value;
    if (layout == ReplyLayout::TlvValue) {
        TLVField tlv;
        if (!tlv.Read(snacData, 0) || tlv.type != kEnvelopeTlv) {
            return false;
        }
        value = std::move(tlv.data);
    } else {
        if (snacData.size() < kTlvHead || oscar::GetU16BE(snacData.data()) != kEnvelopeTlv) {
            return false;
        }
        // The length in the head is ignored and everything behind it is taken.
        value.assign(snacData.begin() + kTlvHead, snacData.end());
    }
    // With ReplyCheck::None the minimum is the only guard on the size, so it must cover whatever
    // the caller reads unchecked.
    if (value.size() < minimum || !PassesCheck(value, check, ownUin)) {
        return false;
    }
    *envelope = std::move(value);
    return true;
}

bool OleDateToCalendar(double oleDate, CalendarDate* date) {
    // The lower bound lies a day further out because a negative fraction is still the time of its
    // day: -657434.5 is noon of 1 January 100. Infinities and NaN must go first, as converting
    // them to an integer is undefined.
    if (!std::isfinite(oleDate) || oleDate <= kFirstOleDay - 1.0 || oleDate >= kPastLastOleDay) {
        return false;
    }
    // The whole days count the date; the fraction, of either sign, is the
    // time of that day.
    auto days = static_cast<std::int64_t>(std::trunc(oleDate));
    // Truncating drops the time on both sides of zero: 2.75 is day 2, 1 January 1900, and -1.25 is
    // day -1, 29 December 1899, where rounding down would give the 28th.
    if (days < static_cast<std::int64_t>(kFirstOleDay)) {
        return false;
    }
    *date = CivilFromDays(days + kOleEpochFromUnix);
    return true;
}

}  // namespace meta
