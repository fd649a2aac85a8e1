#include <gtest/gtest.h>

#include "imcore/SmileCodes.h"

namespace {

struct Token {
    std::u16string text;
    int32_t id;
    bool operator==(const Token&) const = default;
};

std::vector<Token> Tokens(std::u16string text) {
    COvtpSmileParser parser(std::move(text));
    std::vector<Token> out;
    for (int i = 0; i < 100; ++i) {
        SmileCodeEntry smile;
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
        EXPECT_EQ(parser.GetNextToken(smile), u"");
        EXPECT_EQ(smile.id, 0);
    }
}

TEST(SmileCodes, ParserTokens) {
    EXPECT_EQ(Tokens(u"Hi" + FormatSmileTag(426) + u"!"),
              (std::vector<Token>{{u"Hi", 0}, {u"", 426}, {u"!", 0}}));
    EXPECT_TRUE(Tokens(u"").empty());
    EXPECT_EQ(Tokens(u"<SMILE>id=abc alt='x'</SMILE>"), (std::vector<Token>{{u"", 426}}));
    EXPECT_EQ(Tokens(u"<SMILE>id=0 alt='x'</SMILE>"), (std::vector<Token>{{u"", 426}}));
    EXPECT_EQ(Tokens(u"<SMILE>id= +417 alt='x'</SMILE>"), (std::vector<Token>{{u"", 417}}));
}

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
    EXPECT_EQ(ParseSmileNumber(u"4294967722"), 2147483647);  // not 426 by wrapping
    EXPECT_EQ(ParseSmileNumber(u"-99999999999"), -2147483647 - 1);
    EXPECT_EQ(ParseSmileNumber(u"\t\n 42x"), 42);
    EXPECT_EQ(ParseSmileNumber(u"-"), 0);
    EXPECT_EQ(Tokens(u"<SMILE>id=4294967722'</SMILE>"), (std::vector<Token>{{u"", 2147483647}}));
}
