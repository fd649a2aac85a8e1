// The ICQ session against the fake OSCAR servers on loopback: sign-on with
// its retry rules, the IM core's list and events, status choices, dropped
// connections, and the keep-alive rule on a clock the test moves.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "icq/oscar/EngineClock.h"
#include "icq/session/CICQConnectionThread.h"
#include "icq/session/IcqProtocolFactory.h"
#include "imcore/CCntList.h"
#include "imcore/ChatMessage.h"
#include "imcore/ProtocolFactory.h"
#include "platform/Config.h"
#include "tests/icq/oscar/OscarTestBytes.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/FakeOscarServer.h"

namespace {

using namespace icqsessiontest;

// Runs a real ICQ session against a fake server and checks both ends: the session's list, events
// and message queue on one side, the SNACs and frames the server recorded on the other. The
// fixture tests call Start() first; a choice of status then starts sign-on, which runs on the
// session's own thread. Because of that thread, results are polled with WaitUntil or awaited from
// the server, and the contact list and message queue are read under their locks. The server's
// records accumulate over a test, so counts start afresh only after ClearRecords. Later tests swap
// in subclasses that override SendSnac to watch or break the traffic.
TEST_F(IcqSession, SignOnBuildsTheListAndSaysSo) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    EXPECT_TRUE(EventSet(ImEventLoginSucceeded));
    EXPECT_TRUE(EventSet(ImEventContactListChanged));
    EXPECT_FALSE(EventSet(ImEventLoginFailed));
    CCntList* list = session->GetContactList();
    ASSERT_NE(list, nullptr);
    // Held to the end of the test, because the connection thread is still running and works on the
    // same list.
    ZENTO_CAutoCriticalSection guard(&list->lock);
    EXPECT_EQ(list->contacts.size(), 4u);
    // The groups are looked up by id, not by position: two groups sit under the keys 1 and 2. The
    // size is asserted first, since the lookups below dereference what they find.
    ASSERT_EQ(list->groups.size(), 2u);
    EXPECT_EQ(list->groups[1]->nickname, u"Друзья");
    EXPECT_EQ(list->groups[2]->nickname, u"Работа");
    CContact* anna = list->FindContact(u"100001");
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->nickname, u"Анна");
    EXPECT_EQ(anna->group, list->groups[1]);
    EXPECT_EQ(anna->statusId, ImStatusOffline);
    EXPECT_EQ(list->groups[2]->members.size(), 2u);
}

// One way the login server can refuse, with what the session must make of it. For example,
// "refuse-suspended" expects two attempts and no login-failed event.
struct Refusal {
    const char* scenario;
    // Sign-on attempts the login server must have counted by the time the thread has ended.
    int attempts;
    // Whether ImEventLoginFailed must be set. It is also true for an unknown UIN, so it stands for
    // refused credentials in general.
    bool wrongPassword;
};

// Each refusal becomes a test of its own with a fresh fixture, so attempts and events of one case
// can't leak into the next.
class IcqSessionRefusal : public IcqSession, public ::testing::WithParamInterface<Refusal> {};

TEST_P(IcqSessionRefusal, RefusalEndsTheConnectionAfterTheAllowedAttempts) {
    const Refusal& r = GetParam();
    Start(peer::MakeScenario(r.scenario));
    session->SetStatus(Status(ImStatusOnline));
    // Waits for the end of the thread, not for Online(): only then is the number of attempts
    // final.
    ASSERT_TRUE(ThreadEnded());
    EXPECT_EQ(server->SignOnAttempts(peer::Server::Login), r.attempts);
    // The refusal comes from the login server, so the session must never get as far as the service
    // server.
    EXPECT_EQ(server->SignOnAttempts(peer::Server::Service), 0);
    EXPECT_EQ(EventSet(ImEventLoginFailed), r.wrongPassword);
    // Set for every refusal in the table, even those without ImEventLoginFailed, so a listener to
    // this event alone still learns that the attempt is over.
    EXPECT_TRUE(EventSet(ImEventConnectionStateChanged));
    EXPECT_FALSE(EventSet(ImEventLoginSucceeded));
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(session->GetConnectionStage(), ImStageIdle);
}

