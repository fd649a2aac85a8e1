// A thousand strangers write once each: the real program against the fake
// OSCAR server. What the program keeps for them as a whole stays bounded
// (read from the kernel's account of the process, not timed), every text is
// stored once, "Диалоги" lists them and opens one, and the program answers
// taps while the texts come in.
//
// A hundred strangers write short texts in turn, tens of thousands of them:
// what the program holds stays flat after the first 10,000, and every text
// is stored once.
//
// Thousands of distinct strangers write once each: what the program holds
// stays flat once their conversations reached their bound, and every text is
// stored once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>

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
using programrun::StoredDatabase;

constexpr int kFirstStranger = 400001;
constexpr int kStrangers = 1000;
constexpr std::size_t kTextBytes = 8000;

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kAccountButton{12, 12};
// The unread mark of the first stranger's row in the contact list.
constexpr Point kFirstUnread{62, 100};
constexpr uint32_t kUnreadMark = 0xF4A522;
constexpr Point kDialogsTab{180, 285};
// The first stranger's row on "Диалоги", and its unread mark.
constexpr Point kFirstRow{120, 25};
constexpr Point kFirstRowUnread{62, 10};
// The mark of the first message in the chat's history, green for one received.
constexpr Point kFirstMark{6, 59};
constexpr uint32_t kReceivedMark = 0x2FA84F;

// Room for a sanitizer build on a busy machine.
constexpr int kSignInMs = 60000;
constexpr int kAnsweredMs = 60000;
constexpr int kStoredMs = 120000;
// What a thousand strangers may cost the program, all told: their rows on
// "Диалоги", their temporary contacts, their unread records, the texts the
// screens have not taken yet (about 13 KB each as UTF-16) and the one chat
// the user opens. Measured: see docs/testing.md, "Strangers' chats wait unbuilt".
constexpr std::size_t kGrowthBound = 30u << 20;

// The first stranger's text is short, so that its mark shows at the top of
// his chat.
std::string Text(int number) {
    if (number == 0) {
        return "Привет!";
    }
    return programrun::LongText(kTextBytes, number);
}

class ProgramIcqStrangers : public programrun::ProgramIcqTest {
protected:
    void SetUp() override { StartServer(programrun::OneAccountListing({})); }

    // The strangers' rows in the program's database, and how many distinct
    // values of the column (their senders, their texts) they hold.
    std::pair<int, int> Stored(const std::string& distinct = "message_from") {
        StoredDatabase database = Database();
        if (!database.IsOpen()) {
            return {0, 0};
        }
        const std::string distinctSql = "SELECT count(DISTINCT " + distinct + ") FROM TbHistoryMsg";
        return {std::atoi(database.Value("SELECT count(*) FROM TbHistoryMsg").c_str()),
                std::atoi(database.Value(distinctSql.c_str()).c_str())};
    }
    // The same once there are count rows, or when the time is up.
    std::pair<int, int> WaitForStored(int count, int timeoutMs,
                                      const std::string& distinct = "message_from") {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::pair<int, int> stored;
        while ((stored = Stored(distinct)).first < count &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
        }
        return stored;
    }

    // What a run of texts left the program holding: VmRSS once the first
    // of them were all in the database and once all were, and what was
    // stored by then.
    struct Flatness {
        Memory first;
        Memory end;
        std::pair<int, int> stored;
        std::size_t GrownKib() const {
            return end.residentKib - std::min(end.residentKib, first.residentKib);
        }
    };
    // The program signed in, push(0, warm) brings texts until that many are
    // stored, then push(warm, all) the rest; the program is killed after.
    template <class PushTexts>
    void RunFlat(const std::string& name, PushTexts push, int warm, int all, int timeoutMs,
                 const std::string& distinct, Flatness& flat) {
        Script script(m_folder);
        script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
        const fs::path signedIn = script.Dump("signed-in");
        script.Wait(600000);
        Program program = Start(script.Finish(name), AllocatorCachesOff());
        ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
        ASSERT_TRUE(WaitForReadyClient(kSignInMs));
        ASSERT_TRUE(push(0, warm));
        ASSERT_EQ(WaitForStored(warm, timeoutMs, distinct).first, warm);
        flat.first = ReadMemory(program.Pid());
        ASSERT_TRUE(push(warm, all));
        flat.stored = WaitForStored(all, timeoutMs, distinct);
        flat.end = ReadMemory(program.Pid());
        RecordProperty("grown_kib", static_cast<int>(flat.GrownKib()));
        program.Signal(SIGKILL);
        program.Wait(10000);
    }

