// The message archive's scroll bar over a conversation many stretches long,
// on the screens at 240x320, 480x640 and 320x240, the archive slid in from
// the chat menu as the user opens it. Through pages of the finger, flicks
// that coast, presses of the bar's arrows and track and moves of its thumb,
// every picture the window shows has the thumb tell the place of the sight
// in the whole conversation: it moves one way while the sight does, its
// place on the track lies between the places of the sight's top and
// bottom, and it rests at the ends of the track at the first and the last
// message.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "screens/CArchiveView.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ui/ScrollbarRows.h"
#include "ui/CBmp.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"
#include "ui/SkinImages.h"

namespace {

// Several stretches of messages of one to six lines.
constexpr int kMessages = 400;

// Runs of one to three messages by each side, of 20 to 200 characters, each
// starting with its number.
HistoryMsgRecord Message(int account, int i) {
    const bool hers = (i / 2 + i / 3) % 2 == 0;
    HistoryMsgRecord record;
    record.account = account;
    record.message_from = hers ? u"anna@example.ru" : u"me@example.ru";
    record.message_to = hers ? u"me@example.ru" : u"anna@example.ru";
    record.sender = hers ? u"Анна" : u"Я";
    record.type = hers ? CMessageDlg::kTypeContact : CMessageDlg::kTypeUser;
    record.time = LocalTimeOn(12, 14, 8 + i / 60, i % 60);
    std::u16string text = u"№";
    for (char digit : std::to_string(i)) {
        text.push_back(static_cast<char16_t>(digit));
    }
    text += u":";
    const size_t length = 20 + static_cast<size_t>(i * 37 % 180);
    while (text.size() < length) {
        text += u" слово";
    }
    record.message = text;
    return record;
}

// Colours that differ by no more than the back buffer's rounding.
bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int difference =
            static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(difference) > 4) {
            return false;
        }
    }
    return true;
}

// Lets the test look at every picture as it is shown.
class CWatchedMainWin : public CMainWin {
public:
    void PresentBackBuffer() override {
        if (onPresent) {
            onPresent();
        }
        CMainWin::PresentBackBuffer();
    }
    std::function<void()> onPresent;
};

// A picture: where the sight was and what it showed of the bar.
struct Reading {
    // The places in the whole conversation, in messages, of the sight's top
    // and bottom lines.
    double top = 0;
    double bottom = 0;
    // The screen rows of the grip painted (-1: none), of the grip of the
    // thumb the bar held, and of the grip at either end of the track.
    int grip = -1;
    int held = -1;
    int trackTop = 0;
    int trackBottom = 0;
};

// The picture shows the thumb the bar holds, and its place on the track lies
// between the places of the sight's top and bottom (the track's rows are
// whole: one row of slack).
::testing::AssertionResult Tells(const Reading& r) {
    std::ostringstream where;
    where << "sight " << r.top << " to " << r.bottom << " of " << kMessages << ", grip at "
          << r.grip << " on a track of " << r.trackTop << "-" << r.trackBottom;
    if (r.grip != r.held) {
        return ::testing::AssertionFailure()
               << where.str() << ": the screen shows another thumb than the bar holds (" << r.held
               << ")";
    }
    const double travel = r.trackBottom - r.trackTop;
    const double told = (r.grip - r.trackTop) / travel;
    if (told < r.top / kMessages - 1 / travel || told > r.bottom / kMessages + 1 / travel) {
        return ::testing::AssertionFailure() << where.str() << ": the thumb tells " << told;
    }
    return ::testing::AssertionSuccess() << where.str();
}

