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
//
// Two thousand distinct strangers with history saving off cost the program
// no more than twice what they cost it with history saved, in memory and in
// its screens' time, measured in the same test; so do as many strangers as
// an account keeps conversations of, each writing three long texts, whose
// conversations then keep only their newest text.
//
// Strangers writing in turn at a hand's pace, 100 texts a second: among two
// thousand of them, far past the conversations an account keeps, so that
// each text comes from one forgotten, cost the screens little more than a
// hundred do, and the user's own message reaches the server within a
// second meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ProcessMemory.h"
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
// Tens of thousands of short texts, each stored on its own.
constexpr int kFlatStoredMs = 300000;
// What a thousand strangers may cost the program, all told: their rows on
// "Диалоги", their temporary contacts, their unread records, the texts the
// screens have not taken yet (about 13 KB each as UTF-16) and the one chat
// the user opens. Measured: see docs/history.md, "Strangers' chats wait unbuilt".
constexpr std::size_t kGrowthBound = 30u << 20;

// A stranger's long text of words as people write them, both alphabets, in
// an order of its own (number seeds it): it packs as a letter does, about a
// third, where a text of one phrase over and over would pack to nothing.
// Whole words in UTF-8, at most bytes long.
std::string WordsText(std::size_t bytes, int number) {
    static const char* const kWords[] = {
        "привет",  "как",      "дела",    "сегодня", "завтра",   "вечером", "встретимся",
        "у",       "метро",    "не",      "забудь",  "купить",   "хлеба",   "молока",
        "позвони", "мне",      "когда",   "сможешь", "работа",   "отпуск",  "море",
        "погода",  "дождь",    "солнце",  "кино",    "билеты",   "на",      "семь",
        "часов",   "друзья",   "подарок", "день",    "рождения", "спасибо", "пожалуйста",
        "hello",   "how",      "are",     "you",     "tomorrow", "meeting", "office",
        "please",  "call",     "me",      "back",    "when",     "free",    "thanks",
        "weekend", "trip",     "tickets", "train",   "station",  "coffee",  "lunch",
        "project", "deadline", "report",  "send",    "photos",   "later",   "maybe"};
    constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(number + 1);
    std::string text = "№" + std::to_string(number) + ":";
    for (;;) {
        state = state * 1664525u + 1013904223u;
        std::string word = " ";
        word += kWords[(state >> 8) % kCount];
        if ((state >> 20) % 9 == 0) {
            word += (state >> 4) % 2 == 0 ? "," : ".";
        }
        if (text.size() + word.size() > bytes) {
            return text;
        }
        text += word;
    }
}

// The first stranger's text is short, so that its mark shows at the top of
// his chat.
std::string Text(int number) {
    if (number == 0) {
        return "Привет!";
    }
    return programrun::LongText(kTextBytes, number);
}

// A run of short channel-1 texts: text i comes from uin firstUin + i (or,
// with turn, firstUin + i % turn: that many strangers writing in turn) and
// reads prefix and i. VmRSS is read once the first warm texts are all in the
// database and once all are.
struct FlatRun {
    std::string script;
    std::string prefix;
    int firstUin;
    int turn;
    int warm;
    int all;
    // The stored column that holds one value per text.
    std::string distinct;
    std::size_t boundBytes;
    // What the run is, for its report.
    std::string what;
    // Texts of words this many bytes long, in place of the short ones.
    std::size_t textBytes = 0;

