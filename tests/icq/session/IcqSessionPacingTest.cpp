// The session's turns and its pace: a command of the user goes out after the
// first of the SNACs that came before it, the answers to a peer's type-2
// messages go out at an ordinary pace, and a warning of the server's rate
// meter slows the session down. The server meters on the session's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imcore/ChatMessage.h"
#include "platform/Socket.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

using namespace icqsessiontest;

// Notes each chat message it sends and each message it reports, in the
// order the connection thread does them (the first send can be held until
// the test lets it go), and counts the SNACs it wrote.
class TracingSession : public CICQConnectionThread {
public:
    using CICQConnectionThread::CICQConnectionThread;
    // The thread calls into this part while it runs.
    ~TracingSession() override {
        Release();
        StopAndWaitForThread();
    }

    // A SNAC the session wrote, and how far its pacing moved the clock.
    struct Paced {
        std::uint16_t family;
        std::uint16_t subtype;
        std::uint32_t waitedMs;
    };

    int SendSnac(std::uint16_t family, std::uint16_t subtype, std::uint32_t* requestIdOut,
                 const OscarBytes* data, std::uint32_t requestId) override {
        const std::uint32_t before = Clock().Now();
        const int result =
            CICQConnectionThread::SendSnac(family, subtype, requestIdOut, data, requestId);
        if (result == OscarResult::Ok) {
            {
                std::lock_guard lock(m_mutex);
                m_paced.push_back({family, subtype, Clock().Now() - before});
            }
            ++m_written;
        }
        return result;
    }
    std::size_t Written() const { return m_written.load(); }
    // Every SNAC written, over all connections, in order.
    std::vector<Paced> PacedSnacs() {
        std::lock_guard lock(m_mutex);
        return m_paced;
    }

    void HoldFirstSend() { m_hold.store(true); }
    bool Holding() const { return m_holding.load(); }
    void Release() { m_release.store(true); }

    void OnMessage(ICQLibMsg message) override {
        Note("message " + message.text);
        CICQConnectionThread::OnMessage(std::move(message));
    }
    void OnAuthorizationRequest(std::string uin, std::string reason) override {
        Note("request " + uin);
        CICQConnectionThread::OnAuthorizationRequest(std::move(uin), std::move(reason));
    }

    std::vector<std::string> Trace() {
        std::lock_guard lock(m_mutex);
        return m_trace;
    }

protected:
    int SendChatMessage(ICQLibMsg message, std::uint32_t* requestId) override {
        const int sends = ++m_sends;
        Note("send " + std::to_string(sends));
        if (sends == 1 && m_hold.load()) {
            m_holding.store(true);
            WaitUntil([&] { return m_release.load(); });
        }
        return CICQConnectionThread::SendChatMessage(std::move(message), requestId);
    }

private:
    void Note(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_trace.push_back(std::move(entry));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_trace;
    std::vector<Paced> m_paced;
    int m_sends = 0;  // connection thread only
    std::atomic<std::size_t> m_written{0};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_release{false};
};

// The public servers' lines, but a meter that starts lower than theirs: the
// session's sends after sign-on bring it under the alert line, and the
// server warns.
constexpr peer::RateClassLevels kLowStart{1, 80, 2500, 2000, 1500, 800, 3000, 6000};

class IcqPacing : public IcqSession {
protected:
    // The session of the test is a tracing one.
    void SignOn(peer::Scenario scenario) {
        Start(std::move(scenario));
        tracing = new TracingSession(&clock);
        session = Prepared(std::unique_ptr<CICQConnectionThread>(tracing));
        service = SignOnReady();
        ASSERT_NE(service, 0u);
    }

    static peer::Scenario Empty() {
        peer::Scenario s = peer::MakeScenario("empty");
        s.roster.groups = {{1, "Друзья"}};
        s.roster.buddies = {{"100002", "Борис", 1, 102, false, {}}};
        return s;
    }

    void Say(const std::u16string& to, const std::u16string& text) {
        ChatMessage message;
        message.to = to;
        message.text = text;
        session->SendMessage(&message, nullptr);
    }

