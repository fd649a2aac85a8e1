// The contact list the server sends after the login, merged into the model.
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imcore/NicknameText.h"
#include "tests/ovtp/OvtpOpsFixture.h"

namespace {

using namespace peers::ovtp;
namespace cf = contact_flag;

class OvtpContactListTest : public OvtpOpsTest {};

TEST_F(OvtpContactListTest, SampleListFillsGroupsContactsAndPresence) {
    DeliverList(SampleContactList());
    ASSERT_NE(im.contactList, nullptr);
    EXPECT_TRUE(EventSet(ImEventContactListChanged));
    EXPECT_EQ(im.GetConnectionStage(), ImStageListReceived);

    // The server's two groups by position, and the three fixed ones.
    ASSERT_NE(Group(0), nullptr);
    EXPECT_EQ(Group(0)->nickname, u"Друзья");
    EXPECT_EQ(Group(1)->nickname, u"Work");
    EXPECT_EQ(Group(1000001)->nickname, u"Без группы");
    EXPECT_EQ(Group(1000003)->nickname, u"Телефонные");
    EXPECT_EQ(Group(1000004)->nickname, u"Конференции");
    EXPECT_EQ(im.contactList->groups.size(), 5u);
    EXPECT_NE(Group(0)->event, nullptr);

    struct Row {
        std::u16string uid;
        int32_t group;
        int32_t status;
        int32_t serverId;
        std::u16string nickname;
    };
    const Row rows[] = {
        {u"ivan@example.ru", 0, ImStatusOnline, 20, u"Иван"},
        {u"anna@example.ru", 1, ImStatusAway, 21, u"Anna"},
        {u"new@example.ru", 0, ImStatusNotAuthorized, 22, u"new@example.ru"},  // server flag 0x1
        {u"hidden@example.ru", 1, ImStatusOffline, 23, u"Hidden"},
        {u"+79001234567", 1000003, ImStatusOffline, 25, u"Мама"},  // address "phone"
        {u"chat1@chat.example.ru", 1000004, ImStatusOnline, 26, u"Конференция"},
        {u"room@conf.example.ru", 1000004, ImStatusOnline, 27, u"Комната"},
        {u"sms@example.ru", 1000003, ImStatusAway, 28, u"SMS"},  // only the low four bits count
        {u"lost@example.ru", 1000001, ImStatusNotAuthorized, 29, u"Lost"},  // status 3
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.uid.begin(), row.uid.end()));
        CVelotakContact* c = Contact(row.uid);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->group, nullptr);
        EXPECT_EQ(c->group->id, row.group);
        EXPECT_EQ(c->statusId, row.status);
        EXPECT_EQ(c->id, row.serverId);
        EXPECT_EQ(c->nickname, row.nickname);
        EXPECT_EQ(c->owner, &im);
        EXPECT_NE(c->event, nullptr);
    }
    EXPECT_EQ(Contact(u"gone@example.ru"), nullptr);  // removed: skipped, but counted
    EXPECT_EQ(im.contactList->contacts.size(), 9u);

    CVelotakContact* ivan = Contact(u"ivan@example.ru");
    EXPECT_EQ(ivan->statusText, u"На работе");
    EXPECT_EQ(ivan->statusList, (StatusList{StatusEntry(0, u"Занят")}));
    EXPECT_TRUE(Contact(u"anna@example.ru")->contactFlags & cf::kFlag20);
    EXPECT_TRUE(Contact(u"new@example.ru")->IsNotAuthorized());
    EXPECT_TRUE(Contact(u"new@example.ru")->IsNotInList());
    EXPECT_TRUE(Contact(u"hidden@example.ru")->IsHidden());
    EXPECT_TRUE(Contact(u"+79001234567")->IsPhoneContact());
    EXPECT_EQ(Contact(u"+79001234567")->phones, u"+79001234567");
    EXPECT_TRUE(Contact(u"chat1@chat.example.ru")->IsConference());
}

