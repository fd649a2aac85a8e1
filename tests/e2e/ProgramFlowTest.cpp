// What a new user does after `make run`, played on the real program against
// the demo network: the first start, the welcome, an account made and
// connected, a message to the echo contact and its answer; then a second
// start in the same program folder, which signs in by itself and shows the
// chat's history. The pictures are the program's own dumps, the stored rows
// are read from its database file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/support/Snapshot.h"
#include "tools/localnet/DemoNetwork.h"

namespace {

namespace fs = std::filesystem;
using programrun::Picture;
using programrun::Point;
using programrun::Program;
using programrun::ProgramFolder;
using programrun::ReadPpm;
using programrun::Script;
using programrun::StoredDatabase;

constexpr Point kWelcomeContinue{130, 227};  // the welcome's continue button
constexpr Point kPasswordBox{120, 146};      // its password box
constexpr Point kSave{55, 302};              // its "Сохранить"
constexpr Point kConnectNow{40, 285};  // "Да" under "Подключиться к сети сейчас?"
// The authorisation request that comes at every sign-in: its "Нет", and a
// place of its red mark.
constexpr Point kDeclineAsker{200, 285};
constexpr Point kAskerNoMark{200, 270};
constexpr uint32_t kAskerNoRed = 0xCF4840;
// A drag up the contact list, held still longer than a fling so that it
// stops dead at the release: the list moves by 150 px and brings the row of
// "Эхо", the fifth in "Друзья", under kEchoRow.
constexpr Point kDragFrom{120, 250};
constexpr Point kDragTo{120, 100};
constexpr int kHoldStillMs = 2100;
constexpr Point kEchoRow{120, 130};
constexpr Point kSend{55, 308};   // the chat's "Отправить"
constexpr Point kBack{180, 308};  // and its "Назад"

// The chat's message list, between its header and its buttons: each message
// starts with a mark, blue for one sent, green for one received.
constexpr int kHistoryTop = 48;
constexpr int kHistoryBottom = 128;
constexpr int kHistoryRight = 225;
constexpr uint32_t kSentMark = 0x2F7FD1;
constexpr uint32_t kReceivedMark = 0x2FA84F;
// The mark of the echo's answer, the second message.
constexpr Point kAnswerMark{6, 86};

// Room for the sanitizer builds on a busy machine: the sign-in on loopback
// and the request that follows it, and the echo's answer (0.8 s on the demo
// network).
constexpr int kSignInMs = 60000;
constexpr int kAnswerMs = 30000;
constexpr int kScreenMs = 600;

const std::string kLogin = "newuser";
const std::u16string kAccount = u"newuser@velotak.ru";
const std::string kPassword = "parol123";
const std::u16string kEcho = u"echo@velotak.demo";
// Longer than one text event of the script holds (31 bytes of UTF-8, which
// end inside a letter here): it must arrive whole.
const std::string kSaid = "Здравствуй, Эхо! Как дела?";
const std::u16string kSaid16 = u"Здравствуй, Эхо! Как дела?";
const std::u16string kAnswer16 = u"Эхо: Здравствуй, Эхо! Как дела?";

// A drag up the contact list that stops dead at its release.
Script& ScrollToEcho(Script& script) {
    script.Press(kDragFrom).Wait(50);
    script.Move({kDragFrom.x, (kDragFrom.y + kDragTo.y) / 2}).Wait(50);
    script.Move(kDragTo).Wait(kHoldStillMs);
    return script.Release(kDragTo).Wait(300);
}

// Once the sign-in has brought the request up.
Script& DeclineTheAsker(Script& script) {
    script.WaitForColour(kAskerNoMark, kAskerNoRed, kSignInMs);
    return script.Tap(kDeclineAsker).Wait(kScreenMs);
}

::testing::AssertionResult MatchesGolden(const std::string& name, const fs::path& dump) {
    const Picture shown = ReadPpm(dump);
    if (shown.width != 240 || shown.height != 320) {
        return ::testing::AssertionFailure() << dump << " is no 240x320 picture";
    }
    const std::vector<uint8_t> bgr = shown.Bgr();
    return testsupport::MatchesGolden("e2e", name,
                                      {shown.width, shown.height, 24, shown.width * 3, bgr.data()});
}

// The first row of the chat's message list that holds a pixel of the
// colour, or -1.
int FirstRowWith(const Picture& chat, uint32_t colour) {
    for (int y = kHistoryTop; y < kHistoryBottom && y < chat.height; ++y) {
        for (int x = 0; x < kHistoryRight && x < chat.width; ++x) {
            if (chat.At(x, y) == colour) {
                return y;
            }
        }
    }
    return -1;
}

// The sent message's mark above the answer's.
void ExpectSentThenAnswer(const fs::path& dump) {
    const Picture chat = ReadPpm(dump);
    ASSERT_EQ(chat.width, 240) << dump;
    const int sent = FirstRowWith(chat, kSentMark);
    const int answer = FirstRowWith(chat, kReceivedMark);
    EXPECT_GE(sent, 0) << "no sent message in " << dump;
    EXPECT_GT(answer, sent) << "no answer below the sent message in " << dump;
}

bool Holds(const std::vector<uint8_t>& blob, const std::vector<uint8_t>& part) {
    return std::search(blob.begin(), blob.end(), part.begin(), part.end()) != blob.end();
}

std::vector<uint8_t> Utf16Bytes(const std::string& ascii) {
    std::vector<uint8_t> bytes;
    for (char c : ascii) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

class ProgramFlow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_network.Start()); }

    // The program as tools/run-local starts it, on the 240 x 320 screen.
    int Run(const std::string& script) {
        Program program(m_folder.Path(),
                        {{"VELOTAK_TEST_SCRIPT", script},
                         {"VELOTAK_SCREEN", "240x320"},
                         {"VELOTAK_OVTP_REDIRECT_HOST", "127.0.0.1"},
                         {"VELOTAK_OVTP_REDIRECT_PORTS", std::to_string(m_network.redirectPort())},
                         {"VELOTAK_ICQ_LOGIN_SERVERS",
                          "127.0.0.1:" + std::to_string(m_network.icqLoginPort())}});
        return program.Wait(120000);
    }

    int SignIns() {
        std::lock_guard lock(m_mutex);
        const std::string prefix = "login " + std::string(kLogin) + "@velotak.ru ";
        return static_cast<int>(std::count_if(m_said.begin(), m_said.end(), [&](const auto& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }

    void CheckStored(const std::u16string& login) {
        StoredDatabase db(m_folder.Path() / "data" / "vqz.dbs");
        ASSERT_TRUE(db.IsOpen());
        const auto logins = db.Logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].login, login);
        EXPECT_EQ(logins[0].protocol, 0);  // OVTP
        EXPECT_EQ(logins[0].autoConnect, 1);
        EXPECT_EQ(logins[0].savePassword, 1);
        EXPECT_FALSE(logins[0].password.empty());
        const std::vector<uint8_t> plain(kPassword.begin(), kPassword.end());
        EXPECT_FALSE(Holds(logins[0].password, plain));
        EXPECT_FALSE(Holds(logins[0].password, Utf16Bytes(kPassword)));

        const auto messages = db.Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].from, login);
        EXPECT_EQ(messages[0].to, kEcho);
        EXPECT_EQ(messages[0].text, kSaid16);
        EXPECT_EQ(messages[0].account, logins[0].id);
        EXPECT_EQ(messages[1].from, kEcho);
        EXPECT_EQ(messages[1].text, kAnswer16);
        EXPECT_EQ(messages[1].account, logins[0].id);
    }

    ProgramFolder m_folder;
    std::mutex m_mutex;
    std::vector<std::string> m_said;
    // Nobody changes presence or types by the clock, so that the list keeps
    // its order and "Эхо" its place.
    localnet::DemoNetwork m_network{
        localnet::DemoOptions{0, 0, 1, localnet::Millis(0), localnet::Millis(0)},
        [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_said.push_back(line);
        }};
};

