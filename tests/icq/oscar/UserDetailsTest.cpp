// User details against the fake OSCAR server's information service: the
// directory query with its cache, the reply's address, phone and birthday
// blocks, and the save of the own details.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"

namespace {

using namespace oscartest;

// Has to match the 111111 that the reply builders and the expected requests use as the owner,
// since a reply for another owner is refused.
constexpr char kOwnUin[] = "111111";

// The record the fake server's directory holds for 222333. The first test compares most of these
// values one by one, so change them together.
peer::DirectoryUser Bob() {
    peer::DirectoryUser u;
    u.nickname = "bob";
    u.firstName = "Bob";
    u.lastName = "Stone";
    u.email = "bob@example.org";
    u.homeCity = "Tver";
    u.homePhone = "+7 4822 000000";
    u.cellPhone = "+7 900 0000000";
    u.homeCountry = 7;
    u.gender = 2;
    u.age = 31;
    u.birthYear = 1995;
    u.birthMonth = 3;
    u.birthDay = 14;
    u.notes = "plays chess";
    u.online = true;
    return u;
}

// (0x15,3) directory reply around the big-endian TLVs given; the TLVs
// start at byte 66 of the SNAC data.
peer::Bytes DirectoryReply(const peer::Bytes& tlvs, std::uint32_t ownUin = 111111) {
    // Owner, two codes, subtype, result byte and 49 zeros make 60 bytes; with the 2-byte block
    // length and TLV 1's 4-byte header the inner TLVs start at 66. The fields before them are
    // little-endian.
    peer::Writer inner;
    inner.Le32(ownUin).Le16(0x07DA).Le16(1).Le16(0x0FB4).U8(0x0A).Zeros(49).Raw(tlvs);
    peer::Writer block;
    block.Le16(std::uint16_t(inner.size())).Raw(inner.bytes());
    peer::Writer w;
    w.TlvBytes(0x0001, block.bytes());
    return w.bytes();
}

// Answers a request (0x15,2) with one (0x15,3) SNAC whose data the test supplies, in place of an
// answer from the directory.
peer::ScriptedReply MetaAnswer(peer::Bytes data, std::uint16_t flags = 0) {
    return {0x0015, 0x0002, {{0x0015, 0x0003, flags, std::nullopt, std::move(data)}}, 1};
}

// Sends the bits of the double high half first; 1.0 starts with 3F F0. memcpy copies the
// representation without breaking the aliasing rules that a pointer cast would.
peer::Bytes Double(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    peer::Writer w;
    w.U32(std::uint32_t(bits >> 32)).U32(std::uint32_t(bits));
    return w.bytes();
}

class UserDetails : public ::testing::Test {
protected:
    // Has to run first in each test: service is empty until then, and LastRequest dereferences it.
    // The scripted replies have to be known here because the scenario is handed over when the
    // server is built. It returns void so that ASSERT_TRUE can be used.
    void Start(std::vector<peer::ScriptedReply> replies = {}) {
        peer::Scenario s = peer::MakeScenario("empty");
        s.directory["222333"] = Bob();
        s.replies = std::move(replies);
        service.emplace(std::move(s));
        ASSERT_TRUE(service->Connect(engine, kOwnUin));
        GovernAllSnacs(engine);
    }

    // The value of TLV 1 of the last information request.
    peer::Bytes LastRequest() {
        // Returns the SNAC's data whole, with the header of TLV 1, and the tests compare it in
        // that form. Gives empty bytes when no request has arrived.
        auto sent = service->Server().SnacsOf(0x0015, 0x0002);
        return sent.empty() ? peer::Bytes{} : sent.back().data;
    }

