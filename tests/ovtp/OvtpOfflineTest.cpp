// Offline letters: the letter rewritten as an incoming message, read by the
// message reader, queued with the moment written in the letter and
// acknowledged by its id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/ZENTO_CIMMessage.h"
#include "ovtp/OvtpOfflineLetter.h"
#include "tests/ovtp/OvtpOpsFixture.h"

namespace {

namespace ov = peers::ovtp;
using ov::Bytes;

// Checks how an offline letter turns into an ordinary incoming message and when the server is told
// it may forget the letter. The first tests work without the dispatcher: they build a letter, wrap
// it with an id, and either parse it into a record through Read or pass the raw bytes to
// RewriteOfflineLetter. The fixture tests install ReadOfflineMessage as the dispatcher's reader,
// deliver packets, take the resulting messages and look through the sent packets for
// acknowledgements. There a readable letter is acknowledged only after LettersStored gets its
// message's m_release, while a refused one needs no such call.
constexpr uint32_t kOffline = 0x1;

// The record the dispatcher makes for a received 0x101D packet.
std::unique_ptr<ZENTO_CIMMessage> RawRecord(const Bytes& body) {
    auto record = std::make_unique<ZENTO_CIMMessage>(7, 9, 0, 0, ZENTO_CString());
    record->packet.messageCode = 0x101D;
    // The code and the body length each stand in two places, the header words and the packet's own
    // fields. Both copies are filled in alike here, and the rewrite is expected to keep them in
    // step.
    record->packet.header[3] = 0x101D;
    record->packet.header[4] = static_cast<uint32_t>(body.size());
    record->packet.bodyLength = static_cast<uint32_t>(body.size());
    // The extra byte keeps the request above zero for an empty body, where malloc may return null;
    // bodyLength does not count it.
    auto* copy = static_cast<unsigned char*>(std::malloc(body.size() + 1));
    if (!body.empty())
        std::memcpy(copy, body.data(), body.size());
    // From here the record owns the malloc block.
    record->packet.body.reset(copy);
    return record;
}

// Wraps the letter under id 5 and parses it in place. The record comes back even when the letter
// is refused, so a caller can check that it was left unchanged.
std::unique_ptr<ZENTO_CIMMessage> Read(const ov::MimeLetter& l, bool* accepted) {
    auto record = RawRecord(ov::BuildOfflineLetter(5, ov::BuildMimeLetter(l)));
    *accepted = ReadOfflineMessage(*record);
    return record;
}

// A buffer that was never filled and one holding an empty string both read as empty here.
std::u16string Text(const ZENTO_HeapPtr<char16_t>& t) {
    return t ? std::u16string(t.get()) : std::u16string();
}

std::string ToString(const std::u16string& s) {
    return ZENTO_CString(s).GetMultiByte(platform::CP_UTF8);
}

TEST(OvtpOffline, PlainLetterBecomesAnIncomingMessageWithTheLettersTime) {
    bool ok = false;
    ov::MimeLetter l = ov::TextLetter(u"ivan@example.ru", u"Привет, как дела?");
    l.date = "Tue, 1 Jun 2010 23:30:00 +0400";
    auto record = Read(l, &ok);
    ASSERT_TRUE(ok);
    const auto& p = record->packet;
    // The rewrite turns 0x101D into 0x1009, the code of an ordinary message, in both places.
    EXPECT_EQ(p.messageCode, 0x1009u);
    EXPECT_EQ(p.header[3], 0x1009u);
    EXPECT_EQ(p.header[4], p.bodyLength);
    // The letter's own id, 5, does not become the message id.
    EXPECT_EQ(p.messageId, 0u);
    // The whole value is compared, so no bit other than the offline one may be set.
    EXPECT_EQ(p.messageFlags, kOffline);
    EXPECT_EQ(Text(p.fromText), u"ivan@example.ru");
    EXPECT_EQ(Text(record->buffers.messageText), u"Привет, как дела?");
    // 23:30 at +0400 is 19:30 UTC the same day.
    EXPECT_EQ(p.arrivalTime.wYear, 2010);
    EXPECT_EQ(p.arrivalTime.wMonth, 6);
    EXPECT_EQ(p.arrivalTime.wDay, 1);
    EXPECT_EQ(p.arrivalTime.wHour, 19);
    EXPECT_EQ(p.arrivalTime.wMinute, 30);
}

// The flags alone decide how the first part's text is read.
TEST(OvtpOffline, FlagsDecideTheTextNotTheHeaders) {
    // Only the headers are changed, to claim 8bit and windows-1251; the body stays base64 of
    // UTF-16 and must still be decoded as such.
    ov::MimeLetter base64 = ov::TextLetter(u"ivan@example.ru", u"Текст");
    base64.parts[0].transferEncoding = "8bit";
    base64.parts[0].contentType = "text/plain; charset=windows-1251";
    bool ok = false;
    auto decoded = Read(base64, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Text(decoded->buffers.messageText), u"Текст");

    ov::MimeLetter asIs = base64;
    // With this bit set the same body is taken as it stands, so the message text is the base64
    // string itself.
    asIs.flags = 0x00200000;
    auto raw = Read(asIs, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Text(raw->buffers.messageText),
              ov::Widen(ov::Base64Encode(ov::Utf16LeBytes(u"Текст"))));

    ov::MimeLetter cp1251 = ov::TextLetter(u"ivan@example.ru", u"Строка один\r\nдва", 0x00200000);
    auto lines = Read(cp1251, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Text(lines->buffers.messageText), u"Строка один\r\nдва");

    // The length is given because the literal would otherwise end at its NUL: two letters, the NUL
    // and five letters make 8.
    ov::MimeLetter nul = ov::TextLetter(u"ivan@example.ru", std::u16string(u"до\0после", 8));
    auto cut = Read(nul, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Text(cut->buffers.messageText), u"до");

    // "AAAA" decodes to three zero bytes, that is one NUL character and an odd byte, so no text
    // remains and the letter is refused like the other two.
    for (const char* body : {"!!!!", "", "AAAA"}) {  // not base64, nothing, only a NUL
        ov::MimeLetter bad = base64;
        bad.parts[0].body = body;
        Read(bad, &ok);
        EXPECT_FALSE(ok) << body;
    }
}

TEST(OvtpOffline, RichTextLetters) {
    bool ok = false;
    ov::RichPart rich;
    rich.rtf = u"{\\rtf1 жирный}";
    auto withRich = Read(ov::RichTextLetter(u"ivan@example.ru", u"жирный", rich), &ok);
    ASSERT_TRUE(ok);
    // 0x81 is the rich-text bit 0x80 together with the offline bit 0x1.
    EXPECT_EQ(withRich->packet.messageFlags, 0x81u);
    EXPECT_EQ(Text(withRich->buffers.richText), u"{\\rtf1 жирный}");

    // The bit without a second part: an empty rich-text slot, the message stays.
    ov::MimeLetter single = ov::TextLetter(u"ivan@example.ru", u"просто", 0x80);
    // The rewritten bytes are read directly here, because through Text a missing rich-text field
    // and an empty one would look the same.
    OfflineLetterMessage out;
    const Bytes body = ov::BuildOfflineLetter(1, ov::BuildMimeLetter(single));
    ASSERT_TRUE(RewriteOfflineLetter(body.data(), static_cast<uint32_t>(body.size()), out));
    ov::Reader r(out.body.GetData(), static_cast<size_t>(out.body.GetBufferSize()));
    uint32_t id = 9, flags = 0;
    // rtf starts out non-empty so that finding it empty later proves the field was there and was
    // read.
    std::string from, text, rtf = "x";
    // The fields are read in packet order, and the chain stops at the first one that cannot be
    // read.
    ASSERT_TRUE(r.U32(id) && r.U32(flags) && r.Lps(from) && r.Lps(text) && r.Lps(rtf));
    EXPECT_EQ(flags, 0x81u);
    EXPECT_EQ(ov::FromUtf16LeBytes(text), u"просто");
    EXPECT_TRUE(rtf.empty());
    EXPECT_TRUE(r.AtEnd());
}

TEST(OvtpOffline, AuthorisationRequestLetter) {
    ov::MimeLetter l;
    l.from = u"new@example.ru";
    l.flags = 0x8;
    ov::MimePart p;
    p.contentType = "application/x-ovtp-auth-req";
    // The body is base64 over a number and two length-prefixed UTF-16 strings; the first string
    // comes out as the requester's nick, the second as the message text.
    p.body =
        ov::Base64Encode(ov::Writer().U32(2).LpsUtf16(u"Новенький").LpsUtf16(u"Добавь меня").str());
    l.parts.push_back(p);
    bool ok = false;
    auto record = Read(l, &ok);
    ASSERT_TRUE(ok);
    // The letter's 0x8 is kept and the offline bit 0x1 is added.
    EXPECT_EQ(record->packet.messageFlags, 0x9u);
    EXPECT_EQ(Text(record->buffers.requesterNick), u"Новенький");
    EXPECT_EQ(Text(record->buffers.messageText), u"Добавь меня");
}

TEST(OvtpOffline, ConferenceLetters) {
    // title, sender and members are compared only for accepted letters, so refused cases leave
    // them empty.
    struct Case {
        const char* name;
        ov::MimeLetter letter;
        bool accepted;
        std::u16string title;
        std::u16string sender;
        std::vector<std::u16string> members;
    };
    auto conference = [](uint32_t type, std::vector<std::string> members = {}) {
        return ov::MultichatLetter(u"room@conf.example.ru", u"petr@example.ru", u"Обед", type,
                                   u"Идём", members);
    };
    // The letter is taken by value, so each case edits its own copy.
    auto with = [](ov::MimeLetter l, auto change) {
        change(l);
        return l;
    };
    // The type decides where petr, the letter's sender, ends up: types 0 and 3 keep him as sender,
    // 4 and 5 list him as the only member with an empty sender, and 6 shows him in neither place.
    // Type 3 also needs a member part that parses as XML and whose root has a child; a member
    // without an id is skipped, not refused. A subject that is not an encoded word, or is an empty
    // one, makes the room's address the title, while an encoded word lacking its end refuses the
    // letter.
    const Case cases[] = {
        {"type 0", conference(0), true, u"Обед", u"petr@example.ru", {}},
        {"type 3",
         conference(3, {"a@example.ru", "b@example.ru"}),
         true,
         u"Обед",
         u"petr@example.ru",
         {u"a@example.ru", u"b@example.ru"}},
        {"type 3, no member has an id",
         with(conference(3),
              [](auto& l) { l.parts[1].body = "<members><member name=\"x\"/></members>"; }),
         true,
         u"Обед",
         u"petr@example.ru",
         {}},
        {"type 3 without the member part",
         with(conference(3), [](auto& l) { l.parts.pop_back(); }),
         false,
         {},
         {},
         {}},
        {"type 3, root without child",
         with(conference(3), [](auto& l) { l.parts[1].body = "<members/>"; }),
         false,
         {},
         {},
         {}},
        {"type 3, member part not XML",
         with(conference(3), [](auto& l) { l.parts[1].body = "<members"; }),
         false,
         {},
         {},
         {}},
        {"type 4", conference(4), true, u"Обед", u"", {u"petr@example.ru"}},
        {"type 5", conference(5), true, u"Обед", u"", {u"petr@example.ru"}},
        {"type 6", conference(6), true, u"Обед", u"", {}},
        {"type 1", conference(1), false, {}, {}, {}},
        {"type 2", conference(2), false, {}, {}, {}},
        {"type 7", conference(7), false, {}, {}, {}},
        {"no sender", with(conference(0), [](auto& l) { l.sender.clear(); }), false, {}, {}, {}},
        {"plain subject",
         with(conference(0), [](auto& l) { l.subject = u"Просто тема"; }),
         true,
         u"room@conf.example.ru",
         u"petr@example.ru",
         {}},
        {"encoded word cut to its prefix",
         with(conference(0), [](auto& l) { l.subject = u"=?UTF-16LE?B?"; }),
         false,
         {},
         {},
         {}},
        {"encoded word one past its prefix",
         with(conference(0), [](auto& l) { l.subject = u"=?UTF-16LE?B?x"; }),
         false,
         {},
         {},
         {}},
        {"empty encoded word",
         with(conference(0),
              [](auto& l) {
                  l.subject =
                      u"=?UTF-16LE?B?"
                      u"?=";
              }),
         true,
         u"room@conf.example.ru",
         u"petr@example.ru",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        auto record = Read(c.letter, &ok);
        ASSERT_EQ(ok, c.accepted);
        if (!ok) {
            EXPECT_EQ(record->packet.messageCode, 0x101Du)
                << "a refused letter leaves the record as it was";
            continue;
        }
        // The mask looks at two bits only, the offline bit and 0x00400000; other bits may differ
        // between cases.
        EXPECT_EQ(record->packet.messageFlags & 0x00400001u, 0x00400001u);
        EXPECT_EQ(record->multichatTitle().ToStdString(), c.title)
            << ToString(record->multichatTitle().ToStdString());
        EXPECT_EQ(record->packet.multichatSender.ToStdString(), c.sender);
        std::vector<std::u16string> members;
        for (const ZENTO_CString& m : record->multichatMembers())
            members.push_back(m.ToStdString());
        // Comparing vectors checks the order of the members as well as their number.
        EXPECT_EQ(members, c.members);
    }
}

// The packet is outside input: every cut and every lying length is refused.
TEST(OvtpOffline, BrokenPacketsAreRefused) {
    const std::string letter = ov::BuildMimeLetter(ov::TextLetter(u"ivan@example.ru", u"Привет"));
    const Bytes whole = ov::BuildOfflineLetter(5, letter);
    OfflineLetterMessage out;
    ASSERT_TRUE(RewriteOfflineLetter(whole.data(), static_cast<uint32_t>(whole.size()), out));
    // The packet is an eight-byte id, a four-byte length and the letter. The cuts leave nothing,
    // part of the id, part of the length, a length with no letter behind it, and a letter one byte
    // short.
    for (size_t cut : {size_t{0}, size_t{7}, size_t{11}, size_t{12}, whole.size() - 1}) {
        OfflineLetterMessage o;
        EXPECT_FALSE(RewriteOfflineLetter(whole.data(), static_cast<uint32_t>(cut), o)) << cut;
    }
    Bytes lying = whole;
    // Offset 8 is the first byte after the id, so this changes the length and leaves the letter's
    // text alone.
    lying[8] = 0xFF;  // the LPS claims more than is there
    OfflineLetterMessage o;
    EXPECT_FALSE(RewriteOfflineLetter(lying.data(), static_cast<uint32_t>(lying.size()), o));
    // The explicit length keeps the leading NUL, which would otherwise end the string at once: the
    // NUL and ten characters make 11.
    const Bytes empty = ov::BuildOfflineLetter(5, std::string("\0From: a@b\n", 11));
    EXPECT_FALSE(RewriteOfflineLetter(empty.data(), static_cast<uint32_t>(empty.size()), o));
    // A null pointer must be refused even when the length claims 100 bytes.
    EXPECT_FALSE(RewriteOfflineLetter(nullptr, 100, o));
}

// Through the dispatcher row: the message keeps the letter's moment, the
// letter is acknowledged whether it was read or not.
class OvtpOfflineDispatch : public OvtpOpsTest {
protected:
    // The base SetUp runs first because the lines after it use what it prepares. The contact list
    // is delivered here so that letters in these tests come out at once instead of being held for
    // it.
    void SetUp() override {
        OvtpOpsTest::SetUp();
        im.ops.readOfflineLetter = ReadOfflineMessage;
        DeliverList(ov::SampleContactList());
    }
    // Scans everything sent so far and removes nothing, so a later call returns the earlier ids
    // again; the expected lists in the tests therefore grow.
    std::vector<uint64_t> Acks() {
        std::vector<uint64_t> ids;
        for (auto& m : im.sent) {
            if (m->messageCode != ov::code::kLetterAck)
                continue;
            auto ack = ov::DecodeLetterAck(BodyOf(*m));
            EXPECT_TRUE(ack) << ack.error;
            if (ack)
                ids.push_back(*ack);
        }
        return ids;
    }
};

TEST_F(OvtpOfflineDispatch, MessageKeepsTheLettersTimeAndIsAcknowledgedOnceStored) {
    ov::MimeLetter l = ov::TextLetter(u"anna@example.ru", u"Пока тебя не было");
    l.date = "Mon, 21 Dec 2009 13:45:07 +0300";
    Deliver(ov::code::kOfflineLetter,
            ov::BuildOfflineLetter(0x1122334455667788ull, ov::BuildMimeLetter(l)));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0]->fOffline);
    EXPECT_EQ(messages[0]->text, u"Пока тебя не было");
    EXPECT_EQ(messages[0]->peer, Contact(u"anna@example.ru"));
    platform::SYSTEMTIME utc{2009, 12, 1, 21, 10, 45, 7, 0};
    platform::FILETIME ft{};
    // 13:45:07 at +0300 is 10:45:07 UTC on the same Monday.
    ASSERT_TRUE(platform::SystemTimeToFileTime(&utc, &ft));
    EXPECT_EQ(messages[0]->time, platform::FileTimeToUInt64(ft));
    EXPECT_EQ(messages[0]->m_keyOrdinal, 1u);
    EXPECT_TRUE(Acks().empty()) << "acknowledged before it was stored";
    // m_release names the message to the dispatcher; the acknowledgement that follows carries the
    // letter's own id instead.
    im.ops.LettersStored({messages[0]->m_release});
    EXPECT_EQ(Acks(), (std::vector<uint64_t>{0x1122334455667788ull}));

