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
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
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
using programrun::Point;
using programrun::Program;
using programrun::ProgramFolder;
using programrun::ReadMemory;
using programrun::ResetPeak;
using programrun::Script;
using programrun::StoredDatabase;

constexpr char kOwnUin[] = "111111";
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

// A stranger's long text: words of both alphabets in UTF-8, whole letters,
// at most bytes long.
std::string LongText(std::size_t bytes, int number) {
    const std::string words =
        "Купи слона, номер " + std::to_string(number) + "! Buy an elephant, it is cheap today. ";
    std::string text;
    while (text.size() + words.size() <= bytes) {
        text += words;
    }
    return text;
}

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

    Program Start(const std::string& script, std::map<std::string, std::string> settings = {}) {
        return programrun::StartWithIcqServer(m_folder.Path(), script, m_server->LoginAddress(),
                                              std::move(settings));
    }

    // The screen shows the account signed in once the program has written
    // its client-ready announcement, which may still be on its way: the
    // server pushes only to a client it has heard announce itself ready.
    bool WaitForReadyClient() {
        return programrun::ReadyConnectionOf(*m_server, kOwnUin, kSignInMs) != 0;
    }

    // Rows of messages from the uin in the program's database, which keeps
    // its texts as UTF-16 little-endian blobs.
    int StoredFrom(const std::string& uin) {
        std::string blob;
        for (char digit : uin) {
            blob += "3" + std::string(1, digit) + "00";
        }
        StoredDatabase database(m_folder.Path() / "data" / "vqz.dbs");
        const std::string sql =
            "SELECT count(*) FROM TbHistoryMsg WHERE message_from = X'" + blob + "'";
        return database.IsOpen() ? std::atoi(database.Value(sql.c_str()).c_str()) : 0;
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
    ASSERT_TRUE(WaitForReadyClient());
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

// About 3 s under the address sanitizer: the sign-in and 600 texts read,
// shown and stored.
TEST_F(ProgramIcqFlood, AStrangersLongTextsCostABoundedAmountOfMemory) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    const fs::path signedIn = script.Dump("signed-in");
    script.Wait(600000);
    Program program = Start(script.Finish("long-texts.txt"), AllocatorCachesOff());
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient());
    const bool peakReset = ResetPeak(program.Pid());
    const Memory before = ReadMemory(program.Pid());

    for (int i = 1; i <= kLongTexts; ++i) {
        ASSERT_TRUE(m_server->PushToClient(
            peer::Channel2Message(kStrangerUin, LongText(kLongTextBytes, i))));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStoredMs);
    int stored = 0;
    while ((stored = StoredFrom(kStrangerUin)) < kLongTexts &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
    }
    const Memory after = ReadMemory(program.Pid());
    const std::size_t grownKib = after.peakKib - std::min(after.peakKib, before.residentKib);
    const std::size_t boundKib = kGrowthBound / 1024;
    std::cout << kLongTexts << " texts of " << kLongTextBytes << " bytes, " << stored
              << " stored: resident " << before.residentKib << " KiB before, " << after.residentKib
              << " KiB after, peak " << after.peakKib << " KiB"
              << (peakReset ? "" : " (since the start)") << "; grown " << grownKib << " KiB, bound "
              << boundKib << " KiB\n";
    RecordProperty("grown_kib", static_cast<int>(grownKib));
    EXPECT_EQ(stored, kLongTexts) << "the texts were not all shown and stored";
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(grownKib, boundKib) << "the flood's peak grew past its bound";
#endif
}

}  // namespace
