// A stranger's flood of long texts, then his message archive opened on the
// real program against the fake OSCAR server: the archive lays out only what
// is around the sight, so opening it, taking it to the start of the
// conversation and back to the end costs the program a bounded amount of
// memory, read from the kernel's account of the process (resident and
// peak), not timed. The first and the last text are both reached, as the
// program's own pictures show.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <iostream>
#include <string>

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
using programrun::Picture;
using programrun::Point;
using programrun::Program;
using programrun::Script;

constexpr char kContactUin[] = "222222";
constexpr char kStrangerUin[] = "333333";

// The flood of the stranger: 600 texts of 65,000 bytes, the client keeps
// the start of each; the last one short, so that its time shows at the
// bottom of the archive's end.
constexpr int kLongTexts = 600;
constexpr std::size_t kLongTextBytes = 65000;
constexpr std::size_t kLastTextBytes = 120;

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kAccountButton{12, 12};
// Katya's status picture in the list, coloured once she is online: the
// test's sign to the script that the flood is stored.
constexpr Point kContactStatus{62, 66};
constexpr uint32_t kOnlineStatus = 0x2FB344;
constexpr Point kStrangerRow{120, 160};  // "333333" under "Без группы"
constexpr Point kChatMenu{210, 12};
// The chat's menu button at that place once the chat is in place, darkened
// once its menu is over it.
constexpr uint32_t kChatMenuButton = 0x195CAC;
constexpr uint32_t kChatMenuShaded = 0x1E4E8E;
constexpr Point kArchiveItem{120, 112};  // "Архив сообщений..."
// The archive's scroll bar: the middle of its thumb's grip at the bottom of
// its track when the archive opens, and at the top once taken there.
constexpr Point kGripAtEnd{231, 266};
constexpr Point kGripAtTop{231, 67};
constexpr uint32_t kGrip = 0x749FD4;
constexpr Point kTrackTop{231, 52};
constexpr Point kTrackBottom{231, 290};
// A finger's drag down the conversation, from the bottom of the view to its
// top.
constexpr Point kDragFrom{110, 270};
constexpr Point kDragTo{110, 70};
constexpr int kDrags = 6;

// The history view of the archive on the screen.
constexpr int kViewTop = 52;
constexpr int kViewBottom = 282;
constexpr int kViewRight = 222;
// Names and times of the contact's messages.
constexpr uint32_t kContactColour = 0xE74517;

constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 800;
constexpr int kStoredMs = 180000;
// Room for an archive that lays out more than it should, so that its cost is
// measured rather than its time.
constexpr int kArchiveMs = 120000;

// What opening the archive of the flood and taking it from its end to its
// start and back may cost over what the program held before the flood:
// the flood's own cost in the chat (under 20 MB) and a stretch of the
// archive. Measured: see the notes of this branch.
constexpr std::size_t kGrowthBound = 30u << 20;