// Only the suspended account is tried a second time. The unknown UIN, the bad password and the
// rate limit end after one attempt, and of these the rate limit does not count as a failed login.
INSTANTIATE_TEST_SUITE_P(Codes, IcqSessionRefusal,
                         ::testing::Values(Refusal{"refuse-unknown-uin", 1, true},
                                           Refusal{"refuse-bad-password", 1, true},
                                           Refusal{"refuse-rate-limit", 1, false},
                                           Refusal{"refuse-suspended", 2, false}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in the name
                             // of a parameterised test, so "refuse-bad-password" becomes
                             // "refuse_bad_password". The names must also stay unique.
                             std::string name = info.param.scenario;
                             for (char& c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

TEST_F(IcqSession, ASessionAskedToSignOnCountsAsConnectingAtOnce) {
    Start();
    EXPECT_EQ(session->GetConnectionStage(), ImStageIdle);
    session->SetStatus(Status(ImStatusOnline));
    // The thread may already be further on, but never back at idle.
    const int stage = session->GetConnectionStage();
    // Both bounds test the one value read above, as a second reading could already be a later
    // stage. The comparison relies on the stage constants rising in the order of sign-on.
    EXPECT_GE(stage, ImStageConnecting);
    EXPECT_LE(stage, ImStageListReceived);
    ASSERT_TRUE(Online());
}

TEST_F(IcqSession, ChosenStatusGoesOutAtSignOnAndLaterChangesFollow) {
    Start();
    session->SetStatus(Status(ImStatusNotAvailable));
    ASSERT_TRUE(Online());
    ASSERT_TRUE(WaitUntil([&] { return AnnouncedStatuses().size() == 2; }));
    // The low half of the value carries the status: 0x0004 for not available here, 0x0010 for busy
    // and 0 for online further down. The high half, 0x1002, stays the same throughout.
    EXPECT_EQ(AnnouncedStatuses(), (std::vector<std::uint32_t>{0x10020004, 0x10020004}));
    session->SetStatus(Status(ImStatusBusy));
    // The records are not cleared in this test, so the count goes on from the two of sign-on:
    // three after busy, four after the next choice.
    ASSERT_TRUE(WaitUntil([&] { return AnnouncedStatuses().size() == 3; }));
    EXPECT_EQ(AnnouncedStatuses().back(), 0x10020010u);
    // Not authorised has no flags of its own: it goes out as online.
    session->SetStatus(Status(ImStatusNotAuthorized));
    ASSERT_TRUE(WaitUntil([&] { return AnnouncedStatuses().size() == 4; }));
    EXPECT_EQ(AnnouncedStatuses().back(), 0x10020000u);
}

TEST_F(IcqSession, DroppedConnectionShowsOfflineAndTheNextChoiceSignsOnWithIt) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    // The demo server announces her once the client is ready.
    ASSERT_TRUE(WaitUntil([&] { return ContactStatus(u"100001") == ImStatusOnline; }));
    // Sign-on has set events of its own. Without this reset the state-changed event expected below
    // could be left over from it and would prove nothing about the drop.
    ResetEvents();
    // Gives the id of the connection that finished sign-on, which is the one to be dropped.
    auto ready = server->WaitForReady(5s);
    ASSERT_TRUE(ready.has_value());
    // Both announcements of this sign-on are in before the records are
    // cleared, so none of them can be taken for the next sign-on's.
    ASSERT_TRUE(WaitUntil([&] { return AnnouncedStatuses().size() == 2; }));
    ASSERT_TRUE(server->Drop(ready->id));
    ASSERT_TRUE(ThreadEnded());
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(session->GetConnectionStage(), ImStageIdle);
    EXPECT_TRUE(EventSet(ImEventConnectionStateChanged));
    EXPECT_EQ(ContactStatus(u"100001"), ImStatusOffline);
    // Remembered only to compare addresses after the second sign-on: the same object must still
    // stand in the list, not an equal one made anew.
    CContact* kept = nullptr;
    {
        // The lock covers just this lookup. The sign-on below works on the same list from its own
        // thread, so holding it any longer could block that thread.
        ZENTO_CAutoCriticalSection guard(&session->GetContactList()->lock);
        kept = session->GetContactList()->FindContact(u"100001");
    }

    server->ClearRecords();
    session->SetStatus(Status(ImStatusAway));
    ASSERT_TRUE(Online());
    ASSERT_TRUE(WaitUntil([&] { return AnnouncedStatuses().size() == 2; }));
    // The first announcement after the drop already carries away (low half 0x0001), so the new
    // choice is part of the sign-on and not sent after an initial online.
    EXPECT_EQ(AnnouncedStatuses().front(), 0x10020001u);
    // The screens may still hold the contact: the list keeps the same object.
    ZENTO_CAutoCriticalSection guard(&session->GetContactList()->lock);
    EXPECT_EQ(session->GetContactList()->FindContact(u"100001"), kept);
    // The four of the list, once each; a stranger who wrote meanwhile may stand beside them.
    std::size_t listed = 0;
    // Counts only contacts that are not temporary. A second sign-on that added the server's list
    // again instead of merging it would show up here as more than four.
    for (const auto& [uid, contact] : session->GetContactList()->contacts) {
        listed += contact->IsTemporary() ? 0 : 1;
    }
    EXPECT_EQ(listed, 4u);
}

TEST_F(IcqSession, ServerSignOffEndsTheSessionLikeALostConnection) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    // Contacts start out offline, so one has to be seen away first. Otherwise the offline check at
    // the end would pass even if the sign-off changed nothing.
    ASSERT_TRUE(WaitUntil([&] { return ContactStatus(u"100002") == ImStatusAway; }));
    ResetEvents();
    auto ready = server->WaitForReady(5s);
    ASSERT_TRUE(ready.has_value());
    // Unlike a plain drop, the server says goodbye with a code and a text here. The expectations
    // that follow are still those of a lost connection.
    ASSERT_TRUE(server->SignOff(ready->id, 1, "signed on elsewhere"));
    ASSERT_TRUE(ThreadEnded());
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(session->GetConnectionStage(), ImStageIdle);
    EXPECT_TRUE(EventSet(ImEventConnectionStateChanged));
    EXPECT_EQ(ContactStatus(u"100002"), ImStatusOffline);
}

TEST_F(IcqSession, DisconnectEndsTheThreadAndTakesEveryoneOffline) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    // Announced busy once the client is ready, then free for chat.
    ASSERT_TRUE(WaitUntil([&] { return ContactStatus(u"100003") == ImStatusBusy; }));
    // A second change of the same contact, 0x0020 for free for chat, shows that presence is still
    // being followed right up to the disconnect.
    ASSERT_TRUE(server->PushToClient(peer::UserOnline("100003", 0x0020)));
    ASSERT_TRUE(WaitUntil([&] { return ContactStatus(u"100003") == ImStatusFreeForChat; }));
    ResetEvents();
    // Told at once; the thread ends in its own time.
    session->SetStatus(Status(ImStatusOffline));
    // Checked without waiting: SetStatus itself must have changed the stage, the event and the
    // contacts before it returned, however long the thread still takes.
    EXPECT_FALSE(session->IsConnected());
    EXPECT_EQ(session->GetConnectionStage(), ImStageIdle);
    EXPECT_TRUE(EventSet(ImEventConnectionStateChanged));
    EXPECT_EQ(ContactStatus(u"100003"), ImStatusOffline);
    // The qualified name calls the base class's IsRunning directly, without virtual dispatch, so
    // this asks about the thread and not about the connection state checked above.
    EXPECT_TRUE(WaitUntil([&] { return session->ZENTO_CIMConnectionThread::IsRunning() == 0; }));
    // Looked at again once the thread has stopped: its last turns must not have brought the
    // contact back.
    EXPECT_EQ(ContactStatus(u"100003"), ImStatusOffline);
}