class ArchiveBar : public ChatTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    void TearDown() override {
        if (m_window != nullptr) {
            m_window->onPresent = nullptr;
        }
        ChatTest::TearDown();
    }

    // The conversation stored, its chat opened and the archive slid in from
    // the chat menu; it opens at the end of the conversation. From then on
    // every picture shown is read.
    void OpenArchive() {
        setenv("TZ", "UTC", 1);
        tzset();
        StartWithContacts<CWatchedMainWin>();
        m_window = static_cast<CWatchedMainWin*>(&Win());
        IHistoryStorage* store = CHistoryStorage::GetInstance();
        for (int i = 0; i < kMessages; ++i) {
            store->AddMessage(Message(m_accountId, i));
        }
        CMessageDlg* chat = Open(m_anna);
        Choose(OpenChatMenu(chat), u"Архив сообщений...");
        Tick(5);
        Paint();
        m_view = Find<CArchiveView>();
        ASSERT_NE(m_view, nullptr);
        m_scroll = m_view->GetScrollView();
        m_bar = m_scroll->GetBar();
        ASSERT_NE(m_bar, nullptr);
        m_grip = SkinImage(CScrollbar::kGripImage);
        ASSERT_NE(m_grip, nullptr);
        ASSERT_GT(m_bar->GetTravel(), 0);
        // Gestures last what the test says.
        m_scroll->SetClock([this] { return m_now; });
        m_window->onPresent = [this] { m_pictures.push_back(Read()); };
        m_seen = Read();
    }

    // The place in the whole conversation, in messages, of the content's
    // line y: the shown message there and how far into it.
    double PlaceOf(int y) const {
        const size_t shown = m_view->GetShownCount();
        size_t i = 0;
        while (i + 1 < shown && m_view->GetShownTop(i + 1) <= y) {
            ++i;
        }
        const int start = m_view->GetShownTop(i);
        const int end = i + 1 < shown ? m_view->GetShownTop(i + 1) : m_view->GetLines().totalHeight;
        const double into = static_cast<double>(y - start) / std::max(1, end - start);
        return static_cast<double>(m_view->GetStretchFirst() + i) + std::clamp(into, 0.0, 1.0);
    }

    bool AtFirst() const { return m_view->GetStretchFirst() == 0 && m_scroll->GetContentY() == 0; }
    bool AtLast() const {
        return m_view->GetStretchEnd() == static_cast<size_t>(kMessages) &&
               m_scroll->GetContentY() == m_scroll->GetHeight() - m_scroll->GetContentHeight();
    }

    // The screen row from which the bar's column shows the grip's picture;
    // -1 where it shows nowhere.
    int PaintedGrip() const {
        const int column = m_grip->GetWidth() / 2;
        const int x = m_bar->GetAbsX() + column;
        const int top = m_bar->GetAbsY();
        for (int y = top; y + m_grip->GetHeight() <= top + m_bar->GetHeight(); ++y) {
            bool shows = true;
            for (int row = 0; row < m_grip->GetHeight() && shows; ++row) {
                shows = Near(Pixel(x, y + row), m_grip->GetPixel(column, row, false));
            }
            if (shows) {
                return y;
            }
        }
        return -1;
    }
    // The screen row of the grip of a thumb whose top is at that row of the
    // bar.
    int GripOfThumbAt(int thumbY) const {
        return m_bar->GetAbsY() + thumbY + (m_bar->GetThumbHeight() - m_grip->GetHeight()) / 2;
    }
    int UpArrowHeight() const { return SkinImage(CScrollbar::kUpArrowImage)->GetHeight(); }

    // The picture in the back buffer and the state it should show.
    Reading Read() const {
        const int top = -m_scroll->GetContentY();
        Reading r;
        r.top = PlaceOf(top);
        r.bottom = PlaceOf(top + m_scroll->GetHeight());
        r.grip = PaintedGrip();
        r.held = GripOfThumbAt(m_bar->GetThumbY());
        r.trackTop = GripOfThumbAt(UpArrowHeight());
        r.trackBottom = GripOfThumbAt(UpArrowHeight() + m_bar->GetTravel());
        return r;
    }

    // Every picture shown since the last look, then the screen as it is:
    // each tells the place, the sight went that way or stood, the thumb did
    // not go back.
    void Seen(int direction, const std::string& how) {
        std::vector<Reading> pictures;
        pictures.swap(m_pictures);
        pictures.push_back(Read());
        for (size_t i = 0; i < pictures.size() && !HasFailure(); ++i) {
            const Reading& now = pictures[i];
            const std::string which = how + ", picture " + std::to_string(i);
            EXPECT_TRUE(Tells(now)) << which;
            EXPECT_GE(direction * (m_seen.top - now.top), 0)
                << which << ": the sight went back from " << m_seen.top << " to " << now.top;
            EXPECT_GE(direction * (m_seen.grip - now.grip), 0)
                << which << ": the thumb went back from " << m_seen.grip << " to " << now.grip;
            m_seen = now;
        }
    }
    // Seen after a move that must take the sight that way.
    void Moved(int direction, const std::function<void()>& move, const std::string& how) {
        const double from = m_seen.top;
        move();
        Seen(direction, how);
        EXPECT_GT(direction * (from - m_seen.top), 0) << how << ": the sight stood";
    }

    // Moves by the move given until the end that way is reached (direction
    // 1: towards the first message), looking at the screen after each; at
    // the end the thumb rests at the end of its track.
    void MoveToTheEnd(int direction, const std::function<void()>& move, const std::string& how,
                      bool everyMoveMoves = true) {
        const auto atEnd = [&] { return direction > 0 ? AtFirst() : AtLast(); };
        for (int i = 0; i < 5000 && !atEnd() && !HasFailure(); ++i) {
            const std::string which = how + " " + std::to_string(i);
            if (everyMoveMoves) {
                Moved(direction, move, which);
            } else {
                move();
                Seen(direction, which);
            }
        }
        EXPECT_TRUE(atEnd()) << how;
        EXPECT_EQ(m_seen.grip, direction > 0 ? m_seen.trackTop : m_seen.trackBottom)
            << how << ": the thumb does not rest at the end of its track";
    }

    // A stroke of the finger over the history from one edge towards the
    // other (direction 1: the content down, towards the first message),
    // moved in a few steps that each take step milliseconds, and let go;
    // the screen is looked at after each move of the finger.
    void Stroke(int direction, int length, uint32_t step) {
        const int x = m_scroll->GetAbsX() + (m_scroll->GetWidth() - m_bar->GetWidth()) / 2;
        const int margin = 4 * GetScale();
        const int from = direction > 0 ? m_scroll->GetAbsY() + margin
                                       : m_scroll->GetAbsY() + m_scroll->GetHeight() - margin;
        Win().DispatchMouse(kMousePressFirst, x, from);
        Win().DispatchMouse(kMousePress, x, from);
        constexpr int kMoves = 4;
        for (int move = 1; move <= kMoves; ++move) {
            m_now += step;
            Win().DispatchMouse(kMouseMove, x, from + direction * length * move / kMoves);
            Seen(direction, "a move of the finger");
        }
        m_now += step;
        Win().DispatchMouse(kMouseUp, x, from + direction * length);
        Turn();
    }
    // A page of the finger: a stroke of a screen's height over 2.5 s, which
    // stops dead at the release.
    void FingerPage(int direction) {
        Stroke(direction, m_scroll->GetHeight() - 8 * GetScale(), 500);
    }
    // Taps the bar at that row of it.
    void TapBar(int y) { Tap(m_bar->GetAbsX() + m_bar->GetWidth() / 2, m_bar->GetAbsY() + y); }

    CWatchedMainWin* m_window = nullptr;
    CArchiveView* m_view = nullptr;
    CScrollableWidget* m_scroll = nullptr;
    CScrollbar* m_bar = nullptr;
    const CBmp* m_grip = nullptr;
    uint32_t m_now = 1000;
    // The pictures shown since the test last looked, and the last it saw.
    std::vector<Reading> m_pictures;
    Reading m_seen;
};

