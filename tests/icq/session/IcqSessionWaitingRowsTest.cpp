// The rows of messages that wait for the server, in a real database file:
// each settled message deletes its own row once and only its own, and a
// refusal is kept with the stored message by the session itself, whether
// or not a screen ever reads the notice.
#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"
#include "tests/icq/session/IcqSessionOnDisk.h"
#include "tests/peers/OscarServerBodies.h"

namespace icqsessiontest {
namespace {

constexpr int kAccount = 7;

peer::Scenario Quiet() {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.afterReady.clear();
    scenario.offlineMessages.clear();
    return scenario;
}

peer::SnacOut MessageError(std::uint16_t code, std::optional<std::uint32_t> requestId) {
    return {0x0004,
            0x0001,
            0,
            requestId,
            {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)}};
}

class IcqWaitingRows : public IcqSessionOnDisk {
protected:
    void StartSession(peer::Scenario scenario) {
        Start(std::move(scenario));
        session->SetAccountId(kAccount);
    }
    IHistoryStorage* Store() { return GetHistoryStorage(); }

    // As the chat sends: the history row and the waiting row stored in one
    // step, then the message handed to the session. The waiting row's id.
    std::int64_t SendStored(const std::u16string& to, const std::u16string& text,
                            std::uint64_t time) {
        HistoryMsgRecord record;
        record.message_from = u"111111";
        record.message_to = to;
        record.sender = u"111111";
        record.message = text;
        record.account = kAccount;
        record.time = time;
        record.type = 3;
        WaitingRecord waiting = WaitingRecord::ForMessage(kAccount, to, text, time);
        ChatMessage message;
        message.to = to;
        message.text = text;
        message.time = time;
        message.m_keptWaiting = true;
        message.m_waitingId = Store()->AddMessageWaiting(record, waiting);
        EXPECT_NE(message.m_waitingId, 0);
        EXPECT_EQ(session->SendMessage(&message, nullptr), kMessageWaiting);
        return message.m_waitingId;
    }
    // The GUI thread's turns, until the session has nothing left for the
    // database.
    bool DrainRows() {
        return TurnUntil([&] { return session->WaitingRowsToDelete() == 0; });
    }
    bool TurnUntil(const std::function<bool()>& done) {
        return WaitUntil([&] {
            waiter.Dispatch(waiter.GetHandles()[0]);
            waiter.RunActions();
            return done();
        });
    }
    std::vector<std::u16string> WaitingTexts() { return WaitingTextsOf(kAccount); }
    // The flags of the stored message to uid with that text; -1 for none.
    int FlagsOf(const std::u16string& uid, const std::u16string& text) {
        auto stored = Store()->GetMessages(kAccount, uid);
        for (const HistoryMsgRecord& record : *stored) {
            if (record.message == text) {
                return record.flags;
            }
        }
        return -1;
    }
    peer::SnacOut Acknowledgement(std::uint32_t requestId, const std::string& recipient) {
        peer::Writer ack;
        ack.Raw(peer::Bytes(8, 0xAB)).U16(1).ByteString(recipient);
        return {0x0004, 0x000C, 0, requestId, ack.bytes()};
    }
};

// A is told sent because B, written after it, was answered; both rows go.
// C is stored next. An error that then still comes for A tells A not
// delivered, and deletes nothing more: C's row stays until C is answered.
TEST_F(IcqWaitingRows, AnErrorForAMessageSettledByOrderLeavesTheNextMessagesRow) {
    peer::Scenario scenario = Quiet();
    scenario.replies.push_back({0x0004, 0x0006, {}, 0});  // the test answers each
    StartSession(std::move(scenario));
    const std::uint64_t connection = SignOnLooping();
    ASSERT_NE(connection, 0u);
    TakeDeliveries();

    SendStored(u"100001", u"Первое", 8001);
    SendStored(u"100001", u"Второе", 8002);
    ASSERT_TRUE(WaitUntil([&] { return RequestIdOf(u"Второе") != 0; }));
    const std::uint32_t first = RequestIdOf(u"Первое");
    ASSERT_TRUE(server->Push(connection, Acknowledgement(RequestIdOf(u"Второе"), "100001")));
    Deliveries told = SettledDeliveries(2);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (Deliveries{{8001, ChatMessage::Delivery::Delivered},
                                {8002, ChatMessage::Delivery::Delivered}}));
    ASSERT_TRUE(DrainRows());
    EXPECT_TRUE(WaitingTexts().empty());

    const std::int64_t third = SendStored(u"100001", u"Третье", 8003);
    ASSERT_TRUE(WaitUntil([&] { return RequestIdOf(u"Третье") != 0; }));
    ASSERT_TRUE(server->Push(connection, MessageError(0x000E, first)));
    ASSERT_TRUE(WaitUntil([&] { return !TakeDeliveries().empty(); }));
    ASSERT_TRUE(DrainRows());
    ASSERT_EQ(WaitingTexts(), std::vector<std::u16string>{u"Третье"});
    EXPECT_EQ(Store()->GetWaiting(kAccount).front().id, third);
    EXPECT_EQ(FlagsOf(u"100001", u"Первое"), kHistoryRefused);
    EXPECT_EQ(FlagsOf(u"100001", u"Третье"), 0);
}

// Where the refused message's notice can reach no screen: a contact in the
// list whose notice nobody reads, a stranger the list does not hold (a
// deleted contact is one too), and a refusal read as the program closes,
// before the GUI thread turns again. The session settles it itself: the
// stored message is marked refused and its waiting row is gone, together.
struct RefusalCase {
    const char* name;
    const char16_t* to;
    bool closeBeforeTurn;
};

class IcqRefusalKept : public IcqWaitingRows, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(IcqRefusalKept, TheStoredMessageIsMarkedAndItsRowDeletedInOneStep) {
    const RefusalCase& c = GetParam();
    peer::Scenario scenario = Quiet();
    scenario.replies.push_back({0x0004, 0x0006, {MessageError(0x000E, std::nullopt)}, 0});
    StartSession(std::move(scenario));
    ASSERT_NE(SignOnLooping(), 0u);

    SendStored(c.to, u"Не дойдёт", 9001);
    SendStored(c.to, u"И это", 9002);
    // Both refusals read and handed to the GUI thread, which has not turned.
    ASSERT_TRUE(WaitUntil([&] { return session->WaitingRowsToDelete() == 2; }));
    // Settled by the session, not by a screen: nobody takes its notices.
    if (c.closeBeforeTurn) {
        session.reset();
    } else {
        ASSERT_TRUE(TurnUntil([&] { return Store()->GetWaiting(kAccount).empty(); }));
    }
    EXPECT_TRUE(Store()->GetWaiting(kAccount).empty());
    EXPECT_EQ(FlagsOf(c.to, u"Не дойдёт"), kHistoryRefused);
    EXPECT_EQ(FlagsOf(c.to, u"И это"), kHistoryRefused);
}

INSTANTIATE_TEST_SUITE_P(, IcqRefusalKept,
                         ::testing::Values(RefusalCase{"ListedNobodyReads", u"100001", false},
                                           RefusalCase{"NotInTheList", u"100999", false},
                                           RefusalCase{"ReadAsTheProgramCloses", u"100001", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace icqsessiontest