TEST_F(IcqSession, KeepAliveGoesOutOnlyAfterAMinuteWithoutFrames) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    auto ready = server->WaitForReady(5s);
    ASSERT_TRUE(ready.has_value());
    // Counts the keep-alive frames on this one connection, so frames of the login connection can't
    // disturb the result.
    auto keepAlives = [&] {
        int count = 0;
        for (const auto& frame : server->FramesOn(ready->id)) {
            count += frame.channel == peer::channel::kKeepAlive ? 1 : 0;
        }
        return count;
    };
    // Many quiet loop turns pass here; none of them may send a frame.
    std::this_thread::sleep_for(400ms);
    // The session's clock moves only when the test advances it, so the real sleeps add nothing: it
    // stands 59 seconds on, just short of the minute. The sleep after it gives the loop time to
    // send a frame wrongly.
    clock.Advance(59000);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(keepAlives(), 0);
    // 59000 + 2000 = 61000 ms without a frame, which is past the minute, so exactly one keep-alive
    // is due.
    clock.Advance(2000);
    ASSERT_TRUE(WaitUntil([&] { return keepAlives() == 1; }));
    // The keep-alive is itself a frame and starts the minute again. If it did not, the following
    // loop turns would each send another one while the clock stands still.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(keepAlives(), 1);
}

