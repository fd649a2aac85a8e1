// Answers that come after their wait ran out, on a connection that carries
// on: an edit is settled by its own late answer, "later" is the order the
// requests were written in (a move's requests go with fixed ids above every
// other), and a command hears only what answers its own requests. Waiting
// rows live in a real database file.
#include "tests/icq/session/IcqSessionOnDisk.h"

namespace icqsessiontest {
namespace {

constexpr std::uint32_t kMoveDelete = 0x3000A;
constexpr std::uint32_t kMoveAdd = 0x30008;
constexpr int kAccount = 1;

peer::SnacOut ListAck(std::uint32_t requestId, std::uint16_t code) {
    peer::Bytes codes = {static_cast<std::uint8_t>(code >> 8),
                         static_cast<std::uint8_t>(code & 0xFF)};
    return {0x0013, 0x000E, 0, requestId, std::move(codes)};
}

class IcqLateAnswers : public IcqSessionOnDisk {
protected:
    // Signed on as account kAccount, the server leaving these requests
    // unanswered from now on, each as often as given. It answers the other
    // list edits without keeping a list: the answers the test sends in
    // their place stand for what it did.
    std::uint64_t SignOnLeaving(std::vector<std::pair<std::uint16_t, std::uint16_t>> unanswered,
                                int times = 1) {
        peer::Scenario scenario = peer::MakeScenario("demo");
        scenario.keepLists = false;
        Start(std::move(scenario));
        session->SetAccountId(kAccount);
        const std::uint64_t connection = SignOnLooping();
        server->UpdateScenario([&](peer::Scenario& s) {
            for (const auto& [family, subtype] : unanswered) {
                s.replies.push_back({family, subtype, {}, times});
            }
        });
        TakeDeliveries();
        return connection;
    }
    void Move(const std::u16string& uid, int groupId, Screen& screen) {
        const AnswerTarget target = screen.Target();
        session->ModifyContact(uid, u"", groupId, u"", &target);
    }
    bool ServerRead(std::uint16_t family, std::uint16_t subtype, std::size_t count) {
        return WaitUntil([&] { return server->SnacsOf(family, subtype).size() >= count; });
    }
    int GroupOf(const std::u16string& uid) {
        CCntList* list = session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        CContact* contact = list->FindContact(uid);
        return contact != nullptr && contact->group != nullptr ? contact->group->id : -1;
    }
    std::vector<std::u16string> WaitingTexts() {
        waiter.RunActions();
        return WaitingTextsOf(kAccount);
    }
};

// A move left unanswered, then a message written after it: the move's late
// answers settle the move, which the list then shows, and say nothing of
// the message, which still waits for its own acknowledgement with its row.
TEST_F(IcqLateAnswers, AMovesLateAnswerSettlesTheMoveAndNothingWrittenAfterIt) {
    const std::uint64_t connection =
        SignOnLeaving({{0x0013, 0x000A}, {0x0013, 0x0008}, {0x0004, 0x0006}});
    ASSERT_NE(connection, 0u);
    Screen screen;
    Move(u"100001", 2, screen);
    ASSERT_TRUE(AdvanceUntilHeard(screen, 1));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}}));
    EXPECT_EQ(GroupOf(u"100001"), 1);

    const std::size_t messagesBefore = server->SnacsOf(0x0004, 0x0006).size();
    Send(u"100001", u"Написано после переноса", 3001);
    ASSERT_TRUE(ServerRead(0x0004, 0x0006, messagesBefore + 1));
    ASSERT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }));
    EXPECT_EQ(WaitingTexts(), std::vector<std::u16string>{u"Написано после переноса"});

    ASSERT_TRUE(server->Push(connection, ListAck(kMoveDelete, 0)));
    ASSERT_TRUE(server->Push(connection, ListAck(kMoveAdd, 0)));
    EXPECT_TRUE(Heard(screen, 2));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(GroupOf(u"100001"), 2) << "the list shows what the server did";

    EXPECT_EQ(session->UnacknowledgedCount(), 1u);
    EXPECT_TRUE(TakeDeliveries().empty()) << "the message was written after the move";
    EXPECT_EQ(WaitingTexts(), std::vector<std::u16string>{u"Написано после переноса"});
    EXPECT_TRUE(session->IsConnected());
}

