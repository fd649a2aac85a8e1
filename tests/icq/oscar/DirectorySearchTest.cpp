// Directory searches, short information and the full information in parts,
// against the fake OSCAR server's information service.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"

namespace {

using namespace oscartest;

// The three parameters are what the searches tell users apart by; many of the fixed values are
// compared again in the full information test.
peer::DirectoryUser User(const std::string& nickname, const std::string& email, bool online) {
    peer::DirectoryUser u;
    u.nickname = nickname;
    u.firstName = "First " + nickname;
    u.lastName = "Last";
    u.email = email;
    u.homeCity = "Perm";
    u.homePhone = "111";
    u.cellPhone = "222";
    u.gender = 1;
    u.age = 40;
    u.birthYear = 1986;
    u.birthMonth = 6;
    u.birthDay = 2;
    u.notes = "note";
    u.authRequired = true;
    u.online = online;
    return u;
}

// TLV 1 around an information reply of that subtype and result.
peer::Bytes InfoReply(std::uint16_t subtype, std::uint8_t result, const peer::Bytes& body) {
    // Offsets in the finished reply, on which the tests that alter single bytes rely: 0 to 3 the
    // TLV head, 4 the inner length, 6 the UIN, 10 the type 0x07DA, 14 the subtype, 16 the result,
    // 17 the body. The inner numbers have their low byte first, the TLV head its high byte first.
    peer::Writer inner;
    inner.Le32(111111).Le16(0x07DA).Le16(2).Le16(subtype).U8(result).Raw(body);
    peer::Writer block;
    block.Le16(std::uint16_t(inner.size())).Raw(inner.bytes());
    peer::Writer w;
    w.TlvBytes(0x0001, block.bytes());
    return w.bytes();
}

void Text(peer::Writer& w, const std::string& text) {
    // The length counts the closing zero: "x" becomes 02 00 78 00, and an empty text 01 00 00.
    w.Le16(std::uint16_t(text.size() + 1)).Raw(text).U8(0);
}

peer::Bytes Result(std::uint32_t uin, const std::string& nickname, std::uint8_t statusByte) {
    peer::Writer record;
    record.Le32(uin);
    for (const std::string& t : {nickname, std::string("F"), std::string("L"), std::string("")})
        Text(record, t);
    // Status byte 1 reads back as status 0; 0 and 2 both read back as 0x1000.
    record.U8(1).U8(statusByte).U8(0).U8(2).Le16(25);
    peer::Writer w;
    w.Le16(std::uint16_t(record.size())).Raw(record.bytes());
    return w.bytes();
}

// Searches find their end by subtype, 0x01A4 for more and 0x01AE for the last, and leave flags at
// 0. The parts of the full information carry flag 1 while others follow.
peer::SnacOut Answer(peer::Bytes data, std::uint16_t flags = 0) {
    return {0x0015, 0x0003, flags, std::nullopt, std::move(data)};
}

class DirectorySearch : public ::testing::Test {
protected:
    // Without a script the server answers from its three users; with one, the given replies answer
    // the information request instead. A test may call it again: emplace destroys the former
    // server and the engine connects to the new one.
    void Start(std::vector<peer::SnacOut> scripted = {}) {
        peer::Scenario s = peer::MakeScenario("empty");
        s.directory["222333"] = User("bob", "bob@example.org", true);
        s.directory["444555"] = User("bob", "other@example.org", false);
        s.directory["666777"] = User("eve", "eve@example.org", true);
        if (!scripted.empty())
            s.replies = {{0x0015, 0x0002, std::move(scripted), 1}};
        service.emplace(std::move(s));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
    }

