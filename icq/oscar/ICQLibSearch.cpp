// Short information of one UIN, the three directory searches and their
// shared reader of results, and a UIN's place in a list of entries.
#include <string>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MetaEnvelope.h"

namespace {

// Asks the server about users and turns the replies into ICQShortUserInfo records. Short
// information comes from shortInfoCache when it is there, otherwise from one request and one
// reply. The three searches differ in the TLV list and subtype they send; RunSearch writes the
// request and passes its id to ReadSearchResults, which collects replies until the one marked as
// last. Both kinds of record are read from value byte 13 on.
constexpr std::uint16_t kShortInfo = 0x04BA;
constexpr std::uint16_t kSearchFields = 0x055F;
constexpr std::uint16_t kSearchUin = 0x0569;
constexpr std::uint16_t kSearchEmail = 0x0573;
constexpr std::uint16_t kSearchSequence = 2;
// These are low bytes of the reply subtype. ReadSearchResults also wants 0x01 in the byte after
// them, so the little-endian subtypes are 0x01A4 and 0x01AE.
constexpr std::uint8_t kResultMore = 0xA4;
constexpr std::uint8_t kResultLast = 0xAE;
// 15 bytes cover the 13 before the record and the two-byte count of its first text. A search reply
// needs only the 13, because its record is read only when the result byte reports success.
constexpr std::size_t kShortReplyMin = 15;
constexpr std::size_t kSearchReplyMin = 13;
constexpr std::uint32_t kOffline = 0x1000;

// An empty text adds no field and still returns true, so the && chain in BuildSearchList goes on.
// The helpers below treat zero the same way, which means that a zero value cannot be searched for.
bool AddText(meta::Writer& list, std::uint16_t type, const std::string& text) {
    return text.empty() || list.TextTlv(type, text);
}

bool AddWord(meta::Writer& list, std::uint16_t type, std::uint16_t value) {
    if (value == 0) {
        return true;
    }
    meta::Writer v;
    v.U16(value);
    return list.Tlv(type, v.Bytes());
}

bool AddByte(meta::Writer& list, std::uint16_t type, std::uint8_t value) {
    if (value == 0) {
        return true;
    }
    meta::Writer v;
    v.U8(value);
    return list.Tlv(type, v.Bytes());
}

// The field is left out only when both parts are unset. Keywords with category 0 are still sent,
// with the 0 in front of them.
bool AddCategory(meta::Writer& list, std::uint16_t type, std::uint16_t category,
                 const std::string& keywords) {
    if (category == 0 && keywords.empty()) {
        return true;
    }
    meta::Writer v;
    v.U16(category);
    return v.Text(keywords) && list.Tlv(type, v.Bytes());
}

// One search request with its TLV list, then its chain of results.
int RunSearch(ICQLib& engine, std::uint16_t subtype, const OscarBytes& list,
              ZENTO_CVector<ICQShortUserInfo>* results) {
    OscarBytes data;
    if (!meta::WriteRequest(meta::OwnUinValue(engine.uin), kSearchSequence, subtype, list, &data)) {
        return 0;
    }
    std::uint32_t requestId = 0;
    if (engine.SendSnac(meta::kFamily, meta::kRequest, &requestId, &data) != OscarResult::Ok) {
        return 0;
    }
    return engine.ReadSearchResults(results, requestId);
}

bool BuildSearchList(const ICQUserDetails& c, meta::Writer& list) {
    bool ok = AddText(list, 0x0140, c.firstName) && AddText(list, 0x014A, c.lastName) &&
              AddText(list, 0x0154, c.nickname) && AddText(list, 0x015E, c.email) &&
              AddText(list, 0x0190, c.homeCity) && AddText(list, 0x019A, c.homeState) &&
              AddWord(list, 0x01A4, c.homeCountry) && AddText(list, 0x01AE, c.company) &&
              AddText(list, 0x01B8, c.department) && AddText(list, 0x01C2, c.position) &&
              AddWord(list, 0x01CC, c.occupation) && AddText(list, 0x0226, c.searchKeywords);
    // The age range goes out only with both ends set and in order: 18 and 30 are written as one
    // field, while 30 and 18, or a single end, search without an age condition.
    if (c.searchAgeMin != 0 && c.searchAgeMax != 0 && c.searchAgeMax >= c.searchAgeMin) {
        meta::Writer ages;
        ages.U16(c.searchAgeMin).U16(c.searchAgeMax);
        ok = ok && list.Tlv(0x0168, ages.Bytes());
    }
    ok = ok && AddByte(list, 0x017C, c.gender) && AddByte(list, 0x033E, c.moreInfoExtra1) &&
         AddWord(list, 0x0186, c.language1) &&
         AddCategory(list, 0x01D6, c.past1Category, c.past1Keywords) &&
         AddCategory(list, 0x01EA, c.interest1Category, c.interest1Keywords) &&
         AddCategory(list, 0x01FE, c.affiliation1Category, c.affiliation1Keywords) &&
         AddCategory(list, 0x0212, c.homepageCategory, c.homepageKeywords);
    meta::Writer online;
    // Unlike the other criteria this byte is sent even when it is 0, so the list has at least this
    // one field.
    online.U8(c.searchOnlineOnly);
    return ok && list.Tlv(0x0230, online.Bytes());
}

// One result record from value byte 13 on; false when any field is cut short.
bool ReadResult(const OscarBytes& value, ICQShortUserInfo* info) {
    // Each call moves the reader on, so the order of the chain is the order of the fields in the
    // record. A failure part of the way leaves info half filled, and the caller drops it.
    meta::Reader r(value, 13);
    std::uint32_t number = 0;
    std::uint8_t auth = 0;
    std::uint8_t online = 0;
    std::uint8_t gender = 0;
    if (!r.Skip(2) || !r.U32(&number) || !r.Text(&info->nickname) || !r.Text(&info->firstName) ||
        !r.Text(&info->lastName) || !r.Text(&info->email) || !r.U8(&auth) || !r.U8(&online) ||
        !r.Skip(1) || !r.U8(&gender) || !r.U16(&info->age)) {
        return false;
    }
    info->uin = std::to_string(number);
    info->authFlag = auth == 1 ? 1 : 0;
    info->status = online == 1 ? 0 : kOffline;
    info->gender = gender;
    return true;
}

// A short-information text must count at least its closing byte.
bool ReadCountedText(meta::Reader& r, const OscarBytes& value, std::string* text) {
    // This looks at the little-endian count without moving the reader, and Text then reads the
    // count again with its text. The bytes 01 00 pass, 00 00 fail.
    if (r.Left() < 2 || oscar::GetU16LE(value.data() + r.Position()) < 1) {
        return false;
    }
    return r.Text(text);
}

}  // namespace

