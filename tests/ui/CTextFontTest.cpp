/*
 * Checks text measuring, wrapping and rendering in two groups. One runs under a fake font whose
 * known widths (i is 3, a is 7, W is 11) let sizes and pixels be stated as exact numbers; the
 * other uses installed fonts and checks relations between results or kept pictures. Both groups
 * share one random comparison, which sends a text down two paths, through a rendered surface and
 * straight onto the target, and wants equal bytes. A font gets its height, face and styles first,
 * then Create, and is measured or drawn with after that.
 */
#include "tests/support/FakeFont.h"
#include "tests/ui/SurfaceTestUtil.h"
#include "ui/CTextFont.h"
#include "ui/ScreenInfo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using testsupport::FakeFont;

constexpr int kCell = 13;

std::u16string Str(const ZENTO_CString& s) {
    return s.ToStdString();
}

// Drawing a text straight from the glyphs must give, byte for byte, what its
// rendered surface drawn with the colour key gives: random texts, colours,
// places (partly off the surface too), view ports and depths.
void ExpectDrawnTextEqualsRenderedSurface(CTextFont* fonts, size_t fontCount) {
    // The fixed seed makes a failing round come back on the next run. That holds for one standard
    // library: how uniform_int_distribution maps the generator's numbers is left to the library,
    // so another one may draw other texts and places.
    std::mt19937 random(49);
    const std::u16string pool = u"aiWMlЖЩщёйЙ .,:!05\u2588\r\n";
    const uint32_t colours[] = {0xFF000000, 0xFFFFFFFF, 0x00FFFFFF, 0xFF195CAC};
    const auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 400; ++round) {
        std::u16string chars;
        const int length = pick(0, 24);
        for (int i = 0; i < length; ++i) {
            chars += pool[static_cast<size_t>(pick(0, static_cast<int>(pool.size()) - 1))];
        }
        const ZENTO_CString text(chars);
        CTextFont& font = fonts[static_cast<size_t>(pick(0, static_cast<int>(fontCount) - 1))];
        // One round in five takes a wholly random colour, top byte included; the others take one
        // of the four listed, among them white with a zero and with a full top byte.
        const uint32_t colour = pick(0, 4) == 4 ? static_cast<uint32_t>(random())
                                                : colours[static_cast<size_t>(pick(0, 3))];
        const int bits = pick(0, 1) == 0 ? 24 : 32;
        CMemDC rendered, drawn;
        MakeSurface(rendered, 120, 60, 0, bits);
        MakeSurface(drawn, 120, 60, 0, bits);
        for (size_t i = 0; i < rendered.GetBufferSize(); ++i) {
            // One random call feeds both surfaces, so they start equal byte for byte. Noise under
            // the text also shows a pixel that one path paints and the other leaves alone, which a
            // plain background of the same colour would hide.
            rendered.GetBuffer()[i] = drawn.GetBuffer()[i] = static_cast<uint8_t>(random());
        }
        if (pick(0, 1) == 1) {
            const int left = pick(0, 100), top = pick(0, 50);
            const int originX = pick(-20, 20), originY = pick(-10, 10);
            const int right = left + pick(0, 60), bottom = top + pick(0, 30);
            // Both surfaces get the same view port, so its effect must be the same on both. Right
            // may equal left, and may reach 100 + 60 = 160 on a surface 120 wide, so tiny ports
            // and ports past the edge both come up.
            rendered.PushViewPort(originX, originY, left, top, right, bottom, true);
            drawn.PushViewPort(originX, originY, left, top, right, bottom, true);
        }
        const int x = pick(-60, 110), y = pick(-30, 55);
        CTextBmp surface;
        // ASSERT in a helper returns from the helper only, so a failed step stops the remaining
        // rounds but not the test that called it.
        ASSERT_EQ(surface.RenderText(text, colour, &font, 0xFFFFFFFF), 0);
        rendered.DrawBitmap(surface, x, y);
        TextBox box;
        ASSERT_TRUE(MeasureRenderedText(text, &font, box));
        EXPECT_EQ(box.width, surface.GetWidth());
        EXPECT_EQ(box.height, surface.GetHeight());
        // The box handed over here is the one just measured for this same text and font; the two
        // checks above tie it to the rendered surface's size, so a wrong measure is reported apart
        // from a wrong pixel.
        DrawRenderedText(drawn, x, y, text, colour, &font, box);
        const bool same =
            std::equal(rendered.GetBuffer(), rendered.GetBuffer() + rendered.GetBufferSize(),
                       drawn.GetBuffer());
        ASSERT_TRUE(same) << "round " << round << ", colour " << std::hex << colour << std::dec
                          << ", " << bits << " bits, at " << x << "," << y;
    }
}