    // Short channel-1 texts from..to-1: text i comes from uin uinOf(i) and
    // reads prefix and i.
    template <class UinOf>
    bool PushShort(int from, int to, UinOf uinOf, const std::string& prefix) {
        for (int i = from; i < to; ++i) {
            const std::string uin = std::to_string(uinOf(i));
            if (!m_server->PushToClient(peer::Channel1Message(uin, prefix + std::to_string(i)))) {
                return false;
            }
        }
        return true;
    }

    bool Push(int from, int to) {
        for (int i = from; i < to; ++i) {
            if (!m_server->PushToClient(
                    peer::Channel2Message(std::to_string(kFirstStranger + i), Text(i)))) {
                return false;
            }
        }
        return true;
    }
};

// About 10 s under the address sanitizer: the sign-in, a thousand texts
// read, stored and listed, one chat opened.
TEST_F(ProgramIcqStrangers, AThousandStrangersCostABoundedAmountAndEachOpensFromTheList) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    const fs::path signedIn = script.Dump("signed-in");
    // Taps answered while the texts come: the tab, then the first row,
    // whose chat is built only now, from the database.
    script.WaitForColour(kFirstUnread, kUnreadMark, kAnsweredMs).Tap(kDialogsTab);
    const fs::path dialogs = script.Dump("dialogs");
    script.WaitForColour(kFirstRowUnread, kUnreadMark, kAnsweredMs).Tap(kFirstRow);
    script.WaitForColour(kFirstMark, kReceivedMark, kAnsweredMs);
    const fs::path opened = script.Dump("opened");
    script.Wait(600000);
    Program program = Start(script.Finish("strangers.txt"), AllocatorCachesOff());
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    const programrun::MemoryGrowth growth(program.Pid());

    // Half the strangers, the tab tapped, the other half, a row tapped.
    ASSERT_TRUE(Push(0, kStrangers / 2));
    ASSERT_TRUE(program.WaitForLine("dumped " + dialogs.string(), kAnsweredMs + 10000))
        << "the tab was not answered";
    const int storedAtTab = Stored().first;
    ASSERT_TRUE(Push(kStrangers / 2, kStrangers));
    ASSERT_TRUE(program.WaitForLine("dumped " + opened.string(), kAnsweredMs + 10000))
        << "the first stranger's chat did not open with his text";
    const int storedAtRow = Stored().first;

    const std::pair<int, int> stored = WaitForStored(kStrangers, kStoredMs);
    const Memory after = ReadMemory(program.Pid());
    const std::size_t grownKib = growth.GrownKib(after.peakKib);
    const std::size_t boundKib = kGrowthBound / 1024;
    std::cout << kStrangers << " strangers of " << kTextBytes << " bytes, " << stored.first
              << " stored (" << storedAtTab << " at the tab's tap, " << storedAtRow
              << " at the row's): resident " << growth.Before().residentKib << " KiB before, "
              << after.residentKib << " KiB after, " << growth.Told(after.peakKib, boundKib)
              << "\n";
    RecordProperty("grown_kib", static_cast<int>(grownKib));
    EXPECT_EQ(stored.first, kStrangers) << "not every text was stored once";
    EXPECT_EQ(stored.second, kStrangers);
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(grownKib, boundKib) << "the strangers' peak grew past its bound";
#endif
    program.Signal(SIGKILL);
    program.Wait(10000);
}

// The short flood: a hundred strangers, each writing in turn.
constexpr int kFloodStrangers = 100;
constexpr int kFloodFirst = 10000;
constexpr int kFloodTexts = 30000;
constexpr int kFloodStoredMs = 300000;
// What the program may gain over the 20,000 texts after the first 10,000:
// its cache of the database's pages and the high water of the texts queued
// for the screens (up to their 1 MB bound) may still rise; nothing may grow
// with the texts. A record kept per unread text cost 10.6 MB for 37,194.
constexpr std::size_t kFlatBound = 4u << 20;