    // Bytes the client's socket holds that it has not read yet.
    int Unread() {
        char buffer[4096];
        return platform::SocketPeek(session->ICQLib::socket.socket, buffer, sizeof buffer);
    }

    // What the client sent on the service connection.
    std::vector<peer::RecordedSnac> Sent() { return server->SnacsOn(service); }

    // Pushes the SNACs while the first of two messages is held before its
    // write, lets it go, and checks what the session did in which order.
    void ReportedWhileTheFirstSendWaits(const std::vector<peer::SnacOut>& pushed,
                                        const std::vector<std::string>& trace) {
        ASSERT_NO_FATAL_FAILURE(SignOn(Empty()));
        tracing->HoldFirstSend();
        Say(u"100002", u"первое");
        Say(u"100002", u"второе");
        ASSERT_TRUE(WaitUntil([&] { return tracing->Holding(); }));
        int bytes = 0;
        for (const peer::SnacOut& snac : pushed) {
            ASSERT_TRUE(server->PushToClient(snac));
            bytes += static_cast<int>(peer::kFlapHeaderSize + 10 + snac.data.size());
        }
        ASSERT_TRUE(WaitUntil([&] { return Unread() >= bytes; }));
        tracing->Release();
        ASSERT_TRUE(WaitUntil([&] { return tracing->Trace().size() >= trace.size(); }));
        EXPECT_EQ(tracing->Trace(), trace);
    }

    std::uint64_t service = 0;
    TracingSession* tracing = nullptr;
};

// Three SNACs come while the first message is on its way: they are reported
// while it waits for its pace, in the order they came, and the second message
// follows it without waiting for anything more.
TEST_F(IcqPacing, ACommandQueuedBehindSeveralReceivedSnacsRunsAfterTheFirst) {
    ReportedWhileTheFirstSendWaits(
        {peer::Channel1Message("100002", "m1"), peer::Channel1Message("100002", "m2"),
         peer::Channel1Message("100002", "m3")},
        {"send 1", "message m1", "message m2", "message m3", "send 2"});
}

// A stranger's request keeps its place among the texts that came with it, so
// that of the strangers the oldest is the first to give way in the list.
TEST_F(IcqPacing, AStrangersRequestAmongTextsIsReportedInItsPlace) {
    ReportedWhileTheFirstSendWaits(
        {peer::Channel1Message("100002", "m1"), peer::AuthorizationRequest("300011", "Добавь"),
         peer::Channel1Message("100002", "m3")},
        {"send 1", "message m1", "request 300011", "message m3", "send 2"});
}

TEST_F(IcqPacing, AtAnOrdinaryPaceEveryTextIsAcknowledgedAndEveryRequestAnswered) {
    ASSERT_NO_FATAL_FAILURE(SignOn(Empty()));
    const std::vector<peer::SnacOut> pushed = {
        peer::Channel2Message("100002", "Привет"),
        peer::Channel2Message("300003", "Это я, незнакомец", false),
        peer::Channel2Typed("100002", 0xE8, "", ""),
        peer::Channel2Message("100002", "Как дела?"),
    };
    // A message every few seconds, each shown before the next comes.
    std::size_t shown = 0;
    for (const peer::SnacOut& snac : pushed) {
        clock.Advance(5000);
        ASSERT_TRUE(server->PushToClient(snac));
        if (snac.data != pushed[2].data) {
            ++shown;
        }
        ASSERT_TRUE(WaitUntil([&] { return QueuedMessages() == shown; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return server->SnacsOf(0x0004, 0x000B).size() == 4; }));
    const std::vector<peer::RecordedSnac> answers = server->SnacsOf(0x0004, 0x000B);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        // The cookie of the message answered, channel 2, its sender.
        const peer::Bytes& data = answers[i].data;
        ASSERT_GE(data.size(), 8u);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8, pushed[i].data.begin()));
        peer::Reader r(data);
        std::uint16_t channel = 0;
        std::string to;
        ASSERT_TRUE(r.Skip(8) && r.U16(channel) && r.ByteString(to));
        EXPECT_EQ(channel, 2);
        EXPECT_EQ(to, i == 1 ? "300003" : "100002");
    }
    // The automatic reply carries the text for its type.
    const peer::Bytes& reply = answers[2].data;
    const std::string away = "Away";
    EXPECT_NE(std::search(reply.begin(), reply.end(), away.begin(), away.end()), reply.end());
}

