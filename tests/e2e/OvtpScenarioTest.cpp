// Hard cases of the OVTP wire against the fake server on loopback: a
// connection lost inside a packet, a header announcing a huge body, the
// keep-alive periods at their edges, a message that comes before the
// contact list, and answers that come back in another order than asked.
// Each is checked for what the user would see: every message
// exactly once, and the session back on its feet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CObjectWaiter.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakContact.h"
#include "platform/Config.h"
#include "tests/ovtp/OvtpLoopbackFixture.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "tests/support/HeadlessLoop.h"

namespace {

using namespace std::chrono_literals;
namespace ov = peers::ovtp;

using ovtploopback::WaitUntil;

class OvtpScenario : public ovtploopback::OvtpLoopback {
protected:
    void StartServer(ov::Scenario scenario) {
        scenario.acceptAnyLogin = true;
        server = std::make_unique<ov::FakeOvtpServer>(std::move(scenario));
        ASSERT_TRUE(server->Start());
        testsupport::PointRedirectAt(*server);
    }

    // keepAliveUnitMs stands for one second of the server's periods: the
    // session's clock, shortened for the test.
    void StartSession(platform::DWORD keepAliveUnitMs = 1000) {
        CVelotakConnectionThread::Timings t = testsupport::LoopbackTimings();
        t.keepAliveUnitMs = keepAliveUnitMs;
        session = testsupport::MakeLoopbackSession(waiter, t);
        session->Connect(nullptr);
    }

    // The index-th connection once its login was accepted.
    std::shared_ptr<ov::Connection> LoggedInConnection(size_t index) {
        auto c = server->WaitForConnection(5s, index);
        if (c == nullptr || !WaitUntil([&] { return c->loggedIn(); })) {
            return nullptr;
        }
        return c;
    }

    int Stage() { return session->GetConnectionStage(); }

    CVelotakContact* Contact(const std::u16string& uid) {
        CCntList* list = session->GetContactList();
        if (list == nullptr) {
            return nullptr;
        }
        ZENTO_CAutoCriticalSection guard(&list->lock);
        return dynamic_cast<CVelotakContact*>(list->FindContact(uid));
    }

    size_t ContactCount() {
        CCntList* list = session->GetContactList();
        if (list == nullptr) {
            return 0;
        }
        ZENTO_CAutoCriticalSection guard(&list->lock);
        return list->contacts.size();
    }

    // Texts of the messages that arrive within the wait, in their order.
    std::vector<std::u16string> TakeTexts(size_t atLeast,
                                          std::chrono::milliseconds settle = 150ms) {
        std::vector<std::u16string> texts;
        auto take = [&] {
            while (auto m = session->PopIncomingMessage()) texts.push_back(m->text);
        };
        WaitUntil([&] {
            take();
            return texts.size() >= atLeast;
        });
        std::this_thread::sleep_for(settle);  // anything reported twice would come now
        take();
        return texts;
    }

    static bool TakesPacketCounter(uint32_t code) {
        return code == ov::code::kHello || code == ov::code::kLogin ||
               code == ov::code::kKeepAlive || code == ov::code::kReceipt ||
               code == ov::code::kLetterAck;
    }

    static ov::Bytes Plain(uint32_t id, const std::u16string& text) {
        return ov::BuildIncomingMessage(ov::PlainMessage(id, u"ivan@example.ru", text));
    }
};

// The server goes away in the middle of a message and comes back. The half
// message is never shown, the session logs in again with its numbering going
// on, the list merged a second time has no doubles, and what came before the
// drop is not shown again.
TEST_F(OvtpScenario, DropInsideAPacketThenReconnectReportsNothingTwice) {
    ov::Scenario scenario;
    scenario.contactList = ov::SampleContactList();
    StartServer(scenario);
    StartSession();
    auto first = LoggedInConnection(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Stage() == ImStageListReceived; }));
    const size_t contacts = ContactCount();

    ASSERT_TRUE(first->Send(ov::code::kIncomingMessage, Plain(1, u"до обрыва")));
    EXPECT_EQ(TakeTexts(1), std::vector<std::u16string>{u"до обрыва"});
    ASSERT_TRUE(WaitUntil([&] { return server->PacketsWithCode(ov::code::kReceipt).size() == 1; }));

    const ov::Bytes cut = first->MakePacket(ov::code::kIncomingMessage, Plain(2, u"половина"));
    ASSERT_TRUE(first->SendTruncatedAndClose(cut, ov::kHeaderSize + cut.size() / 4));

    auto second = LoggedInConnection(1);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Stage() == ImStageListReceived; }));
    EXPECT_EQ(ContactCount(), contacts);

    // The session's packet numbering goes on across connections (requests
    // count on their own, for their answers).
    uint32_t lastOnFirst = 0;
    uint32_t firstOnSecond = UINT32_MAX;
    for (const auto& p : server->Packets()) {
        if (!TakesPacketCounter(p.header.code))
            continue;
        if (p.connection == first->id())
            lastOnFirst = std::max(lastOnFirst, p.header.sequence);
        if (p.connection == second->id())
            firstOnSecond = std::min(firstOnSecond, p.header.sequence);
    }
    EXPECT_GT(firstOnSecond, lastOnFirst);

    // The server sends the lost message again, then a new one.
    ASSERT_TRUE(second->Send(ov::code::kIncomingMessage, Plain(2, u"половина")));
    ASSERT_TRUE(second->Send(ov::code::kIncomingMessage, Plain(3, u"после")));
    EXPECT_EQ(TakeTexts(2), (std::vector<std::u16string>{u"половина", u"после"}));
    ASSERT_TRUE(WaitUntil([&] { return server->PacketsWithCode(ov::code::kReceipt).size() == 3; }));
    EXPECT_EQ(server->ConnectionCount(), 2u);
}