    // The little-endian TLVs of the last search: type -> value.
    std::vector<std::pair<std::uint16_t, peer::Bytes>> LastSearchTlvs() {
        auto sent = service->Server().SnacsOf(0x0015, 0x0002);
        std::vector<std::pair<std::uint16_t, peer::Bytes>> out;
        if (sent.empty())
            return out;
        peer::Reader r(sent.back().data);
        // The 12 are 2 + 4 + 2 + 2 + 2 bytes, the same fields that InfoReply writes ahead of its
        // result byte.
        r.Skip(4 + 12);  // TLV 1 head, envelope head
        std::uint16_t type = 0, length = 0;
        peer::Bytes value;
        while (r.Le16(type) && r.Le16(length) && r.Raw(length, value)) out.push_back({type, value});
        return out;
    }

    RecordingEngine engine;
    std::optional<ServiceServer> service;
    // Shared by a test's searches, so a search has to replace what the one before left.
    ZENTO_CVector<ICQShortUserInfo> results;
};

TEST_F(DirectorySearch, SearchesAnswerFromTheDirectory) {
    Start();
    ASSERT_EQ(engine.SearchByUIN("222333", &results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].uin, "222333");
    EXPECT_EQ(results[0].nickname, "bob");
    EXPECT_EQ(results[0].firstName, "First bob");
    EXPECT_EQ(results[0].email, "bob@example.org");
    EXPECT_EQ(results[0].status, 0u);
    EXPECT_EQ(results[0].authFlag, 1);
    EXPECT_EQ(results[0].gender, 1);
    EXPECT_EQ(results[0].age, 40);

    ASSERT_EQ(engine.SearchByEmail("other@example.org", &results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].uin, "444555");
    EXPECT_EQ(results[0].status, 0x1000u);

    ICQUserDetails criteria;
    criteria.nickname = "bob";
    ASSERT_EQ(engine.SearchDirectory(&criteria, &results), 1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].uin, "222333");
    EXPECT_EQ(results[1].uin, "444555");

    // Nobody found: the last reply says so, and the search still succeeds.
    ASSERT_EQ(engine.SearchByEmail("nobody@example.org", &results), 1);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(engine.SearchByUIN("12", &results), 0);
}

TEST_F(DirectorySearch, TheFieldSearchSendsOnlyWhatIsSet) {
    Start();
    ICQUserDetails fresh;
    engine.SearchDirectory(&fresh, &results);
    auto tlvs = LastSearchTlvs();
    ASSERT_EQ(tlvs.size(), 1u);
    EXPECT_EQ(tlvs[0].first, 0x0230);
    EXPECT_EQ(tlvs[0].second, peer::Bytes{0});

    ICQUserDetails c;
    // A lower bound of 20 above an upper one of 18 drops the age range, and the second interest
    // leaves no TLV either, so country, language and 0x0230 remain.
    c.searchAgeMin = 20;
    c.searchAgeMax = 18;
    c.interest2Category = 5;
    c.interest2Keywords = "chess";
    c.language1 = 9;
    c.homeCountry = 7;
    engine.SearchDirectory(&c, &results);
    tlvs = LastSearchTlvs();
    std::vector<std::uint16_t> types;
    for (const auto& t : tlvs) types.push_back(t.first);
    EXPECT_EQ(types, (std::vector<std::uint16_t>{0x01A4, 0x0186, 0x0230}));
    EXPECT_EQ(tlvs[1].second, (peer::Bytes{9, 0}));

    // With the bounds in order the range goes out as 18, 0, 20, 0. The first interest has a
    // keyword but no category: category 0, then length 3 for "go" and its zero.
    c.searchAgeMin = 18;
    c.searchAgeMax = 20;
    c.interest1Keywords = "go";
    engine.SearchDirectory(&c, &results);
    tlvs = LastSearchTlvs();
    ASSERT_EQ(tlvs.size(), 5u);
    EXPECT_EQ(tlvs[1].first, 0x0168);
    EXPECT_EQ(tlvs[1].second, (peer::Bytes{18, 0, 20, 0}));
    EXPECT_EQ(tlvs[3].first, 0x01EA);
    EXPECT_EQ(tlvs[3].second, (peer::Bytes{0, 0, 3, 0, 'g', 'o', 0}));

    // An empty address is still sent, as length 1 and the closing zero.
    engine.SearchByEmail("", &results);
    tlvs = LastSearchTlvs();
    ASSERT_EQ(tlvs.size(), 1u);
    EXPECT_EQ(tlvs[0].first, 0x015E);
    EXPECT_EQ(tlvs[0].second, (peer::Bytes{1, 0, 0}));
}

