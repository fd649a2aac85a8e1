/*
 * Checks how phone numbers are read from comma-separated text, written back to it and chosen for a
 * contact. The list form drops items without a number, while the slot form keeps an empty string
 * in their place so that positions survive. Most tests run a table of cases through one function.
 */
#include <gtest/gtest.h>

#include "imcore/CContact.h"
#include "imcore/PhoneList.h"

namespace {

using Numbers = std::vector<std::u16string>;

// One row serves both directions: the parsers turn text into expected, and the join test turns
// expected back into text. The name appears only when a case fails.
struct PhoneCase {
    const char* name;
    std::u16string text;
    Numbers expected;
};

// Differs from CContact in this answer alone, which is what GetContactPhones is to decide by.
class PhoneContact : public CContact {
public:
    bool IsPhoneContact() override { return true; }
};

}  // namespace

// An item yields its first unbroken run of digits: "+7 916 123" skips the plus, takes 7 and stops
// at the blank.
TEST(ParsePhoneList, Table) {
    const PhoneCase cases[] = {
        {"two runs", u"79161234567,79037654321", {u"79161234567", u"79037654321"}},
        {"plus and blanks stop at the first blank", u"+7 916 123", {u"7"}},
        {"item without digits then digits", u"mobile,123", {u"123"}},
        {"empty", u"", {}},
        {"only commas", u",,,", {}},
        {"run ends at a dash", u"8-916-1", {u"8"}},
        {"leading text then a run", u"tel:555x1", {u"555"}},
        {"duplicates kept", u"12,12", {u"12", u"12"}},
        {"empty items skipped", u"1,,2,", {u"1", u"2"}},
        {"non-ASCII digits are not digits", u"\u0661\u0662,3", {u"3"}},
    };
    for (const PhoneCase& c : cases) {
        EXPECT_EQ(ParsePhoneList(c.text), c.expected) << c.name;
    }
}

// The phone screen writes a number typed only into a later field behind the
// commas of the empty ones; read back, it is in that field again.
TEST(ParsePhoneSlots, EachNumberKeepsThePlaceOfItsItem) {
    // Empty text gives one empty slot here, where ParsePhoneList gives no entry at all.
    const PhoneCase cases[] = {
        {"all three", u"1,22,333", {u"1", u"22", u"333"}},
        {"only the second", u",123", {u"", u"123"}},
        {"only the third", u",,456", {u"", u"", u"456"}},
        {"first and third", u"12,,34", {u"12", u"", u"34"}},
        {"item without digits", u"mobile,123", {u"", u"123"}},
        {"empty", u"", {u""}},
    };
    for (const PhoneCase& c : cases) {
        EXPECT_EQ(ParsePhoneSlots(c.text), c.expected) << c.name;
    }
}

// Numbers put back into a phone text keep their places; trailing empty
// ones leave no comma behind.
TEST(JoinPhoneSlots, EachNumberGoesBackToItsPlace) {
    const PhoneCase cases[] = {
        {"all three", u"1,22,333", {u"1", u"22", u"333"}},
        {"only the second", u",123", {u"", u"123"}},
        {"only the third", u",,456", {u"", u"", u"456"}},
        {"first and third", u"12,,34", {u"12", u"", u"34"}},
        {"trailing empty ones", u"12", {u"12", u"", u""}},
        {"none", u"", {u"", u""}},
    };
    for (const PhoneCase& c : cases) {
        EXPECT_EQ(JoinPhoneSlots(c.expected), c.text) << c.name;
    }
    // Unlike the parsers, PhoneDigits does not stop at a blank or dash but gathers the digits of
    // the whole text.
    EXPECT_EQ(PhoneDigits(u"+7 916 123-45 SMS"), u"791612345");
}

TEST(ParsePhoneList, ALongListKeepsEveryNumber) {
    std::u16string text;
    Numbers expected;
    for (int i = 0; i < 40; ++i) {
        // Each number has ten digits, so 40 of them with 39 commas make 439 characters. The
        // varying digit repeats after ten numbers, so equal numbers must be kept too.
        std::u16string number = u"7916000" + std::u16string(1, u'0' + i % 10) + u"00";
        text += (i ? u"," : u"") + number;
        expected.push_back(number);
    }
    ASSERT_GT(text.size(), 255u);
    EXPECT_EQ(ParsePhoneList(text), expected);
}

TEST(GetContactPhones, PhoneContactUsesItsUidOtherwiseItsPhones) {
    PhoneContact phone;
    phone.uid = u"+79161112233,+79034445566";
    // A decoy: 111 must not appear in the result, just as the uid of the plain contact below must
    // not.
    phone.phones = u"111";
    EXPECT_EQ(GetContactPhones(phone), (Numbers{u"79161112233", u"79034445566"}));

    CContact plain;
    plain.uid = u"123,456";
    plain.phones = u"+7 916,8903";
    EXPECT_EQ(GetContactPhones(plain), (Numbers{u"7", u"8903"}));
}
