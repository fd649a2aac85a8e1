/*
 * Checks the smile table and the parser that splits a message into plain text and smile tags.
 * Tokens and TaggedTokens drive the parser until it gives neither text nor a smile, telling a
 * smile from the end by the entry's id. PlainTokens reads the same text with string searches alone
 * and gives the result the parser must match. Fixed cases pin down broken tags, number limits and
 * the entry fields that are left alone. A repeatable pseudo-random run then compares both readings
 * on texts stitched from pieces of tags.
 */
#include <gtest/gtest.h>

#include "imcore/SmileCodes.h"

namespace {

struct Token {
    std::u16string text;
    int32_t id;
    bool operator==(const Token&) const = default;
};

// A non-empty return is text, an empty one with a non-zero id is a smile, and an empty one with id
// 0 is the end. The cap turns a parser that never ends into a failure instead of a hang. The end
// takes a call of its own, so a text given here may hold at most 99 tokens.
std::vector<Token> Tokens(std::u16string text) {
    COvtpSmileParser parser(std::move(text));
    std::vector<Token> out;
    for (int i = 0; i < 100; ++i) {
        SmileCodeEntry smile;
        // The 0 that marks the end has to come from the parser: a call that left the id alone
        // would show up as smile -1.
        smile.id = -1;
        std::u16string t = parser.GetNextToken(smile);
        if (!t.empty()) {
            out.push_back({t, 0});
        } else if (smile.id != 0) {
            out.push_back({u"", smile.id});
        } else {
            return out;
        }
    }
    ADD_FAILURE() << "parser did not end";
    return out;
}

}  // namespace

TEST(SmileCodes, Tables) {
    std::vector<int32_t> ids = GetSmileIdList();
    ASSERT_EQ(ids.size(), 33u);
    EXPECT_EQ(ids.front(), 400);
    EXPECT_EQ(ids.back(), 432);
    EXPECT_EQ(GetSmileCodeEntry(405).code, u"::");
    EXPECT_EQ(GetSmileCodeEntry(424).code, u":Ой, ё:");
    EXPECT_EQ(GetSmileCodeEntry(432).name, u"Ктулху");
    // 433 is one past the last id. A miss gives an entry with id 0 and no code.
    SmileCodeEntry none = GetSmileCodeEntry(433);
    EXPECT_EQ(none.id, 0);
    EXPECT_TRUE(none.code.empty());
    auto images = GetSmileImageTable();
    ASSERT_EQ(images.size(), 33u);
    EXPECT_EQ(images[23].id, 423);
    EXPECT_EQ(images[23].file, u"scratch_one-s_head.png");
    EXPECT_EQ(images[32].file, u"kut.png");
}

TEST(SmileCodes, FormatTags) {
    EXPECT_EQ(FormatSmileTag(400), u"<SMILE>id=400 alt='::'</SMILE>");
    EXPECT_EQ(FormatSmileTag(426), u"<SMILE>id=426 alt=':Улыбаюсь:'</SMILE>");
    // An id outside the table still gives a well-formed tag, only with an empty alt.
    EXPECT_EQ(FormatSmileTag(999), u"<SMILE>id=999 alt=''</SMILE>");
}

TEST(SmileCodes, EveryTagParsesBack) {
    for (int32_t id : GetSmileIdList()) {
        COvtpSmileParser parser(u"x" + FormatSmileTag(id));
        SmileCodeEntry smile;
        EXPECT_EQ(parser.GetNextToken(smile), u"x");
        EXPECT_EQ(parser.GetNextToken(smile), u"");
        EXPECT_EQ(smile.id, id);
        EXPECT_EQ(smile.code, GetSmileCodeEntry(id).code);
        EXPECT_EQ(smile.tagText, FormatSmileTag(id));
        // The entry still holds the last smile here, so the 0 below shows that the parser clears
        // the id at the end of the text.
        EXPECT_EQ(parser.GetNextToken(smile), u"");
        EXPECT_EQ(smile.id, 0);
    }
}

TEST(SmileCodes, ParserTokens) {
    EXPECT_EQ(Tokens(u"Hi" + FormatSmileTag(426) + u"!"),
              (std::vector<Token>{{u"Hi", 0}, {u"", 426}, {u"!", 0}}));
    EXPECT_TRUE(Tokens(u"").empty());
    // An id that is 0 or not a number becomes 426. A smile handed out with id 0 would look like
    // the end to the caller.
    EXPECT_EQ(Tokens(u"<SMILE>id=abc alt='x'</SMILE>"), (std::vector<Token>{{u"", 426}}));
    EXPECT_EQ(Tokens(u"<SMILE>id=0 alt='x'</SMILE>"), (std::vector<Token>{{u"", 426}}));
    // Blanks and a plus sign before the digits are skipped.
    EXPECT_EQ(Tokens(u"<SMILE>id= +417 alt='x'</SMILE>"), (std::vector<Token>{{u"", 417}}));
}

