// A contact floods the user with short texts just as the user saves her
// phone number from her open chat, and the screens store each text slowly
// (slow flash): the real program against the fake OSCAR server, whose link
// stalls as it reads the save and then brings the flood and, behind it, the
// save's answer, as a server answers what it read behind what it was
// already sending. The session holds reading back whenever the screens are
// behind, and the save's wait reads the flood ahead of its answer handing
// each text on: the save is told done, the program signs on once, every
// text is stored once, and memory stays within the screens' bound and what
// the screens keep.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "tests/e2e/IcqPhoneEditor.h"
#include "tests/e2e/ProcessMemory.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::AllocatorCachesOff;
using programrun::kSignedInGreen;
using programrun::Memory;
using programrun::Point;
using programrun::Program;
using programrun::ReadMemory;
using programrun::Script;
namespace phoneeditor = programrun::phoneeditor;

constexpr char kOwnUin[] = "111111";
// Катя writes into her own chat, open under the editor: what the chat
// keeps is capped, so what the flood costs is the session's and the store's.
constexpr char kKatyaUin[] = "222222";
const std::string kNumber = "79161234567";

// Short texts, more than the session's queue of SNACs ever took (10,000):
// a wait that kept them ahead of its answer would lose the link.
constexpr int kTexts = 14000;
// Each of the screens' commits slowed by this (slow flash).
constexpr const char* kSlowCommitMs = "1";

// Катя, the one row of the list on the 240 x 320 screen.
constexpr Point kKatyaRow{120, 82};

// Room for a sanitizer build on a busy machine.
constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 10000;
// The save is told once the screens have stored the flood ahead of its
// answer: at their slowed pace, tens of seconds.
constexpr int kToldMs = 300000;
constexpr int kStoredMs = 300000;
// What the flood may cost the program at its peak: the screens' queue
// (1 MB), the chat's capped view, what a turn of the screens stores at once
// and the store's own cache; the session keeps no chat of its own past
// sign-on. Flat in the number of texts: measured under the address
// sanitizer 7.4 MB for 14,000 texts, 8.2 MB for 28,000.
constexpr std::size_t kGrowthBound = 12u << 20;

peer::SnacOut ListAck(std::uint32_t requestId) {
    return {0x0013, 0x000E, 0, requestId, {0x00, 0x00}};
}

// The change of Катя's item (0x13,9 naming 222222): the numbers.
bool IsPhonesSave(const peer::RecordedSnac& s) {
    if (s.family != 0x0013 || s.subtype != 0x0009 || s.data.size() < 2) {
        return false;
    }
    const std::size_t length = (s.data[0] << 8) | s.data[1];
    return s.data.size() >= 2 + length &&
           std::string(s.data.begin() + 2, s.data.begin() + 2 + length) == kKatyaUin;
}

class ProgramIcqHeldBack : public programrun::ProgramIcqTest {
protected:
    void SetUp() override {
        peer::Scenario scenario = programrun::OneAccountListing({programrun::Katya()});
        // The save is left for the test to answer, behind the flood.
        scenario.replies.push_back({0x0013, 0x0009, {}, 1});
        scenario.stallWhen = [this](const peer::RecordedSnac& s) {
            return IsPhonesSave(s) && !m_saveRead.exchange(true);
        };
        StartServer(std::move(scenario));
    }

    std::atomic<bool> m_saveRead{false};
};

// Tens of seconds under ASan: the screens store 14,000 texts, one slowed
// commit each, before the save's answer, which lies behind them, is read.
TEST_F(ProgramIcqHeldBack, APhoneSaveBehindAFloodIsToldDoneAndEveryTextIsStoredOnce) {
    Script script(m_folder);
    script.WaitForColour(phoneeditor::kAccountButton, kSignedInGreen, kSignInMs);
    script.WaitForColour(programrun::kFirstRowAvatar, programrun::kAvatarSilhouette, kSignInMs);
    phoneeditor::Open(script, kKatyaRow, kScreenMs).Tap(phoneeditor::kFields[0]).Type(kNumber);
    // Done: the editor closes into its chat.
    script.Tap(phoneeditor::kSavePhones)
        .WaitForColour(phoneeditor::kChatMenuDot, phoneeditor::kDotWhite, kToldMs);
    const fs::path told = script.Dump("told");
    script.Wait(kStoredMs);
    std::map<std::string, std::string> settings = AllocatorCachesOff();
    settings["VELOTAK_SLOW_MESSAGE_COMMIT_MS"] = kSlowCommitMs;
    Program program = Start(script.Finish("held-back.txt"), settings);
    const uint64_t connection = programrun::ReadyConnectionOf(*m_server, kOwnUin, kSignInMs);
    ASSERT_NE(connection, 0u);
    const programrun::MemoryGrowth growth(program.Pid());
    const auto save = m_server->WaitForSnac(0x0013, 0x0009, std::chrono::milliseconds(kSignInMs));
    ASSERT_TRUE(save.has_value()) << "the save did not reach the server";
    ASSERT_TRUE(IsPhonesSave(*save)) << "a list change before the save";

    // Held while the link stalls, then written in order: the flood, then
    // the save's answer. Resuming writes as fast as the program reads.
    for (int i = 1; i <= kTexts; ++i) {
        ASSERT_TRUE(
            m_server->Push(connection, peer::Channel1Message(kKatyaUin, "t" + std::to_string(i))));
    }
    ASSERT_TRUE(m_server->Push(connection, ListAck(save->requestId)));
    std::thread resume([&] { m_server->Resume(connection); });
    // Should the test end early, the program goes first, so that the writes
    // it holds back fail.
    struct Joined {
        Program& program;
        std::thread& thread;
        ~Joined() {
            program.Signal(SIGKILL);
            thread.join();
        }
    } joined{program, resume};

    const bool wasTold = program.WaitForLine("dumped " + told.string(), kToldMs);
    // A program that ended early stores nothing more.
    const int stored =
        wasTold ? WaitForStoredFrom(kKatyaUin, kTexts, kStoredMs) : StoredFrom(kKatyaUin);
    const Memory after = ReadMemory(program.Pid());
    const std::size_t grownKib = growth.GrownKib(after.peakKib);
    std::cout << kTexts << " short texts ahead of the save's answer, commits slowed by "
              << kSlowCommitMs << " ms: told done " << wasTold << ", " << stored << " stored; "
              << growth.Told(after.peakKib, kGrowthBound / 1024) << "\n";
    RecordProperty("grown_kib", static_cast<int>(grownKib));
    EXPECT_TRUE(wasTold) << "the save was not told done";
    EXPECT_EQ(m_server->SignOnAttempts(peer::Server::Service), 1) << "the link was lost";
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(grownKib, kGrowthBound / 1024) << "the held-back flood grew past its bound";
#endif

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0);
    const StoredTexts fromKatya = StoredTextsFrom(u"222222");
    EXPECT_EQ(fromKatya.rows, kTexts);
    EXPECT_EQ(fromKatya.distinct, static_cast<std::size_t>(kTexts)) << "a text stored twice";
}

}  // namespace
