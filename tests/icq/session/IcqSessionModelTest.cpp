// The session's parts that need no server: the command queue, the message
// it hands to the engine, received messages and statuses into the IM model,
// and the status mapping.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "icq/session/CICQConnectionThread.h"
#include "foundation/FileUtils.h"
#include "icq/session/IcqStatusMap.h"
#include "icq/session/RegistrationImage.h"
#include "imcore/CCntList.h"
#include "imcore/ChatMessage.h"

namespace {

// Keeps the chat messages the session would send and the commands it ran.
class RecordingSession : public CICQConnectionThread {
public:
    // Stands in for the send: the message is kept in sent and nothing leaves the process. The
    // request id is the list's new length, so the first message gets 1 rather than 0, and ids
    // start at 1 again once a test clears the list.
    int SendChatMessage(ICQLibMsg message, std::uint32_t* requestId) override {
        sent.push_back(message);
        *requestId = static_cast<std::uint32_t>(sent.size());
        return 1;
    }
    std::vector<ICQLibMsg> sent;
};

// A session with its events and number in place but no connection and no thread of its own. A
// queued command therefore stays put until the test calls RunCommandTurn, which makes what is
// queued and what has run checkable step by step.
class IcqSessionModel : public ::testing::Test {
protected:
    IcqSessionModel() {
        session.InstallEvents(&waiter);
        session.uin = "111111";
    }

    // Indexes the session's events with no check for a missing one, so it relies on the
    // constructor having called InstallEvents.
    bool EventSet(ImEvent e) { return session.events[e]->IsSet() != 0; }

    // Declared ahead of the session, which holds a pointer to it: members are destroyed in reverse
    // order, so the waiter outlives the session.
    CObjectWaiter waiter;
    RecordingSession session;
};

// Kind 28 yields to every other kind, whenever it was queued, and otherwise arrival order holds.
// Queued as 28, 9, 28, 19, the records must stand as 9, 19, 28, 28.
TEST_F(IcqSessionModel, LastKindQueuesBehindEveryOtherKindInOrder) {
    const int kinds[] = {28, 9, 28, 19};
    for (int i = 0; i < 4; ++i) {
        // The loop index goes in as the first value, which is what tells the two records of kind
        // 28 apart below. The record can still be read after queueing because only this thread
        // runs turns, and none has run yet.
        auto* record = new ZENTO_CIMMessage(0, kinds[i], i, 0, ZENTO_CString());
        session.QueueMessage(record);
        EXPECT_EQ(record->queued, 1);
    }
    std::vector<std::pair<int, intptr_t>> order;
    {
        ZENTO_CAutoCriticalSection guard(&session.sendQueue.lock);
        for (const ZENTO_CIMMessage* record : session.sendQueue.items) {
            order.emplace_back(record->kind, record->firstValue);
        }
    }
    EXPECT_EQ(order, (std::vector<std::pair<int, intptr_t>>{{9, 1}, {19, 3}, {28, 0}, {28, 2}}));
    // A turn returns false once it finds nothing to run, so this drains the queue and ends.
    while (session.RunCommandTurn()) {
    }
    EXPECT_EQ(session.QueuedCommandCount(), 0u);
}

// A turn with nothing queued takes no lock: a command queued meanwhile from
// another thread is still run, once, on a later turn.
TEST_F(IcqSessionModel, EveryCommandQueuedWhileTurnsRunIsRunOnce) {
    constexpr int kCommands = 2000;
    std::thread queueing([this] {
        for (int i = 0; i < kCommands; ++i) {
            session.QueueMessage(new ZENTO_CIMMessage(0, CICQConnectionThread::kCommandNoOperation,
                                                      i, 0, ZENTO_CString()));
        }
    });
    int run = 0;
    // A lost command would leave the count short for good; the deadline turns that into a failed
    // check rather than a test that hangs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (run < kCommands && std::chrono::steady_clock::now() < limit) {
        // A false turn here only means that the other thread has not queued its next command yet,
        // so the loop goes on instead of stopping.
        run += session.RunCommandTurn() ? 1 : 0;
    }
    // Joined before the checks, so that nothing can still be queued when the queue is expected to
    // be empty.
    queueing.join();
    EXPECT_EQ(run, kCommands);
    // The loop stops at kCommands and so could not notice a command run twice or left over; this
    // extra turn, which must find nothing, does.
    EXPECT_FALSE(session.RunCommandTurn());
    EXPECT_EQ(session.QueuedCommandCount(), 0u);