TEST_F(DirectorySearch, AChainOfResultsIsReadToItsLastReply) {
    Start({Answer(InfoReply(0x01A4, 0x0A, Result(100200, "a", 1))),
           Answer(InfoReply(0x01A4, 0x0A, Result(100300, "b", 0))),
           Answer(InfoReply(0x01AE, 0x0A, Result(100400, "c", 2)))});
    ASSERT_EQ(engine.SearchByUIN("100200", &results), 1);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].uin, "100200");
    EXPECT_EQ(results[0].status, 0u);
    EXPECT_EQ(results[1].status, 0x1000u);
    EXPECT_EQ(results[2].nickname, "c");
    EXPECT_EQ(results[2].status, 0x1000u);
}

struct ChainCase {
    const char* what;
    std::vector<peer::SnacOut> replies;
    int returned;
    size_t records;
};

TEST_F(DirectorySearch, ChainsThatBreakKeepWhatCameBefore) {
    // Takes the last three bytes (the 2 and the two-byte 25) off a good reply and lowers the TLV
    // length from 40 to 37 to match. The inner length still says 38 with 35 bytes left, and the
    // record 25 with 22, so the break shows inside the TLV.
    peer::Bytes cut = InfoReply(0x01AE, 0x0A, Result(100500, "d", 1));
    cut.resize(cut.size() - 3);
    cut[3] = std::uint8_t(cut[3] - 3);
    // A last reply with result 0x32 counts as nobody found, hence the 1. The final row has 9, 9
    // where the type 0x07DA belongs, though its subtype and result are those of a good last reply.
    const std::vector<ChainCase> cases = {
        {"a last reply without success", {Answer(InfoReply(0x01AE, 0x32, {}))}, 1, 0},
        {"another subtype", {Answer(InfoReply(0x0190, 0x0A, Result(1, "x", 1)))}, 0, 1},
        {"a result cut short",
         {Answer(InfoReply(0x01A4, 0x0A, Result(100200, "a", 1))), Answer(cut)},
         0,
         1},
        {"not an information reply",
         {Answer({0, 1, 0, 13, 0, 0, 0, 0, 0, 0, 9, 9, 0, 0, 0xAE, 1, 0x0A})},
         0,
         0},
    };
    for (const auto& c : cases) {
        Start(c.replies);
        // A leftover entry goes in first, so the rows that expect 0 records also show that the
        // search empties the vector.
        results.push_back(ICQShortUserInfo());
        EXPECT_EQ(engine.SearchByEmail("x@y", &results), c.returned) << c.what;
        EXPECT_EQ(results.size(), c.records) << c.what;
    }
}

TEST_F(DirectorySearch, ShortInformationIsFetchedAndCached) {
    Start();
    ICQShortUserInfo info;
    ASSERT_EQ(engine.GetShortUserInfo("666777", &info, 1), 1);
    EXPECT_EQ(info.uin, "666777");
    EXPECT_EQ(info.nickname, "eve");
    EXPECT_EQ(info.lastName, "Last");
    EXPECT_EQ(info.authFlag, 1);
    EXPECT_EQ(info.gender, 1);
    ASSERT_EQ(engine.shortInfoCache.count("666777"), 1u);
    // Altering the cached copy shows where the next answer comes from: with 0 as the last argument
    // it is the cache, and the server still counts one request.
    engine.shortInfoCache["666777"].nickname = "cached";
    ASSERT_EQ(engine.GetShortUserInfo("666777", &info, 0), 1);
    EXPECT_EQ(info.nickname, "cached");
    EXPECT_EQ(service->Server().SnacsOf(0x0015, 0x0002).size(), 1u);
    // A UIN that a 32-bit number cannot carry would ask for somebody else.
    EXPECT_EQ(engine.GetShortUserInfo("99999999999", &info, 1), 0);
    EXPECT_EQ(service->Server().SnacsOf(0x0015, 0x0002).size(), 1u);
}