TEST_F(IcqPacing, AfterTheServerWarnsTheSessionKeepsAboveItsLimit) {
    peer::Scenario scenario = Empty();
    scenario.rateReply = peer::RateReply(kLowStart, scenario.serviceFamilies);
    // The server acknowledges each message: every send is followed by one
    // SNAC to read, and the loop reads the warning as soon as it comes.
    peer::Writer acknowledgement;
    acknowledgement.Raw(peer::Bytes(8, 0xAB)).U16(1).ByteString("100002");
    scenario.replies.push_back(
        {0x0004, 0x0006, {{0x0004, 0x000C, 0, std::nullopt, acknowledgement.bytes()}}, 0});
    // The server reads the clock when it takes a SNAC in: the clock waits
    // for it, so that the server's times are the session's.
    clock.beforeWait = [this] {
        WaitUntil([&] { return server->Snacs().size() >= tracing->Written(); }, 1s);
    };
    ASSERT_NO_FATAL_FAILURE(SignOn(std::move(scenario)));
    // Enough messages to run the meter from its warning to its limit, were
    // they sent at full speed.
    constexpr std::size_t kMessages = 45;
    for (std::size_t i = 0; i < kMessages; ++i) Say(u"100002", u"Сообщение");
    ASSERT_TRUE(WaitUntil([&] { return server->SnacsOf(0x0004, 0x0006).size() == kMessages; }));
    const std::vector<peer::RecordedSnac> sent = Sent();
    auto warned = std::find_if(sent.begin(), sent.end(), [](const peer::RecordedSnac& s) {
        return s.rateLevel < kLowStart.alert;
    });
    ASSERT_NE(warned, sent.end()) << "the server never warned";
    const auto lowest = std::min_element(
        warned, sent.end(), [](const auto& a, const auto& b) { return a.rateLevel < b.rateLevel; });
    EXPECT_GE(lowest->rateLevel, kLowStart.limit)
        << "SNAC " << std::distance(sent.begin(), lowest) << " of " << sent.size();
    EXPECT_EQ(std::count_if(warned, sent.end(), [](const auto& s) { return s.rateDropped; }), 0);
}

// The public servers' class, metered on the session's clock: a stranger's
// flood right after sign-on is answered only as far as the class keeps room
// for what the user sends next.
TEST_F(IcqPacing, AStrangersFloodLeavesRoomForTheUsersOwnSends) {
    clock.beforeWait = [this] {
        WaitUntil([&] { return server->Snacs().size() >= tracing->Written(); }, 1s);
    };
    ASSERT_NO_FATAL_FAILURE(SignOn(Empty()));
    constexpr std::size_t kFlood = 100;
    for (std::size_t i = 1; i <= kFlood; ++i) {
        const std::string text = "Купи слона, номер " + std::to_string(i);
        ASSERT_TRUE(server->PushToClient(peer::Channel1Message("300003", text)));
        ASSERT_TRUE(server->PushToClient(peer::Channel2Message("300003", text, false)));
    }
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages() == 2 * kFlood; }, 60s));
    // Then the user, at once: a message and a contact edit's worth of SNACs.
    constexpr std::size_t kUserSends = 5;
    const std::size_t beforeUser = tracing->PacedSnacs().size();
    for (std::size_t i = 0; i < kUserSends; ++i) Say(u"100002", u"Я здесь");
    ASSERT_TRUE(WaitUntil([&] { return server->SnacsOf(0x0004, 0x0006).size() == kUserSends; }));
    // The server can read the last send before the session notes it as written.
    const auto userSendsNoted = [&] {
        const std::vector<TracingSession::Paced> paced = tracing->PacedSnacs();
        return static_cast<std::size_t>(
            std::count_if(paced.begin() + beforeUser, paced.end(),
                          [](const auto& p) { return p.family == 0x0004 && p.subtype == 0x0006; }));
    };
    EXPECT_TRUE(WaitUntil([&] { return userSendsNoted() >= kUserSends; }));

    const peer::RateClassLevels& rates = peer::kPublicRateClass;
    // The level from which kUserSends SNACs back to back keep the server's
    // average at its alert line.
    double room = rates.alert;
    for (std::size_t i = 0; i < kUserSends; ++i) room = room * rates.window / (rates.window - 1);
    const std::vector<peer::RecordedSnac> sent = Sent();
    std::size_t answers = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("SNAC " + std::to_string(i) + " of " + std::to_string(sent.size()));
        // Never warned, nothing dropped.
        EXPECT_GE(sent[i].rateLevel, rates.alert);
        EXPECT_FALSE(sent[i].rateDropped);
        if (sent[i].family == 0x0004 && sent[i].subtype == 0x000B) {
            ++answers;
            EXPECT_GE(sent[i].rateLevel, room) << "an answer spent the user's room";
        }
    }
    // While there was room, the stranger was answered.
    EXPECT_GT(answers, 0u);
    std::size_t userSends = 0;
    const std::vector<TracingSession::Paced> paced = tracing->PacedSnacs();
    for (std::size_t i = beforeUser; i < paced.size(); ++i) {
        if (paced[i].family == 0x0004 && paced[i].subtype == 0x0006) {
            ++userSends;
            EXPECT_LE(paced[i].waitedMs, kRatedMinimumWaitMs) << "the user's send " << userSends;
        }
    }
    EXPECT_EQ(userSends, kUserSends);
}

