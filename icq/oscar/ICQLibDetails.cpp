// User details from the ICQ information service: the directory query and
// its TLV reply, and the update of the own details.
#include <cstring>
#include <string>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MetaEnvelope.h"
#include "icq/oscar/TLVPack.h"

namespace {

constexpr std::uint16_t kDirectoryQuery = 0x0FA0;
constexpr std::uint16_t kSaveDetails = 0x0C3A;
constexpr std::uint16_t kSaveAck = 0x0C3F;
constexpr std::uint16_t kDirectorySequence = 1;
constexpr std::uint16_t kSaveSequence = 2;
// Counted from the start of the SNAC data, TLV 1's head included.
constexpr std::size_t kDirectoryReplyMin = 68;
constexpr std::size_t kDirectoryTlvsAt = 66;
// Handed to WaitMetaReply as it is, while kDirectoryReplyMin first loses TLV 1's head: the
// acknowledgement is read as a TLV value.
constexpr std::size_t kAckMin = 13;

// Sent unchanged in front of the TLVs of every directory query.
constexpr unsigned char kDirectoryFixed[32] = {
    0x05, 0xB9, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02,
    0x00, 0x02, 0x00, 0x00, 0x04, 0xE3, 0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01};

void SetText(const TLVField& tlv, std::string* field) {
    *field = oscar::GetString(tlv.data.data(), tlv.data.size());
}

// The birthday is an IEEE 754 double, two days short of an OLE automation
// date; 0 means none. A value that names no real date changes nothing.
void ReadBirthday(const TLVField& tlv, ICQUserDetails* out) {
    // Exactly the size of a double; any other length leaves the birthday as it was.
    if (tlv.data.size() != 8) {
        return;
    }
    // The bytes arrive high byte first. Building an integer from them gives the same value on
    // hosts of either byte order. The cast comes before the shift because shifting a 32-bit value
    // by 32 is undefined.
    std::uint64_t bits = static_cast<std::uint64_t>(oscar::GetU32BE(tlv.data.data())) << 32 |
                         oscar::GetU32BE(tlv.data.data() + 4);
    double days = 0;
    // Copying the bits avoids the aliasing trouble of reading the integer through a double
    // pointer.
    std::memcpy(&days, &bits, sizeof days);
    meta::CalendarDate date;
    // For example, 36524.0 on the wire becomes 36526.0, the OLE date of 1 January 2000.
    if (days == 0 || !meta::OleDateToCalendar(days + 2.0, &date)) {
        return;
    }
    out->birthYear = date.year;
    out->birthMonth = date.month;
    out->birthDay = date.day;
}

// Kind 5 fills both extra fields, and kind 6 writes extraPhone too, so of these two the entry that
// comes later in the reply decides extraPhone. Kinds without a case, such as 4, are dropped.
void StorePhone(ICQUserDetails* out, std::uint16_t kind, const std::string& number) {
    switch (kind) {
        case 1:
            out->homePhone = number;
            break;
        case 2:
            out->workPhone = number;
            break;
        case 3:
            out->cellPhone = number;
            break;
        case 5:
            out->extraPhone2 = number;
            out->extraPhone = number;
            break;
        case 6:
            out->extraPhone = number;
            break;
        default:
            break;
    }
}

}  // namespace

// Answers from detailsCache unless force is nonzero. Otherwise it asks the server and waits, and a
// good reply replaces the cached entry. When the query fails, neither out nor the cache is
// changed.
int ICQLib::GetUserDetails(std::string contactUin, ICQUserDetails* out, int force) {
    if (contactUin.empty() || !IsValidUIN(contactUin)) {
        return 0;
    }
    auto cached = detailsCache.find(contactUin);
    if (cached != detailsCache.end() && !force) {
        *out = cached->second;
        return 1;
    }
    std::uint32_t requestId = 0;
    if (!SendDirectoryInfoRequest(contactUin, &requestId) ||
        !ReadDirectoryInfoReply(out, requestId)) {
        return 0;
    }
    // Set after the reply is parsed, so the UIN that was asked for wins over the one in the
    // reply's TLV 0x0032 and matches the cache key.
    out->uin = contactUin;
    detailsCache[contactUin] = *out;
    return 1;
}