// Page by page of the finger from the end to the first message and back,
// through every stretch laid out on the way. About 90 pages each way, each
// repainting the archive at every move of the finger: near 10 s at 480x640
// under ASan.
TEST_P(ArchiveBar, TheThumbTellsThePlaceThroughFingerPages) {
    OnScreen(GetParam(), [&] {
        ASSERT_NO_FATAL_FAILURE(OpenArchive());
        EXPECT_TRUE(AtLast());
        EXPECT_EQ(m_seen.grip, m_seen.trackBottom) << "opened at the end";
        std::set<size_t> stretches;
        for (int direction : {1, -1}) {
            MoveToTheEnd(
                direction,
                [&] {
                    FingerPage(direction);
                    stretches.insert(m_view->GetStretchFirst());
                },
                direction > 0 ? "paging up" : "paging down");
            ASSERT_FALSE(HasFailure());
        }
        EXPECT_GE(stretches.size(), 4u) << "the conversation should be several stretches long";
    });
}

// Flicks that coast, looked at after every tick of the coast, up to the
// first message and down to the last.
TEST_P(ArchiveBar, TheThumbTellsThePlaceThroughAFlicksCoast) {
    OnScreen(GetParam(), [&] {
        ASSERT_NO_FATAL_FAILURE(OpenArchive());
        for (int direction : {1, -1}) {
            // Each step either a flick or a tick of its coast.
            MoveToTheEnd(
                direction,
                [&] {
                    if (m_scroll->GetDragState() == CScrollableWidget::kCoasting) {
                        Tick();
                    } else {
                        Stroke(direction, m_scroll->GetHeight() / 2, 20);
                        ASSERT_EQ(m_scroll->GetDragState(), CScrollableWidget::kCoasting);
                    }
                },
                direction > 0 ? "flicking up" : "flicking down",
                // The last tick of a coast may be too slow to move.
                false);
            ASSERT_FALSE(HasFailure());
        }
    });
}

