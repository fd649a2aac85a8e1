// The messages the server kept while the account was off line: the fetch,
// how each stored text gets its kind, and when the fetch gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/icq/oscar/MessagingTestSupport.h"
#include "platform/Time.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

using namespace oscartest;

// Scripts what a fake service server keeps or answers, signs an engine on to it, and checks the
// offline fetch from both ends: the messages handed to OnMessage and the (0x15,2) requests the
// server recorded. The fetch sends request type 0x3C, collects the 0x41 replies until a 0x42 reply
// ends them, hands the messages on, and then asks for the deletion with type 0x3E. It runs to its
// end inside the call, so no pump is needed. Replies that the server would not produce by itself
// are built by hand from the byte helpers.
std::string Text(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A meta reply (0x15,3) holding TLV 1 with the reply type and body.
peer::SnacOut MetaReply(std::uint16_t replyType, const peer::Bytes& body, std::uint16_t tlv = 1) {
    // The block's length word counts the four-byte UIN, the type, a zero word and the body, but
    // not itself. The one-byte body {0} makes inner 9 bytes, the block 11 and the whole TLV 15.
    // Multi-byte numbers inside the block are little-endian.
    peer::Writer inner;
    inner.Le32(111111).Le16(replyType).Le16(0).Raw(body);
    peer::Writer block;
    block.Le16(std::uint16_t(inner.size())).Raw(inner.bytes());
    peer::Writer w;
    w.TlvBytes(tlv, block.bytes());
    return {0x15, 3, 0, std::nullopt, w.bytes()};
}

// The body of a stored message whose length field says n.
peer::Bytes StoredBody(std::uint32_t from, std::uint16_t n, const std::string& text) {
    // The fixed part takes 14 bytes, so an empty text inside MetaReply gives a TLV value of 2 + 8
    // + 14 = 24 bytes. Nothing ties n to the size of text: the tests set them apart to make
    // damaged records.
    peer::Writer w;
    w.Le32(from).Le16(2026).U8(1).U8(2).U8(3).U8(4).U8(1).U8(0).Le16(n).Raw(text);
    return w.bytes();
}

// The server's deletion of its stored messages (0x15,2 of type 0x3E).
bool Deleted(const peer::FakeOscarServer& server) {
    // Four bytes of TLV header, two of length and four of UIN come before the request type, which
    // puts its low byte at offset 10. The size check covers both bytes of the type.
    for (const auto& s : server.SnacsOf(0x15, 2))
        if (s.data.size() >= 12 && s.data[10] == 0x3E)
            return true;
    return false;
}

class OfflineEngine : public MessagingEngine {
public:
    // Whether the delete request had reached the server when each message
    // was delivered: it is sent only after the last one, so it cannot have.
    void OnMessage(ICQLibMsg message) override {
        // Looked up while the callback runs, before the message is moved on; the entry has the
        // same index as the one the base class adds to messages.
        deletedFirst.push_back(server != nullptr && Deleted(*server));
        MessagingEngine::OnMessage(std::move(message));
    }

    // Borrowed from the fixture's service. Start must set it again after each emplace, which
    // destroys the server it pointed to.
    peer::FakeOscarServer* server = nullptr;
    std::vector<bool> deletedFirst;
};

// Has no SetUp that connects: a test fills its scenario first and then calls Start. As service is
// declared after engine, it is destroyed first, while the engine it was connected to still exists.
class OfflineMessages : public ::testing::Test {
protected:
    void Start(peer::Scenario scenario) {
        service.emplace(std::move(scenario));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
        engine.server = &service->Server();
    }

    OfflineEngine engine;
    std::optional<ServiceServer> service;
};

// Handed on first, deleted after: an owner that keeps what OnMessage gives
// it loses nothing when the program ends between the two. Each message
// carries the send date of its record.
TEST_F(OfflineMessages, StoredMessagesArriveBeforeTheirDeletionWithTheirKindsAndDates) {
    peer::Scenario s = peer::MakeScenario("empty");
    // The strings hold raw bytes, zeros included, so most UTF-16 rows are built from byte lists or
    // converted text rather than from plain literals.
    struct Case {
        const char* what;
        std::string stored;
        std::string text;
        std::int32_t kind;
    };
    // Kind 3 is valid UTF-8, 2 is UTF-16 big-endian and 1 is neither. The bytes 00 48 00 69 would
    // pass as UTF-8 too, yet count as UTF-16; cut to 00 48 00 they have an odd length and fall
    // back to 3. DC 00 00 61 fails both tests, as DC 00 is a low surrogate without its partner and
    // no UTF-8 sequence either.
    const Case cases[] = {
        {"ASCII is valid UTF-8", "plain", "plain", 3},
        {"UTF-8", "Привет", "Привет", 3},
        {"little-endian UTF-16 turns big-endian", Text({0xFF, 0xFE, 'H', 0, 'i', 0}),
         Text({0, 'H', 0, 'i'}), 2},
        {"big-endian UTF-16 loses its mark", Text({0xFE, 0xFF, 0, 'H', 0, 'i'}),
         Text({0, 'H', 0, 'i'}), 2},
        {"an odd last byte is dropped", Text({0xFF, 0xFE, 'H', 0, 'i'}), Text({0, 'H'}), 2},
        {"neither", Text({0xC0, 0xAF, 'x'}), Text({0xC0, 0xAF, 'x'}), 1},
        {"a mark alone is too short", Text({0xFF, 0xFE}), Text({0xFF, 0xFE}), 1},
        // Stored as it came, without a mark: whole UTF-16, never cut at a zero.
        {"unmarked UTF-16, Latin", Text({0, 'H', 0, 'i'}), Text({0, 'H', 0, 'i'}), 2},
        {"unmarked UTF-16, Cyrillic and blanks", Utf16BigEndian(u"Привет, мир!"),
         Utf16BigEndian(u"Привет, мир!"), 2},
        {"unmarked UTF-16, one Cyrillic word", Utf16BigEndian(u"Привет"), Utf16BigEndian(u"Привет"),
         2},
        {"unmarked UTF-16, a pair of surrogates", Utf16BigEndian(u"ok 😀"), Utf16BigEndian(u"ok 😀"),
         2},
        {"tabs and line breaks are text", "a\tb\r\n", "a\tb\r\n", 3},
        {"an odd length is no UTF-16", Text({0, 'H', 0}), Text({0, 'H', 0}), 3},
        {"a lone surrogate is no UTF-16", Text({0xDC, 0x00, 0, 'a'}), Text({0xDC, 0x00, 0, 'a'}),
         1},
    };
    // Each its own date: 2026-03-(i+1) at (i % 24):(2 i % 60), UTC.
    const auto dateOf = [](std::size_t i) {
        // Row 13, the last, gets 14 March at 13:26. The day stays valid for up to 31 rows.
        return peer::SendDate{2026, 3, std::uint8_t(i + 1), std::uint8_t(i % 24),
                              std::uint8_t(2 * i % 60)};
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        s.offlineMessages.push_back({"200001", cases[i].stored, 1, 0, dateOf(i)});
    }
    // Dates that are none: no month, the 30th of February, hour 24.
    const peer::SendDate noDates[] = {{2026, 0, 1, 0, 0}, {2026, 2, 30, 0, 0}, {2026, 1, 1, 24, 0}};
    for (const peer::SendDate& none : noDates) {
        s.offlineMessages.push_back({"200001", "undated", 1, 0, none});
    }
    Start(std::move(s));
    // The two clock readings enclose the fetch: time must be the moment of receipt, while m_sent
    // carries the date from the record.
    std::uint32_t before = EngineClock::System().Now();
    ASSERT_EQ(engine.FetchOfflineMessages(), 1);
    std::uint32_t after = EngineClock::System().Now();

    ASSERT_EQ(engine.messages.size(), std::size(cases) + std::size(noDates));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const ICQLib::ICQLibMsg& m = engine.messages[i];
        EXPECT_EQ(m.uin, "200001");
        EXPECT_EQ(m.text, cases[i].text);
        EXPECT_EQ(m.kind, cases[i].kind);
        EXPECT_EQ(m.offline, 1);
        EXPECT_EQ(m.subset, 0);
        EXPECT_GE(m.time, before);
        EXPECT_LE(m.time, after);
        const peer::SendDate date = dateOf(i);
        // The third field is the day of the week, left at 0. Seconds are 0 because the stored date
        // ends at the minute.
        platform::SYSTEMTIME sent{date.year, date.month, 0, date.day, date.hour, date.minute, 0, 0};
        platform::FILETIME ft{};
        ASSERT_TRUE(platform::SystemTimeToFileTime(&sent, &ft));
        EXPECT_EQ(m.m_sent, platform::FileTimeToUInt64(ft));
        EXPECT_FALSE(engine.deletedFirst[i]);
    }
    // A date that does not exist costs only the date: the message still arrives, with m_sent 0.
    for (std::size_t i = std::size(cases); i < engine.messages.size(); ++i) {
        EXPECT_EQ(engine.messages[i].text, "undated");
        EXPECT_EQ(engine.messages[i].m_sent, 0u) << i;
    }
    // The fetch can return before the server has read the delete request, so wait for it before
    // counting requests.
    EXPECT_TRUE(service->Server().WaitUntil([&] { return Deleted(service->Server()); }, 5s));

    auto requests = service->Server().SnacsOf(0x15, 2);
    ASSERT_EQ(requests.size(), 2u);
    // Length 8, own UIN 111111, the type, and the sequence of the frame carrying it.
    for (std::size_t i = 0; i < 2; ++i) {
        peer::Bytes expected = {0, 1, 0, 10, 8, 0, 0x07, 0xB2, 0x01, 0x00, 0x3C, 0};
        // Only the type differs between the two requests. A frame sequence of 0x1234 would append
        // 34 12, which completes the 10 bytes that the TLV header announces.
        expected[10] = i == 0 ? 0x3C : 0x3E;
        expected.push_back(std::uint8_t(requests[i].sequence));
        expected.push_back(std::uint8_t(requests[i].sequence >> 8));
        EXPECT_EQ(requests[i].data, expected);
    }
}