// A second list (a reconnection) updates the same objects in place; each
// contact's status entries are replaced, not appended to.
TEST_F(OvtpContactListTest, SameListTwiceKeepsObjectsAndStatusEntries) {
    ContactList list = SampleContactList();
    DeliverList(list);
    CVelotakContact* ivan = Contact(u"ivan@example.ru");
    CVelotakContact* mama = Contact(u"+79001234567");
    CContactGroup* friends = Group(0);
    ivan->event->TakeSet();

    list.contacts[0].statusEntryText = u"Свободен";
    list.contacts[0].status = 0;
    list.groups[0].name = u"Близкие";
    DeliverList(list);
    EXPECT_EQ(Contact(u"ivan@example.ru"), ivan);
    EXPECT_EQ(Contact(u"+79001234567"), mama);
    EXPECT_EQ(Group(0), friends);
    EXPECT_EQ(friends->nickname, u"Близкие");
    EXPECT_EQ(ivan->statusList, (StatusList{StatusEntry(0, u"Свободен")}));
    EXPECT_EQ(ivan->statusId, ImStatusOffline);
    EXPECT_TRUE(ivan->event->TakeSet());
}

// Lists the client does not understand change nothing and set no event.
TEST_F(OvtpContactListTest, MalformedListsAreIgnoredAsAWhole) {
    struct Case {
        const char* name;
        void (*change)(ContactList&);
    };
    const Case cases[] = {
        {"no groups", [](ContactList& l) { l.groupCountOverride = 0; }},
        {"21 groups", [](ContactList& l) { l.groupCountOverride = 21; }},
        {"short group mask", [](ContactList& l) { l.groupMask = "u"; }},
        {"wrong group mask", [](ContactList& l) { l.groupMask = "su"; }},
        {"short contact mask", [](ContactList& l) { l.contactMask = "uussuussssusuuuss"; }},
        {"wrong contact mask", [](ContactList& l) { l.contactMask = "uussuussssusuuusus"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactList list = SampleContactList();
        c.change(list);
        EXPECT_EQ(im.ops.HandleContactList(BuildContactList(list).data(),
                                           static_cast<int>(BuildContactList(list).size())),
                  0);
        EXPECT_EQ(im.contactList, nullptr);
        EXPECT_FALSE(EventSet(ImEventContactListChanged));
    }
    const Bytes tooShort = {1, 0, 0, 0, 2, 0};
    EXPECT_EQ(im.ops.HandleContactList(tooShort.data(), static_cast<int>(tooShort.size())), 0);
    EXPECT_EQ(im.ops.HandleContactList(nullptr, 0), 0);
}

// Further mask letters are skipped by kind: 'u' four bytes, 's' an LPS, 'z'
// a zero-terminated UTF-16 text, anything else nothing. Masks are compared
// without regard to case.
TEST_F(OvtpContactListTest, FurtherMaskColumnsAreSkipped) {
    ContactList list = SampleContactList();
    list.groupMask = "USzx";
    list.groupExtra = std::string("a\0b\0\0\0", 6);
    list.contactMask = "UUSSUUSSSSUSUUUSSSusz";
    list.contactExtra =
        std::string("\x05\0\0\0", 4) + std::string("\x02\0\0\0hi", 6) + std::string("z\0\0\0", 4);
    EXPECT_EQ(im.ops.HandleContactList(BuildContactList(list).data(),
                                       static_cast<int>(BuildContactList(list).size())),
              1);
    EXPECT_EQ(Group(1)->nickname, u"Work");
    EXPECT_EQ(im.contactList->contacts.size(), 9u);
    EXPECT_EQ(Contact(u"lost@example.ru")->id, 29);
}

// The 8-bit columns end at their first zero byte: the phone numbers, which are
// also a phone contact's uid, and the masks.
TEST_F(OvtpContactListTest, EightBitColumnsEndAtTheirFirstZeroByte) {
    using namespace std::string_literals;
    ContactList list = SampleContactList();
    list.contactMask = "uussuussssusuuusss\0u"s;  // the letter behind the zero is no column
    ClContact phone;
    phone.address = u"phone";
    phone.phones = u"+79005550000\0+79005551111"s;
    phone.nickname = u"Дача";
    list.contacts.push_back(phone);
    DeliverList(list);
    EXPECT_TRUE(EventSet(ImEventContactListChanged));
    CVelotakContact* contact = Contact(u"+79005550000");
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->phones, u"+79005550000");
    EXPECT_NE(Contact(u"ivan@example.ru"), nullptr);
}

// A record that ends early stops the merge: what came before it stays, but
// neither the event nor the stage follows.
TEST_F(OvtpContactListTest, ShortRecordAbortsTheMerge) {
    ContactList list = SampleContactList();
    Bytes body = BuildContactList(list);
    ContactList firstOnly = list;
    firstOnly.contacts.resize(2);
    const size_t cut = BuildContactList(firstOnly).size() + 10;  // inside the third record
    body.resize(cut);
    EXPECT_EQ(im.ops.HandleContactList(body.data(), static_cast<int>(body.size())), 0);
    EXPECT_NE(Contact(u"ivan@example.ru"), nullptr);
    EXPECT_NE(Contact(u"anna@example.ru"), nullptr);
    EXPECT_EQ(Contact(u"new@example.ru"), nullptr);
    EXPECT_FALSE(EventSet(ImEventContactListChanged));
    EXPECT_NE(im.GetConnectionStage(), ImStageListReceived);

    // Every prefix of a good body is refused (read by ASan's eyes, never
    // past its end) unless it ends exactly after a record.
    std::set<size_t> recordEnds;
    for (size_t k = 0; k <= list.contacts.size(); ++k) {
        ContactList head = list;
        head.contacts.resize(k);
        recordEnds.insert(BuildContactList(head).size());
    }
    const Bytes whole = BuildContactList(list);
    for (size_t n = 0; n < whole.size(); ++n) {
        Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        const int expected = recordEnds.count(n) != 0 ? 1 : 0;
        EXPECT_EQ(im.ops.HandleContactList(part.data(), static_cast<int>(part.size())), expected)
            << n;
    }
}

// A list that no longer holds a contact (left out, or sent as removed) takes
// it out of the model as deleting it would; contacts the session made itself
// (a stranger who wrote, a conference, one being added) were never on a
// list and stay.
TEST_F(OvtpContactListTest, AContactTheServerDroppedLeavesTheModel) {
    ContactList list = SampleContactList();
    DeliverList(list);
    CVelotakContact* ivan = Contact(u"ivan@example.ru");
    CVelotakContact* anna = Contact(u"anna@example.ru");
    Group(0)->AddContact(ivan);
    Group(1)->AddContact(anna);
    {
        ZENTO_CAutoCriticalSection guard(&im.contactList->lock);
        im.ops.CreateContact(u"stranger@example.ru", 1000001, true);
        im.ops.AddConferenceContact(u"talk@conf.example.ru", u"Беседа");
    }
    im.AddContact(u"asked@example.ru", u"Новый", 0, u"");
    EventSet(ImEventContactListChanged);

    list.contacts.erase(list.contacts.begin());  // ivan left out
    list.contacts[0].flags |= cf::kRemoved;      // anna sent as removed
    DeliverList(list);
    EXPECT_TRUE(EventSet(ImEventContactListChanged));
    EXPECT_EQ(Contact(u"ivan@example.ru"), nullptr);
    EXPECT_EQ(Contact(u"anna@example.ru"), nullptr);
    EXPECT_EQ(Group(0)->members.count(u"ivan@example.ru"), 0u);
    EXPECT_EQ(Group(1)->members.count(u"anna@example.ru"), 0u);
    for (const char16_t* stays : {u"new@example.ru", u"+79001234567", u"stranger@example.ru",
                                  u"talk@conf.example.ru", u"asked@example.ru"}) {
        EXPECT_NE(Contact(stays), nullptr) << std::string(stays, stays + 3);
    }
    // Still alive for whoever shows them, until the session goes.
    EXPECT_TRUE(im.GetContactKeep()->Holds(ivan));
    EXPECT_EQ(ivan->uid, u"ivan@example.ru");

    // Back on a later list: a contact again, in its group.
    DeliverList(SampleContactList());
    ASSERT_NE(Contact(u"ivan@example.ru"), nullptr);
    EXPECT_EQ(Contact(u"ivan@example.ru")->group, Group(0));
}

// Lists that change at random from one merge to the next (contacts added,
// dropped or sent as removed, renamed, moved between groups, reordered)
// leave the model exactly as each list describes it, and a contact that
// stays listed keeps its object.
TEST_F(OvtpContactListTest, RandomListsOverManyMergesLeaveTheModelAsListed) {
    std::mt19937 random(4907);
    const auto chance = [&](unsigned in) { return random() % in == 0; };
    const std::u16string nameUnits = u"aZ9 .,яЁ\u00e9\u4e2d\t";
    const auto randomName = [&] {
        std::u16string name;
        for (unsigned n = random() % 9; n > 0; --n) {
            name.push_back(nameUnits[random() % nameUnits.size()]);
        }
        return name;
    };
    const uint32_t groupIds[] = {0, 1, 2, 7, 1000003};  // 7: a group not sent
    const uint32_t flagSets[] = {
        0, 0, 0, cf::kHidden, cf::kConference, cf::kInConferenceGroup, cf::kFlag20};
    const auto randomContact = [&](int serial) {
        ClContact c;
        // 8-bit addresses, some of them Cyrillic in code page 1251.
        c.address = std::u16string(chance(5) ? u"адрес" : u"user") +
                    std::u16string(1, static_cast<char16_t>(u'0' + serial % 10)) + u"@example.ru" +
                    std::u16string(serial / 10, u'x');
        if (chance(4)) {
            // One code page letter anywhere: the quick ASCII widening gives way.
            c.address.insert(random() % c.address.size(), 1, u'я');
        }
        if (chance(10)) {
            c.address = u"phone";
            c.flags = cf::kPhone;
            c.phones = u"+7900" + std::u16string(1, static_cast<char16_t>(u'0' + serial % 10)) +
                       std::u16string(serial / 10, u'1');
        } else {
            c.flags = flagSets[random() % std::size(flagSets)];
            c.phones = chance(3) ? u"+7911" : u"";
        }
        c.nickname = randomName();
        c.groupId = groupIds[random() % std::size(groupIds)];
        c.serverFlags = chance(8) ? 1 : 0;
        c.status = static_cast<uint32_t>(random() % 20);
        c.statusText = randomName();
        c.statusEntryText = randomName();
        return c;
    };
    const auto uidOf = [](const ClContact& c) {
        return c.address == u"phone" ? c.phones : c.address;
    };

    ContactList list;
    list.groups = {{0, u"Друзья"}, {0, u"Work"}, {0, u"Семья"}};
    int serial = 0;
    for (int i = 0; i < 40; ++i) {
        list.contacts.push_back(randomContact(serial++));
    }
    std::map<std::u16string, CVelotakContact*> before;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        DeliverList(list);
        ASSERT_TRUE(EventSet(ImEventContactListChanged));

        std::map<std::u16string, CVelotakContact*> now;
        for (size_t index = 0; index < list.contacts.size(); ++index) {
            const ClContact& c = list.contacts[index];
            const std::u16string uid = uidOf(c);
            CVelotakContact* contact = Contact(uid);
            if (c.flags & cf::kRemoved) {
                EXPECT_EQ(contact, nullptr);
                continue;
            }
            ASSERT_NE(contact, nullptr);
            now[uid] = contact;
            if (before.count(uid) != 0) {
                EXPECT_EQ(contact, before[uid]);
            }
            const std::u16string cleaned =
                SanitizeNicknameText(ZENTO_CString(c.nickname)).ToStdString();
            EXPECT_EQ(contact->nickname, cleaned.empty() ? uid : cleaned);
            EXPECT_EQ(contact->phones, c.phones);
            EXPECT_EQ(contact->statusText, c.statusText);
            EXPECT_EQ(contact->statusList, (StatusList{StatusEntry(0, c.statusEntryText)}));
            EXPECT_EQ(contact->id, static_cast<int32_t>(index) + 20);
            EXPECT_EQ(contact->contactFlags, c.flags);
            // The status column's low four bits: 0 offline, 2 away, 3 not
            // authorised, any other online; a server flag 0x1 overrides it.
            const uint32_t column = c.status & 0xF;
            const int32_t status = (c.serverFlags & 1) || column == 3 ? ImStatusNotAuthorized
                                   : column == 0                      ? ImStatusOffline
                                   : column == 2                      ? ImStatusAway
                                                                      : ImStatusOnline;
            EXPECT_EQ(contact->statusId, status);
            int32_t group =
                c.groupId < list.groups.size() ? static_cast<int32_t>(c.groupId) : kNoGroupId;
            if (c.groupId == kPhoneGroupId || (c.flags & cf::kPhone)) {
                group = kPhoneGroupId;
            }
            if (c.flags & (cf::kConference | cf::kInConferenceGroup)) {
                group = kConferenceGroupId;
            }
            ASSERT_NE(contact->group, nullptr);
            EXPECT_EQ(contact->group->id, group);
        }
        EXPECT_EQ(im.contactList->contacts.size(), now.size());
        before = now;

        // The next list: some dropped or sent as removed, some renamed or
        // moved, some new ones, and the order shuffled.
        std::vector<ClContact> next;
        for (ClContact c : list.contacts) {
            if (chance(10)) {
                continue;
            }
            c.flags &= ~cf::kRemoved;
            if (chance(12)) {
                c.flags |= cf::kRemoved;
            }
            if (chance(4)) {
                c.nickname = randomName();
            }
            if (chance(4)) {
                c.groupId = groupIds[random() % std::size(groupIds)];
            }
            c.status = static_cast<uint32_t>(random() % 20);
            next.push_back(c);
        }
        for (unsigned n = random() % 8; n > 0; --n) {
            next.push_back(randomContact(serial++));
        }
        std::shuffle(next.begin(), next.end(), random);
        list.contacts = next;
    }
}

