// The fake server's information service: the directory query, the full
// information in parts, the short information, the searches and the save
// of the own details, each answered from the scenario's directory.
#include <cmath>
#include <cstring>

#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarConnection.h"

namespace peers::oscar {
namespace {

constexpr uint16_t kInfoReply = 0x07DA;
constexpr uint8_t kSuccess = 0x0A;
constexpr uint8_t kNotFound = 0x32;
constexpr uint8_t kRefused = 0x32;  // the service's one failure code

// Builds the value from the digits alone and skips other characters, so "100-001" and "100001"
// both give 100001. Text without digits gives 0, and a number too large for 32 bits wraps around.
uint32_t Number(const std::string& uin) {
    uint32_t v = 0;
    for (char c : uin)
        if (c >= '0' && c <= '9')
            v = v * 10 + uint32_t(c - '0');
    return v;
}

// TLV 1 around the little-endian envelope of an information reply.
Bytes InfoReply(const std::string& ownUin, uint16_t sequence, uint16_t subtype, uint8_t result,
                const Bytes& body) {
    // The envelope is written first because its size goes in front of it. That size leaves out its
    // own two bytes: an empty body gives 4 + 2 + 2 + 2 + 1 = 11, in a block of 13 bytes.
    Writer inner;
    inner.Le32(Number(ownUin)).Le16(kInfoReply).Le16(sequence).Le16(subtype).U8(result).Raw(body);
    Writer block;
    block.Le16(uint16_t(inner.size())).Raw(inner.bytes());
    Writer w;
    w.TlvBytes(0x0001, block.bytes());
    return w.bytes();
}

// The length counts the closing zero, so "demo" is written as 05 00, the four letters and 00, and
// an empty text still takes three bytes, 01 00 00. LeTextOf reads the same form back.
void LeText(Writer& w, const std::string& text) {
    w.Le16(uint16_t(text.size() + 1)).Raw(text).U8(0);
}

// Days from 1 January 1970 to a Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 to round down to its
    // 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the count from 1 March of year 0 to 1 January 1970.
    // That date gives era 4, yoe 369, doy 306 and doe 135080, hence 584388 + 135080 - 719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// The directory's birthday: an OLE automation date less two days, as a
// big-endian IEEE double.
Bytes Birthday(const DirectoryUser& u) {
    // 25569 is the OLE day number of 1 January 1970, so a birthday on that date is sent as
    // 25567.0.
    double ole = double(DaysFromCivil(u.birthYear, u.birthMonth, u.birthDay) + 25569) - 2.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &ole, sizeof bits);
    Writer w;
    w.U32(uint32_t(bits >> 32)).U32(uint32_t(bits));
    return w.bytes();
}

// The address and the phones are built in writers of their own because the same TLV types recur at
// different depths: 0x006E is the last name outside, the city in the address and a number beside
// each phone.
Bytes DirectoryBody(const std::string& uin, const DirectoryUser& u) {
    Writer address;
    address.Zeros(4).TlvText(0x006E, u.homeCity).TlvU32(0x008C, u.homeCountry);
    Writer phones;
    Writer home, cell;
    home.TlvText(0x0064, u.homePhone).TlvU16(0x006E, 1);
    cell.TlvText(0x0064, u.cellPhone).TlvU16(0x006E, 3);
    phones.U16(2).U16(uint16_t(home.size())).Raw(home.bytes());
    phones.U16(uint16_t(cell.size())).Raw(cell.bytes());
    Writer w;
    w.Zeros(49);  // the reply's own header: the TLVs start at byte 66 of the SNAC
    w.TlvText(0x0032, uin).TlvText(0x0078, u.nickname).TlvText(0x0064, u.firstName);
    w.TlvText(0x006E, u.lastName).TlvText(0x0050, u.email);
    w.TlvBytes(0x0082, {u.gender}).TlvBytes(0x0096, address.bytes());
    w.TlvBytes(0x00C8, phones.bytes());
    // Year 0 means no birthday, so the TLV is left out rather than sent with a made-up date.
    if (u.birthYear != 0)
        w.TlvBytes(0x01A4, Birthday(u));
    return w.bytes();
}

// The parts of a full-information reply: basic, more, notes, e-mail.
std::vector<std::pair<uint16_t, Bytes>> FullInfoParts(const DirectoryUser& u) {
    // These parts have no tags: a reader knows a field only by its position. The empty texts hold
    // the places of details that DirectoryUser lacks, and removing one would shift everything
    // after it.
    Writer basic;
    for (const std::string* t : {&u.nickname, &u.firstName, &u.lastName, &u.email, &u.homeCity})
        LeText(basic, *t);
    LeText(basic, "");  // state
    LeText(basic, u.homePhone);
    LeText(basic, "");  // fax
    LeText(basic, "");  // street
    LeText(basic, u.cellPhone);
    LeText(basic, "");  // zip
    basic.Le16(u.homeCountry).U8(0).U8(u.authRequired ? 1 : 0).U8(1).U8(0).U8(0);
    Writer more;
    more.Le16(u.age).U8(u.gender);
    LeText(more, "");
    more.Le16(u.birthYear).U8(u.birthMonth).U8(u.birthDay).U8(0).U8(0).U8(0).Zeros(2);
    LeText(more, "");
    LeText(more, "");
    more.Le16(0).U8(0).U8(0).Le16(0);
    Writer notes;
    LeText(notes, u.notes);
    Writer email;
    email.U8(1).U8(0);
    LeText(email, u.email);
    return {{0x00C8, basic.bytes()},
            {0x00DC, more.bytes()},
            {0x00E6, notes.bytes()},
            {0x00EB, email.bytes()}};
}

Bytes SearchRecord(const std::string& uin, const DirectoryUser& u) {
    Writer record;
    record.Le32(Number(uin));
    for (const std::string* t : {&u.nickname, &u.firstName, &u.lastName, &u.email})
        LeText(record, *t);
    record.U8(u.authRequired ? 1 : 0).U8(u.online ? 1 : 0).U8(0).U8(u.gender).Le16(u.age);
    Writer w;
    // The record's length comes first and does not count its own two bytes.
    w.Le16(uint16_t(record.size())).Raw(record.bytes());
    return w.bytes();
}

// The little-endian TLVs of a search or save body.
std::map<uint16_t, Bytes> LeTlvs(const Bytes& body) {
    std::map<uint16_t, Bytes> tlvs;
    Reader r(body);
    // Reading stops at the first TLV that is cut short and keeps those before it; when a type is
    // repeated, the last value wins.
    uint16_t type = 0, length = 0;
    Bytes value;
    while (r.Le16(type) && r.Le16(length) && r.Raw(length, value)) tlvs[type] = value;
    return tlvs;
}

// The text of a length-prefixed value, without its closing zero.
std::string LeTextOf(const Bytes& value) {
    Reader r(value);
    uint16_t length = 0;
    std::string text;
    // The stored length includes the zero, hence length - 1, and the test for 0 must come before
    // that subtraction. A value that is missing or cut short reads as an empty text.
    if (!r.Le16(length) || length == 0 || !r.Text(length - 1, text))
        return {};
    return text;
}

// A UIN in the request decides alone. Otherwise the texts present must all be equal, case
// included, and an absent one matches anybody, so a body with none of these TLVs finds the whole
// directory.
bool Matches(const std::string& uin, const DirectoryUser& u, const std::map<uint16_t, Bytes>& t) {
    auto field = [&](uint16_t type, const std::string& value) {
        auto it = t.find(type);
        return it == t.end() || LeTextOf(it->second) == value;
    };
    auto byUin = t.find(0x0136);
    if (byUin != t.end()) {
        Reader r(byUin->second);
        uint32_t asked = 0;
        return r.Le32(asked) && asked == Number(uin);
    }
    return field(0x0154, u.nickname) && field(0x0140, u.firstName) && field(0x014A, u.lastName) &&
           field(0x015E, u.email);
}

}  // namespace

