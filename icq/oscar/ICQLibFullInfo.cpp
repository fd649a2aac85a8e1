// The older full-information request: one query, then a chain of replies,
// each carrying one part of the user's details.
#include <string>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MetaEnvelope.h"

namespace {

// Asks the server for the details of one user and fills an ICQUserDetails from the series of
// replies. GetFullUserInfo answers from detailsCache when it may; otherwise SendFullInfoRequest
// yields the request id by which ReadFullInfoReplies collects the parts. Each part goes by its
// subtype to a parser that writes its own share of the same output object. The parsers stop
// quietly at the first field that cannot be read, so success means that the chain of replies
// ended, not that every field was filled.
constexpr std::uint16_t kOwnFullInfo = 0x04B2;
constexpr std::uint16_t kOtherFullInfo = 0x04D0;
// The same in every request; the replies are matched by the SNAC request id instead.
constexpr std::uint16_t kFullInfoSequence = 1;
// Just enough to hold the result byte at offset 16, with an empty body behind it.
constexpr std::size_t kReplyMin = 17;
// Counted from the start of the SNAC data: TLV head, then the envelope.
constexpr std::size_t kResultAt = 16;
constexpr std::size_t kBodyAt = 17;
// Bit in the SNAC flags that tells that another reply to the same request follows.
constexpr std::uint16_t kMoreReplies = 0x0001;

// Where the part's body starts; false when the part is no success.
bool PartBody(const OscarBytes& data, std::size_t* at) {
    // The size is tested first so that the result byte can be read. Exactly 17 bytes with a
    // success code pass, with a body of no bytes. On false, the offset is left untouched.
    if (data.size() <= kResultAt || data[kResultAt] != meta::kSuccess) {
        return false;
    }
    *at = kBodyAt;
    return true;
}

// One (uint16 category, text) entry; false when it is cut short.
bool ReadCategory(meta::Reader& r, std::uint16_t* category, std::string* keywords) {
    return r.U16(category) && r.Text(keywords);
}

}  // namespace

// Blocks until the last reply has come, unless the cache answers; a nonzero force goes past the
// cache. On 0 the cache is unchanged, but the output may already hold the parts that arrived
// before the failure.
int ICQLib::GetFullUserInfo(std::string contactUin, ICQUserDetails* out, int force) {
    if (contactUin.empty() || !IsValidUIN(contactUin)) {
        return 0;
    }
    auto cached = detailsCache.find(contactUin);
    if (cached != detailsCache.end() && !force) {
        *out = cached->second;
        return 1;
    }
    std::uint32_t requestId = 0;
    // The order matters: the send fills in the request id that the reading of the replies needs,
    // and nothing is awaited if the send fails.
    if (!SendFullInfoRequest(contactUin, &requestId) || !ReadFullInfoReplies(out, requestId)) {
        return 0;
    }
    int index = FindContactIndexByUIN(contactUin);
    // Applies to contacts in the roster only; for others the number from the basic part stays.
    if (index >= 0) {
        // The SMS number of the list item is the one the user keeps.
        out->cellPhone = roster[static_cast<std::size_t>(index)].itemTexts[2];
    }
    // No part parser writes the UIN, so it is set here, before the copy for the cache is taken.
    out->uin = contactUin;
    detailsCache[contactUin] = *out;
    return 1;
}

int ICQLib::SendFullInfoRequest(std::string contactUin, std::uint32_t* requestId) {
    std::uint32_t asked = 0;
    // A UIN beyond 32 bits would ask for somebody else.
    if (!IsValidUIN(contactUin) || !meta::UinNumber(contactUin, &asked)) {
        return 0;
    }
    meta::Writer body;
    body.U32(asked);
    // The account's own details are asked for with a subtype of their own, chosen by comparing the
    // UIN with the one signed on.
    std::uint16_t subtype = contactUin == uin ? kOwnFullInfo : kOtherFullInfo;
    OscarBytes data;
    if (!meta::WriteRequest(meta::OwnUinValue(uin), kFullInfoSequence, subtype, body.Bytes(),
                            &data)) {
        return 0;
    }
    return SendSnac(meta::kFamily, meta::kRequest, requestId, &data) == OscarResult::Ok ? 1 : 0;
}

