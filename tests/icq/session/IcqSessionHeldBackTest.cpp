// While the screens are behind and the session holds reading back: a
// command that waits keeps the link and reads its answer behind the flood,
// every text read on the way reaches the screens once, and neither the SNAC
// queue nor what waits for the screens outgrows its bound; the time reading
// is held back counts neither against the wait nor against the link's
// checks; a link lost meanwhile hands on every text it read. The offline
// fetch at sign-on, a wait of its own, keeps the same bound.
#include <algorithm>
#include <iostream>

#include "imcore/ChatMessage.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/OscarServerBodies.h"

namespace icqsessiontest {
namespace {

constexpr const char* kStranger = "300001";
// Short texts, three times as many as the SNAC queue ever keeps: a wait that
// kept them all ahead of its answer ends the link.
constexpr int kFlood = 30000;
// One message may go past the bound before the session looks.
constexpr std::size_t kOneMessage = sizeof(ChatMessage) + 2 * 64;
const std::u16string kPhones = u"79161234567";

std::string Numbered(int number) {
    return "t" + std::to_string(number);
}

// A text (4,7) whose sender, after the cookie and the channel, is kStranger.
bool IsStrangersText(const SNACData& snac) {
    constexpr std::size_t kUinAt = 11;
    const std::string stranger = kStranger;
    return snac.family == 0x0004 && snac.subtype == 0x0007 &&
           snac.data.size() >= kUinAt + stranger.size() &&
           snac.data[kUinAt - 1] == stranger.size() &&
           std::equal(stranger.begin(), stranger.end(), snac.data.begin() + kUinAt);
}

peer::SnacOut ListAck(std::uint32_t requestId, std::uint16_t code) {
    peer::Bytes codes = {static_cast<std::uint8_t>(code >> 8),
                         static_cast<std::uint8_t>(code & 0xFF)};
    return {0x0013, 0x000E, 0, requestId, std::move(codes)};
}

void Raise(std::atomic<std::size_t>& most, std::size_t now) {
    std::size_t seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
}

// Notes on its own thread, as each SNAC arrives and each text is handed on,
// the most the SNAC queue and the screens' queue held, and counts the texts
// it read off the socket.
class WatchedSession : public CICQConnectionThread {
public:
    using CICQConnectionThread::CICQConnectionThread;
    // The thread calls the overrides below: it ends before they go.
    ~WatchedSession() override { StopAndWaitForThread(); }

    bool OnSnacArrived(const SNACData& snac) override {
        if (IsStrangersText(snac)) {
            ++textsRead;
        }
        Note();
        return CICQConnectionThread::OnSnacArrived(snac);
    }
    void OnMessage(ICQLibMsg message) override {
        CICQConnectionThread::OnMessage(std::move(message));
        Note();
    }

    std::atomic<std::size_t> mostKept{0};
    std::atomic<std::size_t> mostKeptBytes{0};
    std::atomic<std::size_t> mostQueued{0};
    std::atomic<int> textsRead{0};

private:
    void Note() {
        Raise(mostKept, snacQueue->GetCount());
        Raise(mostKeptBytes, snacQueue->GetBytes());
        Raise(mostQueued, m_queuedBytes.load());
    }
};

class IcqHeldBack : public IcqSession {
protected:
    void StartWatched(peer::Scenario scenario = peer::MakeScenario("demo")) {
        Start(std::move(scenario));
        auto made = std::make_unique<WatchedSession>(&clock);
        watched = made.get();
        session = Prepared(std::move(made));
    }
    // Signed on, what came at sign-on taken: the ready connection, 0 when
    // none came.
    std::uint64_t SignedOnWatched(peer::Scenario scenario = peer::MakeScenario("demo")) {
        StartWatched(std::move(scenario));
        const std::uint64_t ready = SignOnLooping();
        TakeTexts();
        return ready;
    }
    // From here the server leaves the next list change (the save) for the
    // test to answer, or unanswered: how many it read before.
    std::size_t LeaveTheSaveUnanswered() {
        const std::size_t editsBefore = server->SnacsOf(0x0013, 0x0009).size();
        server->UpdateScenario([](peer::Scenario& s) {
            s.replies.push_back({0x0013, 0x0009, {}, 1});
        });
        return editsBefore;
    }
    void TearDown() override {
        session.reset();  // a push held back by TCP fails once the link goes
        if (server) {
            server->Stop();
        }
        for (std::thread* thread : {&m_pusher, &m_resumer}) {
            if (thread->joinable()) {
                thread->join();
            }
        }
        IcqSession::TearDown();
    }

