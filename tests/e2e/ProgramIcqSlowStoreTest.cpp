// The screens store what one turn takes in one durable step: on a slow disk
// (each commit of messages slowed as on slow flash) the disk's cost is per
// turn, not per text. The real program against the fake OSCAR server:
// - the user's message leaves at once while a stranger floods (30 ms a sync);
// - a close in the middle of a backlog ends on time and stores every text
//   (300 ms a sync);
// - a kill soon after a backlog of 100 texts arrived loses none of them
//   (300 ms a sync).
// Each prints its figure; docs/history.md has them before and after.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarServerBodies.h"
#include "tests/support/Sanitizers.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using programrun::kSignedInGreen;
using programrun::MsSince;
using programrun::Numbered;
using programrun::Point;
using programrun::Program;
using programrun::Script;

constexpr char kContactUin[] = "222222";
constexpr char kStrangerUin[] = "333333";

// Places of the 240 x 320 screen, measured on the program's own dumps.
constexpr Point kAccountButton{12, 12};  // green once signed in
constexpr Point kContactRow{120, 80};    // "Катя", the one contact of the list
constexpr Point kSend{55, 308};          // the chat's "Отправить"

constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 600;

// The flood: texts of 600 bytes, a turn's worth of which is a hundred, each
// commit 30 ms late. The user's message goes within this of its tap: a
// turn's one commit and its picture, where a commit a text held it 1.9 to
// 3 s. The thread checker's turns, some ten times slower, get more.
constexpr const char* kFloodCommitMs = "30";
constexpr int kFloodTexts = 20000;
constexpr std::size_t kFloodTextBytes = 600;
#if defined(VELOTAK_THREAD_SANITIZER)
constexpr int kOwnSentMs = 2000;
#else
constexpr int kOwnSentMs = 1000;
#endif

// The backlog: a second a commit. Its texts come in two parts, the second
// once the first is stored: the store's writer takes all that waits in one
// step, so texts sent all at once were all in the first step as often as
// not, and nothing was left at the close. The close ends this soon: the turn
// under way, the sessions' stop and what is left stored in a few steps (a
// commit a text took 85 s with 275 texts left).
constexpr const char* kBacklogCommitMs = "1000";
constexpr int kBacklogTexts = 275;
constexpr int kBacklogFirst = 25;
constexpr std::size_t kBacklogTextBytes = 2000;
#if defined(VELOTAK_THREAD_SANITIZER)
constexpr auto kClosedWithin = 9s;
#elif defined(VELOTAK_ADDRESS_SANITIZER)
constexpr auto kClosedWithin = 6500ms;
#else
constexpr auto kClosedWithin = 5s;
#endif
// The kill: 100 texts, all stored within this of their arrival (with a
// commit a text, 33 were by 10 s).
constexpr int kKillTexts = 100;
constexpr int kAllStoredMs = 10000;

class ProgramIcqSlowStore : public programrun::ProgramIcqTest {
protected:
    void SetUp() override { StartServer(programrun::OneAccountListing({programrun::Katya()})); }

    // The script that signs in, dumps the signed-in screen and waits.
    std::string SignInScript(const std::string& name) {
        Script script(m_folder);
        script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
        m_signedIn = script.Dump("signed-in");
        script.Wait(600000);
        return script.Finish(name);
    }
    void WaitUntilSignedIn(Program& program) {
        ASSERT_TRUE(program.WaitForLine("dumped " + m_signedIn.string(), kSignInMs + 10000));
        ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    }
    // Each numbered text from the sender stored once.
    void ExpectEachStoredOnce(const std::string& stem, int count, std::size_t bytes,
                              const std::string& sender) {
        std::map<std::u16string, int> stored;
        for (const auto& message : Database().Messages()) {
            if (message.from == std::u16string(sender.begin(), sender.end())) {
                ++stored[message.text];
            }
        }
        int lost = 0;
        for (int i = 1; i <= count; ++i) {
            const std::string text = Numbered(stem, i, bytes);
            const int copies = stored[std::u16string(text.begin(), text.end())];
            lost += copies == 0 ? 1 : 0;
            EXPECT_LE(copies, 1) << text.substr(0, 20) << " stored twice";
        }
        EXPECT_EQ(lost, 0) << lost << " of " << count << " texts lost";
    }

    fs::path m_signedIn;
};

