// The user's ICQ messages on a link that is cut, then a close or a kill -9:
// the real program against the fake OSCAR server, with a second account
// signed on beside it to count what arrives. Whatever the chat showed as
// sent is on the server or stored as waiting, and after the next start each
// waiting message reaches the other side, once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CObjectWaiter.h"
#include "icq/session/CICQConnectionThread.h"
#include "imcore/ChatMessage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarRateMeter.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::kSignedInGreen;
using programrun::Point;
using programrun::Program;
using programrun::Script;
using programrun::StoredDatabase;

constexpr char kOwnUin[] = "111111";
constexpr char kOtherUin[] = "222222";

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kAccountButton{12, 12};  // green once signed in
constexpr Point kOtherRow{120, 80};      // "Катя", the one contact of the list
constexpr Point kSend{55, 308};          // the chat's "Отправить"

// Room for a sanitizer build on a busy machine.
constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 600;
// The user opens the chat this long after the sign-on.
constexpr int kTypingStartsMs = 3000;
constexpr auto kArrivalLimit = 60s;
// The program deletes a message's waiting row within 200 ms of reading its
// acknowledgement; a sanitizer build on a busy machine gets room to spare.
// Only a message the server read within this long of the end may go twice.
constexpr auto kAcknowledgedWindow = 1500ms;

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Utf8(const std::u16string& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(65001);
}

peer::Bytes Utf16(const std::u16string& text) {
    peer::Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c >> 8));
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    return bytes;
}

enum class Ending { Close, Kill };

class ProgramIcqWaiting : public programrun::ProgramIcqTest,
                          public ::testing::WithParamInterface<Ending> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartServer(programrun::TwoAccountsListingEachOther()));
        platform::SetConfigOverride("ICQ_LOGIN_SERVERS", m_server->LoginAddress());
        m_other = std::make_unique<CICQConnectionThread>();
        m_other->InstallEvents(&m_waiter);
        m_other->SetCredentials(Wide(kOtherUin), u"demo");
        m_other->SetStatus({StatusEntry(ImStatusOnline)});
        // The server passes on a message only to an account it has heard
        // announce itself ready.
        ASSERT_NE(programrun::ReadyConnectionOf(*m_server, kOtherUin, kSignInMs), 0u)
            << "the other account did not sign on";
    }

    void TearDown() override {
        m_other.reset();
        platform::ClearConfigOverride("ICQ_LOGIN_SERVERS");
        ProgramIcqTest::TearDown();
    }

    // Signs in, opens the chat with the other account and sends the texts.
    Script Chat(const std::vector<std::u16string>& texts, int beforeMs, int betweenMs) {
        Script script(m_folder);
        script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(beforeMs);
        script.Tap(kOtherRow).Wait(kScreenMs);
        for (const std::u16string& text : texts) {
            script.Type(Utf8(text)).Tap(kSend).Wait(betweenMs);
        }
        return script;
    }

    // Each chat message the other account got, counted by text.
    std::map<std::u16string, int>& Arrived() {
        while (std::unique_ptr<ChatMessage> message = m_other->PopIncomingMessage()) {
            if (!message->fTyping && message->m_delivery == ChatMessage::Delivery::None) {
                ++m_arrived[message->text];
            }
        }
        return m_arrived;
    }
    bool AllArrived(const std::vector<std::u16string>& texts) {
        const auto end = std::chrono::steady_clock::now() + kArrivalLimit;
        while (std::chrono::steady_clock::now() < end) {
            const auto& arrived = Arrived();
            if (std::all_of(texts.begin(), texts.end(),
                            [&](const std::u16string& t) { return arrived.count(t) != 0; })) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // When the server first read (and acknowledged) a message with this
    // text, on any connection.
    std::optional<std::chrono::steady_clock::time_point> ReadAt(const std::u16string& text) {
        const peer::Bytes wanted = Utf16(text);
        for (const auto& snac : m_server->SnacsOf(0x0004, 0x0006)) {
            if (std::search(snac.data.begin(), snac.data.end(), wanted.begin(), wanted.end()) !=
                snac.data.end()) {
                return snac.at;
            }
        }
        return std::nullopt;
    }
    bool ServerRead(const std::u16string& text) { return ReadAt(text).has_value(); }

    // The texts of the user's own messages the history keeps, and those
    // that wait for the server.
    std::vector<std::u16string> Shown() {
        StoredDatabase database = Database();
        std::vector<std::u16string> shown;
        for (const auto& message : database.Messages()) {
            if (message.from == Wide(kOwnUin)) {
                shown.push_back(message.text);
            }
        }
        return shown;
    }
    std::vector<std::u16string> Waiting() { return Database().WaitingTexts(); }

    // Ends the program as the parameter says: its own close, or a kill.
    void End(Program& program) {
        if (GetParam() == Ending::Kill) {
            program.Signal(SIGKILL);
            program.Wait();
            return;
        }
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60000), 0);
    }

    CObjectWaiter m_waiter;
    std::unique_ptr<CICQConnectionThread> m_other;
    std::map<std::u16string, int> m_arrived;
};

