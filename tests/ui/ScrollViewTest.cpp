// The scroll view and its bar: the bar's geometry, tap versus drag, coasting
// on the waiter's ticks, the bounds, and pictures of a view with its bar.
#include <vector>

#include "tests/support/ui/ScrollbarRows.h"
#include "tests/ui/ScopedSkin.h"
#include "tests/ui/WidgetTestUtil.h"
#include "ui/CButton.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"
#include "ui/SkinImages.h"

#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------- the bar

struct BarCase {
    const char* name;
    int height;
    int contentLength;
    int thumbHeight;
    int travel;
    int storedLength;
};

class ScrollbarGeometry : public ::testing::TestWithParam<BarCase> {};

TEST_P(ScrollbarGeometry, ThumbAndTravelFollowTheContent) {
    ScopedSkin skin(1);
    ASSERT_TRUE(skin.Loaded());
    const BarCase& c = GetParam();
    testsupport::HeadlessRoot ui;
    auto* bar = ui.Add(new CScrollbar(1));
    bar->SetHeight(c.height);
    bar->SetContentLength(c.contentLength);
    EXPECT_EQ(c.thumbHeight, bar->GetThumbHeight());
    EXPECT_EQ(c.travel, bar->GetTravel());
    EXPECT_EQ(c.storedLength, bar->GetContentLength());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollbarGeometry,
                         ::testing::Values(BarCase{"LongContent", 224, 600, 66, 134, 600},
                                           BarCase{"ZeroLengthMeansOwnTrack", 100, 0, 76, 0, 76},
                                           BarCase{"ContentFitsTrack", 224, 150, 200, 0, 150},
                                           BarCase{"NoRoomForTrack", 20, 600, 0, -4, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scrollbar, ThumbFollowsPositionAndClamps) {
    ScopedSkin skin(1);
    testsupport::HeadlessRoot ui;
    auto* bar = ui.Add(new CScrollbar(1));
    bar->SetHeight(224);
    bar->SetContentLength(600);
    bar->OnScroll(nullptr, 300);
    EXPECT_EQ(12 + 67, bar->GetThumbY());
    bar->OnScroll(nullptr, 900);
    EXPECT_EQ(600, bar->GetPosition());
    EXPECT_EQ(12 + 134, bar->GetThumbY());
    bar->OnScroll(nullptr, -5);
    EXPECT_EQ(0, bar->GetPosition());
    EXPECT_EQ(12, bar->GetThumbY());
}

// A bar without travel must neither divide by it nor move its thumb out of
// the track, whatever is pressed.
TEST(Scrollbar, WithoutTravelPressesAndDragsAreHarmless) {
    ScopedSkin skin(1);
    testsupport::HeadlessRoot ui;
    auto* bar = ui.Add(new CScrollbar(1));
    bar->SetHeight(20);
    bar->SetContentLength(600);
    ASSERT_LE(bar->GetTravel(), 0);
    ui.Paint();
    for (int y : {2, 10, 18}) {
        ui.Press(4, y);
        ui.Move(4, y + 30);
        ui.Release(4, y + 30);
        EXPECT_EQ(12, bar->GetThumbY()) << y;
    }
    EXPECT_LE(bar->GetPosition(), 600);
}

// Down steps by 40 x scale; up steps by 40 x scale x height / travel.
TEST(Scrollbar, ArrowStepsAndListenersHearThem) {
    ScopedSkin skin(1);
    testsupport::HeadlessRoot ui;
    auto* bar = ui.Add(new CScrollbar(1));
    bar->SetHeight(224);
    bar->SetContentLength(600);
    struct Listener : IScrollHandler {
        void OnScroll(CWidget*, int value) override { values.push_back(value); }
        std::vector<int> values;
    } listener;
    bar->AddListener(&listener);
    ui.Paint();
    ui.Tap(5, 220);
    EXPECT_EQ(40, bar->GetPosition());
    bar->Scroll(200);
    ui.Tap(5, 3);
    EXPECT_EQ(200 - (40 * 224) / 134, bar->GetPosition());
    EXPECT_EQ((std::vector<int>{40, 200, 200 - (40 * 224) / 134}), listener.values);
}

// A tap on the thumb moves nothing wherever the thumb is; taps on the
// track's lowest row, just above the down arrow, page down to the very end
// however near the thumb comes to the finger; the thumb drawn a row at a
// time stays on the finger's row. (The bar used to take the place back from
// the thumb's row at every release, a little above the place it held: the
// thumb crept up under the finger and never reached the end.)
TEST(Scrollbar, ATapOnTheThumbMovesNothingAndTheTrackBelowItReachesTheEnd) {
    ScopedSkin skin(1);
    testsupport::HeadlessRoot ui;
    auto* bar = ui.Add(new CScrollbar(1));
    bar->SetHeight(224);
    bar->SetContentLength(6007);
    ui.Paint();
    const int lowest = 224 - 12 - 1;
    for (int position : {0, 1, 2500, 5950, 6006, 6007}) {
        bar->Scroll(position);
        const int thumb = bar->GetThumbY();
        for (int y :
             {thumb, thumb + bar->GetThumbHeight() / 2, thumb + bar->GetThumbHeight() - 1}) {
            ui.Tap(5, y);
            EXPECT_EQ(position, bar->GetPosition()) << "a tap at row " << y;
            EXPECT_EQ(thumb, bar->GetThumbY());
        }
    }
    bar->Scroll(0);
    int taps = 0;
    while (bar->GetPosition() < 6007 && taps < 100) {
        const int before = bar->GetPosition();
        ui.Tap(5, lowest);
        ++taps;
        ASSERT_GT(bar->GetPosition(), before) << "tap " << taps << " moved nothing";
    }
    EXPECT_EQ(6007, bar->GetPosition());
    EXPECT_EQ(12 + bar->GetTravel(), bar->GetThumbY());

    // Drawn from the top of the track to its end a row at a time.
    bar->Scroll(0);
    const int grab = bar->GetThumbY() + 5;
    ui.Press(5, grab);
    for (int row = 1; row <= bar->GetTravel(); ++row) {
        ui.Move(5, grab + row);
        ASSERT_EQ(12 + row, bar->GetThumbY()) << "the thumb left the finger";
    }
    ui.Release(5, grab + bar->GetTravel());
    EXPECT_EQ(6007, bar->GetPosition());
}

// A tap in the track's last thumb-height at either end goes straight to
// that end, wherever the thumb stood: 8 pixels above the down arrow, at the
// upper edge of that span, and on the lowest row drawn as track, which the
// arrow's transparent margin leaves; at the top likewise. (Paging from
// there stopped with the thumb under the finger, short of the end, and the
// arrows took the rows of their margins.)
class ScrollbarEnds : public ::testing::TestWithParam<int> {};

TEST_P(ScrollbarEnds, ATapInTheTracksEndSpanGoesStraightToThatEnd) {
    const int s = GetParam();
    ScopedSkin skin(s);
    ASSERT_TRUE(skin.Loaded());
    testsupport::HeadlessRoot ui(240 * s, 320 * s);
    auto* bar = ui.Add(new CScrollbar(s));
    bar->SetX(100 * s);
    bar->SetY(10 * s);
    bar->SetHeight(224 * s);
    constexpr int kLength = 6007;
    bar->SetContentLength(kLength);
    ui.Paint();
    const int up = SkinImage(CScrollbar::kUpArrowImage)->GetHeight();
    const int down = SkinImage(CScrollbar::kDownArrowImage)->GetHeight();
    const int trackEnd = bar->GetHeight() - down;
    const int thumb = bar->GetThumbHeight();
    const testsupport::PixelReader pixel = [&](int x, int y) { return ui.Pixel(x, y); };
    const int lowest = testsupport::LowestTrackRow(pixel, *bar, down);
    const int highest = testsupport::HighestTrackRow(pixel, *bar, up);
    ASSERT_GT(highest, 0);
    ASSERT_GE(lowest, trackEnd - 1);
    const auto tap = [&](int row) {
        ui.Tap(bar->GetAbsX() + bar->GetWidth() / 2, bar->GetAbsY() + row);
    };
    for (int row : {trackEnd - 8, trackEnd - thumb, lowest}) {
        for (int from : {0, 1500, 4500}) {
            bar->Scroll(from);
            ui.Paint();
            ASSERT_LT(bar->GetThumbY() + thumb, trackEnd - thumb);
            tap(row);
            EXPECT_EQ(bar->GetPosition(), kLength) << "row " << row << " from " << from;
            EXPECT_EQ(bar->GetThumbY(), up + bar->GetTravel());
        }
    }
    for (int row : {highest, up + thumb / 2, up + thumb - 1}) {
        for (int from : {kLength, 4500, 1500}) {
            bar->Scroll(from);
            ui.Paint();
            ASSERT_GT(bar->GetThumbY(), up + thumb);
            tap(row);
            EXPECT_EQ(bar->GetPosition(), 0) << "row " << row << " from " << from;
            EXPECT_EQ(bar->GetThumbY(), up);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ScrollbarEnds, ::testing::Values(1, 2));

// ---------------------------------------------------------------- the view

// A 100 x 100 view with a clickable probe row filling 300 pixels of content.
class ScrollViewFixture : public ::testing::Test {
protected:
    void Build(int scale, int contentHeight = 300) {
        m_view = new CScrollableWidget(100, 100, scale);
        m_view->SetClock([this] { return m_now; });
        ui.Add(m_view);
        m_view->SetContentHeight(contentHeight);
        m_probe = new ProbeWidget("row", 0, 0, 80, contentHeight);
        m_view->AddChild(m_probe);
        ui.Paint();
        ProbeLog().clear();
    }
    int AreaY() const { return m_view->GetContentY(); }
    // A press, then moves of step pixels upwards, each 10 ms apart.
    void Drag(int moves, int step) {
        int y = 90;
        ui.Press(40, y);
        for (int i = 0; i < moves; ++i) {
            m_now += 10;
            y -= step;
            ui.Move(40, y);
        }
        m_lastY = y;
    }
    void ReleaseAt(uint32_t when) {
        m_now = when;
        ui.Release(40, m_lastY);
    }

    ScopedSkin m_skin{1};
    testsupport::HeadlessRoot ui;
    CScrollableWidget* m_view = nullptr;
    ProbeWidget* m_probe = nullptr;
    uint32_t m_now = 1000;
    int m_lastY = 0;
};

struct ThresholdCase {
    int scale;
    int distance;
    bool drags;
};

class ScrollViewThreshold : public ScrollViewFixture,
                            public ::testing::WithParamInterface<ThresholdCase> {};

// Movement up to 10 x scale pixels is still a tap: the row sees the press and
// nothing scrolls. Beyond it the view drags, and the next move scrolls by all
// the way from the press.
TEST_P(ScrollViewThreshold, TapOrDrag) {
    const ThresholdCase& c = GetParam();
    Build(c.scale);
    ui.Press(40, 80);
    ui.Move(40, 80 - c.distance);
    ui.Move(40, 80 - c.distance - 5);
    ui.Release(40, 80 - c.distance - 5);
    EXPECT_EQ(c.drags ? -(c.distance + 5) : 0, AreaY());
    ASSERT_FALSE(ProbeLog().empty());
    EXPECT_EQ(kMousePressFirst, ProbeLog().front().kind);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollViewThreshold,
                         ::testing::Values(ThresholdCase{1, 10, false}, ThresholdCase{1, 11, true},
                                           ThresholdCase{2, 20, false},
                                           ThresholdCase{2, 21, true}));

// An option screen's rows in a view that scrolls: a check box, which takes
// only the release and captures nothing, and a button, which captures on the
// press. A tap reaches either once; a drag that starts on them only scrolls.
class ScrollViewRows : public ::testing::Test {
protected:
    void SetUp() override {
        m_view = ui.Add(new CScrollableWidget(100, 100, 1));
        m_view->SetContentHeight(300);
        m_box = new CCheckBoxWidget;
        m_button = new CButton;
        int y = 10;
        for (CButton* row : {static_cast<CButton*>(m_box), m_button}) {
            row->SetY(y);
            row->SetWidth(80);
            row->SetHeight(30);
            row->m_actions.push_back(
                new RecordingAction(row == m_box ? "box" : "button", false, m_log));
            m_view->AddChild(row);
            y += 40;
        }
        ui.Paint();
    }
    testsupport::HeadlessRoot ui;
    CScrollableWidget* m_view = nullptr;
    CCheckBoxWidget* m_box = nullptr;
    CButton* m_button = nullptr;
    std::vector<std::string> m_log;
};

TEST_F(ScrollViewRows, ATapReachesTheRowOnceAndADragOnlyScrolls) {
    ui.Tap(40, 25);
    EXPECT_TRUE(m_box->IsChecked());
    ui.Tap(40, 65);
    EXPECT_EQ(m_log, (std::vector<std::string>{"box+", "button+"}));
    // A small slip of the stylus is still a tap.
    ui.Press(40, 25);
    ui.Move(40, 20);
    ui.Release(40, 20);
    EXPECT_FALSE(m_box->IsChecked());
    EXPECT_EQ(m_view->GetContentY(), 0);

    m_log.clear();
    for (int from : {25, 65}) {
        ui.Press(40, from);
        ui.Move(40, from - 15);  // past the threshold: now a drag
        ui.Move(40, from - 20);  // scrolls all the way from the press
        ui.Release(40, from - 20);
        ui.Paint();
    }
    EXPECT_EQ(m_view->GetContentY(), -40);
    EXPECT_FALSE(m_box->IsChecked());
    EXPECT_TRUE(m_log.empty());
}

// A press that stops a coast, or that moves on to scroll, activates nothing:
// not the row it was pressed on, nor the row it is lifted over, nor the
// check box, which captures nothing.
TEST_F(ScrollViewRows, APressThatStopsACoastOrScrollsActivatesNothing) {
    uint32_t now = 1000;
    m_view->SetClock([&now] { return now; });
    for (int on : {65, 25}) {
        ui.Press(40, 90);
        for (int y = 70; y >= 10; y -= 20) {
            now += 10;
            ui.Move(40, y);
        }
        ui.Release(40, 10);
        ASSERT_EQ(m_view->GetDragState(), CScrollableWidget::kCoasting);
        ui.Tick();
        ui.Paint();
        m_view->ScrollTo(0, 0);
        ui.Paint();
        ui.Press(40, on);
        ui.Release(40, on);
        ui.Turn();
        EXPECT_EQ(m_view->GetDragState(), CScrollableWidget::kIdle);
    }
    // Lifted over the other row after a drag from the first.
    ui.Press(40, 25);
    ui.Move(40, 45);
    ui.Move(40, 65);
    ui.Release(40, 65);
    ui.Turn();
    EXPECT_TRUE(m_log.empty());
    EXPECT_FALSE(m_box->IsChecked());
}

TEST_F(ScrollViewFixture, ContentThatFitsIgnoresEveryEvent) {
    Build(1, 100);
    ui.Press(40, 90);
    ui.Move(40, 40);
    ui.Release(40, 40);
    EXPECT_EQ(0, AreaY());
    EXPECT_EQ(CScrollableWidget::kIdle, m_view->GetDragState());
    EXPECT_EQ(4u, ProbeLog().size());  // press twice, move, release
}

// The move that starts the drag also scrolls the 20 pixels that crossed the
// threshold, so the first scroll is 40; the velocity settles at 18 and the
// release 300 ms after the press gives 180 x 300 / 300 = 180 pixels a tick,
// of which the first tick moves (180 - 2) / 3 = 59.
TEST_F(ScrollViewFixture, ShortFlickCoasts) {
    Build(1, 1000);
    Drag(9, 20);  // the first move only crosses the threshold
    const int afterDrag = AreaY();
    EXPECT_EQ(-40 - 7 * 20, afterDrag);
    ReleaseAt(1300);
    ASSERT_EQ(CScrollableWidget::kCoasting, m_view->GetDragState());
    EXPECT_EQ(-180, m_view->GetCoastVelocityY());
    ui.Tick();
    EXPECT_EQ(afterDrag - 59, AreaY());
    // The coast slows down and ends by itself.
    int previous = AreaY();
    int ticks = 0;
    while (m_view->GetDragState() != CScrollableWidget::kIdle && ticks < 100) {
        ui.Tick();
        EXPECT_LE(AreaY(), previous);
        previous = AreaY();
        ++ticks;
    }
    EXPECT_EQ(CScrollableWidget::kIdle, m_view->GetDragState());
    EXPECT_GT(ticks, 3);
    const int stopped = AreaY();
    ui.Tick(3);
    EXPECT_EQ(stopped, AreaY());
}

// A 5 ms gesture counts as 20 ms: one scrolling move of 40 gives a velocity
// of 13, and a speed of 13 x 10 x 300 / 20.
TEST_F(ScrollViewFixture, VeryShortFlickCountsAsTwentyMilliseconds) {
    Build(1, 100000);
    Drag(2, 20);
    ReleaseAt(1005);
    EXPECT_EQ(-13 * 10 * 300 / 20, m_view->GetCoastVelocityY());
}

TEST_F(ScrollViewFixture, DragOfTwoSecondsStopsDead) {
    Build(1, 1000);
    Drag(9, 20);
    const int afterDrag = AreaY();
    ReleaseAt(1000 + 2000);
    EXPECT_EQ(CScrollableWidget::kIdle, m_view->GetDragState());
    ui.Tick(5);
    EXPECT_EQ(afterDrag, AreaY());
}

TEST_F(ScrollViewFixture, CoastStopsAtTheEnd) {
    Build(1, 300);
    Drag(9, 20);
    ReleaseAt(1100);
    ui.Tick(10);
    EXPECT_EQ(100 - 300, AreaY());
    EXPECT_EQ(CScrollableWidget::kIdle, m_view->GetDragState());
}

TEST_F(ScrollViewFixture, PressWhileCoastingStopsAndIsNotDelivered) {
    Build(1, 100000);
    Drag(9, 20);
    ReleaseAt(1300);
    ui.Tick();
    ProbeLog().clear();
    ui.Press(40, 50);
    // The coast is over; the press only starts a new gesture.
    EXPECT_EQ(CScrollableWidget::kPressed, m_view->GetDragState());
    const int stopped = AreaY();
    ui.Release(40, 50);
    ui.Tick(3);
    EXPECT_EQ(stopped, AreaY());
    for (const ProbeEvent& e : ProbeLog()) {
        EXPECT_NE(kMousePressFirst, e.kind);
    }
}

// The coast's tick taken ahead of the press in the same turn runs after it:
// the list the finger stopped stays where it stopped.
TEST_F(ScrollViewFixture, APressThatStopsACoastHoldsTheListInTheTurnItsTickWasQueued) {
    Build(1, 100000);
    Drag(9, 20);
    ReleaseAt(1300);
    ui.Tick();
    ui.Root().OnTimer();
    ui.Press(40, 50);
    const int stopped = AreaY();
    ui.Turn();
    EXPECT_EQ(stopped, AreaY());
    EXPECT_EQ(CScrollableWidget::kPressed, m_view->GetDragState());
    ui.Release(40, 50);
    ui.Tick(3);
    EXPECT_EQ(stopped, AreaY());
}

TEST_F(ScrollViewFixture, BarReflectsAndMovesTheContent) {
    Build(1, 300);
    CScrollbar* bar = m_view->GetBar();
    ASSERT_NE(nullptr, bar);
    EXPECT_TRUE(bar->IsVisible());
    m_view->ScrollTo(0, -200);
    EXPECT_EQ(300, bar->GetPosition());
    bar->Scroll(150);
    EXPECT_EQ(-100, AreaY());
    m_view->SetContentHeight(80);
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(0, AreaY());
}

// ------------------------------------------------------ a handler of the extent

// The visible picture's bytes.
std::vector<uint8_t> PictureOf(const testsupport::HeadlessRoot& ui) {
    const testsupport::SurfaceView view = ui.View();
    const size_t row = static_cast<size_t>(view.width) * view.bitsPerPixel / 8;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < view.height; ++y) {
        const uint8_t* first = view.pixels + static_cast<size_t>(y) * view.stride;
        bytes.insert(bytes.end(), first, first + row);
    }
    return bytes;
}

// A view that holds a stretch of a longer whole: its handler puts the bar at
// the stretch's place in the whole on every move, and the pictures the moves
// show have the bar there, never the stretch's own measure; the view's
// content height leaves the bar's length to the handler.
TEST(ScrollViewExtent, TheHandlerAlonePlacesTheBarBeforeThePictureIsMade) {
    ScopedSkin skin(1);
    testsupport::HeadlessRoot ui;
    auto* view = new CScrollableWidget(100, 200, 1);
    // Opaque, so that it repaints itself on a move.
    view->SetBackgroundMode(2);
    view->SetBackgroundColor(0xFFFFFFFF);
    ui.Add(view);
    view->SetContentHeight(1000);
    view->AddChild(new ProbeWidget("row", 0, 0, 80, 1000));
    CScrollbar* bar = view->GetBar();
    ASSERT_NE(bar, nullptr);
    // The stretch is the middle fifth of a whole five times its length.
    struct Whole : IScrollHandler {
        void OnScroll(CWidget*, int value) override {
            bar->SetContentLength(5000);
            bar->OnScroll(nullptr, 2000 - value);
        }
        CScrollbar* bar = nullptr;
    } whole;
    whole.bar = bar;
    view->SetExtentHandler(&whole);
    view->ScrollTo(0, 0);
    ui.Paint();
    const int start = bar->GetThumbY();

    for (int step = 1; step <= 4; ++step) {
        view->ScrollBy(0, -100);
        EXPECT_EQ(bar->GetPosition(), 2000 + 100 * step);
        const std::vector<uint8_t> shown = PictureOf(ui);
        ui.Paint();
        EXPECT_TRUE(shown == PictureOf(ui))
            << "the picture of step " << step << " showed another bar";
    }
    EXPECT_GT(bar->GetThumbY(), start);
    view->SetContentHeight(1200);
    EXPECT_EQ(bar->GetContentLength(), 5000);
    view->SetExtentHandler(nullptr);
}

// ------------------------------------------------------------ the bar's column

struct ColumnCase {
    const char* name;
    int barMode;
    int contentHeight;
    bool barShows;
    int frameWidth;
};

class ScrollViewColumn : public ::testing::TestWithParam<ColumnCase> {};

// Content as wide as the view is seen to the right edge unless a bar shows:
// a hidden bar must not keep its column from the content.
TEST_P(ScrollViewColumn, FrameIsNarrowedOnlyByAShownBar) {
    const ColumnCase& c = GetParam();
    ScopedSkin skin(1);
    testsupport::HeadlessRoot ui;
    auto* view = new CScrollableWidget(100, 100, 1);
    view->SetBarMode(c.barMode);
    ui.Add(view);
    view->AddChild(MakeBox(0, 0, 100, c.contentHeight, 0xFFC03020));
    view->SetContentHeight(c.contentHeight);
    ui.Paint();
    const bool shows = view->GetBar() != nullptr && view->GetBar()->IsVisible();
    EXPECT_EQ(c.barShows, shows);
    EXPECT_EQ(c.frameWidth, view->GetFrame()->GetWidth());
    // The rightmost column shows the content exactly when no bar covers it.
    EXPECT_EQ(!c.barShows, ui.Pixel(96, 50) == 0xC03020u);
    EXPECT_EQ(0xC03020u, ui.Pixel(80, 50));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollViewColumn,
    ::testing::Values(ColumnCase{"HiddenBarContentFits", CScrollableWidget::kBarHiddenWhileFits,
                                 100, false, 100},
                      ColumnCase{"HiddenBarContentOverflows",
                                 CScrollableWidget::kBarHiddenWhileFits, 300, true, 88},
                      ColumnCase{"DisabledBarKeepsItsColumn",
                                 CScrollableWidget::kBarDisabledWhileFits, 100, true, 88},
                      ColumnCase{"NoBar", CScrollableWidget::kNoBar, 300, false, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// Content that grows past the view brings the bar and gives up the column;
// shrinking back hides the bar and returns the column to the content.
TEST(ScrollViewColumn, BarComesAndGoesWithTheContentHeight) {
    ScopedSkin skin(1);
    testsupport::HeadlessRoot ui;
    auto* view = new CScrollableWidget(100, 100, 1);
    ui.Add(view);
    view->AddChild(MakeBox(0, 0, 100, 400, 0xFFC03020));
    CScrollbar* bar = view->GetBar();
    ASSERT_NE(nullptr, bar);
    for (int height : {60, 400, 100, 101, 50}) {
        view->SetContentHeight(height);
        ui.Paint();
        const bool overflows = height > 100;
        EXPECT_EQ(overflows, bar->IsVisible()) << height;
        EXPECT_EQ(overflows ? 88 : 100, view->GetFrame()->GetWidth()) << height;
        EXPECT_EQ(!overflows, ui.Pixel(96, 30) == 0xC03020u) << height;
    }
}

// Before any content height is set, a view whose content fits shows no bar.
TEST(ScrollViewColumn, FreshViewThatFitsShowsNoBar) {
    ScopedSkin skin(1);
    testsupport::HeadlessRoot ui;
    auto* view = ui.Add(new CScrollableWidget(100, 100, 1));
    ASSERT_NE(nullptr, view->GetBar());
    EXPECT_FALSE(view->GetBar()->IsVisible());
    EXPECT_EQ(100, view->GetFrame()->GetWidth());
}

// ------------------------------------------------------------- pictures

void AddRows(CScrollableWidget* view, int scale, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t colour = i % 2 == 0 ? 0xFFE8F0FF : 0xFF6080C0;
        auto* row = MakeBox(4 * scale, i * 30 * scale, 200 * scale, 28 * scale, colour);
        row->SetCornerRadius(4 * scale);
        view->AddChild(row);
    }
}

struct GoldenCase {
    int scale;
    const char* name;
};

class ScrollViewGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ScrollViewGolden, ViewWithBarScrolledDown) {
    const GoldenCase& c = GetParam();
    ScopedSkin skin(c.scale);
    ASSERT_TRUE(skin.Loaded());
    testsupport::HeadlessRoot ui(240 * c.scale, 320 * c.scale);
    auto* view = new CScrollableWidget(240 * c.scale, 320 * c.scale, c.scale);
    ui.Add(view);
    AddRows(view, c.scale, 30);
    view->SetContentHeight(30 * 30 * c.scale);
    view->ScrollTo(0, -300 * c.scale);
    ui.Paint();
    EXPECT_TRUE(ui.MatchesGolden("ui", c.name));
}

INSTANTIATE_TEST_SUITE_P(BothScales, ScrollViewGolden,
                         ::testing::Values(GoldenCase{1, "scrollview_240x320"},
                                           GoldenCase{2, "scrollview_480x640"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