// Takes replies until one comes without the more-replies bit: flags of 1, 1 and 0 make three
// rounds. A failed wait ends it with 0, even if earlier parts were already parsed.
int ICQLib::ReadFullInfoReplies(ICQUserDetails* out, std::uint32_t requestId) {
    for (;;) {
        SNACData reply;
        OscarBytes envelope;
        // The minimum is passed without the TLV head because it applies to the envelope, while
        // kReplyMin counts from the start of the SNAC data.
        if (!WaitMetaReply(requestId, meta::ReplyLayout::BehindTlvHead,
                           meta::ReplyCheck::OwnInfoReply, kReplyMin - meta::kTlvHead, &reply,
                           &envelope)) {
            return 0;
        }
        // The part parsers read the SNAC data, TLV 1's head included.
        const OscarBytes& data = reply.data;
        // The subtype is little-endian, unlike the big-endian fields of SNACs elsewhere: bytes C8
        // 00 select 0x00C8.
        switch (oscar::GetU16LE(envelope.data() + meta::kReplySubtypeAt)) {
            case 0x00C8:
                ParseBasicInfo(data, out);
                break;
            case 0x00DC:
                ParseMoreInfo(data, out);
                break;
            case 0x00EB:
                ParseEmailInfo(data, out);
                break;
            case 0x010E:
                ParseHomepageCategory(data, out);
                break;
            case 0x00D2:
                ParseWorkInfo(data, out);
                break;
            case 0x00E6:
                ParseNotes(data, out);
                break;
            case 0x00F0:
                ParseInterests(data, out);
                break;
            case 0x00FA:
                ParseBackground(data, out);
                break;
            // An unknown part is skipped, yet its flags are still looked at below, so it can be
            // the one that ends the chain.
            default:
                break;
        }
        // Tested for every part, including one whose parser rejected it; a part without success
        // does not break off the chain.
        if ((reply.flags & kMoreReplies) == 0) {
            return 1;
        }
    }
}

void ICQLib::ParseBasicInfo(const OscarBytes& data, ICQUserDetails* out) {
    std::size_t at = 0;
    if (!PartBody(data, &at)) {
        return;
    }
    meta::Reader r(data, at);
    // The array follows the order on the wire. Moving an entry would not fail but would put each
    // value into the wrong field.
    std::string* texts[] = {&out->nickname,   &out->firstName, &out->lastName,  &out->email,
                            &out->homeCity,   &out->homeState, &out->homePhone, &out->homeFax,
                            &out->homeStreet, &out->cellPhone, &out->homeZip};
    for (std::string* text : texts) {
        // The texts have no fixed length, so after one that is cut short the place of the next is
        // unknown. Fields read before it stay filled.
        if (!r.Text(text)) {
            return;
        }
    }
    // Used for its short circuit: the reads run from left to right, and the first that fails
    // leaves the remaining fields as they were.
    r.U16(&out->homeCountry) && r.U8(&out->timeZone) && r.U8(&out->authFlag) &&
        r.U8(&out->webAware) && r.U8(&out->directConnection) && r.U8(&out->publishEmail);
}

void ICQLib::ParseWorkInfo(const OscarBytes& data, ICQUserDetails* out) {
    std::size_t at = 0;
    if (!PartBody(data, &at)) {
        return;
    }
    meta::Reader r(data, at);
    std::string* texts[] = {&out->workCity, &out->workState,  &out->workPhone,
                            &out->workFax,  &out->workStreet, &out->workZip};
    // Six texts come before the country here; the remaining fields mix numbers and texts and are
    // therefore chained below.
    for (std::string* text : texts) {
        if (!r.Text(text)) {
            return;
        }
    }
    r.U16(&out->workCountry) && r.Text(&out->company) && r.Text(&out->department) &&
        r.Text(&out->position) && r.U16(&out->occupation) && r.Text(&out->workHomepage);
}