    // Emptied behind the turns' back, as a new connection's start does.
    session.QueueMessage(
        new ZENTO_CIMMessage(0, CICQConnectionThread::kCommandNoOperation, 0, 0, ZENTO_CString()));
    {
        // The queue holds plain pointers, so the records are deleted by hand, then the list is
        // cleared under the same lock so that no turn meets a dangling one.
        ZENTO_CAutoCriticalSection guard(&session.sendQueue.lock);
        for (ZENTO_CIMMessage* record : session.sendQueue.items) {
            delete record;
        }
        session.sendQueue.items.clear();
    }
    // No turn took the last command, so anything the session remembers about work waiting is now
    // out of date. The turn must cope with an empty queue, and the next command queued must still
    // run exactly once.
    EXPECT_FALSE(session.RunCommandTurn());
    session.QueueMessage(
        new ZENTO_CIMMessage(0, CICQConnectionThread::kCommandNoOperation, 1, 0, ZENTO_CString()));
    EXPECT_TRUE(session.RunCommandTurn());
    EXPECT_FALSE(session.RunCommandTurn());
}

// The fields start at 99 so that a parameter nobody wrote cannot pass for the 0 the test expects.
struct HeardAnswer {
    std::uintptr_t source = 99;
    std::uintptr_t parameter = 99;
    int count = 0;
};
// Global because the callback is a plain function with no state of its own; each case resets it
// before asking.
HeardAnswer g_heard;

// Keeps the latest answer and counts the calls, so that an answer given twice shows up as well as
// one that never came.
int HearAnswer(IObjectSignalHandler*, std::uintptr_t source, std::uintptr_t parameter) {
    g_heard.source = source;
    g_heard.parameter = parameter;
    ++g_heard.count;
    return 0;
}

// With no connection running, nothing would ever run a request: its maker
// hears at once that it was not sent, and nothing is left queued to be
// dropped in silence at the next sign-on. A chat message, shown as sent,
// waits for the next connection instead.
TEST_F(IcqSessionModel, RequestsNoConnectionWillRunAreAnsweredAsNotSent) {
    AnswerTarget target;
    target.callback = &HearAnswer;
    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"add", [&] { session.AddContact(u"200001", u"Катя", 0, u"", &target); }},
        {"delete", [&] { session.DeleteContact(u"200001", &target); }},
        {"authorise", [&] { session.AuthorizeContact(u"200001", &target); }},
        {"search",
         [&] {
             SearchQuery query;
             query.fields[0] = u"200001";
             session.SearchContacts(query, &target);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_heard = {};
        c.ask();
        EXPECT_EQ(session.QueuedCommandCount(), 0u);
        // Runs what the session left with the waiter, on this thread, before the callback's record
        // is read.
        waiter.RunActions();
        EXPECT_EQ(g_heard.count, 1);
        EXPECT_EQ(g_heard.source, kAnswerNotSent);
        EXPECT_EQ(g_heard.parameter, 0u);
    }
    ChatMessage message;
    message.to = u"200001";
    message.text = u"Ты тут?";
    // The four requests above left the queue empty, so the count of 1 below is this message alone.
    session.SendMessage(&message, nullptr);
    EXPECT_EQ(session.QueuedCommandCount(), 1u);
}

TEST_F(IcqSessionModel, MessagesGoOutAsTheUtf16TextTheyAre) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    // Two bytes a character, high byte first: "п" is U+043F and goes out as 04 3F. The lengths are
    // spelled out because "ok" contains zero bytes, at which a plain literal would end.
    const Case cases[] = {
        {u"пр", std::string("\x04\x3F\x04\x40", 4)},
        // Neither character exists in code page 1251.
        {u"中€", std::string("\x4E\x2D\x20\xAC", 4)},
        {u"ok", std::string("\x00o\x00k", 4)},
    };
    for (const auto& c : cases) {
        ChatMessage message;
        message.to = u"100001";
        message.text = c.text;
        // The list keeps growing otherwise, and the check for exactly one message would fail from
        // the second case on.
        session.sent.clear();
        // Sending only queues the message, hence the waiting result; the turn after it is what
        // reaches SendChatMessage.
        EXPECT_EQ(session.SendMessage(&message, nullptr), kMessageWaiting);
        ASSERT_TRUE(session.RunCommandTurn());
        ASSERT_EQ(session.sent.size(), 1u);
        EXPECT_EQ(session.sent[0].kind, 2);
        EXPECT_EQ(session.sent[0].uin, "100001");
        EXPECT_EQ(session.sent[0].text, c.bytes);
    }
    // A message without text is dropped before the queue. The earlier ones have all been run, so
    // the count must be 0.
    ChatMessage empty;
    empty.to = u"100001";
    session.SendMessage(&empty, nullptr);
    EXPECT_EQ(session.QueuedCommandCount(), 0u);
}

