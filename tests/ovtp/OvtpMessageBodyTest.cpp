// The incoming-message reader over bodies built by the fake server's own
// encoder, and over hand-made broken ones.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "platform/CodePage.h"

#include "ovtp/OvtpBodyRecords.h"
#include "tests/ovtp/OvtpTestBytes.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"

using namespace ovtp_test;
namespace po = peers::ovtp;

namespace {

// Feeds message bodies to ReadMessageBody and checks the verdict together with the record it
// filled. ReadMessage encodes a described message with the fake server's encoder and passes the
// bytes to ReadBody, while bodies which that encoder would not make are put together from hex and
// go to ReadBody directly. Read owns the record and keeps it after a refusal too. The tests at the
// end skip this path and call the notice, list, line-break and status functions on their own.
// Throughout, a damaged rich-text part only costs the message that part, whereas a damaged sender,
// text, authorisation block or replacement text refuses it.
struct Read {
    std::unique_ptr<ZENTO_CIMMessage> record;
    bool accepted;
    std::u16string text() const { return Text(record->buffers.messageText); }
};

// The record must exist before it can be read into, so the verdict starts as false and is set once
// the reader has filled the record in place.
Read ReadBody(const Bytes& body) {
    Read r{RecordWithBody(body), false};
    r.accepted = ReadMessageBody(*r.record);
    return r;
}

Read ReadMessage(const po::IncomingMessage& m) {
    return ReadBody(po::BuildIncomingMessage(m));
}

// Brace-made parts without naming every field.
struct Mcb : po::MultichatBlock {
    // Only the type and title are required. Mcb adds no fields to its base, so assigning one to a
    // message's multichat block loses nothing. An absent extra text is an empty optional, which
    // differs from an extra text that is present but empty.
    Mcb(uint32_t t, std::u16string ti, std::string s = "", std::vector<std::string> m = {},
        std::optional<std::string> e = {}) {
        type = t;
        title = std::move(ti);
        sender = std::move(s);
        members = std::move(m);
        extra = std::move(e);
    }
};

// The count is given apart from the texts, so a test can announce fewer or more items than it
// supplies, as the one with count 2 and flag 0x8000 does.
po::RichPart Rich(uint32_t count, std::u16string rtf, uint32_t color = 0,
                  std::u16string third = u"") {
    po::RichPart p;
    p.count = count;
    p.rtf = std::move(rtf);
    p.color = color;
    p.third = std::move(third);
    return p;
}

// Puts the four-byte little-endian count before the bytes: "ab" becomes 02 00 00 00 61 62. It is
// used to nest hand-made blocks inside a body.
std::string Lps(std::string_view bytes) {
    return po::Writer().Lps(bytes).str();
}

}  // namespace

TEST(OvtpMessageBody, PlainUtf16AndCp1251Texts) {
    Read plain = ReadMessage(po::PlainMessage(42, u"ann@mail.ru", u"Привет, world"));
    ASSERT_TRUE(plain.accepted);
    EXPECT_EQ(plain.record->packet.messageId, 42u);
    EXPECT_EQ(Text(plain.record->packet.fromText), u"ann@mail.ru");
    EXPECT_EQ(plain.text(), u"Привет, world");

    po::IncomingMessage m = po::PlainMessage(1, u"ann@mail.ru", u"Ёлка");
    // Without this flag the same fields are read as UTF-16; with it, as one windows-1251 byte per
    // character.
    m.flags = po::flag::kCp1251;
    Read cp = ReadMessage(m);
    ASSERT_TRUE(cp.accepted);
    EXPECT_EQ(cp.text(), u"Ёлка");
}

