// The zodiac table and the two helpers on wide texts that sit beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "icq/session/WideTextHelpers.h"
#include "icq/session/ZodiacTable.h"

namespace {

TEST(ZodiacTable, EachDateFallsInTheSignThatBeganLast) {
    struct Case {
        int month, day;
        const char16_t* sign;
    };
    const Case cases[] = {
        {3, 20, u"1"},  {3, 19, u"12"}, {1, 1, u"10"},  {12, 31, u"10"}, {2, 19, u"12"},
        {2, 18, u"11"}, {1, 21, u"11"}, {6, 30, u"4"},  {12, 22, u"10"}, {12, 21, u"9"},
        {0, 5, u""},    {13, 1, u""},   {7, 255, u"5"},
    };
    ZodiacTable table;
    ASSERT_EQ(table.Entries().size(), 12u);
    for (const auto& c : cases) {
        EXPECT_EQ(table.SignForDate(std::uint8_t(c.month), std::uint8_t(c.day)).ToStdString(),
                  c.sign)
            << c.month << "/" << c.day;
    }
}

TEST(WideStringLess, SortsUnitByUnitAndPrefixesFirst) {
    EXPECT_TRUE(WideStringLess(u"abc", u"abd"));
    EXPECT_FALSE(WideStringLess(u"abd", u"abc"));
    EXPECT_TRUE(WideStringLess(u"ab", u"abc"));
    EXPECT_FALSE(WideStringLess(u"abc", u"abc"));
    EXPECT_TRUE(WideStringLess(u"", u"a"));
    // Unsigned units: Cyrillic after Latin, a unit past 0x7FFF after both.
    EXPECT_TRUE(WideStringLess(u"z", u"а"));
    EXPECT_TRUE(WideStringLess(u"я", u"\uFF01"));
    std::vector<ZENTO_CString> names = {u"Борис", u"Анна", u"Alex", u"Анн"};
    std::sort(names.begin(), names.end(), WideStringLess);
    EXPECT_EQ(names[0], u"Alex");
    EXPECT_EQ(names[1], u"Анн");
    EXPECT_EQ(names[2], u"Анна");
    EXPECT_EQ(names[3], u"Борис");
}

TEST(MakeEmptyWithCapacity, GivesAnEmptyTextWithRoomForTheModel) {
    ZENTO_CString model(u"Сергей Петрович");
    ZENTO_CString empty = MakeEmptyWithCapacity(model);
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(model, u"Сергей Петрович");
    // The room is there: growing to the model's length keeps the buffer.
    char16_t* before = empty.GetBuffer(0);
    EXPECT_EQ(empty.GetBuffer(model.GetLength()), before);
    empty.ReleaseBuffer(0);
}

}  // namespace
