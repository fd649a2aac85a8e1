// The session on a link that stops answering without closing, as a mobile
// link dies: what was waiting for an answer is found unanswered within the
// limit on the session's clock, the server is asked whether it answers at
// all, the connection ends as lost once that goes unanswered too, and nothing is
// told as done or refused that may not have been. After the next sign-on
// what the server holds and what the session shows meet again.
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "imcore/ChatMessage.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/OscarServerBodies.h"

namespace icqsessiontest {
namespace {

enum class AfterStall { Resumes, Dropped };

class IcqStalledLink : public IcqSession, public ::testing::WithParamInterface<AfterStall> {
protected:
    // Moves the session's clock on while the screens' answers are handed
    // over, until done holds: a wait under way sees its limit pass.
    bool AdvanceUntil(const std::function<bool()>& done) {
        return WaitUntil([&] {
            clock.Advance(1000);
            waiter.RunActions();
            return done();
        });
    }
    bool Lost() {
        return WaitUntil([&] {
            return !session->IsConnected() && session->GetConnectionStage() == ImStageIdle &&
                   session->ZENTO_CIMConnectionThread::IsRunning() == 0;
        });
    }
    // The stalled connection resumes (the server reads what was sent into
    // it) or is dropped unread, as the test's parameter says.
    void EndStall(std::uint64_t connection) {
        if (GetParam() == AfterStall::Resumes) {
            ASSERT_TRUE(server->Resume(connection));
        } else {
            ASSERT_TRUE(server->Drop(connection));
        }
        ASSERT_TRUE(server->WaitForClosed(connection, 5s));
    }
    void SignOnAgain() { ASSERT_NE(SignOnLooping(), 0u); }
    bool Lists(const std::string& uin) {
        const auto list = server->ListOf("111111");
        return list && std::any_of(list->buddies.begin(), list->buddies.end(),
                                   [&](const peer::Buddy& b) { return b.uin == uin; });
    }
};

// A message sent into the stall waits for its acknowledgement; none comes,
// and the link is taken as lost once the limit has passed on the session's
// clock. The message goes again after the next sign-on; a second copy
// reaches the server only where it read the first. The chat hears once.
TEST_P(IcqStalledLink, AMessageIntoAStalledLinkIsFoundLostAndGoesAgainAfterTheNextSignOn) {
    Start();
    const std::uint64_t first = SignOnLooping();
    ASSERT_NE(first, 0u);
    TakeDeliveries();
    ResetEvents();
    ASSERT_TRUE(server->Stall(first));
    Send(u"100001", u"Ты здесь?", 1001);
    ASSERT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }));
    // Unanswered for the limit: the server is asked whether it answers at
    // all, and the link is lost once that goes unanswered too.
    clock.Advance(CICQConnectionThread::kAnswerLimitMs);
    ASSERT_TRUE(WaitUntil([&] { return session->AskingWhetherServerAnswers(); }));
    EXPECT_TRUE(session->IsConnected());
    clock.Advance(CICQConnectionThread::kProbeLimitMs);
    ASSERT_TRUE(Lost());
    EXPECT_TRUE(EventSet(ImEventConnectionStateChanged));
    EXPECT_TRUE(TakeDeliveries().empty()) << "nothing may be told delivered";
    EndStall(first);
    const int readBefore = GetParam() == AfterStall::Resumes ? 1 : 0;
    EXPECT_EQ(Copies(u"Ты здесь?"), readBefore);

    SignOnAgain();
    // A message behind it is acknowledged only after it: none follows.
    Send(u"100001", u"Ещё одно", 1002);
    ASSERT_TRUE(WaitUntil([&] { return Copies(u"Ещё одно") == 1; }));
    EXPECT_EQ(SettledDeliveries(2), (Deliveries{{1001, ChatMessage::Delivery::Delivered},
                                                {1002, ChatMessage::Delivery::Delivered}}));
    EXPECT_EQ(Copies(u"Ты здесь?"), readBefore + 1);
}

