/*
 * Drives the protocol session base through FakeSession, which counts connects, disconnects and
 * searches, and through FakeHistory, which records what is saved. Status changes go to the session
 * and then to the account's stored record, while incoming items wait in queues until they are
 * popped. Events are signalled only after InstallEvents has been given a waiter. Several tests pin
 * down ownership: contacts and groups outlive the list that let go of them, because the session's
 * keep holds them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/CObjectWaiter.h"
#include "imcore/ChatMessage.h"
#include "tests/imcore/FakeSession.h"
#include "tests/support/HeadlessLoop.h"

namespace {

// Returns a unique_ptr because queueing a message hands its ownership to the session.
std::unique_ptr<ChatMessage> Message(std::u16string text) {
    auto message = std::make_unique<ChatMessage>();
    message->text = std::move(text);
    return message;
}

ContactInfoRecord Info(std::u16string uid) {
    ContactInfoRecord record;
    record.uid = std::move(uid);
    return record;
}

std::unique_ptr<NewMailRecord> Notice(std::u16string subject) {
    auto notice = std::make_unique<NewMailRecord>();
    notice->subject = std::move(subject);
    return notice;
}

// The history store the base saves the last status through.
class SessionWithStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures the fixture, so the provider must be cleared in TearDown; left in
        // place, it would point at a destroyed store during later tests.
        SetHistoryStorageProvider([this] { return &store; });
    }
    void TearDown() override { SetHistoryStorageProvider({}); }

    // Declared before the session so that it is destroyed after it.
    FakeHistory store;
    FakeSession session;
};

}  // namespace

TEST(CImProtocol, FreshSession) {
    FakeSession session;
    EXPECT_EQ(session.GetAccountId(), -1);
    EXPECT_EQ(session.GetProtocolType(), 0);
    EXPECT_FALSE(session.IsConnected());
    // The status list starts as a single Online entry even though the session is not connected: it
    // holds the wanted status, not the state of the connection.
    EXPECT_EQ(session.GetStatus(), (StatusList{StatusEntry(ImStatusOnline)}));
    EXPECT_EQ(session.GetDisconnectReason(), 0);
    EXPECT_EQ(session.GetConnectionStage(), 0);
    EXPECT_EQ(session.GetContactList(), nullptr);
    EXPECT_EQ(session.events, nullptr);
    EXPECT_EQ(session.waiter, nullptr);
    EXPECT_EQ(session.PopIncomingMessage(), nullptr);
    EXPECT_EQ(session.PopContactInfo(), nullptr);
    EXPECT_EQ(session.PopMailNotice(), nullptr);
    EXPECT_EQ(session.PopServerNotice(), nullptr);
    // Without events the hand-over still queues; nothing is signalled.
    session.QueueIncomingMessage(Message(u"x"));
    EXPECT_NE(session.PopIncomingMessage(), nullptr);
}

TEST_F(SessionWithStore, OfflineStatusKeepsTheListAndSetsReasonFour) {
    session.SetStatus({StatusEntry(ImStatusOffline)});
    // Going offline is recorded as a disconnect reason and not as a status, so the last list stays
    // and the store is neither read nor written.
    EXPECT_EQ(session.GetStatus(), (StatusList{StatusEntry(ImStatusOnline)}));
    EXPECT_EQ(session.GetDisconnectReason(), ImDisconnectByUser);
    EXPECT_EQ(store.reads, 0);
    EXPECT_TRUE(store.updates.empty());
}

TEST_F(SessionWithStore, StatusIsStoredAndSavedAsTheAccountsLastStatus) {
    LoginRecord other;
    other.id = 3;
    other.login = u"other@mail.ru";
    LoginRecord mine;
    mine.id = 5;
    mine.protocol = 0;
    mine.login = u"me@mail.ru";
    mine.fSavePassword = true;
    // The matching row comes second, so taking the first row instead of looking for id 5 would
    // fail the test.
    store.logins = {other, mine};
    session.SetAccountId(5);

    const StatusList away{StatusEntry(ImStatusAway), StatusEntry(ImStatusOnline, u"на обеде")};
    session.SetStatus(away);

    EXPECT_EQ(session.GetStatus(), away);
    ASSERT_EQ(store.updates.size(), 1u);
    // Only LastStatus may differ from the stored row; login, protocol and the saved-password flag
    // have to survive the update.
    LoginRecord expected = mine;
    expected.LastStatus = away;
    EXPECT_EQ(store.updates[0], expected);
}

TEST_F(SessionWithStore, WithoutARowAnEmptyRecordCarriesTheStatus) {
    // The store has no rows here, so id 9 finds nothing. The record written is a default one with
    // the status filled in, and the expected value does not carry the 9.
    session.SetAccountId(9);
    session.SetStatus({StatusEntry(ImStatusBusy)});
    ASSERT_EQ(store.updates.size(), 1u);
    LoginRecord expected;
    expected.LastStatus = {StatusEntry(ImStatusBusy)};
    EXPECT_EQ(store.updates[0], expected);
}

TEST(CImProtocol, StatusWithoutAnyStoreIsStillKept) {
    // Uses no fixture, so no history store is provided and the status has to be kept by the
    // session alone.
    FakeSession session;
    session.SetStatus({StatusEntry(ImStatusInvisible)});
    EXPECT_EQ(session.GetStatus(), (StatusList{StatusEntry(ImStatusInvisible)}));
    session.SetStatus({});  // a caller error changes nothing
    EXPECT_EQ(session.GetStatus(), (StatusList{StatusEntry(ImStatusInvisible)}));
}

TEST_F(SessionWithStore, CredentialsWhileOfflineAreOnlyStored) {
    session.SetCredentials(u"me@mail.ru", u"secret");
    EXPECT_EQ(session.GetLogin(), u"me@mail.ru");
    EXPECT_EQ(session.GetPassword(), u"secret");
    // A session that is not connected has nothing to restart, so both counters stay at zero.
    EXPECT_EQ(session.disconnects, 0);
    EXPECT_EQ(session.connects, 0);
}

TEST_F(SessionWithStore, CredentialsWhileConnectedReconnectWithTheSameStatus) {
    const StatusList busy{StatusEntry(ImStatusBusy), StatusEntry(ImStatusOnline, u"text")};
    // Setting a status other than offline connects the session, which accounts for the first of
    // the two connects counted below.
    session.SetStatus(busy);
    ASSERT_TRUE(session.IsConnected());
    ASSERT_EQ(session.connects, 1);

    session.SetCredentials(u"new@mail.ru", u"pw");

    // New credentials take effect through one disconnect followed by one more connect, and the
    // two-entry status list comes through unchanged.
    EXPECT_EQ(session.disconnects, 1);
    EXPECT_EQ(session.connects, 2);
    EXPECT_TRUE(session.IsConnected());
    EXPECT_EQ(session.GetStatus(), busy);
    EXPECT_EQ(session.GetLogin(), u"new@mail.ru");
}

// Messages come out oldest first, as a conversation needs, while contact infos, mail notices and
// server notices come out newest first.
TEST(CImProtocol, QueueOrderAndCopies) {
    FakeSession session;
    session.QueueIncomingMessage(Message(u"1"));
    session.QueueIncomingMessage(Message(u"2"));
    session.QueueContactInfo({Info(u"a"), Info(u"b")});
    session.QueueMailNotice(Notice(u"m1"));
    session.QueueMailNotice(Notice(u"m2"));
    session.QueueServerNotice(Notice(u"s1"));
    session.QueueServerNotice(Notice(u"s2"));

    EXPECT_EQ(session.PopIncomingMessage()->text, u"1");
    EXPECT_EQ(session.PopIncomingMessage()->text, u"2");
    EXPECT_EQ(session.PopIncomingMessage(), nullptr);

    std::unique_ptr<ContactInfoRecord> newest = session.PopContactInfo();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->uid, u"b");
    {
        // The queue is read directly here, so its lock is held; the block releases it before the
        // next pop.
        ZENTO_CAutoCriticalSection guard(&session.contactInfoLock);
        ASSERT_EQ(session.contactInfoQueue.size(), 1u);
        // The popped record is an object of its own, not a pointer into the queue, so later
        // changes to the queue cannot invalidate it.
        EXPECT_NE(&session.contactInfoQueue[0], newest.get());
    }
    EXPECT_EQ(session.PopContactInfo()->uid, u"a");
    EXPECT_EQ(session.PopContactInfo(), nullptr);

    EXPECT_EQ(session.PopMailNotice()->subject, u"m2");
    EXPECT_EQ(session.PopMailNotice()->subject, u"m1");
    EXPECT_EQ(session.PopServerNotice()->subject, u"s2");
    EXPECT_EQ(session.PopServerNotice()->subject, u"s1");
    EXPECT_EQ(session.PopServerNotice(), nullptr);
}

namespace {

// Counts across the whole process, so the test resets it before use; otherwise a repeated run
// would start from the earlier total.
std::atomic<int> g_answersDestroyed{0};

class CountedAnswer : public CImProtocol::CAwaitingAnswer {
public:
    ~CountedAnswer() override { ++g_answersDestroyed; }
};

// Gives the awaited answer a callback to hold. The test looks only at destruction, so the return
// value does not matter.
int IgnoreAnswer(IObjectSignalHandler*, std::uintptr_t, std::uintptr_t) {
    return 0;
}

}  // namespace

// Whatever is still queued or awaited when a session goes is freed with it
// (the leak checker sees the queued messages and notices).
TEST(CImProtocol, DestructionFreesWhatIsStillQueued) {
    g_answersDestroyed = 0;
    {
        // Declared before the session, so the session is destroyed first, while the waiter that
        // made its events still exists.
        CObjectWaiter waiter;
        FakeSession session;
        session.InstallEvents(&waiter);
        session.QueueIncomingMessage(Message(u"left"));
        session.QueueMailNotice(Notice(u"left"));
        session.QueueServerNotice(Notice(u"left"));
        session.QueueContactInfo({Info(u"left")});
        auto answer = std::make_unique<CountedAnswer>();
        answer->sequence = 7;
        answer->target.callback = &IgnoreAnswer;
        // Ownership moves into the session here, so the count can reach 1 only if the answer is
        // freed when the block ends.
        EXPECT_TRUE(session.RegisterAnswer(std::move(answer)));
    }
    EXPECT_EQ(g_answersDestroyed, 1);
}

TEST(CImProtocol, DisconnectAndClearContactsEmptiesTheListButKeepsItsObjects) {
    CObjectWaiter waiter;
    FakeSession session;
    session.InstallEvents(&waiter);
    CCntList* list = session.CreateContactList();
    ASSERT_EQ(session.CreateContactList(), list);  // made once
    auto* contact = new CContact;
    contact->uid = u"a";
    contact->nickname = u"Аня";
    auto* group = new CContactGroup;
    group->id = 1000001;
    list->AddContact(contact);
    list->AddGroup(group);
    group->AddContact(contact);
    // Takes over the list's entries before the clearing, standing in for a screen that still shows
    // them. Being declared after the session, it is also destroyed before it.
    CCntList screenCopy;
    screenCopy.Merge(list);

    // Clearing empties both maps but leaves the list object in place, so pointers to the list stay
    // valid and the contacts-changed event tells readers to look again.
    EXPECT_EQ(session.DisconnectAndClearContacts(), 0);

    EXPECT_EQ(session.GetContactList(), list);
    EXPECT_TRUE(list->contacts.empty());
    EXPECT_TRUE(list->groups.empty());
    EXPECT_EQ(session.GetDisconnectReason(), ImDisconnectByUser);
    EXPECT_EQ(session.events[ImEventContactListChanged]->IsSet(), 1);
    // What the screens still point at is alive.
    EXPECT_EQ(screenCopy.FindContact(u"a")->nickname, u"Аня");
    EXPECT_EQ(group->members.at(u"a"), contact);
    delete list;  // the derived session deletes its own list
}

TEST(CImProtocol, SetAllContactsOfflineSignalsEveryContact) {
    CObjectWaiter waiter;
    FakeSession session;
    session.SetAllContactsOffline();  // no list yet: nothing
    // The unique_ptr is declared after the session, so the list is deleted first.
    std::unique_ptr<CCntList> list(session.CreateContactList());
    for (const char16_t* uid : {u"a", u"b"}) {
        auto* contact = new CContact;
        contact->uid = uid;
        contact->statusId = ImStatusOnline;
        // Each contact gets its own event, so one that the loop skipped would show up as not set.
        contact->event = waiter.CreateEvent();
        list->AddContact(contact);
    }
    // Reporting a lost connection is enough to turn the contacts offline; SetAllContactsOffline is
    // not called again.
    session.ReportConnection(false, ImDisconnectNone, ImStageFailed);
    EXPECT_FALSE(session.IsConnected());
    EXPECT_EQ(session.GetConnectionStage(), ImStageFailed);
    for (const auto& [uid, contact] : list->contacts) {
        EXPECT_EQ(contact->statusId, ImStatusOffline);
        EXPECT_EQ(contact->event->IsSet(), 1);
    }
}

TEST(CImProtocol, LoginOutcomes) {
    CObjectWaiter waiter;
    FakeSession session;
    session.InstallEvents(&waiter);
    // A rejection keeps the error text for display and returns the stage to idle. The acceptance
    // that follows must clear that text, or an old error would remain after a good login.
    session.ReportLoginRejected(u"Неверный пароль");
    EXPECT_EQ(session.GetDisconnectReason(), ImDisconnectLoginRejected);
    EXPECT_EQ(session.GetLastErrorText(), u"Неверный пароль");
    EXPECT_EQ(session.GetConnectionStage(), ImStageIdle);
    EXPECT_EQ(session.events[ImEventLoginFailed]->IsSet(), 1);
    session.ReportLoginAccepted();
    EXPECT_TRUE(session.GetLastErrorText().empty());
    EXPECT_EQ(session.GetConnectionStage(), ImStageLoggedIn);
    EXPECT_EQ(session.events[ImEventLoginSucceeded]->IsSet(), 1);
}

TEST(CImProtocol, RequestContactInfoSearchesForTheUidAlone) {
    FakeSession session;
    AnswerTarget target;
    session.RequestContactInfo(u"friend@mail.ru", &target);
    ASSERT_EQ(session.searches.size(), 1u);
    SearchQuery expected;
    // The uid goes into the first search field and the others stay at their defaults, so the
    // search is not narrowed by anything else.
    expected.fields[0] = u"friend@mail.ru";
    EXPECT_EQ(session.searches[0], expected);
    EXPECT_EQ(session.lastTarget, &target);
}

// A session that made its list by hand and only set the owner still owns
// the objects its list lets go of.
TEST(CImProtocol, HandMadeListFindsTheSessionsKeep) {
    FakeSession session;
    auto list = std::make_unique<CCntList>();
    // Only the owner is set, not the keep; adding a contact has to find the keep through the
    // owner.
    list->owner = &session;
    auto* old = new CContact;
    old->uid = u"a";
    list->AddContact(old);
    auto* fresh = new CContact;
    fresh->uid = u"a";
    // The same uid replaces the old entry in the list, but the keep must still hold both objects,
    // since something may still point at the old one.
    list->AddContact(fresh);
    EXPECT_TRUE(session.GetContactKeep()->Holds(old));
    EXPECT_TRUE(session.GetContactKeep()->Holds(fresh));
    EXPECT_EQ(list->keep, session.GetContactKeep());
}

TEST(CImProtocol, AListMadeByHandIsAttachedWhenTheScreensLookAtIt) {
    FakeSession session;
    session.contactList = new CCntList;
    session.contactList->owner = &session;
    {
        ZENTO_CAutoCriticalSection guard(&session.contactList->lock);
        auto* contact = new CContact;
        contact->uid = u"a";
        // Written straight into the map, bypassing AddContact, so the keep does not learn of this
        // contact until GetContactList attaches the list.
        session.contactList->contacts[u"a"] = contact;
    }
    ASSERT_EQ(session.GetContactList(), session.contactList);
    EXPECT_EQ(session.contactList->keep, session.GetContactKeep());
    // The derived session deletes its list; the keep frees what it held.
    delete session.contactList;
    // Cleared so that the session is not left with a pointer to the deleted list.
    session.contactList = nullptr;
    // The single object is the contact from the map: attaching the list handed it to the keep, and
    // deleting the list did not free it.
    EXPECT_EQ(session.GetContactKeep()->Size(), 1u);
}