// Short ASCII senders and texts skip the code page; random 8-bit texts of
// every length around that cut, ASCII or not, with or without a zero byte,
// must read as the code page converts them up to their first zero.
TEST(OvtpMessageBody, EightBitTextsReadAsTheCodePageConvertsThem) {
    // A fixed seed gives the same texts on every run, so the round number in a failure is enough
    // to find its input again.
    std::mt19937 random(49);
    for (int round = 0; round < 400; ++round) {
        const int length = static_cast<int>(random() % 48);
        // Every third round draws bytes from 1 to 255, the others from 1 to 127, so pure ASCII
        // texts are common. Zero is never drawn here; it is only placed on purpose below.
        const int top = round % 3 == 0 ? 0xFF : 0x7F;
        std::string bytes;
        for (int i = 0; i < length; ++i) {
            bytes.push_back(static_cast<char>(1 + random() % top));
        }
        if (round % 7 == 0 && length > 0) {
            bytes[random() % length] = 0;
        }
        // Without a zero byte find returns npos and substr keeps the whole text.
        const std::string visible = bytes.substr(0, bytes.find('\0'));
        // One unit per byte is enough room, since windows-1251 is a single-byte code page.
        std::u16string expected(visible.size(), u'\0');
        const int units = platform::MultiByteToWideChar(
            platform::CP_1251, visible.data(), static_cast<int>(visible.size()), expected.data(),
            static_cast<int>(expected.size()));
        expected.resize(static_cast<std::size_t>(units));

        // The same bytes serve as sender and as text, so both fields are checked against one
        // expectation. The four zero bytes at the end bring no replacement text, so the message
        // text stands.
        const std::string body =
            po::Writer().U32(7).U32(po::flag::kCp1251).Lps(bytes).Lps(bytes).U32(0).str();
        Read r = ReadBody(Bytes(body.begin(), body.end()));
        SCOPED_TRACE(round);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(Text(r.record->packet.fromText), expected);
        EXPECT_EQ(r.text(), expected);
    }
}

// Every short length, with a zero byte and a byte above 0x7F at every place
// before, at and after each other: the one-pass widening stops where the
// code page's conversion does, also inside an eight-byte word or the last
// overlapping one.
TEST(OvtpMessageBody, ShortEightBitTextsEndAndFallBackWhereTheConversionDoes) {
    // Starting both loops at -1 adds the runs without a zero byte, without a high byte, and
    // without either. For lengths 0 to 40 that makes 23821 bodies.
    constexpr int kNone = -1;
    for (int length = 0; length <= 40; ++length) {
        for (int zeroAt = kNone; zeroAt < length; ++zeroAt) {
            for (int highAt = kNone; highAt < length; ++highAt) {
                std::string bytes;
                for (int i = 0; i < length; ++i) {
                    // Cycling letters make neighbouring eight-byte words differ, so a word copied
                    // to the wrong place or copied twice shows up in the comparison.
                    bytes.push_back(static_cast<char>('a' + i % 26));
                }
                if (highAt != kNone) {
                    bytes[static_cast<std::size_t>(highAt)] = static_cast<char>(0xC6);
                }
                // Written after the high byte, so where both positions coincide the zero wins and
                // the text ends there.
                if (zeroAt != kNone) {
                    bytes[static_cast<std::size_t>(zeroAt)] = 0;
                }
                const std::string visible = bytes.substr(0, bytes.find('\0'));
                std::u16string expected(visible.size(), u'\0');
                expected.resize(static_cast<std::size_t>(platform::MultiByteToWideChar(
                    platform::CP_1251, visible.data(), static_cast<int>(visible.size()),
                    expected.data(), static_cast<int>(expected.size()))));

                const std::string body =
                    po::Writer().U32(7).U32(po::flag::kCp1251).Lps(bytes).Lps(bytes).U32(0).str();
                Read r = ReadBody(Bytes(body.begin(), body.end()));
                SCOPED_TRACE(testing::Message() << length << " " << zeroAt << " " << highAt);
                ASSERT_TRUE(r.accepted);
                // ASSERT rather than EXPECT: the first mismatch ends the test instead of repeating
                // itself through thousands of combinations.
                ASSERT_EQ(Text(r.record->packet.fromText), expected);
                ASSERT_EQ(r.text(), expected);
            }
        }
    }
}

