/*
 * Checks per-unit case mapping in both directions, then comparisons that order text by its folded
 * units.
 */
#include "platform/CaseFold.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(CaseFold, PairsOfLatinLatin1AndCyrillic) {
    struct Case {
        char16_t upper, lower;
    } cases[] = {{u'A', u'a'}, {u'Z', u'z'}, {u'À', u'à'}, {u'Þ', u'þ'},
                 {u'Ÿ', u'ÿ'}, {u'Ł', u'ł'}, {u'А', u'а'}, {u'Я', u'я'},
                 {u'Ё', u'ё'}, {u'Ї', u'ї'}, {u'Ў', u'ў'}, {u'Ґ', u'ґ'}};
    for (const auto& c : cases) {
        EXPECT_EQ(ToLowerChar(c.upper), c.lower) << int(c.upper);
        EXPECT_EQ(ToUpperChar(c.lower), c.upper) << int(c.lower);
    }
}

TEST(CaseFold, OtherCharactersStay) {
    // × and ÷ lie 0x20 apart among the Latin-1 letters, so a bare range offset would pair them.
    for (char16_t c : {u'1', u'×', u'÷', u'ß', u'@', u'€', char16_t(0x4E2D)}) {
        EXPECT_EQ(ToLowerChar(c), c);
        EXPECT_EQ(ToUpperChar(c), c);
    }
}

TEST(CaseFold, CompareIgnoresCase) {
    EXPECT_EQ(CompareNoCase(u"Ёлка Tree", u"ёЛКА tREE"), 0);
    // Unfolded, а (U+0430) would sort after А (U+0410); folded, в against г decides.
    EXPECT_LT(CompareNoCase(u"абв", u"АБГ"), 0);
    EXPECT_GT(CompareNoCase(u"b", u"A"), 0);
    EXPECT_LT(CompareNoCase(u"ab", u"ABC"), 0);
    // Ten units end with мир; the eleventh is the left text's end against О.
    EXPECT_EQ(CompareNoCaseN(u"ПРИВЕТ мир", u"привет МИРОК", 10), 0);
    EXPECT_NE(CompareNoCaseN(u"ПРИВЕТ мир", u"привет МИРОК", 11), 0);
}