// A list sent again in much the same order finds its contacts where the
// last one left them; between the merges contacts leave the list (as a
// deletion or an emptied list takes them), records swap places, and some
// bodies break off midway. After every merge that succeeds each record's
// contact is the one the plain look-up finds, with that record's columns.
TEST_F(OvtpContactListTest, ListsSentAgainMatchThePlainLookUp) {
    std::mt19937 random(4919);
    const auto chance = [&](unsigned in) { return random() % in == 0; };
    ContactList list;
    list.groups = {{0, u"Друзья"}};
    int serial = 0;
    const auto newContact = [&] {
        ClContact c;
        c.address = u"user" + std::u16string(1, static_cast<char16_t>(u'a' + serial % 26)) +
                    std::u16string(static_cast<size_t>(serial / 26), u'x') + u"@example.ru";
        ++serial;
        return c;
    };
    for (int i = 0; i < 60; ++i) {
        list.contacts.push_back(newContact());
    }
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        for (ClContact& c : list.contacts) {
            c.nickname = u"n" + std::u16string(1, static_cast<char16_t>(u'a' + random() % 26));
            c.flags = chance(15) ? cf::kRemoved : 0;
        }
        if (chance(6)) {
            Bytes body = BuildContactList(list);
            body.resize(body.size() - 1 - random() % 200);
            EXPECT_EQ(im.ops.HandleContactList(body.data(), static_cast<int>(body.size())), 0);
        } else {
            DeliverList(list);
            std::set<std::u16string> listed;
            for (size_t index = 0; index < list.contacts.size(); ++index) {
                const ClContact& c = list.contacts[index];
                if (c.flags & cf::kRemoved) {
                    continue;
                }
                listed.insert(c.address);
                CVelotakContact* contact = Contact(c.address);
                ASSERT_NE(contact, nullptr);
                EXPECT_EQ(contact->uid, c.address);
                EXPECT_EQ(contact->nickname, c.nickname);
                EXPECT_EQ(contact->id, static_cast<int32_t>(index) + 20);
            }
            EXPECT_EQ(im.contactList->contacts.size(), listed.size());
        }
        // What leaves between the merges: a few contacts, now and then all.
        if (chance(8)) {
            im.contactList->Clear();
        }
        for (unsigned n = random() % 3; n > 0; --n) {
            if (CVelotakContact* gone =
                    Contact(list.contacts[random() % list.contacts.size()].address)) {
                im.contactList->RemoveContact(gone);
            }
        }
        // The next list: a few records swap places, leave or join.
        for (unsigned n = random() % 4; n > 0; --n) {
            std::swap(list.contacts[random() % list.contacts.size()],
                      list.contacts[random() % list.contacts.size()]);
        }
        if (chance(3)) {
            list.contacts.erase(list.contacts.begin() +
                                static_cast<std::ptrdiff_t>(random() % list.contacts.size()));
        }
        if (chance(3)) {
            list.contacts.insert(list.contacts.begin() +
                                     static_cast<std::ptrdiff_t>(random() % list.contacts.size()),
                                 newContact());
        }
    }
}

