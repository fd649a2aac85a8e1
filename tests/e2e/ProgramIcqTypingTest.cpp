// A user who types at an ordinary speed in an ICQ chat, played on the real
// program against the fake OSCAR server with the rate class of the public
// servers: the typed message, and the status chosen after it, reach the
// other account within seconds, however many typing notices the chat asked
// for on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "foundation/CObjectWaiter.h"
#include "icq/session/CICQConnectionThread.h"
#include "imcore/CCntList.h"
#include "imcore/ChatMessage.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::kSignedInGreen;
using programrun::Point;
using programrun::Program;
using programrun::Script;
using Clock = std::chrono::steady_clock;

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kAccountButton{12, 12};  // green once signed in
constexpr Point kOtherRow{120, 80};      // "Катя", the one contact of the list
constexpr Point kSend{55, 308};          // the chat's "Отправить"
constexpr Point kBack{180, 308};         // and its "Назад"
constexpr Point kIcqStatus{16, 14};      // the account's status at the top left
constexpr Point kAway{45, 132};          // "Отсутствую" in its menu

// Room for a sanitizer build on a busy machine.
constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 600;
// Eight characters a second.
constexpr int kKeystrokeMs = 125;
// What the user still calls at once: the message and the status reach the
// other account within this long of the tap.
constexpr long long kPromptMs = 5000;

// Eighty characters, as a person types them: Cyrillic and Latin, blanks,
// punctuation.
const std::u16string kTyped =
    u"Привет, Катя! Пишу тебе с нового телефона, скоро буду дома. See you at 7 pm, ok?";

std::string Utf8(char16_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

class ProgramIcqTyping : public programrun::ProgramIcqTest {
protected:
    void SetUp() override {
        ASSERT_EQ(kTyped.size(), 80u);
        ASSERT_NO_FATAL_FAILURE(StartServer(programrun::TwoAccountsListingEachOther()));
        platform::SetConfigOverride("ICQ_LOGIN_SERVERS", m_server->LoginAddress());
        m_other = std::make_unique<CICQConnectionThread>();
        m_other->InstallEvents(&m_waiter);
        m_other->SetCredentials(u"222222", u"demo");
        m_other->SetStatus({StatusEntry(ImStatusOnline)});
        // The server passes on a message, or a status, only to an account
        // it has heard announce itself ready.
        ASSERT_NE(programrun::ReadyConnectionOf(*m_server, "222222", kSignInMs), 0u)
            << "the other account did not sign on";
    }

    void TearDown() override {
        m_other.reset();
        platform::ClearConfigOverride("ICQ_LOGIN_SERVERS");
        ProgramIcqTest::TearDown();
    }

    static long long MillisSince(Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    // The next chat message the other account got, typing notices aside.
    std::unique_ptr<ChatMessage> NextMessage() {
        while (std::unique_ptr<ChatMessage> message = m_other->PopIncomingMessage()) {
            if (!message->fTyping) {
                return message;
            }
        }
        return nullptr;
    }

    // The program's account as the other account's list shows it.
    int StatusOfOwn() {
        CCntList* list = m_other->GetContactList();
        if (list == nullptr) {
            return -1;
        }
        ZENTO_CAutoCriticalSection guard(&list->lock);
        CContact* contact = list->FindContact(u"111111");
        return contact != nullptr ? contact->statusId : -1;
    }

    int TypingNotices() { return static_cast<int>(m_server->SnacsOf(0x0004, 0x0014).size()); }

    CObjectWaiter m_waiter;
    std::unique_ptr<CICQConnectionThread> m_other;
};

// About 15 s: the program signs in, then the user types eighty characters
// at eight a second.
TEST_F(ProgramIcqTyping, TheMessageAndTheStatusChosenAfterTypingGoOutAtOnce) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    script.WaitForColour(programrun::kFirstRowAvatar, programrun::kAvatarSilhouette, kSignInMs);
    script.Tap(kOtherRow).Wait(kScreenMs);
    for (char16_t c : kTyped) script.Type(Utf8(c)).Wait(kKeystrokeMs);
    const fs::path send = script.Dump("send");
    script.Tap(kSend).Wait(kScreenMs).Tap(kBack).Wait(kScreenMs).Tap(kIcqStatus).Wait(kScreenMs);
    const fs::path away = script.Dump("away");
    script.Tap(kAway).Wait(60000);
    Program program = Start(script.Finish("typing.txt"));

    ASSERT_TRUE(program.WaitForLine("dumped " + send.string(), kSignInMs + 30000));
    const Clock::time_point sent = Clock::now();
    // The status is chosen while the message may still be on its way: its
    // moment is taken as soon as the program says it came.
    const std::string awayLine = "dumped " + away.string();
    std::optional<Clock::time_point> chosen;
    auto noteChosen = [&] {
        if (!chosen && program.WaitForLine(awayLine, 5)) {
            chosen = Clock::now();
        }
    };
    std::unique_ptr<ChatMessage> arrived;
    ASSERT_TRUE(m_server->WaitUntil(
        [&] {
            noteChosen();
            return (arrived = NextMessage()) != nullptr;
        },
        30s))
        << "the message did not reach the other account";
    const auto messageMs = MillisSince(sent);
    EXPECT_EQ(arrived->text, kTyped);
    EXPECT_EQ(arrived->from, u"111111");

    ASSERT_TRUE(m_server->WaitUntil(
        [&] {
            noteChosen();
            return chosen.has_value();
        },
        30s));
    ASSERT_TRUE(m_server->WaitUntil([&] { return StatusOfOwn() == ImStatusAway; }, 30s))
        << "the other account did not see the status";
    const auto statusMs = MillisSince(*chosen);

    std::cout << "typed 80 characters: the message reached the other account " << messageMs
              << " ms after \"Отправить\", the status " << statusMs << " ms after it was chosen; "
              << TypingNotices() << " typing notices\n";
    RecordProperty("message_ms", static_cast<int>(messageMs));
    RecordProperty("status_ms", static_cast<int>(statusMs));
    EXPECT_LT(messageMs, kPromptMs);
    EXPECT_LT(statusMs, kPromptMs);
    // One notice when the typing began, then one every five seconds at most.
    EXPECT_GE(TypingNotices(), 1);
    EXPECT_LE(TypingNotices(), 3);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10000), 0);
}

}  // namespace