// An edit whose acknowledgement never comes is no refusal: the screen hears
// that no answer came, and the link is taken as lost. The list of the next
// sign-on shows whether the server did the edit after all, and the screen
// hears which.
TEST_P(IcqStalledLink, AnEditWithoutAnAnswerIsToldSoAndSettledByTheNextList) {
    Start();
    const std::uint64_t first = SignOnLooping();
    ASSERT_NE(first, 0u);
    Screen screen;
    const AnswerTarget target = screen.Target();
    ASSERT_TRUE(server->Stall(first));
    session->DeleteContact(u"100002", &target);
    ASSERT_TRUE(AdvanceUntil([&] { return !screen.heard.empty(); }));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}}));
    ASSERT_TRUE(session->AskingWhetherServerAnswers());
    clock.Advance(CICQConnectionThread::kProbeLimitMs);
    ASSERT_TRUE(Lost());
    EndStall(first);
    const bool done = GetParam() == AfterStall::Resumes;
    EXPECT_EQ(Lists("100002"), !done);

    SignOnAgain();
    waiter.RunActions();
    if (done) {
        EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, kEditTaken}}));
    } else {
        EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, kEditNotDone}}));
    }
    EXPECT_EQ(ContactStatus(u"100002") != -1, !done);
}

// "Да" has no acknowledgement of its own: on a link that stalls behind it,
// the server may never read it, and its question comes back after the
// next sign-on; on a sound link the answer to the request behind it shows
// it was read, and the question does not come back.
TEST_P(IcqStalledLink, AGrantTheServerMayNotHaveReadBringsItsQuestionBack) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.afterReady.clear();
    Start(std::move(scenario));
    const std::uint64_t first = SignOnLooping();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(server->Push(first, peer::AuthorizationRequest("100005", "Добавь меня")));
    std::vector<std::u16string> asked;
    ASSERT_TRUE(WaitUntil([&] {
        for (std::u16string& request : TakeAuthorizationRequests()) {
            asked.push_back(std::move(request));
        }
        return !asked.empty();
    }));
    EXPECT_EQ(asked, std::vector<std::u16string>{u"100005: Добавь меня"});

    ASSERT_TRUE(server->Stall(first));
    session->AuthorizeContact(u"100005");
    ASSERT_TRUE(AdvanceUntil([&] { return !session->IsConnected(); }));
    ASSERT_TRUE(Lost());
    EndStall(first);
    SignOnAgain();
    EXPECT_EQ(TakeAuthorizationRequests(), std::vector<std::u16string>{u"100005: Добавь меня"});

    // Answered again on a sound link: read, so not asked once more. The
    // server answers in order, so the answer to a request queued behind the
    // "Да" comes after the one that shows the "Да" read.
    session->AuthorizeContact(u"100005");
    auto fence = CICQConnectionThread::MakeCommand(CICQConnectionThread::kCommandStorePhones);
    fence->user.string1 = ZENTO_CString(u"100001");
    ASSERT_NE(Run(std::move(fence)), nullptr);
    session->Disconnect();
    SignOnAgain();
    EXPECT_TRUE(TakeAuthorizationRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(, IcqStalledLink,
                         ::testing::Values(AfterStall::Resumes, AfterStall::Dropped),
                         [](const auto& info) {
                             return info.param == AfterStall::Resumes ? "Resumes" : "Dropped";
                         });

// The probe is paced like every SNAC, and the pacing moves the session's
// clock on before it is written: its limit counts from its writing. A wait
// after it has not ended the link a moment before that limit, and does at it.
TEST_F(IcqSession, TheLinkProbesLimitCountsFromItsWriting) {
    Start();
    const std::uint64_t first = SignOnLooping();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(server->Stall(first));
    Send(u"100001", u"Ты здесь?", 1001);
    ASSERT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }));
    const std::uint32_t beforeProbe = clock.Now();
    clock.Advance(CICQConnectionThread::kAnswerLimitMs);
    ASSERT_TRUE(WaitUntil([&] { return session->AskingWhetherServerAnswers(); }));
    const std::uint32_t written = clock.Now();
    ASSERT_GT(written, beforeProbe + CICQConnectionThread::kAnswerLimitMs) << "it was paced";

    clock.Advance(CICQConnectionThread::kProbeLimitMs - 1);
    // Two turns of the loop, each looking at the link after its command.
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_NE(Run(CICQConnectionThread::MakeCommand(CICQConnectionThread::kCommandNoOperation)),
                  nullptr);
    }
    EXPECT_TRUE(session->IsConnected());
    EXPECT_TRUE(session->AskingWhetherServerAnswers());
    clock.Advance(1);
    EXPECT_TRUE(WaitUntil([&] { return !session->IsConnected(); }));
    EXPECT_TRUE(server->Drop(first));
}