void ICQLib::ParseMoreInfo(const OscarBytes& data, ICQUserDetails* out) {
    std::size_t at = 0;
    if (!PartBody(data, &at)) {
        return;
    }
    meta::Reader r(data, at);
    // One chain because the field widths vary. The two skipped bytes lie between the languages and
    // the origin city; without the skip, the city's text would be read from the wrong place.
    r.U16(&out->age) && r.U8(&out->gender) && r.Text(&out->homepage) && r.U16(&out->birthYear) &&
        r.U8(&out->birthMonth) && r.U8(&out->birthDay) && r.U8(&out->language1) &&
        r.U8(&out->language2) && r.U8(&out->language3) && r.Skip(2) && r.Text(&out->originCity) &&
        r.Text(&out->originState) && r.U16(&out->originCountry) && r.U8(&out->moreInfoExtra1) &&
        r.U8(&out->moreInfoExtra2) && r.U16(&out->moreInfoExtra3);
}

void ICQLib::ParseNotes(const OscarBytes& data, ICQUserDetails* out) {
    std::size_t at = 0;
    if (!PartBody(data, &at)) {
        return;
    }
    meta::Reader r(data, at);
    r.Text(&out->notes);
}

void ICQLib::ParseEmailInfo(const OscarBytes& data, ICQUserDetails* out) {
    // Cleared before the part is checked, since entries are appended: details that are filled a
    // second time would otherwise list each address twice. A part without success thus leaves the
    // list empty, where other parsers leave their fields alone.
    out->emails.clear();
    std::size_t at = 0;
    if (!PartBody(data, &at)) {
        return;
    }
    meta::Reader r(data, at);
    std::uint8_t count = 0;
    if (!r.U8(&count)) {
        return;
    }
    for (std::uint8_t i = 0; i < count; ++i) {
        std::uint8_t publish = 0;
        std::string address;
        // The count is only an upper limit. If it says 3 and the data ends within the third entry,
        // the first two are kept.
        if (!r.U8(&publish) || !r.Text(&address)) {
            return;
        }
        out->emails.push_back({std::move(address), publish});
    }
}

void ICQLib::ParseInterests(const OscarBytes& data, ICQUserDetails* out) {
    std::size_t at = 0;
    if (!PartBody(data, &at)) {
        return;
    }
    meta::Reader r(data, at);
    // The leading byte is stepped over and not consulted: four entries are tried, and the slots
    // after the first that cannot be read keep their old values.
    r.Skip(1) && ReadCategory(r, &out->interest1Category, &out->interest1Keywords) &&
        ReadCategory(r, &out->interest2Category, &out->interest2Keywords) &&
        ReadCategory(r, &out->interest3Category, &out->interest3Keywords) &&
        ReadCategory(r, &out->interest4Category, &out->interest4Keywords);
}

void ICQLib::ParseBackground(const OscarBytes& data, ICQUserDetails* out) {
    std::size_t at = 0;
    if (!PartBody(data, &at)) {
        return;
    }
    meta::Reader r(data, at);
    // Two groups of three entries, each with a byte of its own in front. The second skip steps
    // over the one before the affiliations; without it, their categories would be read one byte
    // off.
    r.Skip(1) && ReadCategory(r, &out->past1Category, &out->past1Keywords) &&
        ReadCategory(r, &out->past2Category, &out->past2Keywords) &&
        ReadCategory(r, &out->past3Category, &out->past3Keywords) && r.Skip(1) &&
        ReadCategory(r, &out->affiliation1Category, &out->affiliation1Keywords) &&
        ReadCategory(r, &out->affiliation2Category, &out->affiliation2Keywords) &&
        ReadCategory(r, &out->affiliation3Category, &out->affiliation3Keywords);
}

void ICQLib::ParseHomepageCategory(const OscarBytes& data, ICQUserDetails* out) {
    std::size_t at = 0;
    if (!PartBody(data, &at)) {
        return;
    }
    meta::Reader r(data, at);
    r.U8(&out->homepageCategoryEnabled) && r.U16(&out->homepageCategory) &&
        r.Text(&out->homepageKeywords);
}
