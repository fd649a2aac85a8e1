// What the server answers decides what becomes of each request, by its own
// answer: a server that is alive but leaves a request unanswered, or refuses
// it with an error SNAC, keeps the link; each message is told sent or not
// delivered as its own acknowledgement or error says, and what the server
// acknowledged never goes out twice.
#include <thread>

#include "imcore/ChatMessage.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/OscarServerBodies.h"

namespace icqsessiontest {
namespace {

constexpr std::uint32_t kSecond = 1000;

peer::SnacOut Error(std::uint16_t family, std::uint16_t code,
                    std::optional<std::uint32_t> requestId = std::nullopt) {
    return {family,
            0x0001,
            0,
            requestId,
            {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)}};
}

// The demo account without the pushes that follow its sign-on.
peer::Scenario Quiet() {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.afterReady.clear();
    scenario.offlineMessages.clear();
    return scenario;
}

class IcqAnswers : public IcqSession {
protected:
    // Time passes on the session's clock as for a session whose server
    // answers at once: never while the server is asked whether it answers,
    // since that answer is on its way.
    bool PassTime(std::uint32_t milliseconds) {
        for (std::uint32_t passed = 0; passed < milliseconds; passed += kSecond) {
            if (!WaitUntil([&] { return !session->AskingWhetherServerAnswers(); })) {
                return false;
            }
            clock.Advance(kSecond);
        }
        return WaitUntil([&] { return !session->AskingWhetherServerAnswers(); });
    }
    // Time passes, a second at a time while no question is out, until done:
    // a wait on the session's clock takes its start once its frame is
    // written, which the server may read first, so its end is not known here.
    bool PassTimeUntil(const std::function<bool()>& done) {
        return WaitUntil(
            [&] {
                if (done()) {
                    return true;
                }
                if (!session->AskingWhetherServerAnswers()) {
                    clock.Advance(kSecond);
                }
                return false;
            },
            30s);
    }
    // Time passes until the loop runs a command: whatever wait it was in
    // has ended.
    bool RunsCommandsAgain() {
        auto command = CICQConnectionThread::MakeCommand(CICQConnectionThread::kCommandNoOperation);
        std::shared_ptr<CICQCommand> reply = command->reply;
        session->QueueMessage(command.release());
        return PassTimeUntil([&] { return reply->answered.load(std::memory_order_acquire); });
    }
    // Once the loop has looked at the link after the last move of the clock,
    // no question is left unanswered.
    bool Settled() {
        return Looked() && WaitUntil([&] { return !session->AskingWhetherServerAnswers(); });
    }
    // The loop has looked at the link since now: a command runs in a loop
    // turn before the turn's look, so the second of two has run after one.
    bool Looked() {
        for (int i = 0; i < 2; ++i) {
            if (Run(CICQConnectionThread::MakeCommand(CICQConnectionThread::kCommandNoOperation)) ==
                nullptr) {
                return false;
            }
        }
        return true;
    }
    // The notices the session gives next, once it gives any.
    Deliveries NextDeliveries() {
        Deliveries told;
        WaitUntil([&] {
            for (const auto& delivery : TakeDeliveries()) {
                told.push_back(delivery);
            }
            return !told.empty();
        });
        return told;
    }
    bool StillOn(std::uint64_t connection) {
        const auto info = server->Connection(connection);
        return session->IsConnected() && session->GetConnectionStage() == ImStageListReceived &&
               info.has_value() && !info->closed;
    }
    // A message sent now reaches the server on the connection and is told
    // sent.
    void MessageGoesOn(std::uint64_t connection, const std::u16string& text, std::uint64_t time) {
        TakeDeliveries();
        Send(u"100001", text, time);
        EXPECT_EQ(SettledDeliveries(1), (Deliveries{{time, ChatMessage::Delivery::Delivered}}));
        EXPECT_EQ(Copies(text), 1);
        EXPECT_EQ(server->SnacsOf(0x0004, 0x0006).back().connection, connection);
    }
};

// The three servers that answer everything but one request: the offline
// messages refused with an error; the offline messages and the icon service
// left unanswered (a listed contact shows an icon); a deletion refused with
// an error instead of a result code. None of them takes the user offline.
enum class Gap { OfflineRefused, OfflineAndIconsUnanswered, DeletionRefused };

class IcqServerGaps : public IcqAnswers, public ::testing::WithParamInterface<Gap> {};

TEST_P(IcqServerGaps, ALinkThatAnswersStaysUpAndCarriesTheNextMessage) {
    peer::Scenario scenario = Quiet();
    switch (GetParam()) {
        case Gap::OfflineRefused:
            scenario.replies.push_back({0x0015, 0x0002, {Error(0x0015, 0x0002)}, 0});
            break;
        case Gap::OfflineAndIconsUnanswered:
            scenario.replies.push_back({0x0015, 0x0002, {}, 0});
            scenario.replies.push_back({0x0001, 0x0004, {}, 0});
            scenario.afterReady.push_back(
                peer::UserOnline("100001", 0x0000, peer::Bytes(16, 0x5A)));
            break;
        case Gap::DeletionRefused:
            scenario.replies.push_back({0x0013, 0x000A, {Error(0x0013, 0x000E)}, 0});
            break;
    }
    Start(std::move(scenario));
    std::uint64_t connection = 0;
    if (GetParam() == Gap::OfflineAndIconsUnanswered) {
        connection = SignOnReady();
        ASSERT_NE(connection, 0u);
        // Each wait runs out on the session's clock; the server answers
        // the question whether it answers at all.
        ASSERT_TRUE(server->WaitForSnac(0x0015, 0x0002, 5s).has_value());
        ASSERT_TRUE(PassTimeUntil([&] { return !server->SnacsOf(0x0001, 0x0004).empty(); }));
        // Asked once per unanswered request, and answered.
        ASSERT_TRUE(PassTimeUntil([&] { return server->SnacsOf(0x0001, 0x000E).size() == 2u; }));
        ASSERT_TRUE(RunsCommandsAgain());
        ASSERT_TRUE(Settled());
    } else {
        // Without any time passing: the error ends the wait at once.
        connection = SignOnLooping();
        ASSERT_NE(connection, 0u);
    }
    if (GetParam() == Gap::DeletionRefused) {
        Screen screen;
        const AnswerTarget target = screen.Target();
        session->DeleteContact(u"100002", &target);
        ASSERT_TRUE(WaitUntil([&] {
            waiter.RunActions();
            return !screen.heard.empty();
        }));
        EXPECT_EQ(screen.heard, (Answers{{kAnswerReceived, kEditRefused}}));
    }
    ASSERT_TRUE(PassTime(50 * kSecond));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(StillOn(connection));
    MessageGoesOn(connection, u"Всё ещё здесь", 3001);
}

INSTANTIATE_TEST_SUITE_P(, IcqServerGaps,
                         ::testing::Values(Gap::OfflineRefused, Gap::OfflineAndIconsUnanswered,
                                           Gap::DeletionRefused),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Gap::OfflineRefused:
                                     return "OfflineRefused";
                                 case Gap::OfflineAndIconsUnanswered:
                                     return "OfflineAndIconsUnanswered";
                                 default:
                                     return "DeletionRefused";
                             }
                         });