// Members are built in order and destroyed in reverse, so the fake is in force before the font
// exists and until after it is gone. Moving the font above it would break that.
class FakeFontTest : public ::testing::Test {
protected:
    FakeFont::Scope fake;
    CTextFont font;
    void SetUp() override {
        font.height = kCell;
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
        // created font of height 13.
        ASSERT_EQ(font.Create(), 0);
    }
};

TEST_F(FakeFontTest, CreateReadsTheMetrics) {
    EXPECT_EQ(font.textHeight, kCell);
    EXPECT_EQ(font.averageWidth, 7);
}

TEST_F(FakeFontTest, CharWidthIsMeasuredOncePerFontAndTextWidthIsTheSum) {
    EXPECT_EQ(font.GetCharWidth(u'i'), 3);
    EXPECT_EQ(font.GetCharWidth(u'W'), 11);
    EXPECT_EQ(font.GetCharWidth(u'Щ'), 11);
    // A cached width is not measured again.
    font.widthCache[u'i'] = 5;
    EXPECT_EQ(font.GetCharWidth(u'i'), 5);
    // MeasureChar goes past the cache and writes its result there: the planted 5 becomes 3 again.
    // The sum below relies on it, since a 5 left in the cache could make it 23 instead of 21.
    EXPECT_EQ(MeasureChar(font, u'i'), 3);
    EXPECT_EQ(font.widthCache[u'i'], 3);
    EXPECT_EQ(MeasureText(font, u"Wia"), 11 + 3 + 7);
    EXPECT_EQ(MeasureText(font, u""), 0);
}

struct WrapCase {
    const char16_t* text;
    int width;
    const char16_t* expected;
};

// WithParamInterface adds just the parameter. TestWithParam would bring a second ::testing::Test
// base beside the one FakeFontTest already has.
class WrapTest : public FakeFontTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapTest, BreaksBetweenCharactersToFitTheWidth) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(Str(WrapTextToWidth(c.text, c.width, &font)), std::u16string(c.expected));
}

// For "aaaa" at 13 the first a takes 7 and the second would reach 14, so a break comes before it.
// That second a is now free, the third counts 7, and the fourth would reach 14 and breaks again. A
// letter after an existing break is counted in full, unlike one after an added break. A width of
// zero or less gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrapTest,
    ::testing::Values(
        WrapCase{u"abc", 5, u"\r\na\r\nb\r\nc"},  // every letter too wide
        WrapCase{u"aaaa", 14, u"aa\r\naa"},
        WrapCase{u"aaaaa", 14, u"aa\r\naaa"},    // a continued line measures from its second letter
        WrapCase{u"aaaa", 13, u"a\r\naa\r\na"},  // a continued line's first letter is free
        WrapCase{u"iiiii", 9, u"iii\r\nii"}, WrapCase{u"Wi", 10, u"\r\nWi"},
        WrapCase{u"ab\r\naaaa", 14, u"ab\r\naa\r\naa"},  // existing breaks are kept
        WrapCase{u"aaa\r\n\r\naaa", 14, u"aa\r\na\r\n\r\naa\r\na"},
        // A bare line feed ends a line as the screen shows it: the next
        // line is measured from its own start, and a break inside a word
        // comes only where the word does not fit.
        WrapCase{u"ab\naaaa", 14, u"ab\naa\r\naa"}, WrapCase{u"ab\naa", 14, u"ab\naa"},
        WrapCase{u"aaa\n\naaa", 14, u"aa\r\na\n\naa\r\na"},
        WrapCase{u"a\nb\r\naa\naaa", 14, u"a\nb\r\naa\naa\r\na"},
        WrapCase{u"Привет", 21, u"При\r\nвет"}, WrapCase{u"", 10, u""}, WrapCase{u"abc", 0, u""},
        WrapCase{u"abc", -3, u""}));