// Requests that cannot be read or are not known here go unanswered but still return true; false
// comes only from HandlePasswordChange, which then leaves a reason in the connection's state.
bool FakeOscarServer::HandleInfoRequest(OscarConnection& c, const Snac& s, uint16_t sequence,
                                        uint16_t subtype, const Bytes& body) {
    const std::string own = c.State().uin;
    auto answer = [&](uint16_t flags, const Bytes& data) {
        c.SendSnac({0x0015, 0x0003, flags, std::nullopt, data}, s.requestId);
    };
    std::map<std::string, DirectoryUser> directory;
    {
        // Works on a copy, so that the lookups and the sending below run without the lock. A save
        // must therefore go to m_scenario itself, under the lock again.
        std::lock_guard lock(m_mutex);
        directory = m_scenario.directory;
    }
    if (subtype == 0x042E)
        return HandlePasswordChange(c, s, sequence, body);
    Reader r(body);
    if (subtype == 0x0FA0) {
        Bytes query, tlvs;
        uint16_t length = 0, tlvLength = 0;
        std::vector<Tlv> fields;
        // The outer length is read only to get past it. The TLVs inside are read by ParseTlvs
        // behind a length taken with U16, unlike the little-endian ones that LeTlvs reads for
        // searches and saves.
        if (!r.Le16(length) || !r.Skip(32) || !r.U16(tlvLength) || !r.Raw(tlvLength, tlvs) ||
            !ParseTlvs(tlvs, 0, fields) || !FindTlv(fields, 0x0032))
            return true;
        std::string asked(FindTlv(fields, 0x0032)->value.begin(),
                          FindTlv(fields, 0x0032)->value.end());
        auto it = directory.find(asked);
        // A UIN that is not in the directory gets no reply here, whereas the information requests
        // below answer kNotFound.
        if (it != directory.end())
            answer(0, InfoReply(own, sequence, 0x0FB4, kSuccess, DirectoryBody(asked, it->second)));
        return true;
    }
    if (subtype == 0x04B2 || subtype == 0x04D0 || subtype == 0x04BA) {
        uint32_t asked = 0;
        if (!r.Le32(asked))
            return true;
        // Points into the local copy, which lives until this method returns. The scan is needed
        // because the request carries a number while the map is keyed by text.
        const DirectoryUser* user = nullptr;
        for (const auto& [uin, u] : directory)
            if (Number(uin) == asked)
                user = &u;
        if (!user) {
            answer(0, InfoReply(own, sequence, 0x0104, kNotFound, {}));
            return true;
        }
        if (subtype == 0x04BA) {
            Writer w;
            for (const std::string* t :
                 {&user->nickname, &user->firstName, &user->lastName, &user->email})
                LeText(w, *t);
            w.U8(user->authRequired ? 1 : 0).U8(0).U8(user->gender);
            answer(0, InfoReply(own, sequence, 0x0104, kSuccess, w.bytes()));
            return true;
        }
        auto parts = FullInfoParts(*user);
        // Flag 0x0001 announces that another part follows: the first three of the four parts carry
        // it, and the last goes out with 0.
        for (size_t i = 0; i < parts.size(); ++i)
            answer(i + 1 < parts.size() ? 0x0001 : 0x0000,
                   InfoReply(own, sequence, parts[i].first, kSuccess, parts[i].second));
        return true;
    }
    if (subtype == 0x055F || subtype == 0x0569 || subtype == 0x0573) {
        auto tlvs = LeTlvs(body);
        std::vector<Bytes> found;
        for (const auto& [uin, u] : directory)
            if (Matches(uin, u, tlvs))
                found.push_back(SearchRecord(uin, u));
        if (found.empty()) {
            answer(0, InfoReply(own, sequence, 0x01AE, kNotFound, {}));
            return true;
        }
        // Each hit is a reply of its own, and the subtype marks the end: three hits go out as
        // 0x01A4, 0x01A4, 0x01AE. An empty result uses the closing subtype too, so the client has
        // an end to wait for in both cases.
        for (size_t i = 0; i < found.size(); ++i)
            answer(0, InfoReply(own, sequence, i + 1 < found.size() ? 0x01A4 : 0x01AE, kSuccess,
                                found[i]));
        return true;
    }
    if (subtype == 0x0C3A) {
        auto tlvs = LeTlvs(body);
        {
            std::lock_guard lock(m_mutex);
            // Creates the entry when the account has none yet.
            DirectoryUser& u = m_scenario.directory[own];
            // Indexing a missing type yields an empty value, so a text left out of the save clears
            // the stored one. Birthday and gender differ: they keep their old values unless the
            // new ones read properly.
            u.nickname = LeTextOf(tlvs[0x0154]);
            u.firstName = LeTextOf(tlvs[0x0140]);
            u.lastName = LeTextOf(tlvs[0x014A]);
            u.homeCity = LeTextOf(tlvs[0x0190]);
            u.homePhone = LeTextOf(tlvs[0x0276]);
            u.cellPhone = LeTextOf(tlvs[0x028A]);
            Reader birthday(tlvs[0x023A]);
            uint16_t year = 0, month = 0, day = 0;
            // All three numbers must read before any is stored, so a short value cannot leave a
            // half-changed date.
            if (birthday.Le16(year) && birthday.Le16(month) && birthday.Le16(day)) {
                u.birthYear = year;
                u.birthMonth = uint8_t(month);
                u.birthDay = uint8_t(day);
            }
            if (tlvs[0x017C].size() == 1)
                u.gender = tlvs[0x017C][0];
        }
        answer(0, InfoReply(own, sequence, 0x0C3F, kSuccess, {}));
        return true;
    }
    return true;
}

bool FakeOscarServer::HandlePasswordChange(OscarConnection& c, const Snac& s, uint16_t sequence,
                                           const Bytes& body) {
    Reader r(body);
    uint16_t length = 0;
    std::string password;
    // The text must fill the body exactly and end in a zero that its length counts. The test for
    // length 0 also keeps back() from being called on an empty string.
    if (!r.Le16(length) || length == 0 || !r.Text(length, password) || !r.AtEnd() ||
        password.back() != '\0') {
        c.State().reason = "password change cut short";
        return false;
    }
    password.pop_back();
    const std::string own = c.State().uin;
    uint8_t result = kRefused;
    {
        std::lock_guard lock(m_mutex);
        auto account = m_scenario.accounts.find(own);
        // An empty new password or an account that does not exist leaves kRefused in place; the
        // client still gets a reply and the connection goes on.
        if (!password.empty() && account != m_scenario.accounts.end()) {
            account->second.password = password;
            result = kSuccess;
        }
    }
    c.SendSnac({0x0015, 0x0003, 0, std::nullopt, InfoReply(own, sequence, 0x00AA, result, {})},
               s.requestId);
    return true;
}

}  // namespace peers::oscar