TEST_F(IcqSession, NewContactGoesIntoTheChosenGroupAndReachesTheList) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    struct Case {
        std::u16string uid;
        // The group asked for, which need not exist: 77 is no group of the list and must fall back
        // to group 1.
        int groupId;
        std::int32_t expectedGroup;
    };
    // The id a contact in no group is added with lands in the first group too.
    const Case cases[] = {
        {u"100009", 2, 2}, {u"100010", 77, 1}, {u"100011", session->GetNoGroupId(), 1}};
    for (const auto& c : cases) {
        session->AddContact(c.uid, u"Новый", c.groupId, u"");
        // An answer other than -1 is taken to mean that the contact has reached the list. The
        // lookup below relies on it, as it dereferences the result without a check of its own.
        ASSERT_TRUE(WaitUntil([&] { return ContactStatus(c.uid) != -1; }));
        // Released at the end of each round, so the lock is not held while the next contact is
        // being added.
        ZENTO_CAutoCriticalSection guard(&session->GetContactList()->lock);
        CContact* added = session->GetContactList()->FindContact(c.uid);
        ASSERT_NE(added->group, nullptr);
        EXPECT_EQ(added->group->id, c.expectedGroup);
        EXPECT_TRUE(session->IsServerGroup(added->group->id));
        EXPECT_EQ(added->nickname, u"Новый");
    }
}

TEST_F(IcqSession, StoredPhonesReachTheServerAsSmsNumbers) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    // The command is built by hand and handed to the queue as a raw pointer; the test neither
    // deletes it nor touches it afterwards.
    auto* command =
        new CICQCommand(0, CICQConnectionThread::kCommandStorePhones, 0, 0, ZENTO_CString());
    command->user.string1 = ZENTO_CString(u"100001");
    // Two numbers in one string, split at the comma, one with a leading plus and one without. Both
    // must leave with the plus and with a space after the country code.
    command->user.string4 = ZENTO_CString(u"+79161234567,380441234567");
    command->reply = std::make_unique<CICQCommand>(0, CICQConnectionThread::kCommandStorePhones, 0,
                                                   0, ZENTO_CString());
    session->QueueMessage(command);
    auto edit = server->WaitForSnac(0x0013, 0x0009, 5s);
    ASSERT_TRUE(edit.has_value());
    const std::string data(edit->data.begin(), edit->data.end());
    // A type, a length and the text: 0x013A, then 0x0011 = 17 for "+7 9161234567 SMS" (2 + 1 + 10
    // + 1 + 3). The explicit 21 is those 17 plus 4 header bytes; without it the string would end
    // at the zero byte.
    EXPECT_NE(data.find(std::string("\x01\x3A\x00\x11+7 9161234567 SMS", 21)), std::string::npos);
    // The second number goes under 0x0138 with the length 0x000E = 14 for "+380 441234567" and no
    // suffix, which makes 18 bytes with the header.
    EXPECT_NE(data.find(std::string("\x01\x38\x00\x0E+380 441234567", 18)), std::string::npos);
}

// Notes, for every SNAC the engine sends and every reply it awaits, whether
// the engine's connection thread (and not the test's) did it.
class ThreadWatchingSession : public CICQConnectionThread {
public:
    using CICQConnectionThread::CICQConnectionThread;
    // The thread calls into this part while it runs.
    ~ThreadWatchingSession() override { StopAndWaitForThread(); }