TEST_F(IcqSessionModel, MessageFromAStrangerGetsATemporaryContact) {
    ICQLib::ICQLibMsg message;
    message.uin = "555777";
    message.kind = 1;
    message.text = "hello";
    message.offline = 1;
    session.OnMessage(message);
    EXPECT_TRUE(EventSet(ImEventMessageReceived));
    EXPECT_TRUE(EventSet(ImEventContactListChanged));
    // Held to the end of the test, so that the contact it points to can be compared with the
    // second message's.
    std::unique_ptr<ChatMessage> received = session.PopIncomingMessage();
    ASSERT_NE(received, nullptr);
    ASSERT_NE(received->peer, nullptr);
    EXPECT_EQ(received->from, u"555777");
    EXPECT_EQ(received->text, u"hello");
    EXPECT_TRUE(received->fOffline);
    // The test gave the message no time, yet the one handed to the screens must carry one.
    EXPECT_NE(received->time, 0u);
    EXPECT_TRUE(received->peer->IsTemporary());
    EXPECT_TRUE(received->peer->IsNotInList());
    ASSERT_NE(received->peer->group, nullptr);
    EXPECT_EQ(received->peer->group->id, CICQConnectionThread::kNotInListGroupId);
    // Its group is the client's own: the add-contact screen offers it not.
    EXPECT_FALSE(session.IsServerGroup(received->peer->group->id));

    // A second message finds the same contact.
    message.offline = 0;
    session.OnMessage(message);
    std::unique_ptr<ChatMessage> second = session.PopIncomingMessage();
    EXPECT_EQ(second->peer, received->peer);
    EXPECT_FALSE(second->fOffline);
}

TEST_F(IcqSessionModel, MessageTextIsDecodedByItsKind) {
    struct Case {
        int kind;
        std::string bytes;
        std::u16string text;
    };
    // EF opens a three-byte UTF-8 sequence and F0 cannot continue it, so the kind 3 text falls
    // back to code page 1251, where EF F0 is "пр". A kind with no decoding, 5 here, still delivers
    // a message, only with empty text. A zero byte ends the text: five bytes "ab\0cd" show as
    // "ab".
    const Case cases[] = {
        {2, std::string("\x04\x3F\x04\x40", 4), u"пр"},
        {3, "\xD0\xBF\xD1\x80", u"пр"},
        // Not UTF-8: read in code page 1251.
        {3, "\xEF\xF0", u"пр"},
        {1, "\xEF\xF0", u"пр"},
        {5, "text", u""},
        {1, std::string("ab\0cd", 5), u"ab"},
    };
    for (const auto& c : cases) {
        ICQLib::ICQLibMsg message;
        message.uin = "100001";
        message.kind = c.kind;
        message.text = c.bytes;
        session.OnMessage(message);
        std::unique_ptr<ChatMessage> received = session.PopIncomingMessage();
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(received->text, c.text) << c.kind;
    }
}

TEST_F(IcqSessionModel, StatusNoticeChangesOnlyAKnownContact) {
    session.roster.push_back({});
    session.roster.back().uin = "100001";
    session.roster.back().groupId = 3;
    session.roster.back().groupName = "Друзья";
    session.OnContactListChanged();
    // Loading the list set this event too; without the reset the check after the stranger's notice
    // would see the old signal.
    session.events[ImEventContactListChanged]->Reset();
    session.OnContactStatus("100002", 0, 0x0020, 0);
    EXPECT_FALSE(EventSet(ImEventContactListChanged));
    session.OnContactStatus("100001", 0, 0x0020, 0);
    EXPECT_TRUE(EventSet(ImEventContactListChanged));
    CCntList* list = session.GetContactList();
    ZENTO_CAutoCriticalSection guard(&list->lock);
    // Still one contact: the notice about 100002 must not have added it.
    EXPECT_EQ(list->contacts.size(), 1u);
    EXPECT_EQ(list->FindContact(u"100001")->statusId, ImStatusFreeForChat);
    // The roster entry was given no nickname, so the number is shown in its place.
    EXPECT_EQ(list->FindContact(u"100001")->nickname, u"100001");
}

TEST(IcqStatusMap, BothWays) {
    // The two tables are not mirror images. Away comes in as 0x0011, which includes busy's 0x0010,
    // so away has to win over busy, while it goes out as 0x0001 alone. Not authorized goes out as
    // 0, the same as online.
    const std::pair<std::uint32_t, ImStatus> incoming[] = {
        {0x1000, ImStatusOffline},      {0x0011, ImStatusAway},         {0x0000, ImStatusOnline},
        {0x0002, ImStatusDoNotDisturb}, {0x0004, ImStatusNotAvailable}, {0x0010, ImStatusBusy},
        {0x0020, ImStatusFreeForChat},  {0x0100, ImStatusInvisible},
    };
    for (const auto& [flags, id] : incoming) {
        EXPECT_EQ(ImStatusFromIcq(flags), id) << flags;
    }
    const std::pair<ImStatus, std::uint32_t> outgoing[] = {
        {ImStatusOnline, 0},        {ImStatusAway, 0x0001},         {ImStatusFreeForChat, 0x0020},
        {ImStatusDoNotDisturb, 2},  {ImStatusNotAvailable, 0x0004}, {ImStatusBusy, 0x0010},
        {ImStatusNotAuthorized, 0}, {ImStatusInvisible, 0x0100},
    };
    for (const auto& [id, flags] : outgoing) {
        EXPECT_EQ(IcqFlagsFromImStatus(id), flags) << id;
    }
}

}  // namespace

