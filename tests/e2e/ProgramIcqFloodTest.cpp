// A stranger floods the user with a hundred channel-2 messages right after
// sign-on, then a listed contact writes and the user answers from the
// contact's chat: the real program against the fake OSCAR server with the
// rate class of the public servers and its meter. Neither the contact's
// message nor the user's answer waits behind answers to the stranger that
// the rate class holds back. Counted on the server's records, not timed: an
// answer to a channel-2 message that came seconds after the one before it
// came after a pacing wait.
//
// A stranger's flood of texts far longer than the client takes costs the
// program a bounded amount of memory, read from the kernel's account of the
// process (resident and peak), not timed.
//
// With the screens' commits made slow (slow flash), a lasting flood is held
// back at the server rather than queued in the program: memory stays
// bounded, every text is stored once, and the user's own message still goes
// while the flood lasts.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProcessMemory.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarServerBodies.h"
#include "tests/support/Sanitizers.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::AllocatorCachesOff;
using programrun::kSignedInGreen;
using programrun::Memory;
using programrun::MsSince;
using programrun::Point;
using programrun::Program;
using programrun::ReadMemory;
using programrun::Script;
using programrun::StoredDatabase;

constexpr char kContactUin[] = "222222";
constexpr char kStrangerUin[] = "333333";
constexpr int kFloodMessages = 100;

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kAccountButton{12, 12};  // green once signed in
constexpr Point kContactRow{120, 80};    // "Катя", the one contact of the list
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

// The long flood: 600 texts of 65,000 bytes, more than the 478 a user met.
constexpr int kLongTexts = 600;
constexpr std::size_t kLongTextBytes = 65000;
// What the flood may cost the program at its peak, all told, whatever a
// stranger sends: the chat keeps its newest messages only (the rest are in
// the database) and nothing of what it has shown unread; each turn holds
// back a few rows to store; the session's queue holds the texts the screens
// have not taken yet, about 13 KB each (8000 bytes of UTF-8 as UTF-16),
// 8 MB should the screens take none before the flood ends. Measured: about
// 7 MB optimised; 11 to 12.5 MB under the address sanitizer (its shadow and
// red zones, with the quarantine off, and slower screens that leave more
// texts queued), on one core too. The bound is the same for every build.
constexpr std::size_t kGrowthBound = 20u << 20;
constexpr int kStoredMs = 180000;

// The lasting flood against slow storage: 600 texts of 7,900 bytes of
// ASCII, each about 16 KB once queued as UTF-16: 9.5 MB should the program
// read them all before the screens take them. Each of the screens' commits
// (one a turn of about eight of these texts) waits kSlowCommitMs on top of
// their own work, far slower than the socket brings the texts.
constexpr int kSlowTexts = 600;
constexpr std::size_t kSlowTextBytes = 7900;
constexpr const char* kSlowCommitMs = "100";
// The user types this long after the flood begins, well before it ends.
constexpr int kTypeInFloodMs = 1000;
// The user's message reaches the server within this of its tap, however
// much of the flood is still to come.
constexpr int kOwnSentMs = 5000;
// What the held-back flood may cost at its peak: the queue's bound (1 MB),
// the turns' rows and the chat. Measured under the address sanitizer: 7.0 to
// 7.1 MB held back, 14.4 MB with the whole flood queued.
constexpr std::size_t kSlowGrowthBound = 10u << 20;

// A long text of ASCII words, the most the session queues for its bytes.
std::string AsciiText(std::size_t bytes, int number) {
    std::string text = "Elephant number " + std::to_string(number) + ".";
    while (text.size() + 10 <= bytes) {
        text += " Buy one!";
    }
    return text;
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

class ProgramIcqFlood : public programrun::ProgramIcqTest {
protected:
    void SetUp() override { StartServer(programrun::OneAccountListing({programrun::Katya()})); }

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
};

// About 10 s: the sign-in, the flood shown, and the answer's own pacing.
TEST_F(ProgramIcqFlood, AStrangersFloodHoldsBackNeitherTheContactsMessageNorTheUsersAnswer) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    script.WaitForColour(programrun::kFirstRowAvatar, programrun::kAvatarSilhouette, kSignInMs);
    script.Tap(kContactRow).Wait(kScreenMs);
    const fs::path chat = script.Dump("chat");
    script.Type("Hi Katya").WaitForColour(kFirstMark, kReceivedMark, kShownMs);
    const fs::path shown = script.Dump("shown");
    script.Tap(kSend).Wait(120000);
    Program program = Start(script.Finish("flood.txt"));

    ASSERT_TRUE(program.WaitForLine("dumped " + chat.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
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

    // Every message of the stranger was kept, answered or not, and the
    // program ends cleanly after the flood.
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0);
    StoredDatabase database(m_folder.Path() / "data" / "vqz.dbs");
    ASSERT_TRUE(database.IsOpen());
    int fromStranger = 0;
    for (const auto& message : database.Messages()) {
        fromStranger += message.from == u"333333" ? 1 : 0;
    }
    EXPECT_EQ(fromStranger, kFloodMessages);
}

// About 3 s under the address sanitizer: the sign-in and 600 texts read,
// shown and stored.
TEST_F(ProgramIcqFlood, AStrangersLongTextsCostABoundedAmountOfMemory) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    const fs::path signedIn = script.Dump("signed-in");
    script.Wait(600000);
    Program program = Start(script.Finish("long-texts.txt"), AllocatorCachesOff());
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    const programrun::MemoryGrowth growth(program.Pid());

    for (int i = 1; i <= kLongTexts; ++i) {
        ASSERT_TRUE(m_server->PushToClient(
            peer::Channel2Message(kStrangerUin, programrun::LongText(kLongTextBytes, i))));
    }
    const int stored = WaitForStoredFrom(kStrangerUin, kLongTexts, kStoredMs);
    const Memory after = ReadMemory(program.Pid());
    const std::size_t grownKib = growth.GrownKib(after.peakKib);
    const std::size_t boundKib = kGrowthBound / 1024;
    std::cout << kLongTexts << " texts of " << kLongTextBytes << " bytes, " << stored
              << " stored: resident " << growth.Before().residentKib << " KiB before, "
              << after.residentKib << " KiB after, " << growth.Told(after.peakKib, boundKib)
              << "\n";
    RecordProperty("grown_kib", static_cast<int>(grownKib));
    EXPECT_EQ(stored, kLongTexts) << "the texts were not all shown and stored";
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(grownKib, boundKib) << "the flood's peak grew past its bound";
#endif
}