    int SendSnac(std::uint16_t family, std::uint16_t subtype, std::uint32_t* requestIdOut,
                 const OscarBytes* data, std::uint32_t requestId) override {
        // Noted before the call is passed on, so it counts even if sending fails.
        Note();
        return CICQConnectionThread::SendSnac(family, subtype, requestIdOut, data, requestId);
    }
    int WaitSnac(SNACData* expected, std::uint32_t timeoutMs, ZENTO_CVector<SNACData>* alternatives,
                 std::uint32_t* index) override {
        // A wait is watched like a send: on a wrong thread it could take replies that the
        // connection thread is waiting for.
        Note();
        return CICQConnectionThread::WaitSnac(expected, timeoutMs, alternatives, index);
    }

    // Atomic, because the connection thread raises the counters while the test's thread reads
    // them.
    std::atomic<int> calls{0};
    std::atomic<int> offThread{0};

private:
    void Note() {
        ++calls;
        // Two independent checks: the engine's own view of its thread, and the thread id compared
        // with the test's. A mistake in OnConnectionThread() alone would therefore not hide a call
        // made from the test.
        if (!OnConnectionThread() || std::this_thread::get_id() == m_testThread) {
            ++offThread;
        }
    }

    // Taken when the object is made, so the session has to be constructed on the thread that runs
    // the test.
    const std::thread::id m_testThread = std::this_thread::get_id();
};

TEST_F(IcqSession, TheEngineIsDrivenByItsConnectionThreadAlone) {
    Start();
    // The plain pointer is kept to read the counters later; the session pointer owns the object
    // from the next line on.
    auto* watched = new ThreadWatchingSession(&clock);
    session.reset(watched);
    // This session replaces the one the fixture had, so it needs its own events and credentials
    // before it can sign on.
    session->InstallEvents(&waiter);
    session->SetCredentials(u"111111", u"demo");
    // Two rounds, since a reconnect must keep to the rule as well as the first connection.
    for (int connection = 0; connection < 2; ++connection) {
        session->SetStatus(Status(ImStatusOnline));
        ASSERT_TRUE(Online());
        ChatMessage chat;
        chat.to = u"100001";
        chat.text = u"Здравствуй";
        session->SendMessage(&chat, nullptr);
        session->SetStatus(Status(ImStatusBusy));
        // Two announcements from sign-on and one for busy. Waiting for the third makes sure the
        // request was really carried out before the session goes offline.
        ASSERT_TRUE(WaitUntil([&] { return AnnouncedStatuses().size() == 3; }));
        ASSERT_TRUE(server->WaitForSnac(0x0004, 0x0006, 5s).has_value());
        session->SetStatus(Status(ImStatusOffline));
        // Lets the next round count its announcements from zero again.
        server->ClearRecords();
    }
    // Guards against an empty success: with no calls noted, zero calls off the thread would say
    // nothing.
    EXPECT_GT(watched->calls, 20);
    EXPECT_EQ(watched->offThread, 0);
}

TEST_F(IcqSession, SessionGoesOnlyAfterItsThread) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    // Sign-on runs on its own thread and may start or end during the call:
    // only a state seen on both sides of it says what the call must answer.
    const bool signingOnBefore = session->SigningOn();
    // Asks for a second sign-on: -1 is expected while one is under way and 0 when none is.
    const int connected = session->Connect(nullptr);
    if (signingOnBefore == session->SigningOn()) {
        EXPECT_EQ(connected, signingOnBefore ? -1 : 0);
    }
    session.reset();  // while signing on; the sanitizers watch what follows
    SUCCEED();
}

// Every message the screens have been given so far, oldest first.
std::vector<std::unique_ptr<ChatMessage>> TakeMessages(CICQConnectionThread& session) {
    // Popping hands each message over to the caller, and a null pointer ends the loop. The
    // messages are gone from the session afterwards, so a second call returns only what has
    // arrived since.
    std::vector<std::unique_ptr<ChatMessage>> taken;
    while (auto message = session.PopIncomingMessage()) taken.push_back(std::move(message));
    return taken;
}