// For an id the table lacks, only the id is certain to be new: code and name keep their old
// values, so a caller that reuses one entry must not take them for this smile's.
TEST(SmileCodes, UnknownIdKeepsWhatTheEntryHeld) {
    COvtpSmileParser parser(u"<SMILE>id=999 alt='x'</SMILE>");
    SmileCodeEntry smile;
    smile.code = u"old";
    smile.name = u"kept";
    EXPECT_EQ(parser.GetNextToken(smile), u"");
    EXPECT_EQ(smile.id, 999);
    EXPECT_EQ(smile.code, u"old");
    EXPECT_EQ(smile.name, u"kept");
}

TEST(SmileCodes, BrokenTags) {
    COvtpSmileParser parser(u"<SMILE>id=401 alt='x'");
    SmileCodeEntry smile;
    EXPECT_EQ(parser.GetNextToken(smile), u"");
    // Without a closing mark just the ten characters of the tag's start are consumed, and the
    // digits after it come back as text.
    EXPECT_EQ(smile.tagText, u"<SMILE>id=");
    EXPECT_EQ(parser.GetNextToken(smile), u"401 alt='x'");

    // An unclosed tag swallows everything up to the next tag's closing mark.
    std::u16string text = u"<SMILE>id=401 " + FormatSmileTag(402) + u"z";
    COvtpSmileParser swallow(text);
    SmileCodeEntry first;
    EXPECT_EQ(swallow.GetNextToken(first), u"");
    EXPECT_EQ(first.id, 401);
    EXPECT_EQ(first.tagText, text.substr(0, text.size() - 1));
    EXPECT_EQ(swallow.GetNextToken(first), u"z");
}

TEST(SmileCodes, NumbersUse32BitArithmetic) {
    // 4294967722 is 2^32 + 426, so keeping the low 32 bits would give a real smile. The value
    // stops at the largest int32_t instead.
    EXPECT_EQ(ParseSmileNumber(u"4294967722"), 2147483647);  // not 426 by wrapping
    EXPECT_EQ(ParseSmileNumber(u"-99999999999"), -2147483647 - 1);
    EXPECT_EQ(ParseSmileNumber(u"\t\n 42x"), 42);
    EXPECT_EQ(ParseSmileNumber(u"-"), 0);
    // A quote and the end tag close a smile; no alt is needed.
    EXPECT_EQ(Tokens(u"<SMILE>id=4294967722'</SMILE>"), (std::vector<Token>{{u"", 2147483647}}));
}

namespace {

// A token with the raw tag the parser read: "[id:tag]" for a smile, the
// text itself otherwise.
std::vector<std::u16string> TaggedTokens(const std::u16string& text) {
    COvtpSmileParser parser(text);
    std::vector<std::u16string> out;
    // Each token takes at least one character, so n characters give at most n tokens and one end
    // call. The n + 2 rounds are enough for a parser that moves forward.
    for (size_t i = 0; i <= text.size() + 1; ++i) {
        SmileCodeEntry smile;
        smile.id = -1;
        std::u16string t = parser.GetNextToken(smile);
        if (!t.empty()) {
            out.push_back(t);
        } else if (smile.id != 0) {
            const std::string id = std::to_string(smile.id);
            out.push_back(u"[" + std::u16string(id.begin(), id.end()) + u":" + smile.tagText +
                          u"]");
        } else {
            return out;
        }
    }
    ADD_FAILURE() << "parser did not end";
    return out;
}

// The tokens read the slow, plain way: every tag searches its closing mark
// from its own start.
std::vector<std::u16string> PlainTokens(const std::u16string& text) {
    const std::u16string start = u"<SMILE>id=";
    const std::u16string end = u"'</SMILE>";
    std::vector<std::u16string> out;
    size_t cursor = 0;
    while (cursor < text.size()) {
        const size_t tag = text.find(start, cursor);
        // True both when no tag is left and when one lies further on. The text before it becomes
        // one token, and the next pass starts right at the tag.
        if (tag != cursor) {
            const size_t stop = tag == std::u16string::npos ? text.size() : tag;
            out.push_back(text.substr(cursor, stop - cursor));
            cursor = stop;
            continue;
        }
        // 10 is the length of the start mark. The number is read before the close is looked for,
        // so an unclosed tag has an id too.
        const int32_t parsed = ParseSmileNumber(std::u16string_view(text).substr(tag + 10));
        const std::string id = std::to_string(parsed != 0 ? parsed : 426);
        const size_t close = text.find(end, tag);
        // An unclosed tag moves the cursor past its start mark only, which still guarantees
        // progress and leaves the rest to be read as text or further tags.
        cursor = close == std::u16string::npos ? tag + start.size() : close + end.size();
        out.push_back(u"[" + std::u16string(id.begin(), id.end()) + u":" +
                      text.substr(tag, cursor - tag) + u"]");
    }
    return out;
}

struct BrokenTagCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> tokens;
};

}  // namespace