TEST(OvtpMessageBody, ShortBodiesAreRefused) {
    // Seven bytes do not hold the message id and flags. The next body holds both but has no sender
    // count.
    EXPECT_FALSE(ReadBody(Hex("01000000 000000")).accepted);
    EXPECT_FALSE(ReadBody(Hex("01000000 00000000")).accepted);
    EXPECT_FALSE(ReadBody(Hex("01000000 00000000 05000000 6162")).accepted);  // from cut short
    // The text count ffffffff would be -1 as a signed number, so it must not slip under a check
    // against the bytes left.
    EXPECT_FALSE(
        ReadBody(Hex("01000000 00000000 01000000 61 ffffffff")).accepted);  // text count huge
    EXPECT_FALSE(ReadBody({}).accepted);
}

TEST(OvtpMessageBody, TypingNoticeWithEmptyText) {
    Read r = ReadMessage(po::TypingNotice(5, u"a@b"));
    ASSERT_TRUE(r.accepted);
    // An empty text is a valid text, not a missing one, so the message is still accepted.
    EXPECT_EQ(r.text(), u"");
    EXPECT_EQ(r.record->packet.messageFlags, 0x400u);
}

TEST(OvtpMessageBody, AuthorisationBlockCounts) {
    // These are the values on both sides of each limit: 2 and 100 are the lowest and highest
    // counts accepted.
    for (uint32_t count : {1u, 2u, 100u, 101u}) {
        SCOPED_TRACE(count);
        po::IncomingMessage m = po::AuthRequestMessage(1, u"a@b", u"Ник", u"Добавь");
        m.authCount = count;
        Read r = ReadMessage(m);
        EXPECT_EQ(r.accepted, count == 2 || count == 100);
        // With a valid count the block supplies both the nick and the message text, and the
        // highest count gives the same two as the lowest.
        if (r.accepted) {
            EXPECT_EQ(Text(r.record->buffers.requesterNick), u"Ник");
            EXPECT_EQ(r.text(), u"Добавь");
        }
    }
    po::IncomingMessage cp = po::AuthRequestMessage(1, u"a@b", u"Ник", u"Текст");
    // The flag is added with |= because plain assignment would drop those set by
    // AuthRequestMessage.
    cp.flags |= po::flag::kCp1251;
    Read r = ReadMessage(cp);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(r.text(), u"Текст");
}

TEST(OvtpMessageBody, AuthorisationBlockThatIsNotBase64IsRefused) {
    // "!!!!" decodes to nothing: a failed part, never a negative size.
    Bytes body =
        Cat({Hex("01000000 08000000 03000000"), Ascii("a@b"), Hex("04000000"), Ascii("!!!!")});
    EXPECT_FALSE(ReadBody(body).accepted);
    // An empty block is refused as well, unlike the empty plain text of a typing notice.
    Bytes empty = Cat({Hex("01000000 08000000 03000000"), Ascii("a@b"), Hex("00000000")});
    EXPECT_FALSE(ReadBody(empty).accepted);
}

TEST(OvtpMessageBody, OfflineAndSmsLineBreaks) {
    po::IncomingMessage m = po::PlainMessage(1, u"a@b", u"a\nb\r\nc");
    m.flags = po::flag::kOffline;
    // Only the bare LF gains a CR. The CR LF already there is not doubled, so converted text has
    // one form throughout.
    EXPECT_EQ(ReadMessage(m).text(), u"a\r\nb\r\nc");
    Read sms = ReadMessage(po::SmsMessage(1, u"+7900", u"x\ny"));
    ASSERT_TRUE(sms.accepted);
    EXPECT_EQ(sms.text(), u"x\r\ny");
}