TEST_F(IcqSession, PresenceAndMessagesReachTheScreensWithAContactAndATime) {
    // The demo scenario announces its contacts, keeps one offline message and
    // pushes a message, a typing notice and a stranger's authorisation request.
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    EXPECT_TRUE(WaitUntil([&] { return ContactStatus(u"100002") == ImStatusAway; }));
    // The four messages of the scenario must be queued before the stranger's is pushed, or its
    // place as the fifth would be left to chance.
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages() >= 4; }));
    ASSERT_TRUE(server->PushToClient(peer::Channel2Message("555777", "from a stranger")));
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages() >= 5; }));

    std::vector<std::unique_ptr<ChatMessage>> got = TakeMessages(*session);
    ASSERT_EQ(got.size(), 5u);
    for (const auto& m : got) {
        // Asserted rather than expected, because the checks below dereference the peer, also for
        // senders who are not on the list.
        ASSERT_NE(m->peer, nullptr);
        EXPECT_NE(m->time, 0u);
        EXPECT_EQ(m->to, u"111111");
    }
    // The offline message is fetched before the loop hands out anything else.
    EXPECT_EQ(got[0]->from, u"100002");
    EXPECT_EQ(got[0]->text, u"Пока тебя не было, я заходил.");
    EXPECT_TRUE(got[0]->fOffline);
    EXPECT_EQ(got[1]->from, u"100001");
    EXPECT_EQ(got[1]->text, u"Привет! Это демонстрационный ICQ.");
    EXPECT_FALSE(got[1]->fOffline);
    EXPECT_EQ(got[2]->from, u"100003");
    EXPECT_TRUE(got[2]->fTyping);
    EXPECT_TRUE(got[3]->fAuthRequest);
    EXPECT_EQ(got[3]->from, u"100005");
    EXPECT_EQ(got[3]->text, u"Добавь меня, пожалуйста");
    // A sender outside the list gets a temporary contact, so the screens have something to show;
    // the listed contact further down must not be marked so.
    EXPECT_TRUE(got[3]->peer->IsTemporary());
    EXPECT_EQ(got[4]->text, u"from a stranger");
    EXPECT_TRUE(got[4]->peer->IsTemporary());
    EXPECT_FALSE(got[1]->peer->IsTemporary());
    CCntList* list = session->GetContactList();
    ZENTO_CAutoCriticalSection guard(&list->lock);
    // Temporary contacts stand in the same list as the others and are found by their uid.
    EXPECT_NE(list->FindContact(u"555777"), nullptr);
}

TEST_F(IcqSession, ServerAnsweringWithRequestIdZeroSignsOnAndHandsOverStoredMessages) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    // Replies then carry the id 0 instead of that of their request. A wait that insisted on the
    // matching id would never see its answer, and sign-on would fail.
    scenario.zeroReplyIds = true;
    // Kept by the server without its encoding, as our own client sent it.
    scenario.offlineMessages.push_back({"100001", Utf16BigEndian(u"Привет, как дела?"), 1, 0});
    Start(std::move(scenario));
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    // At least two, as the demo scenario pushes further messages. The stored ones come first, in
    // the order the server keeps them, so positions 0 and 1 are certain.
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages() >= 2; }));
    std::vector<std::unique_ptr<ChatMessage>> got = TakeMessages(*session);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0]->from, u"100002");
    EXPECT_EQ(got[0]->text, u"Пока тебя не было, я заходил.");
    EXPECT_TRUE(got[0]->fOffline);
    EXPECT_EQ(got[1]->from, u"100001");
    EXPECT_EQ(got[1]->text, u"Привет, как дела?");
    EXPECT_TRUE(got[1]->fOffline);
    // Signed on at the first attempt, and the stored messages are gone once
    // the screens say they are stored.
    EXPECT_EQ(server->SignOnAttempts(peer::Server::Login), 1);
    // The value handed back to say that this message is stored; it must not be zero for a message
    // the server still keeps.
    ASSERT_NE(got[1]->m_release, 0u);
    session->MessagesStored({got[1]->m_release});
    // The request that fetches stored messages and the one that deletes them share this SNAC,
    // hence a total of two. The next line makes sure that exactly one of them is the deletion.
    EXPECT_TRUE(WaitUntil([&] { return server->SnacsOf(0x0015, 0x0002).size() == 2; }));
    EXPECT_EQ(OfflineDeletions(), 1u);
}

TEST_F(IcqSession, SentMessagesReachTheServerAndTheDemoContactAnswers) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    ChatMessage chat;
    chat.to = u"100001";
    chat.text = u"Здравствуй";
    // The call only queues the message and returns at once; whether it left is seen from the
    // server's records below.
    EXPECT_EQ(session->SendMessage(&chat, nullptr), kMessageWaiting);
    ASSERT_TRUE(server->WaitForSnac(0x0004, 0x0006, 5s).has_value());
    // Searches the queue in place instead of emptying it, and by text instead of position, as the
    // scenario's own messages may arrive before the answer.
    ASSERT_TRUE(WaitUntil([&] {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        for (const auto& m : session->messageQueue)
            if (m->text == u"Получил, спасибо! Это ответ демо-сервера.")
                return true;
        return false;
    }));
}