// Messages many to one segment, then one that comes a byte at a time, then
// more in one segment: each is read once and in order.
TEST_F(OvtpScenario, MessagesJoinedInOneSegmentAndSplitByteByByte) {
    ov::Scenario scenario;
    scenario.contactList = ov::SampleContactList();
    StartServer(scenario);
    StartSession();
    auto c = LoggedInConnection(0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Stage() == ImStageListReceived; }));

    std::vector<std::u16string> expected;
    auto batch = [&](uint32_t from, uint32_t count) {
        std::vector<ov::Bytes> packets;
        for (uint32_t id = from; id < from + count; ++id) {
            const std::string n = std::to_string(id);
            expected.push_back(std::u16string(n.begin(), n.end()));
            packets.push_back(
                c->MakePacket(ov::code::kIncomingMessage, Plain(id, expected.back())));
        }
        return c->SendJoined(packets);
    };
    ASSERT_TRUE(batch(1, 40));
    expected.push_back(u"по байту");
    ASSERT_TRUE(c->SendSplit(c->MakePacket(ov::code::kIncomingMessage, Plain(41, u"по байту")), 1,
                             std::chrono::milliseconds(1)));
    ASSERT_TRUE(batch(42, 40));
    EXPECT_EQ(TakeTexts(expected.size()), expected);
    ASSERT_TRUE(WaitUntil(
        [&] { return server->PacketsWithCode(ov::code::kReceipt).size() == expected.size(); }));
}

// A header that announces a body far beyond any real one is refused before
// anything is sized by it: the connection is dropped and made again.
TEST_F(OvtpScenario, HeaderWithAHugeLengthDropsTheConnectionAndReconnects) {
    for (uint32_t length : {ov::kMaxBodyLength + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        ov::Scenario scenario;
        scenario.contactList = ov::SampleContactList();
        StartServer(scenario);
        StartSession();
        auto first = LoggedInConnection(0);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return Stage() == ImStageListReceived; }));

        ov::Header h;
        h.sequence = 77;
        h.code = ov::code::kIncomingMessage;
        h.bodyLength = length;
        ov::Bytes bytes = ov::EncodeHeader(h);
        bytes.resize(bytes.size() + 64, 'x');  // a little of the "body" follows
        ASSERT_TRUE(first->SendRaw(bytes));
        ASSERT_TRUE(server->WaitForClose(*first, 3s));

        auto second = LoggedInConnection(1);
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return Stage() == ImStageListReceived; }));
        ASSERT_TRUE(second->Send(ov::code::kIncomingMessage, Plain(5, u"снова здесь")));
        EXPECT_EQ(TakeTexts(1), std::vector<std::u16string>{u"снова здесь"});

        session.reset();
        for (const auto& v : server->Violations()) ADD_FAILURE() << v;
        server->Stop();
        server.reset();
    }
}

// The hello answer's keep-alive period, at 0, 1 and 30: anything below two
// seconds is taken as two. The session's clock is shortened: one "second" is
// 50 ms for the short periods and 10 ms for thirty.
TEST_F(OvtpScenario, KeepAlivePeriodsZeroOneAndThirty) {
    struct Case {
        uint32_t period;
        platform::DWORD unitMs;
        platform::DWORD expectedMs;
    };
    for (Case c : {Case{0, 50, 100}, Case{1, 50, 100}, Case{30, 10, 300}}) {
        SCOPED_TRACE(c.period);
        ov::Scenario scenario;
        scenario.keepAlivePeriod = c.period;
        StartServer(scenario);
        StartSession(c.unitMs);
        ASSERT_TRUE(server->WaitForPacket(ov::code::kKeepAlive, 5s, 4).has_value());
        EXPECT_EQ(session->KeepAlivePeriodMs(), c.expectedMs);
        auto alive = server->PacketsWithCode(ov::code::kKeepAlive);
        ASSERT_GE(alive.size(), 5u);
        // Four periods from the first to the fifth, judged loosely: the
        // server reads late by its own poll step and the machine may be busy.
        auto span = std::chrono::duration_cast<std::chrono::milliseconds>(alive[4].received -
                                                                          alive[0].received);
        EXPECT_GE(span.count(), static_cast<long>(4 * c.expectedMs * 7 / 10));
        EXPECT_LT(span.count(), static_cast<long>(4 * c.expectedMs * 3 + 200));
        EXPECT_EQ(server->ConnectionCount(), 1u);

        session.reset();
        for (const auto& v : server->Violations()) ADD_FAILURE() << v;
        server->Stop();
        server.reset();
    }
}

