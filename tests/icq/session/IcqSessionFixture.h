// The ICQ session against the fake OSCAR servers on loopback: a session of
// account 111111 on a clock the test moves, and the server's records read
// as the tests need them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CObjectWaiter.h"
#include "icq/oscar/EngineClock.h"
#include "icq/session/CICQConnectionThread.h"
#include "imcore/CCntList.h"
#include "imcore/ChatMessage.h"
#include "platform/Config.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/support/WaitUntil.h"

namespace icqsessiontest {

using namespace std::chrono_literals;
namespace peer = peers::oscar;

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return testsupport::WaitUntil(done, limit);
}

// Moved by the test while the connection thread reads it; pacing waits pass
// at once and move it on. It starts as the tick of a machine up for an hour,
// where a rate class read at sign-on (last send at tick 0) starts at its
// maximum level.
class SharedClock : public EngineClock {
public:
    std::uint32_t Now() override { return m_now; }
    bool WaitForStop(platform::HANDLE stop, std::uint32_t milliseconds) override {
        if (beforeWait) {
            beforeWait();
        }
        m_now += milliseconds;
        return stop != nullptr && platform::WaitForSingleObject(stop, 0) == platform::WAIT_OBJECT_0;
    }
    void Advance(std::uint32_t milliseconds) { m_now += milliseconds; }

    // Runs on the connection thread before each wait moves the clock on. A
    // server that meters on this clock reads it when it takes a SNAC in: a
    // test holds the clock here until the server has taken in what was sent.
    std::function<void()> beforeWait;

private:
    std::atomic<std::uint32_t> m_now{3600000};
};

inline StatusList Status(ImStatus id) {
    return {StatusEntry(id)};
}

using Answers = std::vector<std::pair<std::uintptr_t, std::uintptr_t>>;

// A screen that asked for an edit: what it heard, on the test's thread.
struct Screen : IObjectSignalHandler {
    Answers heard;
    static int On(IObjectSignalHandler* object, std::uintptr_t source, std::uintptr_t parameter) {
        static_cast<Screen*>(object)->heard.emplace_back(source, parameter);
        return 0;
    }
    AnswerTarget Target() {
        AnswerTarget target;
        target.object = this;
        target.callback = &Screen::On;
        return target;
    }
};

// UTF-16 big-endian, as the session sends its texts.
inline peer::Bytes Utf16(const std::u16string& text) {
    peer::Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    return bytes;
}

using Deliveries = std::vector<std::pair<std::uint64_t, ChatMessage::Delivery>>;