    // The stranger's texts t1 to t<count>, as fast as TCP takes them; then
    // what follows them, when given, on the same thread.
    void StartFlood(std::uint64_t connection, int count = kFlood,
                    std::function<void()> after = {}) {
        m_pusher = std::thread([this, connection, count, after] {
            for (int i = 1; i <= count; ++i) {
                if (!server->Push(connection, peer::Channel1Message(kStranger, Numbered(i)))) {
                    return;
                }
                ++m_pushed;
            }
            if (after) {
                after();
            }
        });
    }
    std::size_t Queued() {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        return session->m_queuedBytes.load();
    }
    // What the screens take: the stranger's texts counted in order, the
    // session's notices on the user's messages kept.
    void TakeTexts() {
        while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
            if (message->m_delivery != ChatMessage::Delivery::None) {
                m_deliveries.emplace_back(message->time, message->m_delivery);
            }
            if (message->from != u"300001" || message->fTyping) {
                continue;
            }
            ++m_taken;
            const std::string want = Numbered(m_taken);
            m_outOfOrder += message->text != std::u16string(want.begin(), want.end()) ? 1 : 0;
        }
    }
    // The screens take everything until count texts came and the screen
    // heard its answer, or the link went.
    bool TakeUntil(int count, Screen& screen) {
        return WaitUntil(
            [&] {
                waiter.RunActions();
                TakeTexts();
                return (m_taken >= count && !screen.heard.empty()) || !session->IsConnected();
            },
            120s);
    }
    void SavePhones(Screen& screen) {
        const AnswerTarget target = screen.Target();
        session->ModifyContact(u"100002", u"", 1, kPhones, &target);
    }
    void Report(const char* what) {
        std::cout << what << ": " << m_taken << " texts taken, " << watched->textsRead.load()
                  << " read; at most " << watched->mostKept.load() << " SNACs ("
                  << watched->mostKeptBytes.load() / 1024 << " KiB) kept, "
                  << watched->mostQueued.load() / 1024 << " KiB for the screens\n";
    }