TEST_F(DirectorySearch, AShortReplyWithAnEmptyLengthFails) {
    peer::Writer body;
    body.Le16(0);  // a nickname length that counts not even the closing byte
    for (int i = 0; i < 3; ++i) Text(body, "x");
    // The rest is well formed, so the failure comes from the zero length; a failed reply is not
    // cached.
    body.U8(1).U8(0).U8(1);
    Start({Answer(InfoReply(0x0104, 0x0A, body.bytes()))});
    ICQShortUserInfo info;
    EXPECT_EQ(engine.GetShortUserInfo("666777", &info, 1), 0);
    EXPECT_TRUE(engine.shortInfoCache.empty());
}

// Unlike the details, the searches and the short information take a reply
// whoever it names; the short information not even by its type.
TEST_F(DirectorySearch, SearchAndShortRepliesDoNotLookAtTheirUin) {
    peer::Bytes result = InfoReply(0x01AE, 0x0A, Result(100200, "a", 1));
    // Byte 6 is the lowest of the UIN, 0x07 of 111111, so 0x42 names another account.
    result[6] = 0x42;
    Start({Answer(result)});
    ASSERT_EQ(engine.SearchByUIN("100200", &results), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].uin, "100200");

    peer::Writer body;
    for (const char* t : {"nick", "f", "l", "e"}) Text(body, t);
    body.U8(1).U8(0).U8(2);
    peer::Bytes shortReply = InfoReply(0x0104, 0x0A, body.bytes());
    shortReply[6] = 0x42;
    shortReply[10] = 0x99;  // not even an information reply
    Start({Answer(shortReply)});
    ICQShortUserInfo info;
    ASSERT_EQ(engine.GetShortUserInfo("666777", &info, 1), 1);
    EXPECT_EQ(info.nickname, "nick");
    EXPECT_EQ(info.gender, 2);

    // A search does check the type: the same altered byte 10 makes it fail.
    peer::Bytes noInfo = InfoReply(0x01AE, 0x0A, Result(100200, "a", 1));
    noInfo[10] = 0x99;
    Start({Answer(noInfo)});
    EXPECT_EQ(engine.SearchByUIN("100200", &results), 0);
    EXPECT_TRUE(results.empty());
}

TEST_F(DirectorySearch, FullInformationArrivesInParts) {
    Start();
    SSIUINEntry bob;
    bob.uin = "222333";
    bob.itemTexts[2] = "+79001112233";
    engine.roster.push_back(bob);
    ICQUserDetails d;
    ASSERT_EQ(engine.GetFullUserInfo("222333", &d, 1), 1);
    EXPECT_EQ(d.uin, "222333");
    EXPECT_EQ(d.nickname, "bob");
    EXPECT_EQ(d.homeCity, "Perm");
    EXPECT_EQ(d.homePhone, "111");
    // The list item's SMS number wins over the service's cell phone.
    EXPECT_EQ(d.cellPhone, "+79001112233");
    EXPECT_EQ(d.authFlag, 1);
    EXPECT_EQ(d.age, 40);
    EXPECT_EQ(d.gender, 1);
    EXPECT_EQ(d.birthYear, 1986);
    EXPECT_EQ(d.birthMonth, 6);
    EXPECT_EQ(d.birthDay, 2);
    EXPECT_EQ(d.notes, "note");
    ASSERT_EQ(d.emails.size(), 1u);
    EXPECT_EQ(d.emails[0].first, "bob@example.org");
    EXPECT_EQ(engine.detailsCache.count("222333"), 1u);
    auto sent = service->Server().SnacsOf(0x0015, 0x0002);
    ASSERT_EQ(sent.size(), 1u);
    // 4 + 12 bytes of heads and the 4-byte UIN; byte 14 is the subtype's low byte.
    EXPECT_EQ(sent[0].data.size(), 20u);
    EXPECT_EQ(sent[0].data[14], 0xD0);  // another UIN than the own one
}