    // Refused letters are acknowledged all the same, or the server sends them again.
    l.parts[0].body = "!!!!";
    // Letter 42 is well formed but its body is not base64, and 43 is no letter at all. Neither
    // yields a message, so there is no release number to wait for.
    Deliver(ov::code::kOfflineLetter, ov::BuildOfflineLetter(42, ov::BuildMimeLetter(l)));
    Deliver(ov::code::kOfflineLetter, ov::BuildOfflineLetter(43, "not a letter"));
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(Acks(), (std::vector<uint64_t>{0x1122334455667788ull, 42, 43}));
}

TEST_F(OvtpOfflineDispatch, LetterWithoutARealDateTakesTheTimeOfArrival) {
    ov::MimeLetter l = ov::TextLetter(u"anna@example.ru", u"Когда?");
    l.date = "Mon, 31 Feb 2009 13:45:07 +0300";
    // The clock is read before the delivery, which makes it a lower limit for the time of arrival.
    // The date in the letter is well formed but does not exist, since February has no 31st.
    platform::SYSTEMTIME before{};
    platform::GetSystemTime(&before);
    platform::FILETIME ft{};
    platform::SystemTimeToFileTime(&before, &ft);
    Deliver(ov::code::kOfflineLetter, ov::BuildOfflineLetter(1, ov::BuildMimeLetter(l)));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_GE(messages[0]->time, platform::FileTimeToUInt64(ft));
    // Its time is no date the server keeps: it is known again by the
    // server's id alone.
    EXPECT_EQ(messages[0]->m_keyOrdinal, 1u);
    EXPECT_EQ(messages[0]->m_serverId, 1u);
}