// Rows of the picture, from top to bottom, in which the colour shows
// within the archive's history view.
int RowsShowing(const Picture& picture, uint32_t colour, int top, int bottom) {
    int rows = 0;
    for (int y = top; y < bottom && y < picture.height; ++y) {
        for (int x = 0; x < kViewRight && x < picture.width; ++x) {
            if (picture.At(x, y) == colour) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

class ProgramArchiveFlood : public programrun::ProgramIcqTest {
protected:
    void SetUp() override { StartServer(programrun::OneAccountListing({programrun::Katya()})); }
};

// 15 to 25 s under the address sanitizer, over 10 s: the sign-in, 600 long
// texts read, shown and stored, and the archive taken through.
TEST_F(ProgramArchiveFlood, TheArchiveOfAStrangersFloodCostsABoundedAmountOfMemory) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, programrun::kSignedInGreen, kSignInMs);
    const fs::path signedIn = script.Dump("signed-in");
    script.WaitForColour(kContactStatus, kOnlineStatus, kStoredMs);
    script.Dump("list");
    script.Tap(kStrangerRow).WaitForColour(kChatMenu, kChatMenuButton, kArchiveMs);
    script.Dump("chat");
    script.Tap(kChatMenu).WaitForColour(kChatMenu, kChatMenuShaded, kArchiveMs);
    script.Dump("menu");
    // Dumped once the archive has been built, however long that took: its
    // cost is read then, whatever comes after.
    script.Tap(kArchiveItem).Wait(kScreenMs);
    const fs::path opened = script.Dump("opened");
    script.WaitForColour(kGripAtEnd, kGrip, kArchiveMs);
    const fs::path end = script.Dump("end");
    script.Press(kGripAtEnd).Move({kGripAtEnd.x, 200}).Move({kGripAtEnd.x, 120});
    script.Move(kTrackTop).Release(kTrackTop).WaitForColour(kGripAtTop, kGrip, kArchiveMs);
    const fs::path top = script.Dump("top");
    for (int i = 0; i < kDrags; ++i) {
        script.Press(kDragFrom).Move({kDragFrom.x, 250}).Move({kDragFrom.x, 160});
        script.Move(kDragTo).Release(kDragTo).Wait(kScreenMs);
    }
    script.Dump("down");
    script.Press(kGripAtTop).Move({kGripAtTop.x, 150}).Move({kGripAtTop.x, 250});
    script.Move(kTrackBottom).Release(kTrackBottom).WaitForColour(kGripAtEnd, kGrip, kArchiveMs);
    const fs::path endAgain = script.Dump("end-again");
    script.Wait(600000);
    Program program = Start(script.Finish("archive.txt"), programrun::AllocatorCachesOff());
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    const programrun::MemoryGrowth growth(program.Pid());

    for (int i = 1; i <= kLongTexts; ++i) {
        const std::size_t bytes = i == kLongTexts ? kLastTextBytes : kLongTextBytes;
        ASSERT_TRUE(m_server->PushToClient(
            peer::Channel2Message(kStrangerUin, programrun::LongText(bytes, i))));
    }
    const int stored = WaitForStoredFrom(kStrangerUin, kLongTexts, kStoredMs);
    ASSERT_EQ(stored, kLongTexts) << "the texts were not all shown and stored";
    // Katya comes online: the script goes on to the stranger's archive.
    ASSERT_TRUE(m_server->PushToClient(peer::UserOnline(kContactUin, 0)));
    const bool wasOpened = program.WaitForLine("dumped " + opened.string(), kStoredMs + kArchiveMs);
    const programrun::Memory atOpen = programrun::ReadMemory(program.Pid());
    const bool wentThrough =
        wasOpened && program.WaitForLine("dumped " + endAgain.string(), 3 * kArchiveMs);
    const programrun::Memory after = wentThrough ? programrun::ReadMemory(program.Pid()) : atOpen;
    const std::size_t peakKib = std::max(atOpen.peakKib, after.peakKib);
    const std::size_t grownKib = growth.GrownKib(peakKib);
    std::cout << kLongTexts << " texts, the archive opened, taken to its start and back: resident "
              << growth.Before().residentKib << " KiB before the flood, " << atOpen.residentKib
              << " KiB with the archive open, " << after.residentKib << " KiB after, "
              << growth.Told(peakKib, kGrowthBound / 1024) << "\n";
    RecordProperty("grown_kib", static_cast<int>(grownKib));
#ifndef VELOTAK_THREAD_SANITIZER
    EXPECT_LE(grownKib, kGrowthBound / 1024) << "the archive's peak grew past its bound";
#endif
    ASSERT_TRUE(wasOpened) << "the archive did not open";
    ASSERT_TRUE(wentThrough) << "the archive was not taken to its start and back";

    // The first text under its header (the stranger's name in the
    // contact's colour) at the top of the view; the last, short text's
    // time near the bottom at either end; the thumb at either end of its
    // track (the script waited for it there).
    const Picture atEnd = programrun::ReadPpm(end);
    const Picture atTop = programrun::ReadPpm(top);
    const Picture again = programrun::ReadPpm(endAgain);
    ASSERT_GT(atEnd.width, 0);
    ASSERT_GT(atTop.width, 0);
    ASSERT_GT(again.width, 0);
    EXPECT_GT(RowsShowing(atTop, kContactColour, kViewTop, kViewTop + 30), 0)
        << "the start of the conversation is not in sight at the top";
    EXPECT_GT(RowsShowing(atEnd, kContactColour, kViewBottom - 60, kViewBottom), 0)
        << "the last text is not in sight at the end";
    EXPECT_GT(RowsShowing(again, kContactColour, kViewBottom - 60, kViewBottom), 0)
        << "the last text is not in sight at the end again";
    EXPECT_EQ(atTop.At(kGripAtTop.x, kGripAtTop.y), kGrip);
    EXPECT_NE(atTop.At(kGripAtEnd.x, kGripAtEnd.y), kGrip);
    EXPECT_EQ(atEnd.At(kGripAtEnd.x, kGripAtEnd.y), kGrip);
    EXPECT_NE(atEnd.At(kGripAtTop.x, kGripAtTop.y), kGrip);
    program.Signal(SIGKILL);
    program.Wait(10000);
}

}  // namespace