// Tags that are cut short, nested or never closed read as the tag's start
// (a smile, 426 without a number) followed by the rest as text, or as one
// smile up to the next closing mark.
TEST(SmileCodes, BrokenNestedAndUnclosedTags) {
    const std::u16string close = u"'</SMILE>";
    // In UnclosedRunSwallowedByALaterClose the first tag runs to the only close, so 2 and 3 vanish
    // into its tag text. No close follows 4 and 5, so each gives a bare start and then its digit
    // as text.
    const BrokenTagCase cases[] = {
        {"StartAlone", u"<SMILE>id=", {u"[426:<SMILE>id=]"}},
        {"TwoClosed",
         FormatSmileTag(401) + FormatSmileTag(402),
         {u"[401:" + FormatSmileTag(401) + u"]", u"[402:" + FormatSmileTag(402) + u"]"}},
        {"UnclosedWithItsRest", u"<SMILE>id=417 alt='x'", {u"[417:<SMILE>id=]", u"417 alt='x'"}},
        {"UnclosedRun",
         u"a<SMILE>id=<SMILE>id=b<SMILE>id=",
         {u"a", u"[426:<SMILE>id=]", u"[426:<SMILE>id=]", u"b", u"[426:<SMILE>id=]"}},
        {"NestedSpansToTheInnerClose",
         u"<SMILE>id=401 <SMILE>id=402 alt='::'" + close + u"z",
         {u"[401:<SMILE>id=401 <SMILE>id=402 alt='::'" + close + u"]", u"z"}},
        {"UnclosedRunSwallowedByALaterClose",
         u"<SMILE>id=1<SMILE>id=2<SMILE>id=3" + close + u"<SMILE>id=4<SMILE>id=5",
         {u"[1:<SMILE>id=1<SMILE>id=2<SMILE>id=3" + close + u"]", u"[4:<SMILE>id=]", u"4",
          u"[5:<SMILE>id=]", u"5"}},
        {"CloseBeforeTheTag", close + u"<SMILE>id=3", {close, u"[3:<SMILE>id=]", u"3"}},
        {"CloseWithoutATag", u"x" + close + u"y", {u"x" + close + u"y"}},
        {"OtherCase", u"<smile>id=1" + close, {u"<smile>id=1" + close}},
        {"StartCutShort", u"abc<SMILE>id", {u"abc<SMILE>id"}},
        {"ClosedAfterUnclosed",
         u"<SMILE>id=7 " + FormatSmileTag(426),
         {u"[7:<SMILE>id=7 " + FormatSmileTag(426) + u"]"}},
        {"NegativeAndZero",
         u"<SMILE>id=-5" + close + u"<SMILE>id=0",
         {u"[-5:<SMILE>id=-5" + close + u"]", u"[426:<SMILE>id=]", u"0"}},
    };
    for (const BrokenTagCase& c : cases) {
        EXPECT_EQ(TaggedTokens(c.text), c.tokens) << c.name;
        EXPECT_EQ(PlainTokens(c.text), c.tokens) << c.name;
    }
}

// Texts stitched from pieces of tags read the same as the plain reading,
// which searches every closing mark from its tag's start.
TEST(SmileCodes, StitchedTagsReadAsThePlainReading) {
    const std::u16string pieces[] = {u"<SMILE>id=", u"426", u" alt='", u":Улыбаюсь:", u"'</SMILE>",
                                     u"<SMILE>",    u"'",   u"x",      u" ",          u"\r\n"};
    // The fixed seed gives the same texts on each run, so the round number printed on a failure is
    // enough to find the text again.
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        // Lengths run from 0 to 39 pieces; round 0 covers the empty text.
        const int count = round % 40;
        for (int i = 0; i < count; ++i) {
            // Unsigned arithmetic wraps by definition, so the sequence does not depend on the
            // platform. The pick uses the high half because the low bits of such a generator
            // repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        ASSERT_EQ(TaggedTokens(text), PlainTokens(text)) << round;
    }
}