    WatchedSession* watched = nullptr;
    std::atomic<int> m_pushed{0};
    std::thread m_pusher;
    std::thread m_resumer;
    int m_taken = 0;
    int m_outOfOrder = 0;
    Deliveries m_deliveries;
};

// The phones saved while the screens are behind a stranger's flood: the
// save goes at once, its wait reads the flood ahead of its answer, handing
// each text to the screens and holding reading back whenever they are
// behind; the edit is told done, the link stays, and every text comes once.
TEST_F(IcqHeldBack, ACommandThatWaitsWhileReadingIsHeldBackKeepsTheLinkAndEveryText) {
    const std::uint64_t ready = SignedOnWatched();
    ASSERT_NE(ready, 0u);
    // The server answers the save behind the whole flood, as a server
    // answers what it read behind what it was sending.
    const std::size_t editsBefore = LeaveTheSaveUnanswered();
    StartFlood(ready, kFlood, [this, ready, editsBefore] {
        const auto save = server->WaitForSnac(0x0013, 0x0009, 30s, editsBefore);
        if (save.has_value()) {
            server->Push(ready, ListAck(save->requestId, 0));
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return Queued() > CImProtocol::kScreensBacklogBytes; }));
    Screen screen;
    SavePhones(screen);
    ASSERT_TRUE(server->WaitUntil(
        [&] { return server->SnacsOf(0x0013, 0x0009).size() > editsBefore; }, 10s))
        << "the save did not go while reading was held back";

    EXPECT_TRUE(TakeUntil(kFlood, screen));
    Report("held back");
    EXPECT_EQ(screen.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_TRUE(session->IsConnected());
    EXPECT_EQ(server->SignOnAttempts(peer::Server::Service), 1);
    EXPECT_EQ(m_taken, kFlood);
    EXPECT_EQ(m_outOfOrder, 0);
    // Chat goes to the screens as it is read; nothing else came.
    EXPECT_LE(watched->mostKept.load(), 16u);
    EXPECT_LE(watched->mostQueued.load(), CImProtocol::kScreensBacklogBytes + kOneMessage);
}

// The offline fetch at sign-on is a wait too: a flood the server sends
// ahead of its answer is kept, so that the offline message comes first,
// only within the screens' bound; past it the kept texts go to the screens
// and reading waits for them. The link stays and every text comes once.
TEST_F(IcqHeldBack, TheOfflineFetchKeepsTheBoundAheadOfItsAnswer) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.afterReady.clear();
    for (int i = 1; i <= kFlood; ++i) {
        scenario.afterReady.push_back(peer::Channel1Message(kStranger, Numbered(i)));
    }
    StartWatched(std::move(scenario));
    session->SetStatus(Status(ImStatusOnline));
    int offline = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
                offline += message->fOffline ? 1 : 0;
                if (message->from == u"300001") {
                    ++m_taken;
                    const std::string want = Numbered(m_taken);
                    m_outOfOrder +=
                        message->text != std::u16string(want.begin(), want.end()) ? 1 : 0;
                }
            }
            return m_taken >= kFlood && offline >= 1;
        },
        120s));
    Report("offline fetch");
    EXPECT_TRUE(session->IsConnected());
    EXPECT_EQ(server->SignOnAttempts(peer::Server::Service), 1);
    EXPECT_EQ(m_taken, kFlood);
    EXPECT_EQ(m_outOfOrder, 0);
    EXPECT_EQ(offline, 1);
    EXPECT_LE(watched->mostQueued.load(), CImProtocol::kScreensBacklogBytes + kOneMessage);
    EXPECT_LT(watched->mostKept.load(), SnacQueue::kMaxSnacs / 2);
}

// Held back for long on the engine's clock while the answers the link
// check waits for lie unread behind the flood: a probe asked just before,
// or a message sent within the stretch, and a command that waits after
// more than every limit of the link. The link stays, the only probe is the
// one asked before, and the message is acknowledged.
enum class Awaited { ProbeAskedBefore, MessageSentWithin };

class IcqHeldBackLink : public IcqHeldBack, public ::testing::WithParamInterface<Awaited> {};