namespace {

TEST(RegistrationImage, NameFollowsTheMimeTypeAndStaysInTheDataFolder) {
    // The type is searched for a lower-case word, "jpeg" before "gif", so "jpeg or gif" gives
    // .jpg. Upper case, other types and an empty one all fall back to .pic.
    const std::pair<const char*, const char16_t*> cases[] = {
        {"image/jpeg", u"register.jpg"},  {"image/gif", u"register.gif"},
        {"image/png", u"register.pic"},   {"IMAGE/JPEG", u"register.pic"},
        {"jpeg or gif", u"register.jpg"}, {"", u"register.pic"},
    };
    for (const auto& [mime, name] : cases) {
        EXPECT_EQ(RegistrationImageName(mime), name) << mime;
        std::u16string path = RegistrationImagePath(mime);
        // No separator is put in before "data", so the module directory has to end with one.
        EXPECT_EQ(path, GetModuleDirectory() + u"data\\" + name) << mime;
    }
}

}  // namespace

namespace {

TEST(IcqSessionList, ListChangesKeepTheObjectsAndDropWhatTheServerDropped) {
    CObjectWaiter waiter;
    RecordingSession session;
    session.InstallEvents(&waiter);
    auto entry = [](const char* uin, std::uint16_t group, const char* groupName) {
        SSIUINEntry e;
        e.uin = uin;
        e.groupId = group;
        e.groupName = groupName;
        return e;
    };
    // The roster is what the server listed; OnContactListChanged then brings the contact list into
    // line with it, so it has to be filled first.
    session.roster.push_back(entry("100001", 1, "Друзья"));
    session.roster.push_back(entry("100002", 2, "Работа"));
    session.OnContactListChanged();
    ICQLib::ICQLibMsg stranger;
    stranger.uin = "555777";
    stranger.kind = 1;
    stranger.text = "hi";
    // The stranger is in no roster and gets a temporary contact, the third one counted below.
    session.OnMessage(stranger);
    CContact* first = nullptr;
    {
        CCntList* list = session.GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        first = list->FindContact(u"100001");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(list->contacts.size(), 3u);
    }
    // The second contact is gone from the server's list, the first moved.
    session.roster.clear();
    session.roster.push_back(entry("100001", 2, "Работа"));
    session.OnContactListChanged();
    CCntList* list = session.GetContactList();
    ZENTO_CAutoCriticalSection guard(&list->lock);
    // The same object, not an equal one: received messages point at their contact through peer,
    // and rebuilding the list would leave such pointers dangling.
    EXPECT_EQ(list->FindContact(u"100001"), first);
    EXPECT_EQ(list->FindContact(u"100002"), nullptr);
    // Missing from the server's roster is no reason to drop this one, since the client made the
    // contact and its group itself.
    ASSERT_NE(list->FindContact(u"555777"), nullptr);
    EXPECT_EQ(first->group->id, 2);
    // Group 1 lost its only member and no roster entry names it any more, so it goes.
    EXPECT_EQ(list->groups.count(1), 0u);
    EXPECT_EQ(list->groups.count(CICQConnectionThread::kNotInListGroupId), 1u);
    // Group 2 held 100002 and now holds 100001: one member shows that the old one left and the
    // moved one was entered once.
    EXPECT_EQ(list->groups[2]->members.size(), 1u);
}

// Each request's reason is kept to ask again with, should a "Да" go
// unread; a stranger's flood of requests keeps no more than the bound.
TEST_F(IcqSessionModel, AFloodOfRequestsKeepsABoundedNumberOfReasons) {
    // Each request comes from a different number, 300000 to 300999, so a thousand separate reasons
    // compete for room. The test proves something only while the bound is below a thousand.
    for (int i = 0; i < 1000; ++i) {
        session.OnAuthorizationRequest(std::to_string(300000 + i), std::string(100, 'x'));
    }
    // Keeping nothing at all would also satisfy the bound, so this check rules it out.
    EXPECT_GT(session.KeptRequestReasonCount(), 0u);
    EXPECT_LE(session.KeptRequestReasonCount(), CICQConnectionThread::kKeptRequestReasons);
}

}  // namespace
