// Things the main window refers to going away under it: a session's list
// that is not there yet, avatar downloads still running when the window
// closes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/CCntListWidget.h"
#include "tests/app/ContactListFixture.h"

namespace {

using Uids = std::vector<std::u16string>;

class MainWinLifetime : public ContactListTest {};

TEST_F(MainWinLifetime, ASessionWithoutAListYetLeavesTheOtherAccountsRows) {
    StoreAccount(u"me@example.ru", true, true);
    StoreAccount(u"second@example.ru", true, true);
    Start();
    FakeAppSession* first = Session(0);
    FakeAppSession* second = Session(1);
    ASSERT_NE(second, nullptr);
    CContactGroup* group = first->AddGroup(1, u"Все");
    Put(first, u"anna@example.ru", u"Анна", group);
    Publish(first);
    ASSERT_EQ(List()->GetUids(), Uids{u"anna@example.ru"});

    // The second session reports a change before it ever made a list.
    ASSERT_EQ(second->GetContactList(), nullptr);
    Publish(second);
    EXPECT_EQ(List()->GetUids(), Uids{u"anna@example.ru"});
    Paint();

    // Its own rows still go once its list is emptied.
    CContactGroup* other = second->AddGroup(2, u"Друзья");
    Put(second, u"boris@example.ru", u"Борис", other);
    Publish(second);
    EXPECT_EQ(List()->GetUids(), (Uids{u"anna@example.ru", u"boris@example.ru"}));
    second->DisconnectAndClearContacts();
    Deliver();
    EXPECT_EQ(List()->GetUids(), Uids{u"anna@example.ru"});
}

}  // namespace