// A list into an empty map is entered in one sorted pass; a map that holds
// anything is searched per record. Random lists (uids listed twice, records
// sent as removed, phone contacts, bodies broken off midway) go into both
// kinds of map, then again and again with contacts taken out between: every
// contact, group and answer is the same, down to its event being set.
TEST_F(OvtpContactListTest, ListsIntoAnEmptyMapMatchTheSearchedMerge) {
    OpsProtocol plain;
    plain.InstallEvents(&waiter);
    std::mt19937 random(4931);
    const auto chance = [&](unsigned in) { return random() % in == 0; };
    const auto pick = [&](std::initializer_list<const char16_t*> from) {
        return std::u16string(*(from.begin() + random() % from.size()));
    };
    const uint32_t groupIds[] = {0, 1, 2, 9, 1000003};  // 9: a group not sent
    const auto randomContact = [&] {
        ClContact c;
        // Few uids, so that some are listed twice; some share their first
        // eight units and differ only after them, or in length.
        c.address = pick({u"a@x.ru", u"user0001@example.ru", u"user0001@example.com", u"user0002",
                          u"user000", u"user0001", u"b\u0444@x.ru", u"z"}) +
                    std::u16string(random() % 3, u'q');
        c.flags = chance(8) ? cf::kRemoved : chance(8) ? cf::kConference : 0;
        if (chance(8)) {
            c.address = u"phone";
            c.flags |= cf::kPhone;
            c.phones = pick({u"+79001", u"+79002", u"+7900100000000"});
        } else {
            c.phones = chance(2) ? u"+7911" : u"";
        }
        c.nickname = pick({u"", u"Иван", u" Анна\t", u"Пётр Петров из отдела снабжения"});
        c.groupId = groupIds[random() % std::size(groupIds)];
        c.serverFlags = chance(6) ? 1 : 0;
        c.status = static_cast<uint32_t>(random() % 20);
        c.statusText = pick({u"", u"На работе", u"x"});
        c.statusEntryText = pick({u"", u"Занят", u"Нет на месте до вечера"});
        return c;
    };
    // What the session made itself stays through every list: one such
    // contact keeps the plain session's map from being empty.
    const std::u16string own = u"own@example.ru";
    const auto holdOwn = [&] {
        auto* contact = new CVelotakContact;
        contact->uid = own;
        plain.CreateContactList()->AddContact(contact);
    };
    const auto expectSameModels = [&] {
        ASSERT_NE(im.contactList, nullptr);
        ASSERT_NE(plain.contactList, nullptr);
        EXPECT_EQ(plain.contactList->contacts.size(), im.contactList->contacts.size() + 1);
        for (const auto& [uid, object] : im.contactList->contacts) {
            auto* fast = dynamic_cast<CVelotakContact*>(object);
            auto* searched = dynamic_cast<CVelotakContact*>(plain.contactList->FindContact(uid));
            ASSERT_NE(fast, nullptr);
            ASSERT_NE(searched, nullptr) << std::string(uid.begin(), uid.end());
            EXPECT_EQ(fast->uid, uid);
            EXPECT_EQ(fast->nickname, searched->nickname);
            EXPECT_EQ(fast->phones, searched->phones);
            EXPECT_EQ(fast->statusText, searched->statusText);
            EXPECT_EQ(fast->statusList, searched->statusList);
            EXPECT_EQ(fast->id, searched->id);
            EXPECT_EQ(fast->statusId, searched->statusId);
            EXPECT_EQ(fast->contactFlags, searched->contactFlags);
            EXPECT_EQ(fast->serverFlags, searched->serverFlags);
            ASSERT_NE(fast->group, nullptr);
            ASSERT_NE(searched->group, nullptr);
            EXPECT_EQ(fast->group->id, searched->group->id);
            EXPECT_EQ(fast->owner, static_cast<IIm*>(&im));
            ASSERT_NE(fast->event, nullptr);
            EXPECT_EQ(fast->event->TakeSet(), searched->event->TakeSet());
            EXPECT_TRUE(im.GetContactKeep()->Holds(fast));
        }
        ASSERT_EQ(plain.contactList->groups.size(), im.contactList->groups.size());
        for (const auto& [id, group] : im.contactList->groups) {
            ASSERT_EQ(plain.contactList->groups.count(id), 1u);
            EXPECT_EQ(group->nickname, plain.contactList->groups[id]->nickname);
        }
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        if (im.contactList != nullptr) {
            im.contactList->Clear();
            plain.contactList->Clear();
        }
        holdOwn();
        for (int merge = 0; merge < 3; ++merge) {
            SCOPED_TRACE(merge);
            ContactList list;
            list.groups = {{0, u"Друзья"}, {0, u"Работа"}};
            for (unsigned n = random() % 24; n > 0; --n) {
                list.contacts.push_back(randomContact());
            }
            Bytes body = BuildContactList(list);
            if (chance(5)) {
                body.resize(body.size() - random() % (body.size() / 2));
            }
            const int size = static_cast<int>(body.size());
            EXPECT_EQ(im.ops.HandleContactList(body.data(), size),
                      plain.ops.HandleContactList(body.data(), size));
            expectSameModels();
            // Taken out between the merges, from both alike.
            for (unsigned n = random() % 3; n > 0 && !im.contactList->contacts.empty(); --n) {
                auto at = im.contactList->contacts.begin();
                std::advance(at, random() % im.contactList->contacts.size());
                const std::u16string uid = at->first;
                im.contactList->RemoveContact(at->second);
                plain.contactList->RemoveContact(plain.contactList->FindContact(uid));
            }
        }
    }
}

TEST_F(OvtpContactListTest, DeleteContactSendsRemovalAndTakesItOut) {
    DeliverList(SampleContactList());
    EventSet(ImEventContactListChanged);
    CVelotakContact* anna = Contact(u"anna@example.ru");
    Group(1)->AddContact(anna);
    im.DeleteContact(u"anna@example.ru");
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kModifyContact}));
    auto request = DecodeModifyContact(BodyOf(*im.sent[0]));
    ASSERT_TRUE(request) << request.error;
    EXPECT_EQ(request->contactId, 21u);
    EXPECT_EQ(request->flags, cf::kRemoved);  // 0x20 cleared, 0x1 set
    EXPECT_EQ(request->groupId, 1u);
    EXPECT_EQ(request->address, "anna@example.ru");
    EXPECT_EQ(request->nickname, u"Anna");
    EXPECT_EQ(Contact(u"anna@example.ru"), nullptr);
    EXPECT_EQ(Group(1)->members.count(u"anna@example.ru"), 0u);
    EXPECT_TRUE(EventSet(ImEventContactListChanged));

    im.DeleteContact(u"nobody@example.ru");
    EXPECT_EQ(im.sent.size(), 1u);
}

}  // namespace