    // Declared before service and so destroyed after it; the engine outlives the server it was
    // connected to.
    RecordingEngine engine;
    std::optional<ServiceServer> service;
};

// The third argument forces a new query. Editing the cached nickname by hand tells the two paths
// apart: "cached" can only come from the cache, "bob" only from the server, and the request count
// goes from 1 to 2 only on the forced call.
TEST_F(UserDetails, AContactsDetailsAreFetchedAndCached) {
    Start();
    ICQUserDetails details;
    ASSERT_EQ(engine.GetUserDetails("222333", &details, 1), 1);
    EXPECT_EQ(details.uin, "222333");
    EXPECT_EQ(details.nickname, "bob");
    EXPECT_EQ(details.firstName, "Bob");
    EXPECT_EQ(details.lastName, "Stone");
    EXPECT_EQ(details.email, "bob@example.org");
    EXPECT_EQ(details.homeCity, "Tver");
    EXPECT_EQ(details.homeCountry, 7);
    EXPECT_EQ(details.homePhone, "+7 4822 000000");
    EXPECT_EQ(details.cellPhone, "+7 900 0000000");
    EXPECT_EQ(details.gender, 2);
    EXPECT_EQ(details.birthYear, 1995);
    EXPECT_EQ(details.birthMonth, 3);
    EXPECT_EQ(details.birthDay, 14);
    ASSERT_EQ(engine.detailsCache.count("222333"), 1u);
    EXPECT_EQ(engine.detailsCache["222333"].nickname, "bob");

    // Not forced: the cached copy, and nothing goes out.
    engine.detailsCache["222333"].nickname = "cached";
    ICQUserDetails again;
    ASSERT_EQ(engine.GetUserDetails("222333", &again, 0), 1);
    EXPECT_EQ(again.nickname, "cached");
    EXPECT_EQ(service->Server().SnacsOf(0x0015, 0x0002).size(), 1u);
    // Forced: asked again, and the cache holds the new answer.
    ASSERT_EQ(engine.GetUserDetails("222333", &again, 1), 1);
    EXPECT_EQ(engine.detailsCache["222333"].nickname, "bob");
    EXPECT_EQ(service->Server().SnacsOf(0x0015, 0x0002).size(), 2u);
}

TEST_F(UserDetails, InvalidUinsSendNothing) {
    Start();
    ICQUserDetails details;
    // Empty, too short, and a letter among digits: each has to be refused before a request is
    // sent, even when forced.
    for (const char* uin : {"", "12", "12a456"}) {
        EXPECT_EQ(engine.GetUserDetails(uin, &details, 1), 0) << uin;
    }
    EXPECT_TRUE(service->Server().SnacsOf(0x0015, 0x0002).empty());
}

TEST_F(UserDetails, TheQueryCarriesTheContactsTokenWhenTheListHasOne) {
    Start({MetaAnswer({}), MetaAnswer({})});
    SSIUINEntry ann;
    ann.uin = "333444";
    ann.hasDetailToken = 1;
    // Sixteen distinct bytes, C0 to CF, so a shifted or shortened token shows in the comparison.
    for (std::size_t i = 0; i < 16; ++i) ann.detailToken[i] = static_cast<unsigned char>(0xC0 + i);
    engine.roster.push_back(ann);
    std::uint32_t id = 0;
    ASSERT_EQ(engine.SendDirectoryInfoRequest("333444", &id), 1);
    // LastRequest only sees what the server has recorded so far, so the wait has to come first;
    // without it the result could be empty or, for the second request, still the first one.
    ASSERT_TRUE(service->Server().WaitForSnac(0x0015, 0x0002, 5s).has_value());
    peer::Bytes withToken = LastRequest();
    ASSERT_EQ(engine.SendDirectoryInfoRequest("555666777", &id), 1);
    ASSERT_TRUE(service->Server().WaitForSnac(0x0015, 0x0002, 5s, 1).has_value());
    peer::Bytes plain = LastRequest();

    // Both requests share a 52-byte head and end with the uin as TLV 0x32. The token adds a TLV of
    // 4 + 16 bytes: 52 + 20 + 4 + 6 is 82, against 52 + 4 + 9, or 65, without it.
    ASSERT_EQ(withToken.size(), 76u + 6);
    ASSERT_EQ(plain.size(), 56u + 9);
    peer::Writer head;
    // Each nested length counts what follows it. For the 65-byte request they are 61 for TLV 1, 59
    // for the block, 47 behind the first 18 bytes and 13 for the uin TLV. The outermost and
    // innermost are big-endian, the two between them little-endian.
    head.U16(0x0001).U16(std::uint16_t(plain.size() - 4)).Le16(std::uint16_t(plain.size() - 6));
    head.Le32(111111).Le16(0x07D0).Le16(1).Le16(0x0FA0).Le16(std::uint16_t(plain.size() - 18));
    head.Raw(peer::Bytes{0x05, 0xB9, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x04, 0xE3,
                         0x00, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01});
    head.U16(std::uint16_t(plain.size() - 52)).TlvText(0x0032, "555666777");
    EXPECT_EQ(plain, head.bytes());
    peer::Bytes token(ann.detailToken.begin(), ann.detailToken.end());
    peer::Writer tail;
    tail.TlvBytes(0x003C, token).TlvText(0x0032, "333444");
    // Compares from byte 52 on: the token has to come before the uin.
    EXPECT_EQ(peer::Bytes(withToken.begin() + 52, withToken.end()), tail.bytes());
}

// One reply and the check of what it leaves in the details; the label names the case on failure.
struct ReplyCase {
    const char* what;
    peer::Bytes tlvs;
    std::function<void(const ICQUserDetails&)> check;
};

// Builds a phone block: a 16-bit count, then each entry behind its own length. An entry for "h" of
// kind 1 is 11 bytes, 5 for the number's TLV 0x64 and 6 for the kind's TLV 0x6E.
peer::Bytes Phones(const std::vector<std::pair<std::string, std::uint16_t>>& entries) {
    peer::Writer w;
    w.U16(std::uint16_t(entries.size()));
    for (const auto& [number, kind] : entries) {
        peer::Writer e;
        e.TlvText(0x0064, number).TlvU16(0x006E, kind);
        w.U16(std::uint16_t(e.size())).Raw(e.bytes());
    }
    return w.bytes();
}

peer::Bytes Tlv(std::uint16_t type, const peer::Bytes& value) {
    peer::Writer w;
    w.TlvBytes(type, value);
    return w.bytes();
}

TEST_F(UserDetails, TheReplysBlocksFillTheirFields) {
    const double jan2000 = 36526.0;  // OLE automation date of 1 January 2000
    // The expectations fix several rules. Kind 5 fills both extra phones and kind 6 only the
    // first; an empty number changes nothing, and the later of two numbers of one kind wins. A
    // country counts only with four bytes. The wire's birthday lies two days below the OLE date,
    // so 36524 has to give 1 January 2000. A uin inside the reply does not replace the one asked
    // for.
    const std::vector<ReplyCase> cases = {
        {"phones of kinds 1, 3, 6", Tlv(0x00C8, Phones({{"h", 1}, {"c", 3}, {"x", 6}})),
         [](const ICQUserDetails& d) {
             EXPECT_EQ(d.homePhone, "h");
             EXPECT_EQ(d.cellPhone, "c");
             EXPECT_EQ(d.extraPhone, "x");
             EXPECT_EQ(d.extraPhone2, "");
         }},
        {"kind 5, kind 4, an empty number, two of a kind",
         Tlv(0x00C8, Phones({{"five", 5}, {"four", 4}, {"", 1}, {"w1", 2}, {"w2", 2}})),
         [](const ICQUserDetails& d) {
             EXPECT_EQ(d.extraPhone, "five");
             EXPECT_EQ(d.extraPhone2, "five");
             EXPECT_EQ(d.homePhone, "keep");
             EXPECT_EQ(d.workPhone, "w2");
         }},
        {"country of four bytes, of two",
         Tlv(0x0096, {0, 0, 0, 0, 0x00, 0x8C, 0, 4, 0, 0, 0, 7, 0, 0x6E, 0, 2, 'S', 'P'}),
         [](const ICQUserDetails& d) {
             EXPECT_EQ(d.homeCountry, 7);
             EXPECT_EQ(d.homeCity, "SP");
         }},
        {"country of two bytes", Tlv(0x0096, {0, 0, 0, 0, 0x00, 0x8C, 0, 2, 0, 9}),
         [](const ICQUserDetails& d) { EXPECT_EQ(d.homeCountry, 1); }},
        {"birthday 1 January 2000", Tlv(0x01A4, Double(jan2000 - 2.0)),
         [](const ICQUserDetails& d) {
             EXPECT_EQ(d.birthYear, 2000);
             EXPECT_EQ(d.birthMonth, 1);
             EXPECT_EQ(d.birthDay, 1);
         }},
        {"another uin in TLV 0x32", Tlv(0x0032, peer::ToBytes("999999")),
         [](const ICQUserDetails& d) { EXPECT_EQ(d.uin, "222333"); }},
    };
    std::vector<peer::ScriptedReply> replies;
    // One reply per case in the same order, so the two loops have to walk the same list.
    for (const auto& c : cases) replies.push_back(MetaAnswer(DirectoryReply(c.tlvs)));
    Start(replies);
    for (const auto& c : cases) {
        ICQUserDetails d;
        // Values set beforehand show that the reply is merged into the caller's struct: a field it
        // does not fill keeps what it had.
        d.homePhone = "keep";
        d.homeCountry = 1;
        // Forced, since otherwise the details cached by the first case would answer the later
        // ones.
        ASSERT_EQ(engine.GetUserDetails("222333", &d, 1), 1) << c.what;
        SCOPED_TRACE(c.what);
        c.check(d);
    }
}

TEST_F(UserDetails, ABirthdayThatNamesNoDateLeavesTheFieldsAlone) {
    // OLE dates run from -657434 (year 100) to 2958465 (end of 9999), and the reader adds two
    // days. So -657440 is still too early at -657438, and 2958466 is too late even before the
    // addition. Zero would come out as 1 January 1900, but it is taken as no birthday. Seven bytes
    // are one short of a double.
    const std::vector<std::pair<const char*, peer::Bytes>> values = {
        {"zero", Double(0.0)},
        {"not a number", Double(std::numeric_limits<double>::quiet_NaN())},
        {"infinite", Double(std::numeric_limits<double>::infinity())},
        {"after 9999", Double(2958466.0)},
        {"before 100", Double(-657440.0)},
        {"huge", Double(1e300)},
        {"seven bytes", peer::Bytes(7, 0x40)},
    };
    std::vector<peer::ScriptedReply> replies;
    for (const auto& v : values)
        replies.push_back(MetaAnswer(DirectoryReply(Tlv(0x01A4, v.second))));
    Start(replies);
    for (const auto& v : values) {
        ICQUserDetails d;
        d.birthYear = 1980;
        d.birthMonth = 5;
        d.birthDay = 6;
        // A birthday that cannot be used does not fail the query; only the three date fields are
        // passed over.
        ASSERT_EQ(engine.GetUserDetails("222333", &d, 1), 1) << v.first;
        EXPECT_EQ(d.birthYear, 1980) << v.first;
        EXPECT_EQ(d.birthMonth, 5) << v.first;
        EXPECT_EQ(d.birthDay, 6) << v.first;
    }
}

TEST_F(UserDetails, RepliesThatFailTheChecksLeaveTheCacheAlone) {
    // The nickname TLV takes 8 bytes, making the reply 74 bytes long with a TLV 1 length of 70.
    // Each variant below spoils one thing in it.
    peer::Bytes good = DirectoryReply(Tlv(0x0078, peer::ToBytes("nick")));
    // Stops one byte into the inner TLVs, while TLV 1 still claims its full length.
    peer::Bytes shortReply(good.begin(), good.begin() + 67);
    peer::Bytes otherOwner = DirectoryReply(Tlv(0x0078, peer::ToBytes("nick")), 222222);
    peer::Bytes cutTlv = good;
    cutTlv.pop_back();
    // With the outer length lowered from 70 to 69, TLV 1 itself is whole, but the nickname inside
    // still claims four bytes and has three.
    cutTlv[3] -= 1;  // TLV 1's length follows the cut
    peer::Bytes notTlv1 = good;
    notTlv1[1] = 2;
    Start(
        {MetaAnswer(shortReply), MetaAnswer(otherOwner), MetaAnswer(cutTlv), MetaAnswer(notTlv1)});
    for (int i = 0; i < 4; ++i) {
        ICQUserDetails d;
        EXPECT_EQ(engine.GetUserDetails("222333", &d, 1), 0) << i;
    }
    // A reply that is refused must not leave an entry, or an unforced query would later return it.
    EXPECT_TRUE(engine.detailsCache.empty());
}

TEST_F(UserDetails, TheOwnDetailsAreSavedAndReadBack) {
    Start();
    ICQUserDetails fresh;
    ASSERT_EQ(engine.SaveOwnDetails(&fresh), 1);
    // The saved fields are little-endian type, length and value, unlike the big-endian TLVs of a
    // directory reply. An empty text has length 3: a 2-byte inner length of 1, then the null. The
    // loop's order is the order on the wire.
    peer::Writer list;
    for (std::uint16_t type : {0x0154, 0x0140, 0x014A, 0x0190, 0x019A, 0x0276, 0x028A})
        list.Le16(type).Le16(3).Le16(1).U8(0);
    list.Le16(0x01A4).Le16(2).Le16(0).Le16(0x017C).Le16(1).U8(0);
    list.Le16(0x023A).Le16(6).Zeros(6);
    peer::Writer value;
    // The 10 added bytes are the owner, the two codes and the subtype in front of the list. The
    // list takes 70 bytes here, so the length is 80.
    value.Le16(std::uint16_t(list.size() + 10)).Le32(111111).Le16(0x07D0).Le16(2).Le16(0x0C3A);
    value.Raw(list.bytes());
    peer::Writer expected;
    expected.TlvBytes(0x0001, value.bytes());
    EXPECT_EQ(LastRequest(), expected.bytes());

    ICQUserDetails mine;
    mine.nickname = "me";
    mine.firstName = "Ivan";
    mine.homeCity = "Omsk";
    // The last day of a year: a birthday off by one day after the round trip would change the
    // month or the year as well.
    mine.birthYear = 1990;
    mine.birthMonth = 12;
    mine.birthDay = 31;
    mine.gender = 2;
    ASSERT_EQ(engine.SaveOwnDetails(&mine), 1);
    ICQUserDetails back;
    // Reads the own entry back through a forced query, so the values come from what the server
    // stored and not from the struct that was saved.
    ASSERT_EQ(engine.GetUserDetails(kOwnUin, &back, 1), 1);
    EXPECT_EQ(back.nickname, "me");
    EXPECT_EQ(back.firstName, "Ivan");
    EXPECT_EQ(back.homeCity, "Omsk");
    EXPECT_EQ(back.birthYear, 1990);
    EXPECT_EQ(back.birthMonth, 12);
    EXPECT_EQ(back.birthDay, 31);
    EXPECT_EQ(back.gender, 2);
}

// Builds an 11-byte answer: owner, two codes, subtype and result. The defaults together with
// result 0x0A are the base that the refusal cases depart from.
peer::Bytes SaveAck(std::uint8_t result, std::uint16_t subtype = 0x0C3F,
                    std::uint32_t ownUin = 111111) {
    peer::Writer inner;
    inner.Le32(ownUin).Le16(0x07DA).Le16(2).Le16(subtype).U8(result);
    peer::Writer block;
    block.Le16(std::uint16_t(inner.size())).Raw(inner.bytes());
    peer::Writer w;
    w.TlvBytes(0x0001, block.bytes());
    return w.bytes();
}

TEST_F(UserDetails, OnlyTheExactAcknowledgementSavesTheDetails) {
    // Wrong result, wrong subtype, wrong owner, and a TLV 1 whose 2 bytes have room for a block
    // length at most. A save has to report 0 for each, although an answer did arrive.
    Start({MetaAnswer(SaveAck(0x32)), MetaAnswer(SaveAck(0x0A, 0x0C40)),
           MetaAnswer(SaveAck(0x0A, 0x0C3F, 5)), MetaAnswer({0, 1, 0, 2, 9, 9})});
    ICQUserDetails mine;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(engine.SaveOwnDetails(&mine), 0) << i;
}

}  // namespace