TEST_F(FakeFontTest, RenderedTextTakesItsColourOnAKeyedBackground) {
    struct Case {
        uint32_t colour;
        uint32_t ink;
        uint32_t background;
    };
    // The ink is the colour without its top byte. The background is white unless the ink is white
    // too: then it would be keyed out with the background, so the low byte changes, 0xFF XOR 0xEF
    // = 0x10.
    const Case cases[] = {
        {0xFF000000, 0x000000, 0xFFFFFF},
        {0xFFFFFFFF, 0xFFFFFF, 0xFFFF10},  // white XOR 0xEF
        {0xFF195CAC, 0x195CAC, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        CTextBmp text;
        ASSERT_EQ(text.RenderText(u"ai", c.colour, &font, 0xFFFFFFFF), 0);
        EXPECT_EQ(text.GetWidth(), 10);
        EXPECT_EQ(text.GetHeight(), kCell);
        EXPECT_TRUE(text.HasColourKey());
        EXPECT_EQ(text.GetPixel(0, 0, false), c.background);
        EXPECT_EQ(text.GetPixel(3, 5, false), c.ink);
        EXPECT_EQ(text.GetPixel(6, 5, false), c.background);  // the gap between the boxes
    }
}

TEST_F(FakeFontTest, LinesBreakAtCrLfAndBareLf) {
    for (const char16_t* s : {u"ab\r\nWWW", u"ab\nWWW"}) {
        CTextBmp text;
        text.RenderText(s, 0xFF000000, &font, 0xFFFFFFFF);
        EXPECT_EQ(text.GetWidth(), 33);
        EXPECT_EQ(text.GetHeight(), 2 * kCell);
        // The second W covers columns 11 to 21 of the second line, while "ab" is only 14 wide. Ink
        // at column 20, row 18 can therefore come only from a second line that was really started.
        EXPECT_EQ(text.GetPixel(20, kCell + 5, false), 0u);
    }
    CTextBmp empty;
    EXPECT_EQ(empty.RenderText(u"", 0, &font, 0xFFFFFFFF), 0);
    EXPECT_EQ(empty.GetWidth(), 0);
}

// Drawing with the default font under a stand-in leaves the shared default
// font as it was: neither created with the fake glyphs nor given their widths.
TEST_F(FakeFontTest, ScopedDefaultFontStandsInAndIsUndone) {
    {
        ScopedDefaultFont scoped(font);
        EXPECT_EQ(&GetDefaultFont(), &font);
        CTextBmp text;
        // A null font means the default one, here the fake: 21 pixels. The wrap below takes the
        // same way, with two W filling 22 exactly and the third going to a new line.
        ASSERT_EQ(text.RenderText(u"Wia", 0, nullptr, 0xFFFFFFFF), 0);
        EXPECT_EQ(text.GetWidth(), 11 + 3 + 7);
        EXPECT_EQ(Str(WrapTextToWidth(u"WWW", 22, nullptr)), u"WW\r\nW");
        CTextFont inner;
        {
            // The inner scope must put back the font it found, not the shared default, so that
            // scopes can nest. The inner font is never created; only its address is compared.
            ScopedDefaultFont nested(inner);
            EXPECT_EQ(&GetDefaultFont(), &inner);
        }
        EXPECT_EQ(&GetDefaultFont(), &font);
    }
    // (The shared font is not asked for here: under the fake glyphs asking
    // would create it with them.)
}

TEST_F(FakeFontTest, ItalicWidensBySixteenthOfTheHeight) {
    CTextFont slanted;
    slanted.height = 30;
    slanted.italic = true;
    ASSERT_EQ(slanted.Create(), 0);
    CTextBmp text;
    text.RenderText(u"aa", 0, &slanted, 0xFFFFFFFF);
    // Two letters give 14 and the slant adds 30 / 15 = 2 once for the line, not once per letter.
    // The fake letters stay 7 wide at height 30.
    EXPECT_EQ(text.GetWidth(), 14 + 30 / 15);
}

TEST_F(FakeFontTest, InkAtTheTopLeftDoesNotTurnTheGlyphsTransparent) {
    CTextBmp text;
    // The block fills its whole cell, so its ink would also cover pixel (0, 0). If the key were
    // then read from that corner, black would become the key and all the text would vanish. One
    // corner pixel is given up to the background instead.
    text.RenderText(u"\u2588a", 0xFF000000, &font, 0xFFFFFFFF);
    EXPECT_EQ(text.GetWidth(), kCell + 7);
    EXPECT_EQ(MeasureChar(font, u'\u2588'), kCell);
    CMemDC screen;
    // Green is neither the black ink nor the white key, so each pixel read below tells whether it
    // was drawn or left out.
    MakeSurface(screen, 40, 20, 0x00FF00);
    screen.DrawBitmap(text, 0, 0);
    EXPECT_EQ(screen.GetPixel(0, 0, false), 0x00FF00u);  // the key pixel itself
    EXPECT_EQ(screen.GetPixel(1, 0, false), 0u);
    EXPECT_EQ(screen.GetPixel(5, 5, false), 0u);
    EXPECT_EQ(screen.GetPixel(kCell + 3, 5, false), 0u);
    EXPECT_EQ(screen.GetPixel(kCell + 6, 5, false), 0x00FF00u);
}

TEST_F(FakeFontTest, DrawnTextEqualsTheRenderedSurfaceDrawn) {
    CTextFont fonts[2];
    fonts[0].height = kCell;
    fonts[1].height = 20;
    // The slanted font brings the extra width of italic text into the comparison, beside the
    // upright one.
    fonts[1].italic = true;
    for (CTextFont& f : fonts) {
        ASSERT_EQ(f.Create(), 0);
    }
    ExpectDrawnTextEqualsRenderedSurface(fonts, 2);
}

TEST_F(FakeFontTest, TextLargerThanTheScratchIsNotCut) {
    const ZENTO_CString wide(u'a', 200);  // 1400 pixels
    CTextBmp text;
    text.RenderText(wide, 0xFF000000, &font, 0xFFFFFFFF);
    ASSERT_EQ(text.GetWidth(), 1400);
    // The last letter starts at 1393, so this is its column 3, where the a has ink. A text cut
    // short of its full width would show background here.
    EXPECT_EQ(text.GetPixel(1400 - 4, 5, false), 0u);
    ZENTO_CString tall;
    for (int i = 0; i < 50; ++i) {
        tall += u"a\r\n";
    }
    tall += u"W";
    CTextBmp column;
    column.RenderText(tall, 0xFF000000, &font, 0xFFFFFFFF);
    ASSERT_EQ(column.GetHeight(), 51 * kCell);
    // Row 655 lies in the 51st line. Column 9 is beyond the 7 pixels of an a, so the ink can only
    // be that of the closing W.
    EXPECT_EQ(column.GetPixel(9, 50 * kCell + 5, false), 0u);
    // A later small text sees none of the big one.
    CTextBmp small;
    small.RenderText(u"i", 0xFF000000, &font, 0xFFFFFFFF);
    EXPECT_EQ(small.GetPixel(2, 12, false), 0xFFFFFFu);
}

// The real fonts.
TEST(RealFont, DefaultIsTahomaAtThirteenTimesTheScale) {
    // No fake scope is open in these tests, so a first request here creates the shared font with
    // real glyphs.
    CTextFont& font = GetDefaultFont();
    EXPECT_EQ(font.height, 13 * GetScale());
    EXPECT_EQ(Str(font.face), u"Tahoma");
    ASSERT_NE(font.GetSystemFont(), nullptr);
    EXPECT_EQ(font.textHeight, font.height);
    EXPECT_GT(font.averageWidth, 0);
}

TEST(RealFont, RussianLineRendersWithGlyphsNotBoxes) {
    CTextFont font;
    font.height = 13;
    ASSERT_EQ(font.Create(), 0);
    CTextBmp text;
    ASSERT_EQ(text.RenderText(u"Съешь же ещё этих мягких французских булок", 0xFF000000, &font,
                              0xFFFFFFFF),
              0);
    EXPECT_EQ(text.GetHeight(), 13);
    EXPECT_GT(text.GetWidth(), 150);
    // Distinct letters draw distinct ink: a missing glyph would give equal boxes.
    CTextBmp zhe, shcha;
    zhe.RenderText(u"Ж", 0xFF000000, &font, 0xFFFFFFFF);
    shcha.RenderText(u"Щ", 0xFF000000, &font, 0xFFFFFFFF);
    // Equal heights keep the loops below inside both surfaces. Differing widths settle the
    // question at once, and the pixel loops then do not run.
    ASSERT_EQ(zhe.GetHeight(), shcha.GetHeight());
    bool differ = zhe.GetWidth() != shcha.GetWidth();
    for (int y = 0; !differ && y < zhe.GetHeight(); ++y) {
        for (int x = 0; x < zhe.GetWidth(); ++x) {
            differ = differ || zhe.GetPixel(x, y, false) != shcha.GetPixel(x, y, false);
        }
    }
    EXPECT_TRUE(differ);
    CMemDC screen;
    // The surface leaves 2 pixels free on each side of the text: 13 + 4 = 17 rows.
    MakeSurface(screen, text.GetWidth() + 4, 17, 0xF0F0F0);
    screen.DrawBitmap(text, 2, 2);
    EXPECT_GOLDEN("text_russian", screen);
}

TEST(RealFont, DrawnTextEqualsTheRenderedSurfaceDrawn) {
    // Between them the fonts use each style flag, two faces and three heights, so underlines and
    // strike-out lines are also compared between the two paths.
    CTextFont fonts[4];
    fonts[0].height = 13;
    fonts[1].height = 26;
    fonts[1].bold = true;
    fonts[2].height = 13;
    fonts[2].italic = true;
    fonts[2].underline = true;
    fonts[3].height = 16;
    fonts[3].face = u"Courier New";
    fonts[3].strikeOut = true;
    for (CTextFont& f : fonts) {
        ASSERT_EQ(f.Create(), 0);
    }
    ExpectDrawnTextEqualsRenderedSurface(fonts, 4);
}

TEST(RealFont, CourierIsMonospacedAndBoldIsWider) {
    CTextFont mono;
    mono.face = u"Courier New";
    mono.height = 16;
    ASSERT_EQ(mono.Create(), 0);
    EXPECT_EQ(mono.GetCharWidth(u'i'), mono.GetCharWidth(u'W'));
    EXPECT_EQ(mono.GetCharWidth(u'Ж'), mono.GetCharWidth(u'W'));
    CTextFont regular, bold;
    // Both fonts share height and face, so the wider sum can come only from the weight.
    regular.height = bold.height = 26;
    bold.bold = true;
    ASSERT_EQ(regular.Create(), 0);
    ASSERT_EQ(bold.Create(), 0);
    EXPECT_GT(MeasureText(bold, u"Жирный текст"), MeasureText(regular, u"Жирный текст"));
}

TEST(RealFont, ScaledFontAndStylesGolden) {
    CTextFont big, styled;
    big.height = 26;
    styled.height = 13;
    styled.italic = true;
    styled.underline = true;
    ASSERT_EQ(big.Create(), 0);
    ASSERT_EQ(styled.Create(), 0);
    CTextBmp line1, line2;
    line1.RenderText(u"Контакты 2x", 0xFF195CAC, &big, 0xFFFFFFFF);
    line2.RenderText(u"Курсив\r\nподчёркнутый", 0xFFFFFFFF, &styled, 0xFFFFFFFF);
    CMemDC screen;
    // Grey differs from the white text and from the changed background that white text gets. The
    // first line ends at row 28 and the second text starts at 32, so the two never overlap.
    MakeSurface(screen, 160, 64, 0x808080);
    screen.DrawBitmap(line1, 2, 2);
    screen.DrawBitmap(line2, 2, 32);
    EXPECT_GOLDEN("text_styles", screen);
}

}  // namespace
