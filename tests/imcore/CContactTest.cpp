#include <gtest/gtest.h>

#include "foundation/CObjectWaiter.h"
#include "imcore/CContact.h"

namespace {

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
    EXPECT_TRUE(contact.statusList.empty() && contact.unread.empty());
    EXPECT_FALSE(contact.IsRemoved() || contact.IsHidden() || contact.IsPhoneContact() ||
                 contact.IsConference() || contact.IsNotAuthorized() || contact.IsTemporary() ||
                 contact.IsNotInList());
    CContactGroup group;
    EXPECT_EQ(group.id, -1);
    EXPECT_TRUE(group.members.empty());
}

TEST(CContact, SanitizeNicknameTable) {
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

TEST(CContact, ClearPendingKeepsTheMessagesAndSignals) {
    CObjectWaiter waiter;
    ChatMessage first;
    ChatMessage second;
    {
        CContact contact;
        contact.event = waiter.CreateEvent();
        contact.unread = {&first, &second};
        contact.ClearPending();
        EXPECT_TRUE(contact.unread.empty());
        EXPECT_EQ(contact.event->IsSet(), 1);
    }
    // The messages belong to the chat screens: still usable.
    first.text = u"still here";
    EXPECT_EQ(first.text, u"still here");
}

TEST(CContactGroup, MembersAddRemoveAndCountOnline) {
    CContactGroup group;
    CContact a;
    CContact b;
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
    EXPECT_EQ(group.CountOnline(), 2);

    group.RemoveContact(&b);  // by uid: takes b2's entry
    EXPECT_EQ(group.members.count(u"b"), 0u);
    group.RemoveContact(&b);  // absent: nothing
    EXPECT_EQ(group.CountOnline(), 1);
}