TEST_P(IcqHeldBackLink, TimeHeldBackCountsNeitherForTheLinkNorForTheWait) {
    peer::Scenario scenario = peer::MakeScenario("demo");
    if (GetParam() == Awaited::ProbeAskedBefore) {
        scenario.replies.push_back({0x0004, 0x0006, {}, 1});  // the first message unanswered
    }
    const std::uint64_t ready = SignedOnWatched(std::move(scenario));
    ASSERT_NE(ready, 0u);
    // The sign-on asks for the own info too.
    const std::size_t ownInfoBefore = server->SnacsOf(0x0001, 0x000E).size();
    if (GetParam() == Awaited::ProbeAskedBefore) {
        Send(u"100001", u"Ты здесь?", 1);
        ASSERT_TRUE(server->WaitForSnac(0x0004, 0x0006, 5s).has_value());
        // The probe goes into a stalled link, the flood is held with it, and
        // the probe's answer comes behind the flood once the link resumes.
        ASSERT_TRUE(server->Stall(ready));
        clock.Advance(CICQConnectionThread::kAnswerLimitMs);
        ASSERT_TRUE(WaitUntil([&] { return session->AskingWhetherServerAnswers(); }));
        StartFlood(ready);
        ASSERT_TRUE(WaitUntil([&] { return m_pushed.load() == kFlood; }, 60s));
        m_resumer = std::thread([this, ready] { server->Resume(ready); });
    } else {
        StartFlood(ready);
    }
    ASSERT_TRUE(WaitUntil([&] { return watched->ReadingHeld(); }, 30s));
    if (GetParam() == Awaited::MessageSentWithin) {
        Send(u"100001", u"Ты здесь?", 1);
        ASSERT_TRUE(server->WaitForSnac(0x0004, 0x0006, 5s).has_value());
        clock.Advance(CICQConnectionThread::kAnswerLimitMs);
    }
    clock.Advance(CICQConnectionThread::kProbeLimitMs + 1000);
    const std::size_t editsBefore = server->SnacsOf(0x0013, 0x0009).size();
    Screen screen;
    SavePhones(screen);
    ASSERT_TRUE(server->WaitUntil(
        [&] { return server->SnacsOf(0x0013, 0x0009).size() > editsBefore; }, 10s));
    // A command's wait 10 s on, still held back.
    clock.Advance(CICQConnectionThread::kProbeLimitMs);

    EXPECT_TRUE(TakeUntil(kFlood, screen));
    Report("link checks held back");
    EXPECT_TRUE(session->IsConnected());
    EXPECT_EQ(screen.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(m_taken, kFlood);
    const std::size_t probes = GetParam() == Awaited::ProbeAskedBefore ? 1 : 0;
    EXPECT_EQ(server->SnacsOf(0x0001, 0x000E).size() - ownInfoBefore, probes)
        << "a probe asked for what lay in the session's own backlog";
    EXPECT_TRUE(WaitUntil([&] {
        TakeTexts();
        return session->UnacknowledgedCount() == 0 && !m_deliveries.empty();
    }));
    EXPECT_EQ(m_deliveries, (Deliveries{{1, ChatMessage::Delivery::Delivered}}));
}

INSTANTIATE_TEST_SUITE_P(Awaited, IcqHeldBackLink,
                         ::testing::Values(Awaited::ProbeAskedBefore, Awaited::MessageSentWithin));

// The link goes while a command's wait holds reading back: every text the
// session read before it found the link gone reaches the screens once.
TEST_F(IcqHeldBack, ALinkLostWhileHeldBackHandsOnEveryTextItRead) {
    const std::uint64_t ready = SignedOnWatched();
    ASSERT_NE(ready, 0u);
    const std::size_t editsBefore = LeaveTheSaveUnanswered();  // for good
    StartFlood(ready);
    ASSERT_TRUE(WaitUntil([&] { return Queued() > CImProtocol::kScreensBacklogBytes; }));
    Screen screen;
    SavePhones(screen);
    ASSERT_TRUE(server->WaitForSnac(0x0013, 0x0009, 10s, editsBefore).has_value());
    ASSERT_TRUE(server->Drop(ready));
    ASSERT_TRUE(WaitUntil(
        [&] {
            waiter.RunActions();
            TakeTexts();
            return !session->IsConnected() && session->ZENTO_CIMConnectionThread::IsRunning() == 0;
        },
        120s));
    // What the session handed over before its thread ended.
    waiter.RunActions();
    TakeTexts();
    Report("lost while held back");
    EXPECT_GT(m_taken, 0);
    EXPECT_EQ(m_taken, watched->textsRead.load()) << "texts read and not handed on";
    EXPECT_EQ(m_outOfOrder, 0);
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}}));
}

}  // namespace
}  // namespace icqsessiontest