class IcqSession : public ::testing::Test {
protected:
    void Start(peer::Scenario scenario = peer::MakeScenario("demo")) {
        // The server meters the session's SNACs by the clock the session
        // paces them on.
        scenario.meterClock = [this] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clock.Now()));
        };
        server = std::make_unique<peer::FakeOscarServer>(std::move(scenario));
        ASSERT_TRUE(server->Start());
        platform::SetConfigOverride("ICQ_LOGIN_SERVERS", server->LoginAddress());
        session = NewSession(u"111111");
    }

    // A session on the fake server, signed on as uin once a status is set.
    std::unique_ptr<CICQConnectionThread> NewSession(const std::u16string& uin) {
        return Prepared(std::make_unique<CICQConnectionThread>(&clock), uin);
    }
    // A session of the test's own making, with its events and credentials.
    std::unique_ptr<CICQConnectionThread> Prepared(std::unique_ptr<CICQConnectionThread> made,
                                                   const std::u16string& uin = u"111111") {
        made->InstallEvents(&waiter);
        made->SetCredentials(uin, u"demo");
        return made;
    }

    // Queues the command on the session and waits for its outcome; null
    // when none came.
    std::shared_ptr<CICQCommand> Run(std::unique_ptr<CICQCommand> command,
                                     CICQConnectionThread* on = nullptr) {
        std::shared_ptr<CICQCommand> reply = command->reply;
        (on != nullptr ? on : session.get())->QueueMessage(command.release());
        if (!WaitUntil([&] { return reply->answered.load(std::memory_order_acquire); })) {
            return nullptr;
        }
        return reply;
    }

    void TearDown() override {
        session.reset();
        if (server) {
            for (const auto& v : server->Violations()) ADD_FAILURE() << v;
            server->Stop();
        }
        platform::ClearConfigOverride("ICQ_LOGIN_SERVERS");
    }

    bool EventSet(ImEvent e) { return session->events[e]->IsSet() != 0; }
    void ResetEvents() {
        for (int i = 0; i < kImEventCount; ++i) session->events[i]->Reset();
    }
    bool Online() {
        return WaitUntil([&] {
            return session->IsConnected() && session->GetConnectionStage() == ImStageListReceived;
        });
    }
    // Signs the session on and waits until it is online and the server has
    // it ready: the ready connection's id, 0 when it did not come.
    std::uint64_t SignOnReady() {
        session->SetStatus(Status(ImStatusOnline));
        if (!Online()) {
            return 0;
        }
        auto ready = server->WaitForReady(std::chrono::seconds(5));
        return ready.has_value() ? ready->id : 0;
    }
    // Signs on and waits until a command queued now has run: the sign-on,
    // the offline messages and what the session does at the start of a
    // connection are done by then. The ready connection, 0 when none.
    // The offline batch is stored as the screens store it, and deleted on
    // the server by then.
    std::uint64_t SignOnLooping() {
        const std::uint64_t ready = SignOnReady();
        if (ready == 0 || !RunNothing()) {
            return 0;
        }
        // The fetch is over by the command's turn: its batch is queued.
        StoreOfflineBatch();
        return RunNothing() ? ready : 0;
    }
    // A command that does nothing has run: every command queued before it has.
    bool RunNothing(CICQConnectionThread* on = nullptr) {
        return Run(CICQConnectionThread::MakeCommand(CICQConnectionThread::kCommandNoOperation),
                   on) != nullptr;
    }
    // What the screens do with an offline batch the session queued: they
    // store it and say so (its mark back through MessagesStored), and the
    // session has the server delete it in a later turn. False when nothing
    // queued carries a mark.
    bool StoreOfflineBatch(CICQConnectionThread* on = nullptr) {
        CICQConnectionThread& of = on != nullptr ? *on : *session;
        std::vector<std::uint64_t> marks;
        {
            ZENTO_CAutoCriticalSection guard(&of.messageLock);
            for (const auto& message : of.messageQueue) {
                if (message->m_release != 0) {
                    marks.push_back(message->m_release);
                }
            }
        }
        if (marks.empty()) {
            return false;
        }
        of.MessagesStored(marks);
        return true;
    }
    // How many deletions of the stored messages (0x15,2 of type 0x3E) the
    // server read.
    std::size_t OfflineDeletions() {
        std::size_t deletions = 0;
        for (const auto& snac : server->SnacsOf(0x0015, 0x0002)) {
            const auto request = peer::ReadMetaRequest(snac.data);
            deletions += request && request->type == 0x003E ? 1 : 0;
        }
        return deletions;
    }
    // How many messages with this text the server read, on every connection.
    int Copies(const std::u16string& text) {
        const peer::Bytes wanted = Utf16(text);
        int copies = 0;
        for (const auto& snac : server->SnacsOf(0x0004, 0x0006)) {
            copies += std::search(snac.data.begin(), snac.data.end(), wanted.begin(),
                                  wanted.end()) != snac.data.end()
                          ? 1
                          : 0;
        }
        return copies;
    }
    // The request id of the message with this text the server read first;
    // 0 when it read none.
    std::uint32_t RequestIdOf(const std::u16string& text) {
        const peer::Bytes wanted = Utf16(text);
        for (const auto& snac : server->SnacsOf(0x0004, 0x0006)) {
            if (std::search(snac.data.begin(), snac.data.end(), wanted.begin(), wanted.end()) !=
                snac.data.end()) {
                return snac.requestId;
            }
        }
        return 0;
    }
    // The authorisation requests the session handed to the screens, as
    // "uin: reason", taken off its queue with everything else.
    std::vector<std::u16string> TakeAuthorizationRequests() {
        std::vector<std::u16string> requests;
        while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
            if (message->fAuthRequest) {
                requests.push_back(message->from + u": " + message->text);
            }
        }
        return requests;
    }
    // The session's notices on its messages, in order, taken off its queue
    // with everything else.
    Deliveries TakeDeliveries() {
        Deliveries deliveries;
        while (std::unique_ptr<ChatMessage> message = session->PopIncomingMessage()) {
            if (message->m_delivery != ChatMessage::Delivery::None) {
                deliveries.emplace_back(message->time, message->m_delivery);
            }
        }
        return deliveries;
    }
    // The notices of count messages, once the session has settled every
    // message it sent: it takes a message off its unacknowledged ones a
    // moment before it tells it, so the count alone is not yet the notice.
    Deliveries SettledDeliveries(std::size_t count) {
        Deliveries told;
        WaitUntil([&] {
            for (const auto& delivery : TakeDeliveries()) {
                told.push_back(delivery);
            }
            return told.size() >= count && session->UnacknowledgedCount() == 0;
        });
        return told;
    }
    void Send(const std::u16string& to, const std::u16string& text, std::uint64_t time) {
        ChatMessage message;
        message.to = to;
        message.text = text;
        message.time = time;
        EXPECT_EQ(session->SendMessage(&message, nullptr), kMessageWaiting);
    }
    // Until the screen has heard count answers, the waiter's actions run.
    bool Heard(Screen& screen, std::size_t count) {
        return WaitUntil([&] {
            waiter.RunActions();
            return screen.heard.size() >= count;
        });
    }
    // Moves the session's clock on until the wait under way has run out:
    // the session then asks whether the server answers at all, with the
    // clock no more than a step past, so a stalled link is not yet lost.
    // Then the screen hears count answers.
    bool AdvanceUntilHeard(Screen& screen, std::size_t count) {
        return WaitUntil([&] {
                   clock.Advance(1000);
                   waiter.RunActions();
                   return session->AskingWhetherServerAnswers() || screen.heard.size() >= count;
               }) &&
               Heard(screen, count);
    }
    bool ThreadEnded() {
        return WaitUntil([&] { return session->ZENTO_CIMConnectionThread::IsRunning() == 0; });
    }

    // TLV 6 of every status SNAC the service server saw, in order.
    std::vector<std::uint32_t> AnnouncedStatuses() {
        std::vector<std::uint32_t> statuses;
        for (const auto& snac : server->SnacsOf(0x0001, 0x001E)) {
            std::vector<peer::Tlv> tlvs;
            if (!peer::ParseTlvs(snac.data, 0, tlvs) || peer::FindTlv(tlvs, 6) == nullptr) {
                continue;
            }
            const peer::Bytes value = peer::FindTlv(tlvs, 6)->value;
            peer::Reader reader(value);
            std::uint32_t status = 0;
            reader.U32(status);
            statuses.push_back(status);
        }
        return statuses;
    }

    std::size_t QueuedMessages() {
        ZENTO_CAutoCriticalSection guard(&session->messageLock);
        return session->messageQueue.size();
    }

    int ContactStatus(const std::u16string& uid) {
        CCntList* list = session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        CContact* contact = list->FindContact(uid);
        return contact != nullptr ? contact->statusId : -1;
    }

    CObjectWaiter waiter;
    SharedClock clock;
    std::unique_ptr<peer::FakeOscarServer> server;
    std::unique_ptr<CICQConnectionThread> session;
};

}  // namespace icqsessiontest