// A letter that carries a stranger's authorisation request reaches the
// screens as the request, with its letter's number and no key (it is no
// text of the history); acknowledged only once the screens say it is kept.
TEST_F(OvtpOfflineDispatch, ALetterWithARequestWaitsForTheScreensToKeepIt) {
    Deliver(ov::code::kOfflineLetter,
            ov::BuildOfflineLetter(77, ov::BuildMimeLetter(ov::AuthRequestLetter(
                                           u"ivan@example.ru", u"Иван", u"Добавь меня"))));
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0]->fAuthRequest);
    EXPECT_EQ(messages[0]->text, u"Добавь меня");
    EXPECT_EQ(messages[0]->m_keyOrdinal, 0u);
    // The release number is independent of the key: it is set although the ordinal is 0, because
    // the letter still has to be acknowledged.
    EXPECT_NE(messages[0]->m_release, 0u);
    EXPECT_TRUE(Acks().empty()) << "acknowledged before the request was kept";
    im.ops.LettersStored({messages[0]->m_release});
    EXPECT_EQ(Acks(), std::vector<uint64_t>{77});
}

// Each letter is known by the id the server gave it, which it hands over
// again with the letter and gives no other letter: letters alike (sender,
// date, text) are as many letters as ids, on every connection, and a letter
// without an id has no key.
TEST_F(OvtpOfflineDispatch, EachLetterIsKnownByItsOwnId) {
    ov::MimeLetter l = ov::TextLetter(u"anna@example.ru", u"?");
    ov::MimeLetter other = ov::TextLetter(u"anna@example.ru", u"!");
    ov::MimeLetter later = ov::TextLetter(u"anna@example.ru", u"?");
    later.date = "Mon, 21 Dec 2009 13:45:08 +0300";
    // Ids 0x0102030405060708, 3 and 0 carry the very same letter, so only the id can tell them
    // apart.
    const std::pair<uint64_t, ov::MimeLetter> letters[] = {
        {0x0102030405060708ULL, l}, {2, other}, {3, l}, {4, later}, {0, l}};
    const auto deliverAll = [&] {
        for (const auto& [id, letter] : letters) {
            Deliver(ov::code::kOfflineLetter,
                    ov::BuildOfflineLetter(id, ov::BuildMimeLetter(letter)));
        }
    };
    // Each pair is the key ordinal and the server id. The ordinal is 1 for every letter with an
    // id, even for repeated content, and id 0 gives {0, 0}.
    const std::vector<std::pair<uint32_t, uint64_t>> keys = {
        {1, 0x0102030405060708ULL}, {1, 2}, {1, 3}, {1, 4}, {0, 0}};
    // The second round delivers the same letters after BeginLetters and expects the same keys, so
    // nothing counted on one connection may carry over to the next.
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        im.ops.BeginLetters();
        deliverAll();
        std::vector<std::pair<uint32_t, uint64_t>> got;
        for (const auto& message : TakeMessages()) {
            got.emplace_back(message->m_keyOrdinal, message->m_serverId);
        }
        // This also fixes the count and the order: five letters in, five messages out, none
        // dropped as a duplicate.
        EXPECT_EQ(got, keys);
    }
}