TEST_F(IcqSession, AStatusChangeCarriesItsText) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    // The set-up announces the status twice.
    ASSERT_TRUE(WaitUntil([&] { return AnnouncedStatuses().size() == 2; }));
    server->ClearRecords();
    session->SetStatus({StatusEntry(ImStatusAway, u"на обеде")});
    ASSERT_TRUE(WaitUntil([&] { return server->SnacsOf(0x0001, 0x001E).size() >= 2; }));
    auto sent = server->SnacsOf(0x0001, 0x001E);
    // Two SNACs but one status: the first carries the status value and the second the text, which
    // is why the text is looked for in sent[1].
    EXPECT_EQ(AnnouncedStatuses(), (std::vector<std::uint32_t>{0x10020001}));
    const std::string text(sent[1].data.begin(), sent[1].data.end());
    EXPECT_NE(text.find("на обеде"), std::string::npos);
}

TEST_F(IcqSession, AListedContactsNewIconOpensTheIconConnection) {
    Start();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    ASSERT_TRUE(server->WaitForReady(5s).has_value());
    // Counts only icon connections that have signed on, so one that is merely open does not
    // satisfy the wait below.
    auto iconConnections = [&] {
        int count = 0;
        for (const auto& info : server->Connections()) {
            count += info.role == peer::Server::Icon && info.signedOn ? 1 : 0;
        }
        return count;
    };
    const peer::Bytes hash(16, 0x5A);
    // A stranger's icon asks for nothing; the message behind it shows the
    // notice was read.
    ASSERT_TRUE(server->PushToClient(peer::UserOnline("555777", 0x0000, hash)));
    ASSERT_TRUE(server->PushToClient(peer::Channel2Message("555777", "read")));
    ASSERT_TRUE(WaitUntil([&] {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        for (const auto& m : session->messageQueue)
            if (m->text == u"read")
                return true;
        return false;
    }));
    // Meaningful only because the message pushed after the notice has arrived: the notice was
    // handled by then and asked for no service.
    EXPECT_TRUE(server->SnacsOf(0x0001, 0x0004).empty());
    EXPECT_EQ(iconConnections(), 0);

    ASSERT_TRUE(server->PushToClient(peer::UserOnline("100001", 0x0000, hash)));
    auto request = server->WaitForSnac(0x0001, 0x0004, 5s);
    ASSERT_TRUE(request.has_value());
    // The requested service as a big-endian number, family 0x0010.
    EXPECT_EQ(request->data, (peer::Bytes{0x00, 0x10}));
    ASSERT_TRUE(WaitUntil([&] { return iconConnections() == 1; }));
    // The same icons again change nothing.
    ASSERT_TRUE(server->PushToClient(peer::UserOnline("100001", 0x0001, hash)));
    // The status was changed along with the repeated icon to give the test a sign that this notice
    // was read. Only then does a count of one show that no second request followed.
    EXPECT_TRUE(WaitUntil([&] { return ContactStatus(u"100001") == ImStatusAway; }));
    EXPECT_EQ(server->SnacsOf(0x0001, 0x0004).size(), 1u);
}

// The callback is a plain function without captured state, so its results go through globals; the
// search test resets this counter before each query.
std::atomic<int> g_searchAnswers{0};
std::atomic<std::uintptr_t> g_searchAnswer{0};

int OnSearchAnswer(IObjectSignalHandler*, std::uintptr_t, std::uintptr_t parameter) {
    // Stored before the counter is raised, so whoever sees the new count also finds the answer
    // that belongs to it.
    g_searchAnswer = parameter;
    ++g_searchAnswers;
    return 0;
}