// An add cut short between its item and its group's member list: the next
// sign-on finds the item outside the list and finishes the add, and a
// member that is gone leaves the list.
TEST_F(IcqSession, AGroupMemberListLeftShortOrLongIsCompletedAtSignOn) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.roster.members[1] = {101};            // 102 added, the group never updated
    scenario.roster.members[2] = {201, 202, 203};  // 203 deleted, the group never updated
    Start(std::move(scenario));
    ASSERT_NE(SignOnReady(), 0u);
    using Ids = std::vector<std::uint16_t>;
    ASSERT_TRUE(WaitUntil([&] {
        auto list = server->ListOf("111111");
        return list && list->members[1] == Ids{101, 102} && list->members[2] == Ids{201, 202};
    }));
    // Each update in an edit transaction, as every list change.
    EXPECT_TRUE(WaitUntil([&] { return server->SnacsOf(0x0013, 0x0012).size() == 2u; }));
    EXPECT_EQ(server->SnacsOf(0x0013, 0x0011).size(), 2u);
}

// A write that fails takes the message back: it goes once on the next link
// and is told delivered once, not dropped while shown as sent.
class FailingWriteSession : public CICQConnectionThread {
public:
    using CICQConnectionThread::CICQConnectionThread;
    // The thread calls into this part while it runs.
    ~FailingWriteSession() override { StopAndWaitForThread(); }
    std::atomic<bool> failNext{false};

protected:
    int SendChatMessage(ICQLibMsg message, std::uint32_t* requestId) override {
        if (failNext.exchange(false)) {
            // The peer's end is gone: the write meets a broken pipe.
            ::shutdown(ICQLib::socket.GetSocket(), SHUT_WR);
        }
        return CICQConnectionThread::SendChatMessage(std::move(message), requestId);
    }
};

TEST_F(IcqSession, AMessageWhoseWriteFailsGoesOnceOnTheNextLink) {
    Start();
    auto failing = std::make_unique<FailingWriteSession>(&clock);
    FailingWriteSession* raw = failing.get();
    session = Prepared(std::move(failing));
    ASSERT_NE(SignOnReady(), 0u);
    while (session->PopIncomingMessage() != nullptr) {
    }
    raw->failNext = true;
    ChatMessage message;
    message.to = u"100001";
    message.text = u"Не потеряйся";
    message.time = 2001;
    EXPECT_EQ(session->SendMessage(&message, nullptr), kMessageWaiting);
    ASSERT_TRUE(WaitUntil([&] { return !session->IsConnected(); }));
    ASSERT_TRUE(ThreadEnded());
    EXPECT_EQ(session->QueuedCommandCount(), 1u) << "the message is kept for the next link";

    ASSERT_NE(SignOnReady(), 0u);
    ASSERT_TRUE(WaitUntil([&] {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        return std::any_of(
            session->messageQueue.begin(), session->messageQueue.end(), [](const auto& m) {
                return m->m_delivery == ChatMessage::Delivery::Delivered && m->time == 2001;
            });
    }));
    int copies = 0;
    for (const auto& snac : server->SnacsOf(0x0004, 0x0006)) {
        const peer::Bytes wanted = Utf16(u"Не потеряйся");
        copies += std::search(snac.data.begin(), snac.data.end(), wanted.begin(), wanted.end()) !=
                          snac.data.end()
                      ? 1
                      : 0;
    }
    EXPECT_EQ(copies, 1);
}