// About 10 s under the address sanitizer: the flood must outlast the user's
// typing and hold more than the bound, and the screens store it no faster
// than their slowed commits allow.
TEST_F(ProgramIcqFlood, SlowStorageHoldsALastingFloodBackNotTheUsersMessage) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    script.WaitForColour(programrun::kFirstRowAvatar, programrun::kAvatarSilhouette, kSignInMs);
    script.Tap(kContactRow).Wait(kScreenMs);
    const fs::path chat = script.Dump("chat");
    script.Wait(kTypeInFloodMs).Type("Hi Katya");
    const fs::path typed = script.Dump("typed");
    script.Tap(kSend).Wait(600000);
    std::map<std::string, std::string> settings = AllocatorCachesOff();
    settings["VELOTAK_SLOW_MESSAGE_COMMIT_MS"] = kSlowCommitMs;
    Program program = Start(script.Finish("slow-storage.txt"), settings);
    ASSERT_TRUE(program.WaitForLine("dumped " + chat.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    const programrun::MemoryGrowth growth(program.Pid());

    const auto flooded = std::chrono::steady_clock::now();
    const programrun::PushedTexts flood(*m_server, program, kSlowTexts, [](int i) {
        return peer::Channel1Message(kStrangerUin, AsciiText(kSlowTextBytes, i));
    });

    ASSERT_TRUE(program.WaitForLine("dumped " + typed.string(), 60000));
    const auto tapped = std::chrono::steady_clock::now();
    const bool sent = m_server->WaitUntil(
        [&] {
            const auto all = Sent();
            return std::any_of(all.begin(), all.end(),
                               [](const auto& s) { return IsMessageTo(s, kContactUin); });
        },
        std::chrono::milliseconds(kOwnSentMs));
    const int pushedWhenSent = flood.Pushed();
    const int storedWhenSent = StoredFrom(kStrangerUin);
    const long long sentMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - tapped)
                                 .count();
    EXPECT_TRUE(sent) << "the user's message did not reach the server within " << kOwnSentMs
                      << " ms of the tap";
    EXPECT_LT(storedWhenSent, kSlowTexts) << "the flood was over before the user's message went";

    WaitForStoredFrom(kStrangerUin, kSlowTexts, kStoredMs);
    const Memory after = ReadMemory(program.Pid());
    const std::size_t grownKib = growth.GrownKib(after.peakKib);
    std::cout << kSlowTexts << " texts of " << kSlowTextBytes << " bytes against commits of "
              << kSlowCommitMs << " ms: the user's message went " << sentMs << " ms after the tap, "
              << pushedWhenSent << " texts pushed and " << storedWhenSent
              << " stored by then; all stored after " << MsSince(flooded) << " ms; resident "
              << growth.Before().residentKib << " KiB before, "
              << growth.Told(after.peakKib, kSlowGrowthBound / 1024) << "\n";
    RecordProperty("grown_kib", static_cast<int>(grownKib));
    RecordProperty("own_sent_ms", static_cast<int>(sentMs));
#ifndef VELOTAK_THREAD_SANITIZER
    EXPECT_LE(grownKib, kSlowGrowthBound / 1024) << "the held-back flood grew past its bound";
#endif

    // Each text is in the database file once, and the program ends
    // cleanly after the flood.
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0);
    const StoredTexts fromStranger = StoredTextsFrom(u"333333");
    EXPECT_EQ(fromStranger.rows, kSlowTexts);
    EXPECT_EQ(fromStranger.distinct, static_cast<std::size_t>(kSlowTexts)) << "a text stored twice";
}

}  // namespace