TEST_F(IcqSession, SearchAnswersFoundOrNotFound) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    // The only directory entry the test adds: 345678 is to be found, while 876543 and the
    // non-numeric "x1" must both be answered as not found.
    scenario.directory["345678"].nickname = "Dasha";
    Start(std::move(scenario));
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    AnswerTarget target;
    target.callback = OnSearchAnswer;
    struct Case {
        std::u16string uid;
        bool found;
    };
    for (const Case& c : {Case{u"345678", true}, Case{u"876543", false}, Case{u"x1", false}}) {
        g_searchAnswers = 0;
        SearchQuery query;
        query.fields[0] = c.uid;
        session->SearchContacts(query, &target);
        // The answer is delivered by running the waiter's actions, so the condition has to do that
        // on each poll; merely watching the counter would time out.
        ASSERT_TRUE(WaitUntil([&] {
            waiter.RunActions();
            return g_searchAnswers == 1;
        }));
        // The parameter is the address of a vector on the heap that now belongs to the receiver,
        // or zero when nothing was found. The unique_ptr frees it even if an assertion leaves the
        // test early.
        std::unique_ptr<std::vector<ContactInfoRecord>> records(
            reinterpret_cast<std::vector<ContactInfoRecord>*>(g_searchAnswer.load()));
        ASSERT_EQ(records != nullptr, c.found);
        if (c.found) {
            ASSERT_EQ(records->size(), 1u);
            EXPECT_EQ((*records)[0].uid, c.uid);
            EXPECT_EQ((*records)[0].nickname, u"Dasha");
        }
    }
}

// A session whose next directory search meets a link that broke as it
// was written.
class BrokenSearchSession : public CICQConnectionThread {
public:
    using CICQConnectionThread::CICQConnectionThread;
    // The thread calls into this part while it runs.
    ~BrokenSearchSession() override { StopAndWaitForThread(); }
    // Set by the test and consumed on the connection thread, therefore atomic.
    std::atomic<bool> breakNextSearch{false};

    int SendSnac(std::uint16_t family, std::uint16_t subtype, std::uint32_t* requestIdOut,
                 const OscarBytes* data, std::uint32_t requestId) override {
        // The exchange stands last, so other SNACs don't use up the flag, and it clears the flag,
        // so just one search is hit. Shutting down the sending side makes the write that follows
        // fail.
        if (family == 0x0015 && subtype == 0x0002 && breakNextSearch.exchange(false)) {
            // The peer's end is gone: the write meets a broken pipe.
            ::shutdown(ICQLib::socket.GetSocket(), SHUT_WR);
        }
        return CICQConnectionThread::SendSnac(family, subtype, requestIdOut, data, requestId);
    }
};

// A search told by its own request: one that never left was not sent, not
// "not found", and the add screen comes back with what was typed.
TEST_F(IcqSession, ASearchThatCouldNotBeWrittenIsToldNotSent) {
    Start();
    auto broken = std::make_unique<BrokenSearchSession>(&clock);
    BrokenSearchSession* raw = broken.get();
    session = Prepared(std::move(broken));
    // Sign-on must be complete before the flag is set: fetching stored messages uses the same SNAC
    // and would otherwise break in place of the search.
    ASSERT_NE(SignOnLooping(), 0u);
    raw->breakNextSearch = true;
    Screen screen;
    const AnswerTarget target = screen.Target();
    SearchQuery query;
    query.fields[0] = u"345678";
    session->SearchContacts(query, &target);
    ASSERT_TRUE(WaitUntil([&] {
        waiter.RunActions();
        return !screen.heard.empty();
    }));
    // Compares the whole list, so a "not found" arriving in addition to the "not sent" would fail
    // as well.
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNotSent, 0}}));
}

TEST(IcqSessionFactory, IndexOneMakesAnIcqSessionWithItsEvents) {
    // Has to come before the lookup, which depends on the factory being registered.
    RegisterIcqProtocolFactory();
    // Declared before the session, so it is destroyed after it; the session's events are tied to
    // this waiter.
    CObjectWaiter waiter;
    IProtocolFactory* factory = GetProtocolFactory(kProtocolIcq);
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<IIm> made(factory->Create(&waiter));
    // Gives null if the factory made some other protocol's session, which the assertion below
    // catches before any member is used.
    auto* session = dynamic_cast<CICQConnectionThread*>(made.get());
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->events);
    EXPECT_NE(session->events[ImEventConnectionStateChanged], nullptr);
    EXPECT_EQ(session->ReservedThreadOperation(), 0);
}

}  // namespace