// A message that comes after the login but before the list waits for the
// list, then goes to the known contact: once, acknowledged once, and no
// temporary contact is left behind.
TEST_F(OvtpScenario, MessageBeforeTheContactListGoesToTheListedContact) {
    StartServer(ov::Scenario{});
    StartSession();
    auto c = LoggedInConnection(0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Stage() == ImStageLoggedIn; }));

    ASSERT_TRUE(c->Send(ov::code::kIncomingMessage, Plain(1, u"раньше списка")));
    ASSERT_TRUE(WaitUntil([&] { return server->PacketsWithCode(ov::code::kReceipt).size() == 1; }));
    EXPECT_TRUE(TakeTexts(0, 50ms).empty());

    ASSERT_TRUE(c->Send(ov::code::kContactList, ov::BuildContactList(ov::SampleContactList())));
    ASSERT_TRUE(WaitUntil([&] { return Stage() == ImStageListReceived; }));
    std::unique_ptr<ChatMessage> m;
    ASSERT_TRUE(WaitUntil([&] { return (m = session->PopIncomingMessage()) != nullptr; }));
    EXPECT_EQ(m->text, u"раньше списка");
    EXPECT_EQ(m->peer, Contact(u"ivan@example.ru"));
    ASSERT_NE(Contact(u"ivan@example.ru"), nullptr);
    EXPECT_FALSE(Contact(u"ivan@example.ru")->IsTemporary());
    EXPECT_TRUE(TakeTexts(0).empty());
    EXPECT_EQ(server->PacketsWithCode(ov::code::kReceipt).size(), 1u);
}

// Where each search answer went: the records it carried.
struct AnswerSink : IObjectSignalHandler {
    static int OnAnswer(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t parameter) {
        auto* self = static_cast<AnswerSink*>(object);
        std::unique_ptr<std::vector<ContactInfoRecord>> records(
            reinterpret_cast<std::vector<ContactInfoRecord>*>(parameter));
        self->calls++;
        if (records) {
            for (const auto& r : *records) self->uids.push_back(r.uid);
        }
        return 0;
    }
    int calls = 0;
    std::vector<std::u16string> uids;
};

// Two searches in flight; the server answers the second first. Each answer
// goes to the one who asked for it, by the sequence it carries, and an
// answer under a sequence no one waits for goes nowhere.
TEST_F(OvtpScenario, SearchAnswersAreMatchedBySequenceNotByOrder) {
    ov::Scenario scenario;
    scenario.contactList = ov::SampleContactList();
    scenario.answerSearches = false;
    StartServer(scenario);
    StartSession();
    auto c = LoggedInConnection(0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Stage() == ImStageListReceived; }));

    const auto directory = ov::SampleDirectory();
    ASSERT_GE(directory.size(), 2u);
    AnswerSink first, second;
    const std::u16string uid0 = ov::Widen(directory[0].username + "@" + directory[0].domain);
    const std::u16string uid1 = ov::Widen(directory[1].username + "@" + directory[1].domain);
    SearchQuery query;
    query.fields[0] = uid0;
    AnswerTarget toFirst{&first, &AnswerSink::OnAnswer, 0};
    session->SearchContacts(query, &toFirst);
    query.fields[0] = uid1;
    AnswerTarget toSecond{&second, &AnswerSink::OnAnswer, 0};
    session->SearchContacts(query, &toSecond);
    ASSERT_TRUE(WaitUntil([&] { return server->PacketsWithCode(ov::code::kSearch).size() == 2; }));
    const auto searches = server->PacketsWithCode(ov::code::kSearch);
    const uint32_t firstSequence = searches[0].header.sequence;
    const uint32_t secondSequence = searches[1].header.sequence;
    ASSERT_NE(firstSequence, secondSequence);

    auto answer = [&](const ov::DirectoryEntry& e, uint32_t sequence) {
        return c->Send(ov::code::kUserInfo, ov::BuildRecordTable(ov::DirectoryTable({e})),
                       sequence);
    };
    ASSERT_TRUE(answer(directory[0], secondSequence + firstSequence + 1000));  // nobody's
    ASSERT_TRUE(answer(directory[1], secondSequence));
    ASSERT_TRUE(answer(directory[0], firstSequence));

    testsupport::HeadlessLoop loop(waiter);
    ASSERT_TRUE(loop.RunUntil([&] { return first.calls == 1 && second.calls == 1; }, 5000));
    loop.Turn(100);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.uids, std::vector<std::u16string>{uid0});
    EXPECT_EQ(second.uids, std::vector<std::u16string>{uid1});
}

}  // namespace