int ICQLib::GetShortUserInfo(std::string contactUin, ICQShortUserInfo* out, int force) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    auto cached = shortInfoCache.find(contactUin);
    // A non-zero force skips the stored copy, but the fresh answer still replaces it below.
    if (cached != shortInfoCache.end() && !force) {
        *out = cached->second;
        return 1;
    }
    std::uint32_t requestId = 0;
    if (!SendShortInfoRequest(contactUin, &requestId) || !ReadShortInfoReply(out, requestId)) {
        return 0;
    }
    // The reply reader does not fill in the UIN, so it is taken from the question. The cache is
    // written only here, after a complete read; a failed one may leave some texts in out but does
    // not touch the cache.
    out->uin = contactUin;
    shortInfoCache[contactUin] = *out;
    return 1;
}

int ICQLib::SendShortInfoRequest(std::string contactUin, std::uint32_t* requestId) {
    std::uint32_t asked = 0;
    // A UIN beyond 32 bits would ask for somebody else.
    if (contactUin.empty() || !IsValidUIN(contactUin) || uin.empty() ||
        !meta::UinNumber(contactUin, &asked)) {
        return 0;
    }
    meta::Writer body;
    body.U32(asked);
    OscarBytes data;
    if (!meta::WriteRequest(meta::OwnUinValue(uin), flapSequence, kShortInfo, body.Bytes(),
                            &data)) {
        return 0;
    }
    return SendSnac(meta::kFamily, meta::kRequest, requestId, &data) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::ReadShortInfoReply(ICQShortUserInfo* out, std::uint32_t requestId) {
    SNACData reply;
    OscarBytes value;
    // Only the result byte is looked at, not whose reply it is nor its type.
    if (!WaitMetaReply(requestId, meta::ReplyLayout::TlvValue, meta::ReplyCheck::None,
                       kShortReplyMin, &reply, &value) ||
        value[meta::kReplyResultAt] != meta::kSuccess) {
        return 0;
    }
    meta::Reader r(value, 13);
    std::uint8_t auth = 0;
    std::uint8_t gender = 0;
    if (!ReadCountedText(r, value, &out->nickname) || !ReadCountedText(r, value, &out->firstName) ||
        !ReadCountedText(r, value, &out->lastName) || !ReadCountedText(r, value, &out->email) ||
        !r.U8(&auth) || !r.Skip(1) || !r.U8(&gender)) {
        return 0;
    }
    // Here any non-zero byte sets the flag, while in a search result only the value 1 does.
    out->authFlag = auth != 0 ? 1 : 0;
    out->gender = gender;
    return 1;
}

// Both pointers must be valid. If the list cannot be built or sent, results keeps its old content,
// since it is cleared only when reading starts.
int ICQLib::SearchDirectory(ICQUserDetails* criteria, ZENTO_CVector<ICQShortUserInfo>* results) {
    meta::Writer list;
    if (!BuildSearchList(*criteria, list)) {
        return 0;
    }
    return RunSearch(*this, kSearchFields, list.Bytes(), results);
}

int ICQLib::SearchByEmail(std::string address, ZENTO_CVector<ICQShortUserInfo>* results) {
    meta::Writer list;
    if (!list.TextTlv(0x015E, address)) {
        return 0;
    }
    return RunSearch(*this, kSearchEmail, list.Bytes(), results);
}

int ICQLib::SearchByUIN(std::string contactUin, ZENTO_CVector<ICQShortUserInfo>* results) {
    std::uint32_t asked = 0;
    if (!IsValidUIN(contactUin) || !meta::UinNumber(contactUin, &asked)) {
        return 0;
    }
    meta::Writer value;
    value.U32(asked);
    meta::Writer list;
    list.Tlv(0x0136, value.Bytes());
    return RunSearch(*this, kSearchUin, list.Bytes(), results);
}

// Every result comes as a reply of its own under the same request id. Replies with A4, A4 and AE
// give up to three records and then 1. A failed wait, an unreadable record or another subtype
// gives 0, and the records read before it stay in results.
int ICQLib::ReadSearchResults(ZENTO_CVector<ICQShortUserInfo>* results, std::uint32_t requestId) {
    results->clear();
    for (;;) {
        SNACData reply;
        OscarBytes value;
        // Whose reply it is does not count; its type and subtype do.
        if (!WaitMetaReply(requestId, meta::ReplyLayout::TlvValue, meta::ReplyCheck::InfoReply,
                           kSearchReplyMin, &reply, &value) ||
            value[meta::kReplySubtypeAt + 1] != 0x01) {
            return 0;
        }
        // A reply without success adds no record, but its subtype is still examined. A lone AE
        // reply of that kind therefore ends the search with 1 and an empty list.
        if (value[meta::kReplyResultAt] == meta::kSuccess) {
            ICQShortUserInfo info;
            if (!ReadResult(value, &info)) {
                return 0;
            }
            results->push_back(std::move(info));
        }
        if (value[meta::kReplySubtypeAt] == kResultLast) {
            return 1;
        }
        if (value[meta::kReplySubtypeAt] != kResultMore) {
            return 0;
        }
    }
}

// Returns the index of the first match, or -1 for an invalid UIN, an empty list or no match. The
// index holds only until the list changes.
int ICQLib::FindUINInList(const ZENTO_CVector<SSIUINEntry>* list, std::string contactUin) {
    if (!IsValidUIN(contactUin) || list->empty()) {
        return -1;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].uin == contactUin) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