    int UinOf(int i) const { return firstUin + (turn > 0 ? i % turn : i); }
};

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

    // What a run left the program holding, and what was stored by then.
    struct Flatness {
        Memory first;
        Memory end;
        std::pair<int, int> stored;
        std::size_t GrownKib() const {
            return end.residentKib - std::min(end.residentKib, first.residentKib);
        }
    };
    // The program signed in takes the run's texts; it is killed after.
    void RunFlat(const FlatRun& run, Flatness& flat) {
        Script script(m_folder);
        script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
        const fs::path signedIn = script.Dump("signed-in");
        script.Wait(600000);
        Program program = Start(script.Finish(run.script), AllocatorCachesOff());
        ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
        ASSERT_TRUE(WaitForReadyClient(kSignInMs));
        ASSERT_TRUE(PushShort(run, 0, run.warm));
        ASSERT_EQ(WaitForStored(run.warm, kFlatStoredMs, run.distinct).first, run.warm);
        flat.first = ReadMemory(program.Pid());
        ASSERT_TRUE(PushShort(run, run.warm, run.all));
        flat.stored = WaitForStored(run.all, kFlatStoredMs, run.distinct);
        flat.end = ReadMemory(program.Pid());
        RecordProperty("grown_kib", static_cast<int>(flat.GrownKib()));
        program.Signal(SIGKILL);
        program.Wait(10000);
    }
    // The run's every text stored once, and VmRSS grown within its bound.
    void ExpectFlat(const FlatRun& run) {
        Flatness flat;
        ASSERT_NO_FATAL_FAILURE(RunFlat(run, flat));
        std::cout << run.what << ", " << flat.stored.first << " stored: resident "
                  << flat.first.residentKib << " KiB after " << run.warm << ", "
                  << flat.end.residentKib << " KiB at the end; grown " << flat.GrownKib()
                  << " KiB, bound " << run.boundBytes / 1024 << " KiB\n";
        EXPECT_EQ(flat.stored.first, run.all) << "not every text was stored";
        EXPECT_EQ(flat.stored.second, run.all) << "a text was stored twice";
#ifndef VELOTAK_THREAD_SANITIZER
        // The thread checker's shadow memory grows with the work it watched.
        EXPECT_LE(flat.GrownKib(), run.boundBytes / 1024)
            << "what the program holds grew with " << run.what;
#endif
    }

    // The run's texts from..to-1.
    bool PushShort(const FlatRun& run, int from, int to) {
        for (int i = from; i < to; ++i) {
            if (!m_server->PushToClient(RunText(run, i))) {
                return false;
            }
        }
        return true;
    }
    static peer::SnacOut RunText(const FlatRun& run, int i) {
        const std::string uin = std::to_string(run.UinOf(i));
        if (run.textBytes > 0) {
            return peer::Channel2Message(uin, WordsText(run.textBytes, i));
        }
        return peer::Channel1Message(uin, run.prefix + std::to_string(i));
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

// The short flood: a hundred strangers, each writing in turn, 30,000 texts.
// What the program may gain over the 20,000 texts after the first 10,000:
// its cache of the database's pages and the high water of the texts queued
// for the screens (up to their 1 MB bound) may still rise; nothing may grow
// with the texts. A record kept per unread text cost 10.6 MB for 37,194.
const FlatRun kFlood{.script = "flood.txt",
                     .prefix = "t",
                     .firstUin = kFirstStranger,
                     .turn = 100,
                     .warm = 10000,
                     .all = 30000,
                     .distinct = "message",
                     .boundBytes = 4u << 20,
                     .what = "30000 texts from 100 strangers"};

// Distinct strangers, each writing once (uins 420001-426000): far past the
// conversations an account keeps (100 listed, 1,000 set aside). What the
// program may gain over the 4,000 strangers after the first 2,000: the
// database's cache of its pages (up to 2,000 KiB, which a history of 6,000
// rows has not filled yet), the conversations begun since their last sweep
// and the high water of a turn's texts may still rise; nothing may grow with
// the strangers. Each one's contact, row and record kept until the next
// change of the list cost about 2 KB: 8-9 MB for these 4,000.
const FlatRun kDistinct{.script = "distinct.txt",
                        .prefix = "d",
                        .firstUin = kFirstStranger + 20000,
                        .turn = 0,
                        .warm = 2000,
                        .all = 6000,
                        .distinct = "message_from",
                        .boundBytes = 4u << 20,
                        .what = "6000 distinct strangers"};

class ProgramIcqStrangersFlood : public ProgramIcqStrangers {};

// 30,000 texts, each stored on its own: about 6 s under the address
// sanitizer, up to about 20 s with every core of the machine busy.
TEST_F(ProgramIcqStrangersFlood, AHundredStrangersTextsLeaveWhatTheProgramHoldsFlat) {
    ExpectFlat(kFlood);
}

class ProgramIcqDistinctStrangers : public ProgramIcqStrangers {};

// About 12 s under the address sanitizer: 6,000 strangers each get a
// contact, a conversation and its row before they give way, and the bound
// of 1,100 conversations must be passed several times over to show that
// nothing grows with them.
TEST_F(ProgramIcqDistinctStrangers, ThousandsWritingOnceEachLeaveWhatTheProgramHoldsFlat) {
    ExpectFlat(kDistinct);
}

// Катя's unread mark on "Контакты": her text comes after the run's, so that
// once it shows the screens have taken every one of them.
constexpr Point kKatyaUnread{62, 71};
// A chat on screen: its keyboard's keys are up.
constexpr Point kChatKey{10, 210};
constexpr uint32_t kKeyBlue = 0x1B5197;

// What the screens spent on one run, from the first text pushed until
// Катя's mark showed.
struct RunCost {
    Memory before;
    Memory end;
    long cpuMs = 0;
    long long wallMs = 0;
    std::pair<int, int> stored;
    std::size_t GrownKib() const {
        return end.residentKib - std::min(end.residentKib, before.residentKib);
    }
};

class ProgramIcqStrangersSavingOff : public ProgramIcqStrangers {
protected:
    void SetUp() override { StartServer(programrun::OneAccountListing({programrun::Katya()})); }

    // The program, history saving as given, signed in, takes the run's
    // texts and then Катя's; it is killed after.
    void RunCosting(const FlatRun& run, bool saveHistory, RunCost& cost) {
        programrun::StoreSaveHistory(m_folder.Path(), saveHistory);
        const std::string name = run.script.substr(0, run.script.find('.'));
        Script script(m_folder);
        script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
        const fs::path signedIn = script.Dump(name + "-signed-in");
        script.WaitForColour(kKatyaUnread, kUnreadMark, kFlatStoredMs);
        const fs::path taken = script.Dump(name + "-taken");
        script.Wait(600000);
        Program program = Start(script.Finish(run.script), AllocatorCachesOff());
        ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
        ASSERT_TRUE(WaitForReadyClient(kSignInMs));
        cost.before = ReadMemory(program.Pid());
        const long cpuBefore = programrun::ScreensThreadCpuMs(program.Pid());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(PushShort(run, 0, run.all));
        ASSERT_TRUE(m_server->PushToClient(peer::Channel1Message("222222", "ну что?")));
        ASSERT_TRUE(program.WaitForLine("dumped " + taken.string(), kFlatStoredMs + 10000))
            << "the screens did not take the texts";
        cost.wallMs = programrun::MsSince(start);
        cost.cpuMs = programrun::ScreensThreadCpuMs(program.Pid()) - cpuBefore;
        cost.end = ReadMemory(program.Pid());
        // The store's writer may still be making the last texts durable
        // when the screens have taken them all (on two busy cores, some
        // hundred long texts behind): their count is read once it has.
        cost.stored = saveHistory ? WaitForStored(run.all + 1, kFlatStoredMs) : Stored();
        program.Signal(SIGKILL);
        program.Wait(10000);
    }
};

// Distinct strangers writing once each, as many as the set-aside bound and
// more: once with history saved, once without (uins 430001-432000, then
// 440001-442000).
const FlatRun kSavedOn{.script = "saved-on.txt",
                       .prefix = "h",
                       .firstUin = kFirstStranger + 30000,
                       .turn = 0,
                       .warm = 0,
                       .all = 2000,
                       .distinct = "message_from",
                       .boundBytes = 0,
                       .what = "2000 strangers, history saved"};
const FlatRun kSavedOff{.script = "saved-off.txt",
                        .prefix = "n",
                        .firstUin = kFirstStranger + 40000,
                        .turn = 0,
                        .warm = 0,
                        .all = 2000,
                        .distinct = "message_from",
                        .boundBytes = 0,
                        .what = "2000 strangers, history not saved"};

// Two runs of the program, each signing in and taking 2,000 texts: about
// 12 s under the address sanitizer. Without saved history each stranger
// used to get a whole chat, which kept him listed: 36 MB and 187 s of the
// screens' thread against 7 MB and 4 s there.
TEST_F(ProgramIcqStrangersSavingOff, StrangersCostNoMoreThanTwiceWhatTheyCostWithHistorySaved) {
    RunCost on;
    ASSERT_NO_FATAL_FAILURE(RunCosting(kSavedOn, true, on));
    RunCost off;
    ASSERT_NO_FATAL_FAILURE(RunCosting(kSavedOff, false, off));
    for (const auto& [run, cost] : {std::pair{&kSavedOn, &on}, std::pair{&kSavedOff, &off}}) {
        std::cout << run->what << ": grown " << cost->GrownKib() << " KiB (resident "
                  << cost->before.residentKib << " KiB before), screens' thread " << cost->cpuMs
                  << " ms, " << cost->wallMs << " ms on the clock\n";
    }
    RecordProperty("grown_kib_saved", static_cast<int>(on.GrownKib()));
    RecordProperty("grown_kib_not_saved", static_cast<int>(off.GrownKib()));
    RecordProperty("cpu_ms_saved", static_cast<int>(on.cpuMs));
    RecordProperty("cpu_ms_not_saved", static_cast<int>(off.cpuMs));
    // The first run stored each of its texts once, the second none.
    EXPECT_EQ(on.stored.first, kSavedOn.all + 1);
    EXPECT_EQ(off.stored.first, on.stored.first) << "a text was stored with saving off";
    // Both as ratios; the screens' time as the processor counts it, which
    // the machine's other work does not stretch. An optimised build takes
    // 0.2-0.5 s, counted in 10-ms ticks: half a second is the least it is
    // held to twice of.
    EXPECT_LE(off.cpuMs, 2 * std::max(on.cpuMs, 500L))
        << "the screens' time without saved history, against " << on.cpuMs << " ms with it";
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(off.GrownKib(), 2 * std::max<std::size_t>(on.GrownKib(), 1024))
        << "grown without saved history, against " << on.GrownKib() << " KiB with it";
#endif
}

// As many strangers as an account keeps conversations of (100 listed,
// 1,000 set aside), each writing three texts of 8,000 bytes, in turn: once
// with history saved, once without (uins 450001-451100, then
// 460001-461100). Without it each conversation waiting unbuilt used to
// keep all three texts, the only copy of them: 56.8 MB against 5.2 MB.
const FlatRun kLongSavedOn{.script = "long-on.txt",
                           .prefix = "",
                           .firstUin = kFirstStranger + 50000,
                           .turn = 1100,
                           .warm = 0,
                           .all = 3300,
                           .distinct = "message_from",
                           .boundBytes = 0,
                           .what = "1100 strangers x 3 long texts, history saved",
                           .textBytes = kTextBytes};
const FlatRun kLongSavedOff{.script = "long-off.txt",
                            .prefix = "",
                            .firstUin = kFirstStranger + 60000,
                            .turn = 1100,
                            .warm = 0,
                            .all = 3300,
                            .distinct = "message_from",
                            .boundBytes = 0,
                            .what = "1100 strangers x 3 long texts, history not saved",
                            .textBytes = kTextBytes};

// Two runs of the program, each signing in and taking 3,300 texts of 8,000
// bytes: about 20 s under the address sanitizer.
TEST_F(ProgramIcqStrangersSavingOff, LongTextsOfAsManyStrangersAsAreKeptCostNoMoreThanTwice) {
    RunCost on;
    ASSERT_NO_FATAL_FAILURE(RunCosting(kLongSavedOn, true, on));
    RunCost off;
    ASSERT_NO_FATAL_FAILURE(RunCosting(kLongSavedOff, false, off));
    for (const auto& [run, cost] :
         {std::pair{&kLongSavedOn, &on}, std::pair{&kLongSavedOff, &off}}) {
        std::cout << run->what << ": grown " << cost->GrownKib() << " KiB (resident "
                  << cost->before.residentKib << " KiB before), screens' thread " << cost->cpuMs
                  << " ms, " << cost->wallMs << " ms on the clock\n";
    }
    RecordProperty("grown_kib_saved", static_cast<int>(on.GrownKib()));
    RecordProperty("grown_kib_not_saved", static_cast<int>(off.GrownKib()));
    EXPECT_EQ(on.stored.first, kLongSavedOn.all + 1);
    EXPECT_EQ(off.stored.first, on.stored.first) << "a text was stored with saving off";
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(off.GrownKib(), 2 * std::max<std::size_t>(on.GrownKib(), 1024))
        << "grown without saved history, against " << on.GrownKib() << " KiB with it";
#endif
}

// Strangers writing in turn at 100 texts a second, while the user answers
// Катя from her chat.
class ProgramIcqStrangersInTurn : public ProgramIcqStrangers {
protected:
    void SetUp() override { StartServer(programrun::OneAccountListing({programrun::Katya()})); }

    struct PacedCost {
        long cpuMs = 0;
        int texts = 0;
        long long ownSentMs = -1;
        double MsPerText() const { return texts > 0 ? static_cast<double>(cpuMs) / texts : 0; }
    };

    // The run's texts stored so far (their one-letter prefix tells them
    // from an earlier run's in the same file), once there are count or when
    // the time is up.
    int WaitForRunStored(const FlatRun& run, int count) {
        const std::string sql =
            "SELECT count(*) FROM TbHistoryMsg WHERE substr(message, 1, 2) = X'" +
            Hex(run.prefix.at(0)) + "00'";
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlatStoredMs);
        for (;;) {
            StoredDatabase database = Database();
            const int stored =
                database.IsOpen() ? std::atoi(database.Value(sql.c_str()).c_str()) : 0;
            if (stored >= count || std::chrono::steady_clock::now() >= end) {
                return stored;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    static std::string Hex(char c) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
        return hex;
    }

    // Катя's chat of an earlier run in the same folder is forgotten: her
    // chat opens empty, so that her mark shows only with her new text.
    void ForgetKatyasChat() {
        const fs::path file = m_folder.Path() / "data" / "vqz.dbs";
        if (!fs::exists(file)) {
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // Her uin as the database keeps it, UTF-16 little-endian.
        const std::string katya = "X'320032003200320032003200'";
        const std::string sql =
            "DELETE FROM TbHistoryMsg WHERE message_from = " + katya + " OR message_to = " + katya;
        const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(result, SQLITE_OK);
    }

    bool UserMessageSent() {
        for (const peer::RecordedSnac& s : m_server->Snacs()) {
            peer::Reader r(s.data);
            std::string to;
            if (s.server == peer::Server::Service && s.family == 0x0004 && s.subtype == 0x0006 &&
                r.Skip(10) && r.ByteString(to) && to == "222222") {
                return true;
            }
        }
        return false;
    }

    // The program signed in, Катя's chat open: the run's warm texts as fast
    // as the socket takes them, then its paced ones at 100 a second, Катя's
    // text among them, which the user answers at once. The screens' time is
    // counted over the paced texts.
    void RunPaced(const FlatRun& run, PacedCost& cost) {
        ASSERT_NO_FATAL_FAILURE(ForgetKatyasChat());
        const std::string name = run.script.substr(0, run.script.find('.'));
        Script script(m_folder);
        script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
        script.WaitForColour(programrun::kFirstRowAvatar, programrun::kAvatarSilhouette, kSignInMs);
        script.Tap(kKatyaRow).WaitForColour(kChatKey, kKeyBlue, kAnsweredMs);
        const fs::path chat = script.Dump(name + "-chat");
        // The user answers while the strangers' texts come.
        script.Live().WaitForColour(kFirstMark, kReceivedMark, kFlatStoredMs).Type("Hi Katya");
        const fs::path typed = script.Dump(name + "-typed");
        script.Tap(kChatSend).Wait(600000);
        Program program = Start(script.Finish(run.script), AllocatorCachesOff());
        ASSERT_TRUE(program.WaitForLine("dumped " + chat.string(), kSignInMs + 10000));
        ASSERT_TRUE(WaitForReadyClient(kSignInMs));
        ASSERT_TRUE(PushShort(run, 0, run.warm));
        ASSERT_EQ(WaitForRunStored(run, run.warm), run.warm);

        const long cpuBefore = programrun::ScreensThreadCpuMs(program.Pid());
        std::atomic<bool> pushed{true};
        // When Катя's text left the server: the user's answer, typed and
        // sent once it shows, reaches the server after the tap by no more
        // than it does after this. (The dump before the tap may reach the
        // test long after the tap, behind the program's other lines.)
        std::atomic<std::chrono::steady_clock::rep> katyaPushed{0};
        std::thread pacer([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = run.warm; i < run.all; ++i) {
                std::this_thread::sleep_until(start + (i - run.warm) * 10ms);
                if (i == run.warm + kKatyaAfter) {
                    katyaPushed = std::chrono::steady_clock::now().time_since_epoch().count();
                    if (!m_server->PushToClient(peer::Channel1Message("222222", "ну что?"))) {
                        pushed = false;
                        return;
                    }
                }
                if (!m_server->PushToClient(RunText(run, i))) {
                    pushed = false;
                    return;
                }
            }
        });
        const bool typedShown = program.WaitForLine("dumped " + typed.string(), kFlatStoredMs);
        const bool sent = m_server->WaitUntil([&] { return UserMessageSent(); }, 60s);
        if (sent && katyaPushed.load() != 0) {
            const std::chrono::steady_clock::time_point pushedAt{
                std::chrono::steady_clock::duration(katyaPushed.load())};
            cost.ownSentMs = programrun::MsSince(pushedAt);
        }
        pacer.join();
        ASSERT_TRUE(pushed.load()) << "the program stopped taking texts";
        ASSERT_TRUE(typedShown) << "Катя's text did not show in her chat";
        ASSERT_EQ(WaitForRunStored(run, run.all), run.all);
        cost.cpuMs = programrun::ScreensThreadCpuMs(program.Pid()) - cpuBefore;
        cost.texts = run.all - run.warm;
        program.Signal(SIGKILL);
        program.Wait(10000);
    }

    // Катя's row, the one contact of the list before any stranger writes,
    // and her chat's "Отправить".
    static constexpr Point kKatyaRow{120, 80};
    static constexpr Point kChatSend{55, 308};
    // Катя writes after this many of the paced texts.
    static constexpr int kKatyaAfter = 200;
};

// A hundred strangers, each writing once to warm up and then in turn
// (uins 470001-470100); two thousand, each writing once and then, forgotten
// since, again (uins 480001-482000).
const FlatRun kWithinTheBound{.script = "within.txt",
                              .prefix = "w",
                              .firstUin = kFirstStranger + 70000,
                              .turn = 100,
                              .warm = 100,
                              .all = 900,
                              .distinct = "message",
                              .boundBytes = 0,
                              .what = "100 strangers in turn"};
const FlatRun kPastTheBound{.script = "past.txt",
                            .prefix = "p",
                            .firstUin = kFirstStranger + 80000,
                            .turn = 2000,
                            .warm = 2000,
                            .all = 2800,
                            .distinct = "message",
                            .boundBytes = 0,
                            .what = "2000 strangers in turn"};

// The user's message reaches the server within this of the tap that sends
// it, measured from Катя's text that he answers, which comes before it. A sanitizer build runs the
// screens several times slower, and on a busy machine a turn of theirs takes many times a hand's
// pace.
#if defined(VELOTAK_ADDRESS_SANITIZER) || defined(VELOTAK_THREAD_SANITIZER)
constexpr long long kOwnSentMs = 6000;
#else
constexpr long long kOwnSentMs = 1000;
#endif

// Two runs of the program, each signing in and taking 800 texts at 100 a
// second after its warm ones (2,000 for the strangers past the bound): about
// 30 s under the address sanitizer, most of it the paced texts' own time.
TEST_F(ProgramIcqStrangersInTurn, AStrangerPastTheBoundCostsTheScreensLittleMoreThanOneWithinIt) {
    PacedCost within;
    ASSERT_NO_FATAL_FAILURE(RunPaced(kWithinTheBound, within));
    PacedCost past;
    ASSERT_NO_FATAL_FAILURE(RunPaced(kPastTheBound, past));
    for (const auto& [run, cost] :
         {std::pair{&kWithinTheBound, &within}, std::pair{&kPastTheBound, &past}}) {
        std::cout << run->what << ": screens' thread " << cost->cpuMs << " ms for " << cost->texts
                  << " texts, " << cost->MsPerText() << " ms a text; the user's answer reached "
                  << "the server " << cost->ownSentMs << " ms after Катя's text\n";
    }
    RecordProperty("cpu_ms_within", static_cast<int>(within.cpuMs));
    RecordProperty("cpu_ms_past", static_cast<int>(past.cpuMs));
    RecordProperty("own_sent_ms_past", static_cast<int>(past.ownSentMs));
    // The processor's time, which the machine's other work does not
    // stretch, counted in 10-ms ticks (0.5 s the least it is compared
    // with). Past the bound a text costs the screens 1.1-2.15 times what it
    // does within it, the runs' spread wider than the difference, now that
    // the contact list's rows wait under Катя's chat for the list to show
    // (1.3-2.45 while each stranger coming or going walked them; 2.1-2.85
    // while the badge, the contact keep and the nickname's write looked at
    // every stranger or synced the file; seven times when each stranger's
    // return remade every row): held to three, as twice is too near for
    // every run.
    EXPECT_LE(past.cpuMs, 3 * std::max(within.cpuMs, 500L))
        << "a text from a stranger past the bound, against one within it";
    for (const PacedCost* cost : {&within, &past}) {
        EXPECT_GE(cost->ownSentMs, 0) << "the user's message did not reach the server";
        EXPECT_LE(cost->ownSentMs, kOwnSentMs) << "the user's message was late";
    }
}

}  // namespace