// Only sends; the caller passes the resulting requestId to ReadDirectoryInfoReply, which uses it
// to find the answer.
int ICQLib::SendDirectoryInfoRequest(std::string contactUin, std::uint32_t* requestId) {
    if (contactUin.empty() || !IsValidUIN(contactUin)) {
        return 0;
    }
    // A negative index means the contact is not in the roster. The query then goes out with the
    // UIN alone.
    int index = FindContactIndexByUIN(contactUin);
    const SSIUINEntry* contact = index >= 0 ? &roster[static_cast<std::size_t>(index)] : nullptr;
    OscarBytes tlvs;
    if (contact != nullptr && contact->hasDetailToken) {
        // The token's TLV goes in front of the UIN's, and only for a roster contact that has one.
        TLVField(contact->detailToken.data(), 16, 0x003C).Write(tlvs, tlvs.size());
    }
    if (!TLVField(contactUin, 0x0032).Write(tlvs, tlvs.size())) {
        return 0;
    }
    OscarBytes body(kDirectoryFixed, kDirectoryFixed + sizeof kDirectoryFixed);
    // The length of the TLVs goes high byte first, unlike the little-endian words around it. A
    // nine-digit UIN without a token makes 4 + 9 = 13 bytes, so 00 0D is written; the body is then
    // 32 + 2 + 13 = 47 bytes, and the word in front of it is 2F 00.
    body.push_back(static_cast<unsigned char>(tlvs.size() >> 8));
    body.push_back(static_cast<unsigned char>(tlvs.size()));
    body.insert(body.end(), tlvs.begin(), tlvs.end());
    // The query's own length word counts what follows it.
    meta::Writer query;
    query.U16(static_cast<std::uint16_t>(body.size())).Raw(body);
    OscarBytes data;
    if (!meta::WriteRequest(meta::OwnUinValue(uin), kDirectorySequence, kDirectoryQuery,
                            query.Bytes(), &data)) {
        return 0;
    }
    return SendSnac(meta::kFamily, meta::kRequest, requestId, &data) == OscarResult::Ok ? 1 : 0;
}

// Shared by the directory query and the saving of details. The envelope is checked only once a
// reply has arrived, and reply keeps the whole SNAC data for callers that read beyond the
// envelope.
bool ICQLib::WaitMetaReply(std::uint32_t requestId, meta::ReplyLayout layout,
                           meta::ReplyCheck check, std::size_t minimum, SNACData* reply,
                           OscarBytes* envelope) {
    reply->family = meta::kFamily;
    reply->subtype = meta::kReply;
    reply->requestId = requestId;
    return WaitSnac(reply, kReplyTimeoutMs) == OscarResult::Ok &&
           meta::ReplyEnvelope(reply->data, layout, check, meta::OwnUinValue(uin), minimum,
                               envelope);
}

// Writes to out only after the envelope and the whole TLV list have been accepted. A field that
// has no TLV in the reply keeps the value it had, so what the caller passes in shows through.
int ICQLib::ReadDirectoryInfoReply(ICQUserDetails* out, std::uint32_t requestId) {
    SNACData reply;
    OscarBytes envelope;
    // The reply type decides; its subtype and result byte are not looked at.
    if (!WaitMetaReply(requestId, meta::ReplyLayout::BehindTlvHead, meta::ReplyCheck::OwnInfoReply,
                       kDirectoryReplyMin - meta::kTlvHead, &reply, &envelope)) {
        return 0;
    }
    TLVPack fields;
    // Reads from the full SNAC data and not from envelope, because kDirectoryTlvsAt counts from
    // the SNAC's start.
    if (!fields.Read(reply.data, kDirectoryTlvsAt)) {
        return 0;
    }
    for (const TLVField& tlv : fields.fields) {
        switch (tlv.type) {
            case 0x0032:
                SetText(tlv, &out->uin);
                break;
            case 0x0050:
                SetText(tlv, &out->email);
                break;
            case 0x0064:
                SetText(tlv, &out->firstName);
                break;
            case 0x006E:
                SetText(tlv, &out->lastName);
                break;
            case 0x0078:
                SetText(tlv, &out->nickname);
                break;
            case 0x0082:
                // An empty value has no first byte to read, so the gender stays as it was.
                if (!tlv.data.empty()) {
                    out->gender = tlv.data[0];
                }
                break;
            case 0x0096:
                // The result is ignored here and for the phones: a malformed part does not cost
                // the user the other details.
                ParseDirectoryAddress(out, tlv.data);
                break;
            case 0x00C8:
                ParseDirectoryPhones(out, tlv.data);
                break;
            case 0x01A4:
                ReadBirthday(tlv, out);
                break;
            default:
                break;
        }
    }
    return 1;
}