// Phones saved on a link that stalls: the wait runs out and the screen hears
// that no answer came; the link resumes before it is found lost, the server
// saves them, and its late answer tells the screen and the list.
TEST_F(IcqLateAnswers, PhonesSavedIntoAStallAreSettledByTheirLateAnswer) {
    const std::uint64_t connection = SignOnLeaving({});
    ASSERT_NE(connection, 0u);
    Screen screen;
    const AnswerTarget target = screen.Target();
    ASSERT_TRUE(server->Stall(connection));
    session->ModifyContact(u"100002", u"", 1, u"79161234567", &target);
    ASSERT_TRUE(AdvanceUntilHeard(screen, 1));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}}));
    ASSERT_TRUE(server->Resume(connection));
    ASSERT_TRUE(Heard(screen, 2));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, kEditTaken}}));
    CCntList* list = session->GetContactList();
    ZENTO_CAutoCriticalSection guard(&list->lock);
    CContact* contact = list->FindContact(u"100002");
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->phones, u"79161234567");
}

// A message left unanswered makes the session ask whether the server
// answers at all while an edit waits; the server refuses that question.
// The refusal is the probe's, not the edit's: the edit, left unanswered
// too, is told so.
TEST_F(IcqLateAnswers, AnErrorToTheLinkProbeDoesNotRefuseTheEdit) {
    const std::uint64_t connection = SignOnLeaving({{0x0004, 0x0006}, {0x0013, 0x0009}});
    ASSERT_NE(connection, 0u);
    const std::size_t probesBefore = server->SnacsOf(0x0001, 0x000E).size();
    server->UpdateScenario([](peer::Scenario& s) {
        s.replies.push_back({0x0001, 0x000E, {{0x0001, 0x0001, 0, std::nullopt, {0x00, 0x01}}}, 1});
    });
    const std::size_t messagesBefore = server->SnacsOf(0x0004, 0x0006).size();
    Send(u"100001", u"Без ответа", 3101);
    ASSERT_TRUE(ServerRead(0x0004, 0x0006, messagesBefore + 1));
    // The edit goes a second before the message's limit, so that its own
    // runs out long after.
    clock.Advance(CICQConnectionThread::kAnswerLimitMs - 1000);
    Screen screen;
    const AnswerTarget target = screen.Target();
    const std::size_t editsBefore = server->SnacsOf(0x0013, 0x0009).size();
    session->ModifyContact(u"100002", u"", 1, u"79161234567", &target);
    ASSERT_TRUE(ServerRead(0x0013, 0x0009, editsBefore + 1));
    // The message's limit passes while the edit waits: the probe goes and
    // its refusal comes back.
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(100);
        return server->SnacsOf(0x0001, 0x000E).size() > probesBefore;
    }));
    ASSERT_TRUE(WaitUntil([&] { return !session->AskingWhetherServerAnswers(); }));
    EXPECT_TRUE(screen.heard.empty());
    ASSERT_TRUE(AdvanceUntilHeard(screen, 1));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}}));
}

// An edit whose wait ends because the server buries the link in SNACs
// nobody asked for: it left, and no answer came; the connection goes. The
// screen hears that no answer came, not that the program failed to ask.
TEST_F(IcqLateAnswers, AnEditWhoseWaitEndsInAFloodIsToldUnanswered) {
    const std::uint64_t connection = SignOnLeaving({{0x0013, 0x0009}});
    ASSERT_NE(connection, 0u);
    Screen screen;
    const AnswerTarget target = screen.Target();
    const std::size_t editsBefore = server->SnacsOf(0x0013, 0x0009).size();
    session->ModifyContact(u"100002", u"", 1, u"79161234567", &target);
    ASSERT_TRUE(ServerRead(0x0013, 0x0009, editsBefore + 1));
    // A presence notice's header and no more: more of them than the session
    // keeps for a wait (chat would go to the screens as it is read).
    const peer::Bytes notice = {0x00, 0x03, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (std::size_t i = 0; i <= 10000 && server->SendFrame(connection, 2, notice); ++i) {
    }
    ASSERT_TRUE(Heard(screen, 1));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}}));
}

}  // namespace
}  // namespace icqsessiontest