// The bar's keys: presses on its track beside the thumb up to the first
// message and down to the last, and its arrows.
TEST_P(ArchiveBar, TheThumbTellsThePlaceThroughPressesOfTheBar) {
    OnScreen(GetParam(), [&] {
        ASSERT_NO_FATAL_FAILURE(OpenArchive());
        const int up = UpArrowHeight();
        const int trackEnd =
            m_bar->GetHeight() - SkinImage(CScrollbar::kDownArrowImage)->GetHeight();
        const int downArrow = (trackEnd + m_bar->GetHeight()) / 2;
        // The arrow where the thumb leaves no track beside it.
        MoveToTheEnd(
            1,
            [&] {
                const int thumb = m_bar->GetThumbY();
                TapBar(thumb > up ? (up + thumb) / 2 : up / 2);
            },
            "the track above");
        for (int i = 0; i < 20 && !HasFailure(); ++i) {
            Moved(
                -1, [&] { TapBar(downArrow); }, "the down arrow " + std::to_string(i));
        }
        MoveToTheEnd(
            -1,
            [&] {
                const int below = m_bar->GetThumbY() + m_bar->GetThumbHeight();
                TapBar(below + 1 < trackEnd ? (below + trackEnd) / 2 + 1 : downArrow);
            },
            "the track below");
        for (int i = 0; i < 20 && !HasFailure(); ++i) {
            Moved(
                1, [&] { TapBar(up / 2); }, "the up arrow " + std::to_string(i));
        }
    });
}