// A server's warning on one connection says nothing of the next: before its
// own rate reply comes, a new connection's SNACs are paced as the first
// connection's were.
TEST_F(IcqPacing, AfterARateNoticeTheNextConnectionStartsFresh) {
    ASSERT_NO_FATAL_FAILURE(SignOn(Empty()));
    // The class is down near its limit, says the server.
    peer::Writer notice;
    notice.U16(2).U16(1).U32(80).U32(2500).U32(2000).U32(1500).U32(800).U32(1600).U32(6000);
    notice.U32(0).U8(0);
    ASSERT_TRUE(server->PushToClient({0x0001, 0x000A, 0, 0, notice.bytes()}));
    // Read in order: once the message behind it is shown, the notice was taken.
    ASSERT_TRUE(server->PushToClient(peer::Channel1Message("100002", "Ты где?")));
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages() == 1; }));
    session->SetStatus(Status(ImStatusOffline));
    ASSERT_TRUE(ThreadEnded());
    const std::size_t firstConnection = tracing->PacedSnacs().size();
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(server->WaitUntil(
        [&] {
            const auto connections = server->Connections();
            return std::count_if(connections.begin(), connections.end(), [](const auto& c) {
                       return c.role == peer::Server::Service && c.ready;
                   }) == 2;
        },
        10s));

    const std::vector<TracingSession::Paced> paced = tracing->PacedSnacs();
    auto waited = [&](std::size_t from, std::size_t to, std::uint16_t family,
                      std::uint16_t subtype) -> std::optional<std::uint32_t> {
        for (std::size_t i = from; i < to; ++i) {
            if (paced[i].family == family && paced[i].subtype == subtype) {
                return paced[i].waitedMs;
            }
        }
        return std::nullopt;
    };
    // The family versions and the rate request.
    const std::pair<std::uint16_t, std::uint16_t> beforeRates[] = {{0x0001, 0x0017},
                                                                   {0x0001, 0x0006}};
    for (const auto& [family, subtype] : beforeRates) {
        SCOPED_TRACE("SNAC (" + std::to_string(family) + "," + std::to_string(subtype) + ")");
        const auto first = waited(0, firstConnection, family, subtype);
        const auto next = waited(firstConnection, paced.size(), family, subtype);
        ASSERT_TRUE(first.has_value() && next.has_value());
        EXPECT_EQ(*next, *first);
        // No class governs them yet: the spacing of such SNACs at most.
        EXPECT_LE(*next, kUnratedSpacingMs);
    }
}

}  // namespace
