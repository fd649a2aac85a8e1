// The chat's typing notices beside the requests the user waits for: one per
// contact at a time and a few seconds apart, behind every other request, and
// never in the way of the message that follows them, under the rate class
// the public servers send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imcore/ChatMessage.h"
#include "tests/icq/session/IcqSessionFixture.h"

namespace {

using namespace icqsessiontest;
using Command = CICQConnectionThread;

class IcqTyping : public IcqSession {
protected:
    void SignOn(peer::Scenario scenario = peer::MakeScenario("demo")) {
        Start(std::move(scenario));
        m_service = SignOnReady();
        ASSERT_NE(m_service, 0u);
    }

    // What the chat does on each change of its input.
    void Type(const std::u16string& to) {
        ChatMessage typing;
        typing.to = to;
        typing.fTyping = true;
        session->SendMessage(&typing, nullptr);
    }

    void Say(const std::u16string& to, const std::u16string& text) {
        ChatMessage message;
        message.to = to;
        message.text = text;
        session->SendMessage(&message, nullptr);
    }

    void Queue(std::int32_t kind) { session->QueueMessage(Command::MakeCommand(kind).release()); }

    // The kinds in the send queue, and for typing notices their contact.
    std::vector<std::string> Queued() {
        std::vector<std::string> queued;
        ZENTO_CAutoCriticalSection guard(&session->sendQueue.lock);
        for (const ZENTO_CIMMessage* record : session->sendQueue.items) {
            std::string entry = std::to_string(record->kind);
            if (record->kind == Command::kCommandTyping) {
                const std::u16string to = record->sixStrings.string1.ToStdString();
                entry += " " + std::string(to.begin(), to.end());
            }
            queued.push_back(entry);
        }
        return queued;
    }

    // Typing notices the server got for uin.
    int NoticesTo(const std::string& uin) {
        int count = 0;
        for (const auto& snac : server->SnacsOf(0x0004, 0x0014)) {
            peer::Reader r(snac.data);
            std::uint16_t channel = 0;
            std::string to;
            if (r.Skip(8) && r.U16(channel) && r.ByteString(to) && to == uin)
                ++count;
        }
        return count;
    }

    std::uint64_t m_service = 0;
};

// Nothing connected: only the queue is looked at.
TEST_F(IcqTyping, NoticesWaitBehindEveryOtherRequestOnePerContact) {
    Start();
    for (int i = 0; i < 5; ++i) Type(u"100002");
    Type(u"100003");
    Queue(Command::kCommandLast);
    Queue(Command::kCommandRemoveContact);
    Queue(Command::kCommandAnswerAuthorization);
    Type(u"100003");
    // The message to 100003 takes the place of the notice that it types.
    Say(u"100003", u"Привет");
    Queue(Command::kCommandStatusMessage);
    Queue(Command::kCommandAddContact);
    EXPECT_EQ(Queued(), (std::vector<std::string>{"9", "18", "19", "24", "8", "26 100002", "28"}));
    // A message to a contact nobody typed to leaves the notices alone.
    Say(u"100004", u"Привет");
    EXPECT_EQ(Queued(),
              (std::vector<std::string>{"9", "18", "19", "24", "8", "19", "26 100002", "28"}));
}

TEST_F(IcqTyping, NoticesToAContactGoOutAFewSecondsApart) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    for (int i = 0; i < 10; ++i) Type(u"100002");
    ASSERT_TRUE(WaitUntil([&] { return NoticesTo("100002") == 1; }));
    // At once again, then to another contact: its notice comes, the first
    // contact's second does not (the queue keeps their order).
    Type(u"100002");
    Type(u"100003");
    ASSERT_TRUE(WaitUntil([&] { return NoticesTo("100003") == 1; }));
    EXPECT_EQ(NoticesTo("100002"), 1);
    clock.Advance(Command::kTypingNoticeIntervalMs);
    Type(u"100002");
    ASSERT_TRUE(WaitUntil([&] { return NoticesTo("100002") == 2; }));
    EXPECT_EQ(server->SnacsOf(0x0004, 0x0014).size(), 3u);
}

TEST_F(IcqTyping, ANoticeTheRateClassWouldHoldBackIsLeftOutAndTheMessageGoesOut) {
    // A class whose window is so long that the average stays where it starts,
    // under the line below which every SNAC waits: a client that has sent
    // too much of late.
    peer::Scenario scenario = peer::MakeScenario("demo");
    const peer::RateClassLevels spent{1, 10000000, 2500, 2000, 1500, 800, 3000, 6000};
    scenario.rateReply = peer::RateReply(spent, scenario.serviceFamilies);
    ASSERT_NO_FATAL_FAILURE(SignOn(std::move(scenario)));
    Type(u"100003");
    Say(u"100002", u"Привет");
    auto last = Command::MakeCommand(Command::kCommandLast);
    std::shared_ptr<CICQCommand> done = last->reply;
    session->QueueMessage(last.release());
    ASSERT_TRUE(WaitUntil([&] { return done->answered.load(); }));
    // Once the server has seen the connection close it has read all that
    // the session wrote before.
    session->Disconnect();
    ASSERT_TRUE(server->WaitForClosed(m_service, 10s));
    EXPECT_EQ(server->SnacsOf(0x0004, 0x0006).size(), 1u);
    EXPECT_EQ(NoticesTo("100003"), 0);
}

}  // namespace