// Held where a run ends, before the screens are told: a lost link's end
// or a refused sign-on's, the moment a user who sees "offline" can choose
// "В сети" while the thread has still to end. Or held (atSignOn) once the
// sign-on is done and told, before the loop runs: the moment a screen puts
// up what waited for the sign-on and the user answers it.
class HeldAtRunEndSession : public CICQConnectionThread {
public:
    explicit HeldAtRunEndSession(EngineClock* clock, bool atSignOn = false)
        : CICQConnectionThread(clock), m_atSignOn(atSignOn) {}
    ~HeldAtRunEndSession() override {
        Release();
        StopAndWaitForThread();
    }
    std::atomic<bool> held{false};
    void Release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_go.notify_all();
    }

protected:
    void OnConnectionLost() override { Hold(); }
    int OnConnectResult(int result) override {
        if ((result == 1) == m_atSignOn) {
            Hold();
        }
        return CICQConnectionThread::OnConnectResult(result);
    }

private:
    void Hold() {
        held = true;
        std::unique_lock<std::mutex> guard(m_lock);
        m_go.wait_for(guard, 20s, [&] { return m_released; });
    }
    std::mutex m_lock;
    std::condition_variable m_go;
    bool m_released = false;
    const bool m_atSignOn;
};

class IcqRunEnd : public IcqSession {
protected:
    HeldAtRunEndSession* Held(bool atSignOn = false) {
        auto held = std::make_unique<HeldAtRunEndSession>(&clock, atSignOn);
        HeldAtRunEndSession* raw = held.get();
        session = Prepared(std::move(held));
        return raw;
    }
    // "В сети" while the run's thread is held, then the thread let go: a
    // service connection other than before must come.
    void ExpectASignOnChosenThereSignsOn(HeldAtRunEndSession* held, std::uint64_t before) {
        ASSERT_TRUE(WaitUntil([&] { return held->held.load(); }));
        session->SetStatus(Status(ImStatusOnline));
        held->Release();
        ASSERT_TRUE(WaitUntil([&] {
            for (const peer::ConnectionInfo& link : server->Connections()) {
                if (link.role == peer::Server::Service && link.ready && link.id != before) {
                    return true;
                }
            }
            return false;
        })) << "the sign-on chosen as the thread ended was lost";
        EXPECT_TRUE(Online());
    }
};

TEST_F(IcqRunEnd, ASignOnChosenAsALostLinksThreadEndsSignsOn) {
    Start();
    HeldAtRunEndSession* held = Held();
    const std::uint64_t first = SignOnReady();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(server->Drop(first));
    ASSERT_NO_FATAL_FAILURE(ExpectASignOnChosenThereSignsOn(held, first));
}

TEST_F(IcqRunEnd, ASignOnChosenAsARefusedSignOnsThreadEndsSignsOn) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.accounts["111111"].refusalCode = 24;  // too many sign-ons: final, not the password
    Start(std::move(scenario));
    HeldAtRunEndSession* held = Held();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(WaitUntil([&] { return held->held.load(); }));
    server->UpdateScenario([](peer::Scenario& s) { s.accounts["111111"].refusalCode = 0; });
    ASSERT_NO_FATAL_FAILURE(ExpectASignOnChosenThereSignsOn(held, 0));
}

// The screens hear of the sign-on and put up at once what waited for it
// (an earlier run's authorisation requests); the user's "Да" there asks
// whether the session is connected before it goes. Told of the sign-on,
// the session must count as connected, or the answer is refused as having
// no connection while it is signed on.
TEST_F(IcqRunEnd, ASessionThatToldItsSignOnCountsAsConnected) {
    Start();
    HeldAtRunEndSession* held = Held(true);
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(WaitUntil([&] { return held->held.load(); }));
    ASSERT_TRUE(EventSet(ImEventLoginSucceeded));
    EXPECT_GE(session->GetConnectionStage(), ImStageLoggedIn);
    EXPECT_TRUE(session->IsConnected()) << "signed on, told so, and not connected";
    held->Release();
    EXPECT_TRUE(Online());
}

}  // namespace
}  // namespace icqsessiontest
