// Phone numbers as the server keeps them, and the country table behind them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icq/session/ICQCountryTable.h"
#include "icq/session/SmsPhoneList.h"

namespace {

std::vector<std::u16string> List(const char16_t* text) {
    std::vector<std::u16string> out;
    for (const ZENTO_CString& number : MakeSmsPhoneList(ZENTO_CString(text))) {
        out.push_back(number.ToStdString());
    }
    return out;
}

TEST(SmsPhoneList, NumbersGetOnePlusACountryBlankAndTheFirstTheSmsMark) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> numbers;
    };
    const Case cases[] = {
        {u"79161234567,79167654321", {u"+7 9161234567 SMS", u"+7 9167654321"}},
        // Each piece keeps its slot, a short or empty one as an empty item.
        {u"12,380441234567", {u"", u"+380 441234567"}},
        {u",79161234567", {u"", u"+7 9161234567"}},
        {u",,79161234567", {u"", u"", u"+7 9161234567"}},
        {u"79161234567,,", {u"+7 9161234567 SMS"}},
        // Written with its '+' already: it gets no second one.
        {u"+79161234567", {u"+7 9161234567 SMS"}},
        {u"61021234", {u"+6102 1234 SMS"}},
        {u"99991234", {u"+9999 1234 SMS"}},
        {u"", {}},
        {u"491701234,,79161234567", {u"+49 1701234 SMS", u"", u"+7 9161234567"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(List(c.text), c.numbers);
    }
}

// What the list shows once numbers are stored is the text as typed, each
// number in its place: the item keeps three, and the number behind a piece
// too short to be one moves nowhere.
TEST(SmsPhoneList, StoredNumbersReadBackInTheirPlaces) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"79161234567", u"79161234567"},
        {u",79161234567", u",79161234567"},
        {u",,79161234567", u",,79161234567"},
        {u"+7 916 1234567,380441234567", u"79161234567,380441234567"},
        {u"12,380441234567", u",380441234567"},
        {u"1111,2222,3333,4444", u"1111,2222,3333"},
        {u"", u""},
    };
    for (const auto& [typed, shown] : cases) {
        EXPECT_EQ(PhoneTextStoredFor(ZENTO_CString(typed)), shown);
        // The item, with those numbers in its texts, reads back the same.
        SSIUINEntry entry;
        const std::vector<std::u16string> stored = List(typed);
        for (std::size_t i = 0; i < stored.size() && i < std::size(kPhoneItemTexts); ++i) {
            entry.itemTexts[kPhoneItemTexts[i]] = ZENTO_CString(stored[i]).ToMultiByte(0);
        }
        EXPECT_EQ(PhoneTextOfItem(entry), shown);
    }
}

TEST(ICQCountryTable, HoldsEveryCountryAndSeparatesTheLongestCode) {
    ICQCountryTable table;
    EXPECT_EQ(table.Size(), 244u);
    EXPECT_EQ(table.GetCountryName(7).ToStdString(), u"Russia");
    EXPECT_EQ(table.GetCountryName(0).ToStdString(), u"Не задано");
    EXPECT_EQ(table.GetCountryName(6722).ToStdString(), u"Norfolk_island");
    EXPECT_EQ(table.GetCountryName(8).ToStdString(), u"Other");
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"+61021234", u"+6102 1234"},
        {u"610", u"61 0"},
        {u"12", u"12"},
        {u"+8", u"+8"},
    };
    for (const auto& [before, after] : cases) {
        ZENTO_CString phone(before);
        table.SeparateCountryCode(phone);
        EXPECT_EQ(phone.ToStdString(), after);
    }
}

}  // namespace