// A refusal belongs to the request it names: an error for another request
// id during an edit is not the edit's, which goes unanswered and is told so.
TEST_F(IcqAnswers, AnErrorForAnotherRequestIsNoRefusalOfTheEdit) {
    peer::Scenario scenario = Quiet();
    scenario.replies.push_back({0x0013, 0x000A, {Error(0x0013, 0x000E, 0x7FFF0000u)}, 0});
    Start(std::move(scenario));
    const std::uint64_t connection = SignOnLooping();
    ASSERT_NE(connection, 0u);
    Screen screen;
    const AnswerTarget target = screen.Target();
    session->DeleteContact(u"100002", &target);
    ASSERT_TRUE(server->WaitForSnac(0x0013, 0x000A, 5s).has_value());
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(kSecond);
        waiter.RunActions();
        return !screen.heard.empty() || session->AskingWhetherServerAnswers();
    }));
    ASSERT_TRUE(Settled());
    waiter.RunActions();
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}}));
    EXPECT_TRUE(StillOn(connection));
}

// A message to a contact who is not signed on goes asking the server to keep
// it (TLV 6); the server that does so answers error 4 (not logged on). That
// is no refusal: the message is told sent and never goes again. A message
// that did not ask to be kept (UTF-8 on channel 2), or another error, is
// not delivered.
struct OfflineCase {
    const char* name;
    bool utf8;
    std::optional<std::uint16_t> error;  // scripted instead of the server's own answer
    ChatMessage::Delivery told;
    bool kept;
};

class IcqOfflineRecipient : public IcqAnswers, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(IcqOfflineRecipient, IsToldAsTheServerSaysAndGoesOnce) {
    const OfflineCase& c = GetParam();
    peer::Scenario scenario = Quiet();
    scenario.errorForOfflineRecipients = true;
    if (c.error) {
        scenario.replies.push_back({0x0004, 0x0006, {Error(0x0004, *c.error)}, 0});
    }
    Start(std::move(scenario));
    ASSERT_NE(SignOnLooping(), 0u);
    TakeDeliveries();
    auto command = CICQConnectionThread::MakeCommand(CICQConnectionThread::kCommandSendMessage);
    command->message.recipient = ZENTO_CString(u"100001");
    command->message.text = ZENTO_CString(u"Прочтёшь потом");
    command->message.utf8Text = ZENTO_CString(u"Прочтёшь потом");
    command->message.flags = c.utf8 ? ZENTO_CIMMessage::MessageBlock::kSendUtf8 : 0;
    command->m_shownTime = 4001;
    ASSERT_NE(Run(std::move(command)), nullptr);
    EXPECT_EQ(SettledDeliveries(1), (Deliveries{{4001, c.told}}));
    EXPECT_EQ(server->KeptForOfflineRecipients().size(), c.kept ? 1u : 0u);