// About 10 s under the address sanitizer: the sign-in, and a flood that
// outlasts the user's typing.
TEST_F(ProgramIcqSlowStore, TheUsersMessageLeavesAtOnceDuringAFlood) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    script.WaitForColour(programrun::kFirstRowAvatar, programrun::kAvatarSilhouette, kSignInMs);
    script.Tap(kContactRow).Wait(kScreenMs);
    const fs::path chat = script.Dump("chat");
    script.Wait(1000).Type("Hi Katya");
    const fs::path typed = script.Dump("typed");
    script.Tap(kSend).Wait(600000);
    Program program =
        Start(script.Finish("flood.txt"), {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kFloodCommitMs}});
    ASSERT_TRUE(program.WaitForLine("dumped " + chat.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    const programrun::PushedTexts flood(*m_server, program, kFloodTexts, [](int i) {
        return peer::Channel1Message(kStrangerUin, Numbered("Flood", i, kFloodTextBytes));
    });

    ASSERT_TRUE(program.WaitForLine("dumped " + typed.string(), 60000));
    const Clock::time_point tapped = Clock::now();
    const bool sent = m_server->WaitUntil(
        [&] {
            const auto all = m_server->SnacsOf(0x0004, 0x0006);
            return !all.empty();
        },
        60s);
    const long long sentMs = MsSince(tapped);
    const int stored = StoredFrom(kStrangerUin);
    std::cout << "the user's message went " << sentMs << " ms after the tap, commits of "
              << kFloodCommitMs << " ms, " << flood.Pushed() << " texts pushed and " << stored
              << " stored by then\n";
    RecordProperty("own_sent_ms", static_cast<int>(sentMs));
    ASSERT_TRUE(sent);
    EXPECT_LE(sentMs, kOwnSentMs) << "the user's message waited for the flood's commits";
    EXPECT_LT(stored, kFloodTexts) << "the flood was stored before the user's message went";
}

// About 8 s under the address sanitizer: the sign-in, the backlog's first
// turn, then the close.
TEST_F(ProgramIcqSlowStore, ACloseInABacklogEndsOnTimeAndStoresEveryText) {
    Program program = Start(SignInScript("backlog-close.txt"),
                            {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kBacklogCommitMs}});
    WaitUntilSignedIn(program);
    ASSERT_FALSE(HasFailure());
    const auto push = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            if (!m_server->PushToClient(peer::Channel1Message(
                    kContactUin, Numbered("Backlog", i, kBacklogTextBytes)))) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(push(1, kBacklogFirst));
    ASSERT_GT(WaitForStoredFrom(kContactUin, 1, 60000), 0);
    // The rest while the first part's commit is over: the screens take it
    // within a turn or two and the writer's next step holds it for a second.
    // The close comes in that second (had the screens not taken it yet, the
    // close must read and store it all the same).
    ASSERT_TRUE(push(kBacklogFirst + 1, kBacklogTexts));
    std::this_thread::sleep_for(200ms);
    const int storedAtTheClose = StoredFrom(kContactUin);
    const Clock::time_point closed = Clock::now();
    program.Signal(SIGTERM);
    const int exitCode =
        program.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kClosedWithin).count());
    const long long closeMs = MsSince(closed);
    std::cout << "closed " << closeMs << " ms after the close with " << storedAtTheClose << " of "
              << kBacklogTexts << " stored, commits of " << kBacklogCommitMs << " ms\n";
    RecordProperty("close_ms", static_cast<int>(closeMs));
    EXPECT_EQ(exitCode, 0) << "the program did not end cleanly within its bound";
    if (exitCode != 0) {
        program.Signal(SIGKILL);
        program.Wait();
    }
    EXPECT_LT(storedAtTheClose, kBacklogTexts) << "nothing was left at the close";
    ExpectEachStoredOnce("Backlog", kBacklogTexts, kBacklogTextBytes, kContactUin);
}

// About 6 s under the address sanitizer: the sign-in and the backlog stored.
TEST_F(ProgramIcqSlowStore, AKillSoonAfterABacklogLosesNone) {
    Program program = Start(SignInScript("backlog-kill.txt"),
                            {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kBacklogCommitMs}});
    WaitUntilSignedIn(program);
    ASSERT_FALSE(HasFailure());
    const Clock::time_point pushing = Clock::now();
    for (int i = 1; i <= kKillTexts; ++i) {
        ASSERT_TRUE(
            m_server->PushToClient(peer::Channel1Message(kContactUin, Numbered("Kill", i))));
    }
    const int stored = WaitForStoredFrom(kContactUin, kKillTexts, kAllStoredMs);
    const long long storedMs = MsSince(pushing);
    program.Signal(SIGKILL);
    program.Wait();
    std::cout << stored << " of " << kKillTexts << " stored " << storedMs
              << " ms after they were sent, then the kill\n";
    RecordProperty("stored_ms", static_cast<int>(storedMs));
    EXPECT_EQ(stored, kKillTexts) << kKillTexts - stored << " read but not stored by "
                                  << kAllStoredMs << " ms";
    ExpectEachStoredOnce("Kill", kKillTexts, 0, kContactUin);
}

}  // namespace