// Taps on the track's lowest row, just above the down arrow, from three
// quarters down the conversation page down to the last message, however near
// the thumb comes to the finger. A tap on the thumb, at its top, middle and
// bottom rows, moves nothing, at the end, in the middle and at the start.
// Texts from the contact arrive all the while. (Each tap on the thumb used to
// take the place back from the thumb's row, a little above the place it
// held: the thumb crept up under a finger that kept tapping it.)
TEST_P(ArchiveBar, TapsOnTheTracksLowestRowReachTheLastMessageAndOnTheThumbNothing) {
    OnScreen(GetParam(), [&] {
        ASSERT_NO_FATAL_FAILURE(OpenArchive());
        int texts = 0;
        const auto tapBar = [&](int y) {
            m_session->Deliver(m_anna, u"Текст " + std::u16string(1, u'0' + texts++ % 10));
            TapBar(y);
            Deliver();
        };
        // From three quarters down: the thumb comes under the finger near
        // the end.
        m_bar->Scroll(m_bar->GetContentLength() * 3 / 4);
        Turn();
        ASSERT_FALSE(AtLast());
        m_pictures.clear();
        m_seen = Read();
        const int lowest =
            m_bar->GetHeight() - SkinImage(CScrollbar::kDownArrowImage)->GetHeight() - 1;
        // The row is as many pixels high as the scale: each in turn.
        int taps = 0;
        MoveToTheEnd(
            -1, [&] { tapBar(lowest - taps++ % GetScale()); }, "the track's lowest row");
        ASSERT_FALSE(HasFailure());

        for (double place : {1.0, 0.5, 0.0}) {
            if (place < 1) {
                m_bar->Scroll(static_cast<int>(place * m_bar->GetContentLength()));
                Turn();
            }
            const int contentY = m_scroll->GetContentY();
            const size_t first = m_view->GetStretchFirst();
            const int position = m_bar->GetPosition();
            const int thumb = m_bar->GetThumbY();
            for (int row : {thumb, thumb + m_bar->GetThumbHeight() / 2,
                            thumb + m_bar->GetThumbHeight() - 1}) {
                tapBar(row);
                EXPECT_EQ(m_scroll->GetContentY(), contentY) << "a tap on the thumb at " << place;
                EXPECT_EQ(m_view->GetStretchFirst(), first);
                EXPECT_EQ(m_bar->GetPosition(), position);
                EXPECT_EQ(m_bar->GetThumbY(), thumb);
            }
        }
        EXPECT_EQ(Stored(u"anna@example.ru").size(), static_cast<size_t>(kMessages + texts))
            << "every text came";
    });
}

// The finger resting in the track's last thumb-height at an end: 8 pixels
// above the down arrow, at the upper edge of that span, and on the lowest
// row drawn as track (the arrow's margin), from the first message, the
// middle and three quarters down; one tap shows the last message, the thumb
// at the end of its track. At the top likewise, just below the up arrow and
// at the span's lower edge: the first message. (Paging from there stopped
// with the thumb under the finger, messages short of the end; the arrows
// took the rows of their margins.)
TEST_P(ArchiveBar, ATapInTheTracksEndSpanShowsThatEndsMessage) {
    OnScreen(GetParam(), [&] {
        ASSERT_NO_FATAL_FAILURE(OpenArchive());
        const int up = UpArrowHeight();
        const int down = SkinImage(CScrollbar::kDownArrowImage)->GetHeight();
        const int trackEnd = m_bar->GetHeight() - down;
        const int thumb = m_bar->GetThumbHeight();
        const testsupport::PixelReader pixel = [&](int x, int y) { return Pixel(x, y); };
        // Each read where the thumb stands at the other end.
        const int highest = testsupport::HighestTrackRow(pixel, *m_bar, up);
        m_bar->Scroll(0);
        Turn();
        Paint();
        const int lowest = testsupport::LowestTrackRow(pixel, *m_bar, down);
        ASSERT_GT(highest, 0);
        ASSERT_GE(lowest, trackEnd - 1);
        const auto from = [&](double place) {
            m_bar->Scroll(static_cast<int>(place * m_bar->GetContentLength()));
            Turn();
            Paint();
            m_pictures.clear();
            m_seen = Read();
        };
        for (int row : {trackEnd - 8, trackEnd - thumb, lowest}) {
            for (double place : {0.0, 0.5, 0.75}) {
                const std::string how =
                    "a tap at row " + std::to_string(row) + " from " + std::to_string(place);
                from(place);
                ASSERT_LT(m_bar->GetThumbY() + thumb, trackEnd - thumb) << how;
                TapBar(row);
                Seen(-1, how);
                EXPECT_TRUE(AtLast()) << how;
                EXPECT_EQ(m_seen.grip, m_seen.trackBottom) << how;
            }
        }
        for (int row : {highest, up + thumb - 1}) {
            for (double place : {1.0, 0.5, 0.25}) {
                const std::string how =
                    "a tap at row " + std::to_string(row) + " from " + std::to_string(place);
                from(place);
                ASSERT_GT(m_bar->GetThumbY(), up + thumb) << how;
                TapBar(row);
                Seen(1, how);
                EXPECT_TRUE(AtFirst()) << how;
                EXPECT_EQ(m_seen.grip, m_seen.trackTop) << how;
            }
        }
    });
}