int ICQLib::ParseDirectoryAddress(ICQUserDetails* out, const OscarBytes& data) {
    TLVPack fields;
    // Four bytes stand before the address TLVs and are skipped. If the list cannot be read, no
    // address field is touched.
    if (data.size() < 4 || !fields.Read(data, 4)) {
        return 0;
    }
    for (const TLVField& tlv : fields.fields) {
        switch (tlv.type) {
            case 0x0064:
                SetText(tlv, &out->homeStreet);
                break;
            case 0x006E:
                SetText(tlv, &out->homeCity);
                break;
            case 0x0078:
                SetText(tlv, &out->homeState);
                break;
            case 0x008C:
                // Only the low half of the four-byte value is kept: 00 00 00 31 gives 0x31, that
                // is 49. Another length leaves the country unchanged.
                if (tlv.data.size() == 4) {
                    out->homeCountry = oscar::GetU16BE(tlv.data.data() + 2);
                }
                break;
            default:
                break;
        }
    }
    return 1;
}

// The data is a 16-bit count, then that many entries, each a 16-bit length followed by its own TLV
// list. Numbers are stored as they are met, so a 0 from a later entry does not undo the earlier
// ones.
int ICQLib::ParseDirectoryPhones(ICQUserDetails* out, const OscarBytes& data) {
    if (data.size() < 2) {
        return 0;
    }
    std::uint16_t count = oscar::GetU16BE(data.data());
    std::size_t at = 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        // at never passes the end of the data, since it moves only over bytes already checked; the
        // unsigned subtraction therefore cannot wrap. A count larger than the entries present ends
        // the loop here, and what was read still counts as success.
        if (data.size() - at < 2) {
            break;
        }
        std::size_t length = oscar::GetU16BE(data.data() + at);
        if (data.size() - at - 2 < length) {
            break;
        }
        const unsigned char* start = data.data() + at + 2;
        // Copying the entry out keeps its TLV reader from running on into the next entry.
        OscarBytes entry(start, start + length);
        TLVPack fields;
        if (!fields.Read(entry, 0)) {
            return 0;
        }
        const TLVField* number = fields.Find(0x0064);
        const TLVField* kind = fields.Find(0x006E);
        std::uint16_t kindValue = 0;
        // A kind shorter than a word names no kind at all.
        if (number != nullptr && !number->data.empty() && kind != nullptr &&
            kind->ReadUInt16(&kindValue)) {
            StorePhone(out, kindValue, oscar::GetString(number->data.data(), number->data.size()));
        }
        // Steps over the length word and the entry, also when the entry stored nothing: an entry
        // of 20 bytes at offset 2 puts the next one at 24.
        at += 2 + length;
    }
    return 1;
}

// Sends the fields listed here and no others of the structure, then waits for the acknowledgement.
// Gives 1 only when the server reports success.
int ICQLib::SaveOwnDetails(ICQUserDetails* details) {
    const ICQUserDetails& d = *details;
    meta::Writer list;
    // The chain stops at the first text that does not fit, and fits then keeps the incomplete list
    // from being sent.
    bool fits = list.TextTlv(0x0154, d.nickname) && list.TextTlv(0x0140, d.firstName) &&
                list.TextTlv(0x014A, d.lastName) && list.TextTlv(0x0190, d.homeCity) &&
                list.TextTlv(0x019A, d.homeState) && list.TextTlv(0x0276, d.homePhone) &&
                list.TextTlv(0x028A, d.cellPhone);
    meta::Writer country;
    country.U16(d.homeCountry);
    meta::Writer gender;
    gender.U8(d.gender);
    meta::Writer birthday;
    // Here the birthday goes out as three words, year, month and day, not as the double that the
    // directory reply uses: 1 January 2000 is D0 07 01 00 01 00.
    birthday.U16(d.birthYear).U16(d.birthMonth).U16(d.birthDay);
    fits = fits && list.Tlv(0x01A4, country.Bytes()) && list.Tlv(0x017C, gender.Bytes()) &&
           list.Tlv(0x023A, birthday.Bytes());
    OscarBytes data;
    if (!fits || !meta::WriteRequest(meta::OwnUinValue(uin), kSaveSequence, kSaveDetails,
                                     list.Bytes(), &data)) {
        return 0;
    }
    std::uint32_t requestId = 0;
    if (SendSnac(meta::kFamily, meta::kRequest, &requestId, &data) != OscarResult::Ok) {
        return 0;
    }
    SNACData reply;
    OscarBytes ack;
    // Unlike in the directory reply, the envelope itself is used afterwards. Its minimum size has
    // to cover the subtype and result read below.
    if (!WaitMetaReply(requestId, meta::ReplyLayout::TlvValue, meta::ReplyCheck::OwnInfoReply,
                       kAckMin, &reply, &ack)) {
        return 0;
    }
    // The envelope check accepts any information reply to this account, so the subtype must still
    // show that it answers a save.
    return oscar::GetU16LE(ack.data() + meta::kReplySubtypeAt) == kSaveAck &&
                   ack[meta::kReplyResultAt] == meta::kSuccess
               ? 1
               : 0;
}
