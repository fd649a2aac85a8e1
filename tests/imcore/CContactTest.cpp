/*
 * Checks contacts, contact groups and nickname cleaning with fixed tables, random names and every
 * non-zero UTF-16 unit. Cleaning drops characters outside the kept set and trims blanks at both
 * ends, and a contact left with an empty name falls back to its uid. The last two tests hold the
 * yes-or-no check IsCleanNicknameText and the rewriting SanitizeNicknameText to the same answer,
 * so a change to the kept characters has to reach both.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/CObjectWaiter.h"
#include "imcore/CContact.h"
#include "imcore/NicknameText.h"
#include "platform/CharClass.h"

namespace {

// The name is used only in the failure message, to tell which row of the table broke.
struct NicknameCase {
    const char* name;
    std::u16string nickname;
    std::u16string expected;
};

}  // namespace

TEST(CContact, FreshContactAndGroup) {
    CContact contact;
    EXPECT_EQ(contact.owner, nullptr);
    EXPECT_EQ(contact.id, -1);
    EXPECT_EQ(contact.statusId, ImStatusOffline);
    EXPECT_EQ(contact.typing, 0);
    EXPECT_EQ(contact.group, nullptr);
    EXPECT_EQ(contact.screenData, nullptr);
    EXPECT_EQ(contact.event, nullptr);
    EXPECT_TRUE(contact.statusList.empty() && contact.unread == 0);
    EXPECT_FALSE(contact.IsRemoved() || contact.IsHidden() || contact.IsPhoneContact() ||
                 contact.IsConference() || contact.IsNotAuthorized() || contact.IsTemporary() ||
                 contact.IsNotInList());
    CContactGroup group;
    EXPECT_EQ(group.id, -1);
    EXPECT_TRUE(group.members.empty());
}

TEST(CContact, SanitizeNicknameTable) {
    // In the first row '<' is dropped and the outer blanks are trimmed, while the blank before 5
    // stays: "  Иван <5 ** " becomes "Иван 5 **". Rows with nothing left expect the uid.
    const NicknameCase cases[] = {
        {"cyrillic name, symbols and blanks", u"  Иван <5 ** ", u"Иван 5 **"},
        {"only dropped characters", u"<>#$%^&", u"uid@mail.ru"},
        {"empty", u"", u"uid@mail.ru"},
        {"only blanks", u"    ", u"uid@mail.ru"},
        {"kept punctuation", u"a.b*c@d!e_f-g (h)+i?", u"a.b*c@d!e_f-g (h)+i?"},
        {"yo and numero sign", u"Ёлка ёж №1", u"Ёлка ёж №1"},
        {"latin letters with accents", u"José Ñandú", u"José Ñandú"},
        {"controls and emoji dropped", u"A\tB\u263AC\U0001F600", u"ABC"},
        {"inner blanks kept", u"a  b", u"a  b"},
        {"letters without case", u"李雷 שלום سلام ßª", u"李雷 שלום سلام ßª"},
        {"devanagari and ethiopic letters", u"नमन ሰላም", u"नमन ሰላም"},
    };
    for (const NicknameCase& c : cases) {
        CContact contact;
        contact.uid = u"uid@mail.ru";
        contact.nickname = c.nickname;
        contact.SanitizeNickname();
        EXPECT_EQ(contact.nickname, c.expected) << c.name;
    }
}

TEST(CContact, ClearPendingEmptiesTheCountAndSignals) {
    CObjectWaiter waiter;
    CContact contact;
    // A fresh contact has a null event and a zero count, so both are set up first; otherwise the
    // checks below could not show a change.
    contact.event = waiter.CreateEvent();
    contact.unread = 2;
    contact.ClearPending();
    EXPECT_EQ(contact.unread, 0u);
    EXPECT_EQ(contact.event->IsSet(), 1);
}

TEST(CContactGroup, MembersAddRemoveAndCountOnline) {
    CContactGroup group;
    CContact a;
    CContact b;
    // Shares its uid with b but is a different object with another status, which shows that
    // members are keyed by uid and not by address.
    CContact b2;
    a.uid = u"a";
    b.uid = u"b";
    b2.uid = u"b";
    a.statusId = ImStatusOnline;
    b.statusId = ImStatusOffline;
    b2.statusId = ImStatusBusy;

    group.AddContact(&a);
    group.AddContact(&b);
    EXPECT_EQ(group.members.size(), 2u);
    EXPECT_EQ(group.CountOnline(), 1);

    group.AddContact(&b2);  // same uid: overwrites
    EXPECT_EQ(group.members.size(), 2u);
    EXPECT_EQ(group.members[u"b"], &b2);
    // Busy counts as online: a and b2 give 2, where a and the offline b gave 1.
    EXPECT_EQ(group.CountOnline(), 2);

    group.RemoveContact(&b);  // by uid: takes b2's entry
    EXPECT_EQ(group.members.count(u"b"), 0u);
    group.RemoveContact(&b);  // absent: nothing
    EXPECT_EQ(group.CountOnline(), 1);
}

// The quick test that lets a clean name stay as it is, against the cleaning
// itself, on random names of kept and dropped characters and blanks.
TEST(CContact, CleanNamesAreExactlyThoseTheCleaningLeavesAlone) {
    // The fixed seed repeats the same names on every run, so a round number in a failure can be
    // replayed.
    std::mt19937 random(2103);
    const std::u16string pool = u"ab Zя Ё№9.,*@!_-()+?;\u00e9\u4e2d\x01\t";
    std::uniform_int_distribution<size_t> length(0, 8);
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (int round = 0; round < 5000; ++round) {
        std::u16string name;
        for (size_t n = length(random); n > 0; --n) {
            name.push_back(pool[pick(random)]);
        }
        const ZENTO_CString text(name);
        // Cleaning leaves an empty name equal to itself, yet it must not count as clean, because
        // the contact has to replace it with the uid.
        const bool unchanged = !name.empty() && SanitizeNicknameText(text) == text;
        ASSERT_EQ(IsCleanNicknameText(name), unchanged) << round;
        CContact contact;
        contact.uid = u"uid";
        contact.nickname = name;
        contact.SanitizeNickname();
        const ZENTO_CString cleaned = SanitizeNicknameText(text);
        EXPECT_EQ(contact.nickname, cleaned.IsEmpty() ? u"uid" : cleaned.ToStdString()) << round;
    }
}

// Every UTF-16 unit but NUL, alone between two kept letters, is kept when
// the platform's character classes or the fixed lists keep it (the quick
// table for ASCII included).
TEST(CContact, EveryUnitIsKeptAsThePlatformClassesSay) {
    const std::u16string_view marks = u".*@!_-()+? ";
    // The counter is wider than char16_t on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        const auto c = static_cast<char16_t>(unit);
        const bool kept = (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451 ||
                          c == 0x2116 || platform::IsAlphaChar(c) || platform::IsDigitChar(c) ||
                          marks.find(c) != std::u16string_view::npos;
        // The letters on both sides keep a blank from being trimmed as an outer one, so "a b"
        // stays whole while a dropped unit leaves "ab".
        const std::u16string name = {u'a', c, u'b'};
        ASSERT_EQ(SanitizeNicknameText(ZENTO_CString(name)).ToStdString(),
                  kept ? name : std::u16string(u"ab"))
            << unit;
        ASSERT_EQ(IsCleanNicknameText(name), kept) << unit;
    }
}