TEST(OvtpMessageBody, FlagDecisionTable) {
    struct Case {
        uint32_t flags;
        bool accepted;
    };
    for (const Case& c :
         {Case{0x20, false}, Case{0x200, false}, Case{0x8000, false}, Case{0x40, true},
          Case{0x2000, true}, Case{0x8020, false}, Case{0x408, true}, Case{0x0, true}}) {
        SCOPED_TRACE(c.flags);
        po::IncomingMessage m = po::PlainMessage(1, u"a@b", u"t");
        m.flags = c.flags;
        // Flag 0x8 announces an authorisation block, so the encoder needs a nick and a text to
        // fill it. Otherwise the 0x408 row would be testing a broken block instead of its flags.
        if (c.flags & 0x8) {
            m.authNick = u"n";
            m.authText = u"t";
        }
        EXPECT_EQ(ReadMessage(m).accepted, c.accepted);
    }
}

TEST(OvtpMessageBody, RichTextPart) {
    Read wake = ReadMessage(po::WakeUpMessage(1, u"a@b", u"Проснись"));
    ASSERT_TRUE(wake.accepted);
    EXPECT_EQ(Text(wake.record->buffers.richText), u"{\\rtf1\\ansi Проснись}");
    EXPECT_EQ(wake.record->buffers.richTextColor, 0x00FFFFFFu);
    EXPECT_EQ(wake.record->packet.messageFlags & 0x80, 0x80u);
    // The wake-up message has no third text, so the pointer stays null; it must be checked before
    // use.
    EXPECT_EQ(wake.record->buffers.richTextExtra, nullptr);

    for (uint32_t count : {3u, 4u}) {
        po::IncomingMessage m = po::PlainMessage(1, u"a@b", u"t");
        // 0x8080 joins the rich-text flag 0x80 with 0x8000, which asks for the third text. Counts
        // 3 and 4 both deliver it, and both flags then stay set.
        m.flags = 0x8080;
        m.rich = Rich(count, u"{\\rtf1}", 7, u"третий");
        Read r = ReadMessage(m);
        ASSERT_TRUE(r.accepted);
        EXPECT_EQ(Text(r.record->buffers.richTextExtra), u"третий");
        EXPECT_EQ(r.record->packet.messageFlags, 0x8080u);
    }
}

TEST(OvtpMessageBody, BrokenRichTextPartKeepsThePlainMessage) {
    po::IncomingMessage needsThird = po::PlainMessage(1, u"a@b", u"t");
    needsThird.flags = 0x8080;
    // Count 2 leaves out the third text that 0x8000 demands, so the part fails. Only 0x80 is
    // cleared, taking 0x8080 to 0x8000, and the message is accepted although 0x8000 alone is
    // refused in the table above.
    needsThird.rich = Rich(2, u"{\\rtf1}");
    Read r = ReadMessage(needsThird);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.record->packet.messageFlags, 0x8000u);
    EXPECT_EQ(r.text(), u"t");

    // Base64 that is not, and a zlib stream that is cut short.
    for (std::string part : {std::string("****"), std::string()}) {
        // Flags 0x80, sender a@b, and the two-byte UTF-16 text "t", followed by the faulty part.
        Bytes body = Cat({Hex("01000000 80000000 03000000"), Ascii("a@b"), Hex("02000000 7400"),
                          Ascii(Lps(part))});
        Read broken = ReadBody(body);
        EXPECT_TRUE(broken.accepted);
        // The cleared flag is how later code learns that there is no rich text, so it must never
        // stay set for a part that failed.
        EXPECT_EQ(broken.record->packet.messageFlags, 0u);
    }
    // The base64 itself is sound here, so the failure comes one step later, when the inflating
    // runs out of input.
    std::string cut = po::Base64Encode(po::ZlibStore("0123456789").substr(0, 8));
    Read truncated = ReadBody(Cat(
        {Hex("01000000 80000000 03000000"), Ascii("a@b"), Hex("02000000 7400"), Ascii(Lps(cut))}));
    EXPECT_TRUE(truncated.accepted);
    EXPECT_EQ(truncated.record->packet.messageFlags, 0u);
}