// The thumb drawn by the finger to the top of the track and down to its
// bottom, a row at a time: it stays under the finger, and the sight goes
// with it to the first message and to the last.
TEST_P(ArchiveBar, TheThumbTellsThePlaceWhileTheFingerDrawsIt) {
    OnScreen(GetParam(), [&] {
        ASSERT_NO_FATAL_FAILURE(OpenArchive());
        const int x = m_bar->GetAbsX() + m_bar->GetWidth() / 2;
        for (int direction : {1, -1}) {
            const int start = m_seen.grip;
            const int pressed = start + m_grip->GetHeight() / 2;
            Win().DispatchMouse(kMousePressFirst, x, pressed);
            Win().DispatchMouse(kMousePress, x, pressed);
            for (int moved = GetScale();; moved += GetScale()) {
                const int to = start - direction * moved;
                Win().DispatchMouse(kMouseMove, x, to + m_grip->GetHeight() / 2);
                Seen(direction, "the thumb drawn " + std::to_string(moved));
                const int wanted = std::clamp(to, m_seen.trackTop, m_seen.trackBottom);
                ASSERT_NEAR(m_seen.grip, wanted, 1) << "the thumb left the finger";
                if (wanted != to) {
                    break;
                }
            }
            Win().DispatchMouse(kMouseUp, x, m_seen.grip + m_grip->GetHeight() / 2);
            Turn();
            Seen(direction, "the thumb let go");
            EXPECT_TRUE(direction > 0 ? AtFirst() : AtLast());
            EXPECT_EQ(m_seen.grip, direction > 0 ? m_seen.trackTop : m_seen.trackBottom);
        }
    });
}

// The thumb put at the place of the middle of the last message laid out,
// whose sight reaches past the end of the stretch: the sight shows that
// place and the bar tells it back, as anywhere else.
TEST_P(ArchiveBar, TheThumbPutAtTheLastMessageOfAStretchStaysThere) {
    OnScreen(GetParam(), [&] {
        ASSERT_NO_FATAL_FAILURE(OpenArchive());
        m_bar->Scroll(0);
        ASSERT_TRUE(AtFirst());
        const size_t end = m_view->GetStretchEnd();
        ASSERT_LT(end, static_cast<size_t>(kMessages));
        const double place = (static_cast<double>(end) - 0.5) / kMessages;
        m_bar->Scroll(static_cast<int>(place * m_bar->GetContentLength()));
        const Reading r = Read();
        EXPECT_TRUE(Tells(r));
        EXPECT_LE(r.top, place * kMessages);
        EXPECT_GE(r.bottom, place * kMessages);
        const double told = static_cast<double>(m_bar->GetPosition()) / m_bar->GetContentLength();
        EXPECT_NEAR(told, place, 0.001) << "the bar tells another place than the thumb was put at";
    });
}

// The middle of the conversation reached by finger pages from its end, as
// the pages left the screen: the thumb halfway down its track, nothing of it
// left elsewhere.
TEST_P(ArchiveBar, TheMiddleOfTheConversationReachedByTheFinger) {
    OnScreen(GetParam(), [&] {
        ASSERT_NO_FATAL_FAILURE(OpenArchive());
        while (m_seen.top > kMessages / 2 && !HasFailure()) {
            Moved(
                1, [&] { FingerPage(1); }, "paging up");
        }
        EXPECT_TRUE(testsupport::MatchesGolden(
            "screens", std::string("archive_middle_") + GetParam().name, View()));
    });
}

#if defined(VELOTAK_THREAD_SANITIZER)
// The larger screen draws through the same code with four times the pixels,
// which under the thread checker takes a minute and watches no thread the
// smaller ones do not: it is checked in the other builds.
INSTANTIATE_TEST_SUITE_P(Sizes, ArchiveBar,
                         ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"320x240", 1}),
                         ScreenSizeName);
#else
INSTANTIATE_TEST_SUITE_P(Sizes, ArchiveBar,
                         ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"480x640", 2},
                                           ScreenSize{"320x240", 1}),
                         ScreenSizeName);
#endif

}  // namespace
