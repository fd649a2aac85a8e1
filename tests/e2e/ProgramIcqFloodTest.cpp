// A stranger floods the user with a hundred channel-2 messages right after
// sign-on, then a listed contact writes and the user answers from the
// contact's chat: the real program against the fake OSCAR server with the
// rate class of the public servers and its meter. Neither the contact's
// message nor the user's answer waits behind answers to the stranger that
// the rate class holds back. Counted on the server's records, not timed: an
// answer to a channel-2 message that came seconds after the one before it
// came after a pacing wait.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::Point;
using programrun::Program;
using programrun::ProgramFolder;
using programrun::Script;
using programrun::StoredDatabase;

constexpr char kOwnUin[] = "111111";
constexpr char kContactUin[] = "222222";
constexpr char kStrangerUin[] = "333333";
constexpr int kFloodMessages = 100;

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kAccountButton{12, 12};  // green once signed in
constexpr uint32_t kSignedInGreen = 0x2FB344;
constexpr Point kContactRow{120, 80};  // "Катя", the one contact of the list
// The mark of the first message in the chat's history, green for one received.
constexpr Point kFirstMark{6, 59};
constexpr uint32_t kReceivedMark = 0x2FA84F;
constexpr Point kSend{55, 308};  // the chat's "Отправить"

// Room for a sanitizer build on a busy machine.
constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 600;
// A contact's message that the flood kept back this long is kept back for
// minutes (the fault: about four).
constexpr int kShownMs = 60000;
// Pacing waits are of seconds; without one the answers go out milliseconds
// apart.
constexpr auto kPacingGap = 1500ms;

peer::Scenario OneAccount() {
    peer::Scenario s;
    s.accounts[kOwnUin] = {"demo", 0};
    s.keepLists = true;
    peer::Roster own;
    own.groups = {{1, "Друзья"}};
    own.buddies = {{kContactUin, "Катя", 1, 101, false, {}}};
    s.rosters = {{kOwnUin, own}};
    return s;
}

// The answers to channel-2 messages among the SNACs, and how many of them
// came after a pacing wait.
struct Answers {
    int count = 0;
    int paced = 0;
};

Answers CountAnswers(const std::vector<peer::RecordedSnac>& snacs) {
    Answers answers;
    const peer::RecordedSnac* previous = nullptr;
    for (const peer::RecordedSnac& s : snacs) {
        if (s.family != 0x0004 || s.subtype != 0x000B) {
            continue;
        }
        ++answers.count;
        if (previous != nullptr && s.at - previous->at >= kPacingGap) {
            ++answers.paced;
        }
        previous = &s;
    }
    return answers;
}

bool IsMessageTo(const peer::RecordedSnac& s, const std::string& uin) {
    peer::Reader r(s.data);
    std::string to;
    return s.family == 0x0004 && s.subtype == 0x0006 && r.Skip(10) && r.ByteString(to) && to == uin;
}

class ProgramIcqFlood : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = std::make_unique<peer::FakeOscarServer>(OneAccount());
        ASSERT_TRUE(m_server->Start());
        StoreOwnAccount();
    }

    void TearDown() override {
        for (const auto& v : m_server->Violations()) ADD_FAILURE() << v;
        m_server->Stop();
    }

    void StoreOwnAccount() { programrun::StoreIcqAccount(m_folder.Path(), u"111111", u"demo"); }

    Program Start(const std::string& script) {
        return programrun::StartWithIcqServer(m_folder.Path(), script, m_server->LoginAddress());
    }

    // What the program sent on its service connection, in order.
    std::vector<peer::RecordedSnac> Sent() {
        std::vector<peer::RecordedSnac> sent;
        for (const peer::RecordedSnac& s : m_server->Snacs()) {
            if (s.server == peer::Server::Service) {
                sent.push_back(s);
            }
        }
        return sent;
    }

    ProgramFolder m_folder;
    std::unique_ptr<peer::FakeOscarServer> m_server;
};

// About 10 s: the sign-in, the flood shown, and the answer's own pacing.
TEST_F(ProgramIcqFlood, AStrangersFloodHoldsBackNeitherTheContactsMessageNorTheUsersAnswer) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    script.Tap(kContactRow).Wait(kScreenMs);
    const fs::path chat = script.Dump("chat");
    script.Type("Hi Katya").WaitForColour(kFirstMark, kReceivedMark, kShownMs);
    const fs::path shown = script.Dump("shown");
    script.Tap(kSend).Wait(120000);
    Program program = Start(script.Finish("flood.txt"));

    ASSERT_TRUE(program.WaitForLine("dumped " + chat.string(), kSignInMs + 10000));
    for (int i = 1; i <= kFloodMessages; ++i) {
        ASSERT_TRUE(m_server->PushToClient(
            peer::Channel2Message(kStrangerUin, "Купи слона, номер " + std::to_string(i))));
    }
    ASSERT_TRUE(m_server->PushToClient(peer::Channel1Message(kContactUin, "Ты где?")));
    const auto flooded = std::chrono::steady_clock::now();

    const bool wasShown = program.WaitForLine("dumped " + shown.string(), kShownMs + 10000);
    const Answers atShown = CountAnswers(Sent());
    ASSERT_TRUE(wasShown) << "the contact's message was not shown; " << atShown.paced << " of "
                          << atShown.count << " answers to the stranger came after pacing waits";
    EXPECT_LE(atShown.paced, 1) << "answers after pacing waits when the contact's message showed";

    ASSERT_TRUE(m_server->WaitUntil(
        [&] {
            const auto sent = Sent();
            return std::any_of(sent.begin(), sent.end(),
                               [](const auto& s) { return IsMessageTo(s, kContactUin); });
        },
        30s))
        << "the user's answer did not reach the server";
    std::vector<peer::RecordedSnac> sent = Sent();
    const auto answer = std::find_if(sent.begin(), sent.end(),
                                     [](const auto& s) { return IsMessageTo(s, kContactUin); });
    const long long answerMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(answer->at - flooded).count();
    const Answers atAnswer = CountAnswers({sent.begin(), answer});
    std::cout << "flood of " << kFloodMessages << ": the user's answer reached the server "
              << answerMs << " ms after the flood; before it " << atAnswer.count
              << " answers to the stranger, " << atAnswer.paced << " after pacing waits\n";
    RecordProperty("answer_ms", static_cast<int>(answerMs));
    EXPECT_LE(atAnswer.paced, 1) << "answers after pacing waits before the user's answer";

    // Every message of the stranger was kept, answered or not. (A clean
    // end would wait for a vibration per message first.)
    program.Signal(SIGKILL);
    program.Wait(10000);
    StoredDatabase database(m_folder.Path() / "data" / "vqz.dbs");
    ASSERT_TRUE(database.IsOpen());
    int fromStranger = 0;
    for (const auto& message : database.Messages()) {
        fromStranger += message.from == u"333333" ? 1 : 0;
    }
    EXPECT_EQ(fromStranger, kFloodMessages);
}

}  // namespace