TEST_F(OfflineMessages, ServerAnsweringWithRequestIdZeroHandsOverItsStoredMessages) {
    peer::Scenario s = peer::MakeScenario("empty");
    // The replies then do not carry the id of the request, and the collection has to accept them
    // all the same. The empty queue at the end shows that none was left behind for the dispatch.
    s.zeroReplyIds = true;
    s.offlineMessages = {{"200001", "first"}, {"200002", "second"}};
    Start(std::move(s));
    ASSERT_EQ(engine.FetchOfflineMessages(), 1);
    ASSERT_EQ(engine.messages.size(), 2u);
    EXPECT_EQ(engine.messages[0].text, "first");
    EXPECT_EQ(engine.messages[1].uin, "200002");
    EXPECT_EQ(engine.snacQueue->GetCount(), 0u);
}

TEST_F(OfflineMessages, OddRepliesAreSkippedOrEndTheCollection) {
    struct Case {
        const char* what;
        std::vector<peer::SnacOut> replies;
        int result;
        std::vector<std::string> texts;
    };
    // The last byte that the length field counts is not part of the text: 3 with "ok!" gives "ok".
    // Damage within a record skips that record, and result 1 still needs the 0x42 reply; a record
    // too short to hold a text, or a reply without its head, ends everything with 0.
    const Case cases[] = {
        {"a length field of 0 is skipped",
         {MetaReply(0x41, StoredBody(200001, 0, "x")),
          MetaReply(0x41, StoredBody(200001, 3, "ok!")), MetaReply(0x42, {0})},
         1,
         {"ok"}},
        {"a text running past the data is skipped",
         {MetaReply(0x41, StoredBody(200001, 9, "abc")), MetaReply(0x42, {0})},
         1,
         {}},
        {"other TLVs and reply types are passed over",
         {MetaReply(0x41, StoredBody(200001, 3, "no"), 2), MetaReply(0x43, {}),
          MetaReply(0x42, {0})},
         1,
         {}},
        {"a stored message of 24 bytes ends it",
         {MetaReply(0x41, StoredBody(200001, 3, "")), MetaReply(0x42, {0})},
         0,
         {}},
        {"a reply without its head ends it",
         {{0x15, 3, 0, std::nullopt, {0, 1, 0, 2, 0, 0}}},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer::Scenario s = peer::MakeScenario("empty");
        s.replies.push_back({0x15, 2, c.replies, 1});
        Start(std::move(s));
        std::uint32_t id = 0;
        ASSERT_EQ(engine.SendOfflineMetaRequest(0x3C, &id), 1);
        ZENTO_CVector<ICQLib::ICQLibMsg> collected;
        // A leftover entry: the sizes below match only if the collection empties the vector before
        // filling it.
        collected.push_back({});
        EXPECT_EQ(engine.CollectOfflineMessages(&collected, id), c.result);
        if (c.result == 1) {
            ASSERT_EQ(collected.size(), c.texts.size());
            for (std::size_t i = 0; i < c.texts.size(); ++i) {
                EXPECT_EQ(collected[i].text, c.texts[i]);
                EXPECT_EQ(collected[i].uin, "200001");
            }
        }
    }
}

TEST_F(OfflineMessages, AFailedCollectionDeliversNothingAndDeletesNothing) {
    peer::Scenario s = peer::MakeScenario("empty");
    // The first record is good and the second is the 24-byte one that ends the collection, so the
    // good one must be withheld too.
    s.replies.push_back({0x15,
                         2,
                         {MetaReply(0x41, StoredBody(200001, 3, "ok!")),
                          MetaReply(0x41, StoredBody(200001, 3, ""))},
                         1});
    Start(std::move(s));
    EXPECT_EQ(engine.FetchOfflineMessages(), 0);
    EXPECT_TRUE(engine.messages.empty());
    // The one request is the fetch itself; a deletion would be the second.
    EXPECT_EQ(service->Server().SnacsOf(0x15, 2).size(), 1u);
}

TEST_F(OfflineMessages, NoRequestWithoutANumericOwnUin) {
    Start(peer::MakeScenario("empty"));
    // Changed only after signing on, so the refusal comes from the UIN and not from a missing
    // connection.
    engine.uin = "me";
    std::uint32_t id = 0;
    EXPECT_EQ(engine.SendOfflineMetaRequest(0x3C, &id), 0);
    EXPECT_EQ(engine.FetchOfflineMessages(), 0);
}

}  // namespace