// About 15 s: the program runs its script twice, with the drags and the
// short waits for screens of a person.
TEST_F(ProgramFlow, ANewUserChatsWithTheEchoAndARestartSignsInWithTheHistoryKept) {
    Script first(m_folder);
    const fs::path welcome = first.Dump("welcome");
    // The login box has the caret as soon as the welcome is gone.
    first.Tap(kWelcomeContinue).Wait(kScreenMs).Type(kLogin);
    first.Tap(kPasswordBox).Type(kPassword);
    const fs::path account = first.Dump("account");
    first.Tap(kSave).Wait(kScreenMs).Tap(kConnectNow);
    DeclineTheAsker(first);
    const fs::path contacts = first.Dump("contacts");
    ScrollToEcho(first).Tap(kEchoRow).Wait(kScreenMs);
    const fs::path chat = first.Dump("chat");
    first.Type(kSaid).Wait(300).Tap(kSend).WaitForColour(kAnswerMark, kReceivedMark, kAnswerMs);
    const fs::path answered = first.Dump("answered");
    // "Назад": the contact list again, still scrolled to "Эхо".
    first.Tap(kBack).Wait(kScreenMs);
    const fs::path back = first.Dump("back");
    ASSERT_EQ(Run(first.Finish("first.txt")), 0);

    EXPECT_TRUE(MatchesGolden("flow_welcome", welcome));
    EXPECT_TRUE(MatchesGolden("flow_account", account));
    EXPECT_TRUE(MatchesGolden("flow_contacts", contacts));
    EXPECT_TRUE(MatchesGolden("flow_chat", chat));
    ExpectSentThenAnswer(answered);
    EXPECT_TRUE(MatchesGolden("flow_back", back));
    EXPECT_EQ(SignIns(), 1);
    CheckStored(kAccount);

    // The second start: no welcome, the stored account signs in by itself,
    // the same list, and the chat opens on its history.
    Script second(m_folder);
    DeclineTheAsker(second);
    const fs::path again = second.Dump("again");
    ScrollToEcho(second).Tap(kEchoRow).Wait(kScreenMs);
    const fs::path history = second.Dump("history");
    ASSERT_EQ(Run(second.Finish("second.txt")), 0);

    EXPECT_EQ(SignIns(), 2);
    EXPECT_TRUE(MatchesGolden("flow_contacts", again));
    ExpectSentThenAnswer(history);
    CheckStored(kAccount);
}

}  // namespace