// A letter read before the contact list came waits for it unacknowledged;
// one still held when a new connection begins is not acknowledged at all:
// the server sends it again there.
class OvtpOfflineBeforeTheList : public OvtpOpsTest {
protected:
    // No contact list is delivered here; each test sends its letter first and the list afterwards.
    void SetUp() override {
        OvtpOpsTest::SetUp();
        im.ops.readOfflineLetter = ReadOfflineMessage;
    }
    std::vector<uint64_t> Acks() {
        std::vector<uint64_t> ids;
        for (auto& m : im.sent) {
            if (m->messageCode == ov::code::kLetterAck) {
                ids.push_back(*ov::DecodeLetterAck(BodyOf(*m)));
            }
        }
        return ids;
    }
    void Letter(uint64_t id, const std::u16string& text) {
        Deliver(ov::code::kOfflineLetter,
                ov::BuildOfflineLetter(
                    id, ov::BuildMimeLetter(ov::TextLetter(u"anna@example.ru", text))));
    }
};

TEST_F(OvtpOfflineBeforeTheList, AHeldLetterIsAcknowledgedOnlyOnceStored) {
    Letter(5, u"до списка");
    // The letter has been read but is held back, so neither a message nor an acknowledgement shows
    // yet.
    EXPECT_TRUE(TakeMessages().empty());
    // The arrival of the list is what lets the held letter out.
    DeliverList(ov::SampleContactList());
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->text, u"до списка");
    // Leaving the hold is not enough for an acknowledgement; it still waits for LettersStored.
    EXPECT_TRUE(Acks().empty());
    im.ops.LettersStored({messages[0]->m_release});
    EXPECT_EQ(Acks(), (std::vector<uint64_t>{5}));
}

TEST_F(OvtpOfflineBeforeTheList, ALetterHeldWhenTheConnectionEndsIsLeftToTheServer) {
    Letter(6, u"снова");
    // Starting a new connection drops the held copy. If it were kept, the list would let out two
    // messages for letter 6 instead of one.
    im.ops.BeginLetters();
    // The server sends it again on the new connection: it counts once.
    Letter(6, u"снова");
    DeliverList(ov::SampleContactList());
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->m_keyOrdinal, 1u);
    EXPECT_TRUE(Acks().empty());
    im.ops.LettersStored({messages[0]->m_release});
    // One acknowledgement for the two deliveries: the dropped copy never gets its own.
    EXPECT_EQ(Acks(), (std::vector<uint64_t>{6}));
}

}  // namespace
