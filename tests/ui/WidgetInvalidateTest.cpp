// Where a repaint request ends up: the smallest opaque widget that covers the
// change repaints at once, anything else climbs to a full redraw at the next
// turn.
#include "tests/ui/WidgetTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Counts its own draws.
class CountingBox : public CWidget {
public:
    CountingBox(int x, int y, int w, int h, uint32_t colour) {
        SetX(x);
        SetY(y);
        SetWidth(w);
        SetHeight(h);
        SetCornerRadius(0);
        SetBackgroundMode(2);
        SetBackgroundColor(colour);
    }
    void Draw(CMemDC& dc) override {
        ++m_draws;
        CWidget::Draw(dc);
    }
    int m_draws = 0;
};

constexpr uint32_t kOpaque = 0xFF204060;
constexpr uint32_t kTranslucent = 0x80204060;

struct RouteCase {
    const char* name;
    uint32_t parentColour;
    uint32_t childColour;
    bool childPaintsAlone;
    bool childNeverPaintsAlone;
    // Which widget the root repaints at once: 'c' child, 'p' parent, or 'r'
    // for a full redraw at the next turn.
    char repainted;
};

class InvalidateRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(InvalidateRoute, ReachesTheSmallestOpaqueCover) {
    const RouteCase c = GetParam();
    testsupport::HeadlessRoot ui;
    auto* parent = ui.Add(new CountingBox(10, 10, 100, 100, c.parentColour));
    auto* child = ui.Add(new CountingBox(10, 10, 30, 30, c.childColour), parent);
    child->SetPaintsAlone(c.childPaintsAlone);
    child->SetNeverPaintsAlone(c.childNeverPaintsAlone);
    ui.Paint();
    parent->m_draws = child->m_draws = 0;

    child->Invalidate();
    const bool full = c.repainted == 'r';
    EXPECT_EQ(ui.Root().HasDeferredRepaint(), full);
    EXPECT_EQ(parent->m_draws, c.repainted == 'p' ? 1 : 0);
    EXPECT_EQ(child->m_draws, full ? 0 : 1);
    EXPECT_FALSE(ui.Root().IsInRepaintSet(child));  // painted and gone from the set
    ui.Turn();
    EXPECT_EQ(parent->m_draws, full || c.repainted == 'p' ? 1 : 0);
    EXPECT_EQ(child->m_draws, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidateRoute,
    ::testing::Values(
        RouteCase{"OpaqueChild", kOpaque, kOpaque, false, false, 'c'},
        RouteCase{"TranslucentChildInOpaqueParent", kOpaque, kTranslucent, false, false, 'p'},
        RouteCase{"TranslucentAllTheWay", kTranslucent, kTranslucent, false, false, 'r'},
        RouteCase{"PaintsAloneThoughTranslucent", kTranslucent, kTranslucent, true, false, 'c'},
        RouteCase{"NeverAloneThoughOpaque", kOpaque, kOpaque, false, true, 'p'},
        RouteCase{"NeverAloneWinsOverAlone", kTranslucent, kOpaque, true, true, 'r'}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

TEST(WidgetInvalidate, TheRootRepaintsARecordedWidgetOnlyWhereItWasPainted) {
    testsupport::HeadlessRoot ui;
    auto* box = ui.Add(new CountingBox(10, 10, 20, 20, 0xFFFF0000));
    ui.Paint();
    box->SetBackgroundColor(0xFF00FF00);
    box->SetX(25);  // moved without a full redraw: clipped to where it was
    box->Invalidate();
    EXPECT_EQ(ui.Pixel(28, 15), 0x00FF00u);
    EXPECT_EQ(ui.Pixel(15, 15), 0xFF0000u);  // old place, outside the new rectangle
    EXPECT_EQ(ui.Pixel(40, 15), 0u);         // new place, outside the old clip
}

TEST(WidgetInvalidate, AWidgetWithNothingPaintedIsSkipped) {
    testsupport::HeadlessRoot ui;
    auto* parent = ui.Add(new CountingBox(0, 0, 40, 40, kOpaque));
    auto* away = ui.Add(new CountingBox(100, 0, 10, 10, kOpaque), parent);
    ui.Paint();
    ASSERT_TRUE(IsAllZero(away->GetPaintedRect()));
    away->Invalidate();
    EXPECT_EQ(away->m_draws, 0);
    EXPECT_FALSE(ui.Root().IsInRepaintSet(away));
}

TEST(WidgetInvalidate, AddingAndClosingAChildRedrawTheParentArea) {
    testsupport::HeadlessRoot ui;
    auto* parent = ui.Add(new CountingBox(0, 0, 100, 100, kOpaque));
    ui.Paint();
    auto* child = ui.Add(new CountingBox(10, 10, 10, 10, kOpaque), parent);
    EXPECT_EQ(parent->m_draws, 2);  // AddChild invalidated the opaque parent
    ui.Paint();
    parent->m_draws = 0;
    child->Close();  // the parent is read after the child deleted itself
    EXPECT_EQ(parent->m_draws, 1);
    EXPECT_TRUE(parent->GetChildren().empty());
}

// A root that counts the pictures it shows.
class PresentCountingRoot : public CRootWin {
public:
    void PresentBackBuffer() override { ++m_presents; }
    void CloseAll() { CloseChildren(); }
    int m_presents = 0;
};

TEST(WidgetInvalidate, AWindowBeingTornDownRepaintsNothingAsItsWidgetsClose) {
    PresentCountingRoot root;
    root.Create();
    ASSERT_EQ(root.BuildContent(60, 60), 0);
    auto* screen = new CountingBox(0, 0, 60, 60, kOpaque);
    root.AddChild(screen);
    for (int i = 0; i < 3; ++i) {
        root.AddChild(new CountingBox(5, 5 + 10 * i, 8, 8, kOpaque));
        screen->AddChild(new CountingBox(20, 5 + 10 * i, 8, 8, kOpaque));
    }
    root.RunTurn();
    ASSERT_GT(root.m_presents, 0);

    root.m_presents = 0;
    root.BeginTearDown();
    root.CloseAll();
    root.RunTurn();
    EXPECT_EQ(root.m_presents, 0);
    EXPECT_FALSE(root.HasDeferredRepaint());
}

}  // namespace