TEST_F(DirectorySearch, PartsThatFailOrEndEarlyKeepTheirFields) {
    // The part stops after six texts, the sixth being the state, so homePhone keeps its value.
    peer::Writer basic;
    for (const char* t : {"n", "f", "l", "e", "c", "s"}) Text(basic, t);
    peer::Writer email;
    email.U8(1).U8(0);
    Text(email, "a@b");
    peer::Writer interests;
    // Announces four interests but ends after the second category: 10 with "ten" and 11 without
    // keywords are taken.
    interests.U8(4).Le16(10);
    Text(interests, "ten");
    interests.Le16(11);
    Start({Answer(InfoReply(0x00C8, 0x0A, basic.bytes()), 1),
           Answer(InfoReply(0x00E6, 0x14, {2, 0, 'x', 0}), 1),
           Answer(InfoReply(0x00EB, 0x14, email.bytes()), 1),
           Answer(InfoReply(0x00F0, 0x0A, interests.bytes()), 1),
           Answer(InfoReply(0x0999, 0x0A, {}), 0)});
    ICQUserDetails d;
    d.homePhone = "keep";
    d.notes = "old";
    d.emails.push_back({"old@x", 1});
    // Parts with result 0x14 are passed over, so the notes stay; the old address list is emptied
    // all the same. Subtype 0x0999 brings no fields, but its flag 0 ends the chain and the call
    // succeeds.
    ASSERT_EQ(engine.GetFullUserInfo("222333", &d, 1), 1);
    EXPECT_EQ(d.nickname, "n");
    EXPECT_EQ(d.homeState, "s");
    EXPECT_EQ(d.homePhone, "keep");
    EXPECT_EQ(d.notes, "old");
    EXPECT_TRUE(d.emails.empty());
    EXPECT_EQ(d.interest1Category, 10);
    EXPECT_EQ(d.interest1Keywords, "ten");
    EXPECT_EQ(d.interest2Category, 11);
    EXPECT_EQ(d.interest2Keywords, "");
}

TEST_F(DirectorySearch, AFullInformationReplyForAnotherAccountEndsTheChain) {
    peer::Bytes other = InfoReply(0x00C8, 0x0A, {});
    other[6] = 0x42;
    // Flag 1 promises more parts, but the foreign UIN ends the wait with 0 and nothing is cached.
    Start({Answer(other, 1)});
    ICQUserDetails d;
    EXPECT_EQ(engine.GetFullUserInfo("222333", &d, 1), 0);
    EXPECT_TRUE(engine.detailsCache.empty());
}

TEST(FindUinInList, FindsTheFirstExactMatch) {
    ZENTO_CVector<SSIUINEntry> list;
    // The second entry begins with the first one's digits, and the third repeats the first: a
    // prefix must not match, and a duplicate yields the lower index. -1 means not found.
    for (const char* uin : {"123456", "1234567", "123456"}) {
        SSIUINEntry e;
        e.uin = uin;
        list.push_back(e);
    }
    EXPECT_EQ(ICQLib::FindUINInList(&list, "123456"), 0);
    EXPECT_EQ(ICQLib::FindUINInList(&list, "1234567"), 1);
    EXPECT_EQ(ICQLib::FindUINInList(&list, "12345"), -1);
    EXPECT_EQ(ICQLib::FindUINInList(&list, "12"), -1);
    ZENTO_CVector<SSIUINEntry> empty;
    EXPECT_EQ(ICQLib::FindUINInList(&empty, "123456"), -1);
}

}  // namespace