    session->Disconnect();
    ASSERT_NE(SignOnLooping(), 0u);
    EXPECT_EQ(server->SnacsOf(0x0004, 0x0006).size(), 1u) << "sent once";
}

INSTANTIATE_TEST_SUITE_P(, IcqOfflineRecipient,
                         ::testing::Values(OfflineCase{"KeptByTheServer", false, std::nullopt,
                                                       ChatMessage::Delivery::Delivered, true},
                                           OfflineCase{"NotAskedToBeKept", true, std::nullopt,
                                                       ChatMessage::Delivery::Refused, false},
                                           OfflineCase{"RefusedForTheRate", false, 0x0002,
                                                       ChatMessage::Delivery::Refused, false}),
                         [](const auto& info) { return info.param.name; });

// A server that never acknowledges a message but answers everything else:
// the own-info request asked after the limit is answered after the message,
// so the server has read it. It is told sent, the link stays, and it never
// goes again.
TEST_F(IcqAnswers, AServerThatNeverAcknowledgesKeepsTheLinkAndGetsEachMessageOnce) {
    peer::Scenario scenario = Quiet();
    scenario.replies.push_back({0x0004, 0x0006, {}, 0});
    Start(std::move(scenario));
    const std::uint64_t connection = SignOnLooping();
    ASSERT_NE(connection, 0u);
    TakeDeliveries();
    Send(u"100001", u"Без ответа", 5001);
    ASSERT_TRUE(WaitUntil([&] { return session->UnacknowledgedCount() == 1; }));
    clock.Advance(CICQConnectionThread::kAnswerLimitMs);
    EXPECT_EQ(NextDeliveries(), (Deliveries{{5001, ChatMessage::Delivery::Delivered}}));
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(StillOn(connection));
    EXPECT_EQ(session->UnacknowledgedCount(), 0u);

    session->Disconnect();
    ASSERT_NE(SignOnLooping(), 0u);
    EXPECT_EQ(Copies(u"Без ответа"), 1);
}

// Each message is settled by its own answer. An acknowledgement that names
// another recipient is none of its; a later message's acknowledgement shows
// the earlier one read, so it is told sent; an error that then comes for it
// still tells it not delivered.
TEST_F(IcqAnswers, EachMessageIsSettledByItsOwnAnswer) {
    peer::Scenario scenario = Quiet();
    scenario.replies.push_back({0x0004, 0x0006, {}, 1});  // the first goes unanswered
    Start(std::move(scenario));
    const std::uint64_t connection = SignOnLooping();
    ASSERT_NE(connection, 0u);
    TakeDeliveries();
    Send(u"100001", u"Первое", 6001);
    ASSERT_TRUE(WaitUntil([&] { return Copies(u"Первое") == 1; }));
    const std::uint32_t first = RequestIdOf(u"Первое");
    peer::Writer other;
    other.Raw(peer::Bytes(8, 0xAB)).U16(1).ByteString("100002");
    ASSERT_TRUE(server->Push(connection, {0x0004, 0x000C, 0, first, other.bytes()}));
    // A message behind it shows that one was read.
    Send(u"100001", u"Второе", 6002);
    ASSERT_TRUE(WaitUntil([&] { return Copies(u"Второе") == 1; }));
    EXPECT_EQ(SettledDeliveries(2), (Deliveries{{6002, ChatMessage::Delivery::Delivered},
                                                {6001, ChatMessage::Delivery::Delivered}}));

    ASSERT_TRUE(server->Push(connection, Error(0x0004, 0x000E, first)));
    EXPECT_EQ(NextDeliveries(), (Deliveries{{6001, ChatMessage::Delivery::Refused}}));
    EXPECT_TRUE(StillOn(connection));
}

// "Не в сети" right after a send: the acknowledgement is on its way as the
// session stops. What has arrived is read before the socket closes, so the
// message is told sent and does not go again after the next sign-on.
TEST_F(IcqAnswers, AnAcknowledgementOnItsWayAtAStopSettlesItsMessage) {
    peer::Scenario scenario = Quiet();
    scenario.stallAtSnac = std::make_pair<std::uint16_t, std::uint16_t>(0x0004, 0x0006);
    Start(std::move(scenario));
    const std::uint64_t connection = SignOnLooping();
    ASSERT_NE(connection, 0u);
    TakeDeliveries();
    Send(u"100001", u"Успею", 7001);
    ASSERT_TRUE(WaitUntil([&] { return Copies(u"Успею") == 1; }));
    std::thread offline([&] { session->Disconnect(); });
    // The server's acknowledgement comes 300 ms later.
    std::this_thread::sleep_for(300ms);
    // The session may close as soon as it has read the acknowledgement,
    // before the rest that was held reaches it: the result says nothing.
    server->Resume(connection);
    offline.join();
    EXPECT_EQ(TakeDeliveries(), (Deliveries{{7001, ChatMessage::Delivery::Delivered}}));

    ASSERT_NE(SignOnLooping(), 0u);
    EXPECT_EQ(Copies(u"Успею"), 1);
    EXPECT_EQ(session->UnacknowledgedCount(), 0u);
}

}  // namespace
}  // namespace icqsessiontest