// The link dies unseen once the program has signed on, the user sends, and
// the program is closed or killed. Nothing reached the server; all of it
// waits, stored; after the next start it goes out and arrives once.
TEST_P(ProgramIcqWaiting, MessagesSentIntoACutLinkGoOnceAfterACloseOrAKill) {
    const std::vector<std::u16string> texts = {u"Первое", u"Второе", u"Третье"};
    AtTheEndOfTheFirstSignOn(
        [](peer::FakeOscarServer& server, uint64_t id) { return server.Stall(id); });
    Script first = Chat(texts, kTypingStartsMs, 300);
    first.Wait(600000);
    Program program = Start(first.Finish("cut.txt"));
    const uint64_t cut = ActedOnConnection(kSignInMs);
    ASSERT_NE(cut, 0u);
    ASSERT_TRUE(m_server->WaitUntil([&] { return Waiting().size() == texts.size(); },
                                    std::chrono::milliseconds(kSignInMs)));
    End(program);
    ASSERT_TRUE(m_server->Drop(cut));
    ASSERT_TRUE(m_server->WaitForClosed(cut, 5s));

    EXPECT_EQ(Shown().size(), texts.size());
    EXPECT_EQ(Waiting().size(), texts.size());
    for (const std::u16string& text : texts) {
        EXPECT_FALSE(ServerRead(text)) << Utf8(text) << " crossed a cut link";
    }
    EXPECT_TRUE(Arrived().empty());

    Script second(m_folder);
    second.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(600000);
    Program again = Start(second.Finish("again.txt"));
    ASSERT_TRUE(AllArrived(texts));
    ASSERT_TRUE(m_server->WaitUntil([&] { return Waiting().empty(); }, 30s));
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(60000), 0);
    for (const std::u16string& text : texts) {
        EXPECT_EQ(Arrived()[text], 1) << Utf8(text);
    }
    std::vector<std::u16string> shown = Shown();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "shown twice";
    EXPECT_EQ(shown.size(), texts.size());
}

// After a rate warning the pacer lets one SNAC out every few seconds, and
// the user types faster: the program is closed or killed in the middle of
// the chat. Every message the history keeps as the user's is on the server
// or waits, stored, to go; after the next start each reaches the other side
// (a second copy only where the server read the first and the program ended
// before it could forget it: its acknowledgement lost on the way, or read
// within the moment it takes to delete the stored row).
TEST_P(ProgramIcqWaiting, NothingShownAsSentIsNeitherOnTheServerNorWaiting) {
    std::vector<std::u16string> texts;
    for (int i = 1; i <= 10; ++i) {
        texts.push_back(u"Сообщение " + Wide(std::to_string(i)));
    }
    AtTheEndOfTheFirstSignOn(programrun::WarnOfTheRate);
    Script first = Chat(texts, kTypingStartsMs, 150);
    first.Wait(600000);
    Program program = Start(first.Finish("live.txt"));
    ASSERT_NE(ActedOnConnection(kSignInMs), 0u);
    // Ended once some messages were acknowledged well before: those must
    // not go twice.
    auto acknowledgedBefore = [&] {
        int count = 0;
        for (const std::u16string& text : texts) {
            const auto read = ReadAt(text);
            count += read && std::chrono::steady_clock::now() - *read >= kAcknowledgedWindow;
        }
        return count;
    };
    ASSERT_TRUE(
        m_server->WaitUntil([&] { return Shown().size() >= 6 && acknowledgedBefore() >= 2; },
                            std::chrono::milliseconds(kSignInMs)));
    const auto ended = std::chrono::steady_clock::now();
    End(program);

    const std::vector<std::u16string> shown = Shown();
    const std::vector<std::u16string> waiting = Waiting();
    for (const std::u16string& text : shown) {
        const bool waits = std::find(waiting.begin(), waiting.end(), text) != waiting.end();
        EXPECT_TRUE(waits || ServerRead(text)) << Utf8(text) << " shown as sent, gone nowhere";
    }

    Script second(m_folder);
    second.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(600000);
    Program again = Start(second.Finish("again.txt"));
    ASSERT_TRUE(AllArrived(shown));
    ASSERT_TRUE(m_server->WaitUntil([&] { return Waiting().empty(); }, 60s));
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(60000), 0);
    int longAcknowledged = 0;
    for (const std::u16string& text : shown) {
        const int copies = Arrived()[text];
        EXPECT_GE(copies, 1) << Utf8(text) << " never arrived";
        const auto read = ReadAt(text);
        const bool settledBeforeTheEnd = read && ended - *read >= kAcknowledgedWindow;
        longAcknowledged += settledBeforeTheEnd ? 1 : 0;
        EXPECT_LE(copies, settledBeforeTheEnd ? 1 : 2)
            << Utf8(text)
            << (settledBeforeTheEnd ? " went again though acknowledged before the end"
                                    : " arrived more than twice");
    }
    std::cout << longAcknowledged << " of " << shown.size()
              << " messages acknowledged well before the end\n";
}

INSTANTIATE_TEST_SUITE_P(, ProgramIcqWaiting, ::testing::Values(Ending::Close, Ending::Kill),
                         [](const auto& info) {
                             return info.param == Ending::Close ? "Close" : "Kill";
                         });

}  // namespace