class ProgramIcqStrangersFlood : public ProgramIcqStrangers {
protected:
    // The texts from..to-1 of the flood, the strangers taking turns.
    bool PushFlood(int from, int to) {
        return PushShort(
            from, to, [](int i) { return kFirstStranger + i % kFloodStrangers; }, "t");
    }
};

// 30,000 texts, each stored on its own: about 6 s under the address
// sanitizer, up to about 20 s with every core of the machine busy.
TEST_F(ProgramIcqStrangersFlood, AHundredStrangersTextsLeaveWhatTheProgramHoldsFlat) {
    Flatness flat;
    ASSERT_NO_FATAL_FAILURE(RunFlat(
        "flood.txt", [this](int from, int to) { return PushFlood(from, to); }, kFloodFirst,
        kFloodTexts, kFloodStoredMs, "message", flat));
    std::cout << kFloodTexts << " texts from " << kFloodStrangers << " strangers, "
              << flat.stored.first << " stored: resident " << flat.first.residentKib
              << " KiB after " << kFloodFirst << ", " << flat.end.residentKib
              << " KiB at the end; grown " << flat.GrownKib() << " KiB, bound " << kFlatBound / 1024
              << " KiB\n";
    EXPECT_EQ(flat.stored.first, kFloodTexts) << "not every text was stored";
    EXPECT_EQ(flat.stored.second, kFloodTexts) << "a text was stored twice";
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(flat.GrownKib(), kFlatBound / 1024) << "what the program holds grew with the texts";
#endif
}

// Distinct strangers, each writing once: far past the conversations an
// account keeps (100 listed, 1,000 set aside).
constexpr int kDistinctFirst = 20000;
constexpr int kDistinctWarm = 2000;
constexpr int kDistinctStrangers = 6000;
constexpr int kDistinctStoredMs = 300000;
// What the program may gain over the 4,000 strangers after the first 2,000:
// the database's cache of its pages (up to 2,000 KiB, which a history of
// 6,000 rows has not filled yet), the conversations begun since their last
// sweep and the high water of a turn's texts may still rise; nothing may
// grow with the strangers. Each one's contact, row and record kept until
// the next change of the list cost about 2 KB: 8-9 MB for these 4,000.
constexpr std::size_t kDistinctFlatBound = 4u << 20;

class ProgramIcqDistinctStrangers : public ProgramIcqStrangers {
protected:
    // Strangers from..to-1 write once each.
    bool PushDistinct(int from, int to) {
        return PushShort(
            from, to, [](int i) { return kFirstStranger + kDistinctFirst + i; }, "d");
    }
};

// About 12 s under the address sanitizer: 6,000 strangers each get a
// contact, a conversation and its row before they give way, and the bound
// of 1,100 conversations must be passed several times over to show that
// nothing grows with them.
TEST_F(ProgramIcqDistinctStrangers, ThousandsWritingOnceEachLeaveWhatTheProgramHoldsFlat) {
    Flatness flat;
    ASSERT_NO_FATAL_FAILURE(RunFlat(
        "distinct.txt", [this](int from, int to) { return PushDistinct(from, to); }, kDistinctWarm,
        kDistinctStrangers, kDistinctStoredMs, "message_from", flat));
    std::cout << kDistinctStrangers << " distinct strangers, " << flat.stored.first
              << " stored: resident " << flat.first.residentKib << " KiB after " << kDistinctWarm
              << ", " << flat.end.residentKib << " KiB at the end; grown " << flat.GrownKib()
              << " KiB, bound " << kDistinctFlatBound / 1024 << " KiB\n";
    EXPECT_EQ(flat.stored.first, kDistinctStrangers) << "not every text was stored once";
    EXPECT_EQ(flat.stored.second, kDistinctStrangers) << "a stranger's text was stored twice";
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(flat.GrownKib(), kDistinctFlatBound / 1024)
        << "what the program holds grew with the strangers";
#endif
}

}  // namespace