TEST(OvtpMessageBody, InflatingStopsAtTheCeiling) {
    // A small part that inflates to 24 MB: past any buffer the part may use.
    std::vector<unsigned char> zeros(24u << 20, 0);
    // The size goes in as the room available and comes back from compress2 as the bytes used, so
    // the buffer is shrunk to it afterwards.
    uLongf size = compressBound(zeros.size());
    std::vector<unsigned char> packed(size);
    ASSERT_EQ(compress2(packed.data(), &size, zeros.data(), zeros.size(), 1), Z_OK);
    packed.resize(size);
    std::string text = po::Base64Encode(std::string(packed.begin(), packed.end()));
    Bytes body = Cat(
        {Hex("01000000 80000000 03000000"), Ascii("a@b"), Hex("02000000 7400"), Ascii(Lps(text))});
    Read r = ReadBody(body);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.record->packet.messageFlags, 0u);
    // Nothing inflated before the ceiling is handed over: a part is kept whole or not at all.
    EXPECT_EQ(r.record->buffers.richText, nullptr);
}

TEST(OvtpMessageBody, MultichatBlocks) {
    struct Case {
        const char* name;
        uint32_t flags;
        Mcb block;
        bool accepted;
        std::u16string sender;
        std::vector<std::u16string> members;
    };
    // The block can change the verdict reached from the flags. Types 2 and 6 accept even with
    // 0x20, which alone refuses; types 1 and 9 leave the verdict as it was; type 7 refuses. An
    // empty title, an empty sender for type 0, or an empty member for types 2 and 5 refuses too.
    const Case cases[] = {
        {"type 0", 0x00400000, {0, u"Чат", "bob@mail.ru"}, true, u"bob@mail.ru", {}},
        {"type 0 empty sender", 0x00400000, {0, u"Чат", ""}, false, u"", {}},
        {"type 1 keeps refusal", 0x00400020, {1, u"Чат"}, false, u"", {}},
        {"type 1 keeps acceptance", 0x00400000, {1, u"Чат"}, true, u"", {}},
        {"type 2", 0x00400020, {2, u"Чат", "", {"a@b", "c@d"}, "x"}, true, u"", {u"a@b", u"c@d"}},
        {"type 2 empty member", 0x00400000, {2, u"Чат", "", {"a@b", ""}}, false, u"", {}},
        {"type 3", 0x00400000, {3, u"Чат", "s@t", {"a@b"}}, true, u"s@t", {u"a@b"}},
        {"type 4", 0x00400000, {4, u"Чат", "", {"m@n"}}, true, u"", {u"m@n"}},
        {"type 5 empty", 0x00400000, {5, u"Чат", "", {""}}, false, u"", {}},
        {"type 6 accepts 0x20", 0x00400020, {6, u"Чат"}, true, u"", {}},
        {"type 7", 0x00400000, {7, u"Чат"}, false, u"", {}},
        {"type 9 keeps refusal", 0x00408000, {9, u"Чат"}, false, u"", {}},
        {"empty title", 0x00400000, {6, u""}, false, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        po::IncomingMessage m = po::PlainMessage(1, u"conf@chat", u"text");
        m.flags = c.flags;
        m.multichat = c.block;
        Read r = ReadMessage(m);
        EXPECT_EQ(r.accepted, c.accepted);
        // The fields of a refused message are not promised anything, so they are compared only for
        // accepted rows.
        if (!c.accepted)
            continue;
        EXPECT_EQ(r.record->multichatTitle(), ZENTO_CString(c.block.title));
        EXPECT_EQ(r.record->packet.multichatSender, ZENTO_CString(c.sender));
        std::vector<std::u16string> members;
        for (const auto& s : r.record->multichatMembers()) members.push_back(s.ToStdString());
        EXPECT_EQ(members, c.members);
        EXPECT_EQ(r.text(), u"text");
    }
}

TEST(OvtpMessageBody, MultichatAfterRichPartAndExtraText) {
    po::IncomingMessage m = po::PlainMessage(1, u"conf@chat", u"t");
    // 0x400000 and 0x80 together put the rich-text part ahead of the multichat block. If the
    // reader consumed the wrong number of bytes for the first, the second would start in the wrong
    // place.
    m.flags = 0x00400080;
    m.rich = Rich(2, u"{\\rtf1}");
    m.multichat = Mcb(2, u"Т", "", {"a@b"}, "extra");
    Read r = ReadMessage(m);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(r.record->multichatExtra(), ZENTO_CString(u"extra"));
    EXPECT_EQ(r.record->packet.multichatType, 2u);
}

TEST(OvtpMessageBody, MemberListCountBeyondItsBytesIsSkipped) {
    // Type 2 whose list claims a million entries in 8 bytes.
    std::string list = Lps(po::Writer().U32(1000000).U32(0).str());
    std::string block = po::Writer().U32(2).LpsUtf16(u"T").Raw(list).str();
    Bytes body = Cat({Hex("01000000 00004000 03000000"), Ascii("a@b"), Hex("02000000 7400"),
                      Ascii(Lps(block)), Hex("00000000")});
    Read r = ReadBody(body);
    // A list that cannot be read is passed over and leaves no members, while a readable list with
    // an empty member refuses the message.
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(r.record->multichatMembers().empty());
}

TEST(OvtpMessageBody, ReplacementText) {
    po::IncomingMessage m = po::PlainMessage(1, u"a@b", u"old");
    m.base64Text = u"новый";
    Read r = ReadMessage(m);
    ASSERT_TRUE(r.accepted);
    EXPECT_EQ(r.text(), u"новый");

    // Without a replacement the body ends at its slot, and the original text is kept.
    po::IncomingMessage endsAtSlot = po::PlainMessage(1, u"a@b", u"kept");
    EXPECT_EQ(ReadMessage(endsAtSlot).text(), u"kept");

    // One more zero count than in the case above: now a replacement is present but empty, so it
    // wipes the text "t" instead of leaving it.
    Bytes zeroCount = Cat({Hex("01000000 00000000 03000000"), Ascii("a@b"), Hex("02000000 7400"),
                           Hex("00000000 00000000")});
    Read empty = ReadBody(zeroCount);
    ASSERT_TRUE(empty.accepted);
    EXPECT_EQ(empty.text(), u"");

    for (const char* broken : {"####", "AAAAAA==", "AQAAAA=="}) {  // junk, count 0, no text
        SCOPED_TRACE(broken);
        // Once a replacement is announced it has to be readable. The reader does not fall back to
        // the original text, unlike with a broken rich-text part.
        Bytes body = Cat({Hex("01000000 00000000 03000000"), Ascii("a@b"), Hex("02000000 7400"),
                          Hex("00000000"), Ascii(Lps(broken))});
        EXPECT_FALSE(ReadBody(body).accepted);
    }
}

TEST(OvtpMessageBody, ServerNotice) {
    // Nine bytes: the first eight are taken and the last is ignored. The shorter body below is
    // filled up with zeros, and only an empty one is refused.
    auto full = RecordWithBody(Hex("0102030405060708 09"));
    ASSERT_TRUE(ReadServerNoticeBody(*full));
    EXPECT_EQ(Bytes(full->noticeValue, full->noticeValue + 8), Hex("0102030405060708"));
    auto shortBody = RecordWithBody(Hex("aabbcc"));
    ASSERT_TRUE(ReadServerNoticeBody(*shortBody));
    EXPECT_EQ(Bytes(shortBody->noticeValue, shortBody->noticeValue + 8), Hex("aabbcc0000000000"));
    auto empty = RecordWithBody({});
    EXPECT_FALSE(ReadServerNoticeBody(*empty));
}

TEST(OvtpBodyHelpers, LpsListRoundTripAndLimits) {
    ZENTO_CVector<ZENTO_CReaderWriter> entries(2);
    entries[0].WriteLps("ab", 2);
    entries[1].WriteLps("", 0);
    ZENTO_CReaderWriter out;
    WriteLpsList(out, entries);
    Bytes written = Written(out);
    // The leading length counts what follows it: 4 for the entry count, 4 + 2 for "ab" and 4 for
    // the empty entry make 14, or 0e.
    EXPECT_EQ(written, Hex("0e000000 02000000 02000000 6162 00000000"));

    ZENTO_CBufferInputStream in(written.data(), static_cast<int>(written.size()));
    ZENTO_CVector<ZENTO_CReaderWriter> back;
    ASSERT_TRUE(ReadLpsList(in, back));
    ASSERT_EQ(back.size(), 2u);
    // An entry comes back with its own count still in front, just as it was written.
    EXPECT_EQ(Written(back[0]), Hex("02000000 6162"));

    // A list of length 0 has no entry count at all and still reads as a valid, empty list.
    Bytes emptyList = Hex("00000000");
    ZENTO_CBufferInputStream emptyIn(emptyList.data(), 4);
    back.clear();
    EXPECT_TRUE(ReadLpsList(emptyIn, back));
    EXPECT_TRUE(back.empty());

    // After the count, 10 bytes remain, enough for two entries of at least 4, so reading starts.
    // The second claims 5 bytes that are not there, so the call fails with the first entry already
    // stored; callers must go by the return value.
    Bytes cut = Hex("0e000000 02000000 02000000 6162 05000000");  // second entry cut short
    ZENTO_CBufferInputStream cutIn(cut.data(), static_cast<int>(cut.size()));
    back.clear();
    EXPECT_FALSE(ReadLpsList(cutIn, back));
    EXPECT_EQ(back.size(), 1u);

    // Length 10 less the count leaves 6 bytes, but two entries need at least 8, so this fails
    // before any entry is stored.
    Bytes tooMany = Hex("0a000000 02000000 02000000 6162");  // two entries cannot fit in 6 bytes
    ZENTO_CBufferInputStream tooManyIn(tooMany.data(), static_cast<int>(tooMany.size()));
    back.clear();
    EXPECT_FALSE(ReadLpsList(tooManyIn, back));
    EXPECT_TRUE(back.empty());
}

TEST(OvtpBodyHelpers, LineBreakTexts) {
    // The three functions treat a lone CR differently: the first removes it, the other two leave
    // it alone. NormalizeLineBreaks adds a CR only to an LF that lacks one.
    EXPECT_EQ(RemoveLineBreaks(u"a\r\nb\nc\r"), ZENTO_CString(u"abc"));
    EXPECT_EQ(CrLfToLf(u"a\r\nb\rc\n"), ZENTO_CString(u"a\nb\rc\n"));
    EXPECT_EQ(NormalizeLineBreaks(u"\n\r\n\r"), ZENTO_CString(u"\r\n\r\n\r"));
}

TEST(OvtpBodyHelpers, UserStatus) {
    po::StatusChange change;
    change.status = 0x104;
    change.uri = "status_chat";
    change.title = u"Чат";
    change.description = u"готов";
    change.address = u"ann@mail.ru";
    change.unused = 9;
    change.clientDescription = u"client";
    Bytes body = po::BuildStatusChange(change);
    ZENTO_CBufferInputStream in(body.data(), static_cast<int>(body.size()));
    OvtpUserStatus s = ReadUserStatusBody(in);
    EXPECT_EQ(s.status, 0x104u);
    EXPECT_EQ(s.statusUri, ZENTO_CString(u"status_chat"));
    EXPECT_EQ(s.statusDescription, ZENTO_CString(u"готов"));
    EXPECT_EQ(s.address, ZENTO_CString(u"ann@mail.ru"));
    EXPECT_EQ(s.unused, 9u);
    EXPECT_EQ(s.clientDescription, ZENTO_CString(u"client"));

    // Cut inside the title: what follows is empty, never read past the body.
    Bytes cut(body.begin(), body.begin() + 4 + 4 + 11 + 3);
    ZENTO_CBufferInputStream cutIn(cut.data(), static_cast<int>(cut.size()));
    OvtpUserStatus partial = ReadUserStatusBody(cutIn);
    // Fields read before the cut keep their values, and the function reports no failure, so a
    // caller sees a short body only as empty fields.
    EXPECT_EQ(partial.statusUri, ZENTO_CString(u"status_chat"));
    EXPECT_TRUE(partial.address.IsEmpty());
}
