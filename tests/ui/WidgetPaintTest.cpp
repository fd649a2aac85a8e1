// Painting the tree: order, clipping to the parent, the painted rectangle,
// the shadow rings and drawing outside.
#include "tests/ui/WidgetTestUtil.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Non-black pixels of the visible half outside [left..right] x [top..bottom].
int CountOutside(testsupport::HeadlessRoot& ui, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = 0; y < ui.Height(); ++y) {
        for (int x = 0; x < ui.Width(); ++x) {
            const bool inside = x >= left && x <= right && y >= top && y <= bottom;
            n += !inside && ui.Pixel(x, y) != 0 ? 1 : 0;
        }
    }
    return n;
}

TEST(WidgetPaint, ParentFirstThenChildrenInOrderTheLastOnTop) {
    testsupport::HeadlessRoot ui;
    CWidget* panel = ui.Add(MakeBox(0, 0, 100, 100, kBlue));
    ui.Add(MakeBox(10, 10, 40, 40, kRed), panel);
    ui.Add(MakeBox(30, 30, 40, 40, kGreen), panel);
    ui.Paint();
    EXPECT_EQ(ui.Pixel(5, 5), Rgb(kBlue));
    EXPECT_EQ(ui.Pixel(15, 15), Rgb(kRed));
    EXPECT_EQ(ui.Pixel(40, 40), Rgb(kGreen));
    EXPECT_EQ(ui.Pixel(70, 70), Rgb(kGreen));  // bounds inclusive
    EXPECT_EQ(ui.Pixel(71, 71), Rgb(kBlue));
    EXPECT_EQ(ui.Pixel(100, 100), Rgb(kBlue));
    EXPECT_EQ(ui.Pixel(101, 101), 0u);
}

TEST(WidgetPaint, AChildNeverPaintsOutsideItsParent) {
    testsupport::HeadlessRoot ui;
    CWidget* parent = ui.Add(MakeBox(20, 20, 40, 40, kBlue));
    CWidget* child = ui.Add(MakeBox(30, -50, 100, 100, kRed), parent);
    child->SetShadow(true);  // the rings too stay in the parent
    ui.Add(MakeBox(-30, 10, 20, 20, kGreen), child);
    ui.Paint();
    EXPECT_EQ(CountOutside(ui, 20, 20, 60, 60), 0);
    EXPECT_EQ(ui.Pixel(60, 60), Rgb(kRed));  // the parent's inclusive corner
    const ViewPortRect& r = child->GetPaintedRect();
    EXPECT_EQ((std::vector<int>{r.originX, r.originY, r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{50, -30, 50, 20, 60, 60}));
}

TEST(WidgetPaint, AWidgetOutsideItsParentPaintsNothingAndTakesNoTaps) {
    testsupport::HeadlessRoot ui;
    CWidget* parent = ui.Add(MakeBox(0, 0, 40, 40, kBlue));
    auto* away = ui.Add(new ProbeWidget("away", 100, 0, 20, 20), parent);
    ui.Paint();
    EXPECT_TRUE(IsAllZero(away->GetPaintedRect()));
    EXPECT_EQ(ui.Root().HandleMouse(kMousePressFirst, 105, 5), nullptr);
    parent->SetWidth(200);
    ui.Paint();
    EXPECT_EQ(ui.Root().HandleMouse(kMousePressFirst, 105, 5), away);
}

TEST(WidgetPaint, AnInvisibleWidgetHidesItsWholeSubtree) {
    testsupport::HeadlessRoot ui;
    // The root paints nothing of its own: give it a black background so
    // that what the first paint left is painted over.
    ui.Root().SetBackgroundMode(2);
    ui.Root().SetBackgroundColor(0xFF000000);
    ui.Root().SetCornerRadius(0);
    CWidget* parent = ui.Add(MakeBox(0, 0, 40, 40, kBlue));
    ui.Add(MakeBox(5, 5, 10, 10, kRed), parent);
    ui.Paint();
    parent->SetVisible(false);
    ui.Paint();
    EXPECT_EQ(CountOutside(ui, 0, 0, -1, -1), 0);
}

// Ring i of a shadow of size s lies i pixels outside the widget, black with
// the alpha (0x60000000 / s^2 * (s - i)^2) >> 24, blended over white.
struct ShadowCase {
    int size;
    int ring;
    uint32_t alpha;
};

class WidgetShadow : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(WidgetShadow, RingAlphaFollowsTheSquareTable) {
    const ShadowCase c = GetParam();
    testsupport::HeadlessRoot ui;
    CWidget* paper = ui.Add(MakeBox(0, 0, 200, 200, kWhite));
    CWidget* card = ui.Add(MakeBox(50, 50, 100, 60, kBlue), paper);
    card->SetShadow(true);
    card->SetShadowSize(c.size);
    ui.Paint();
    const uint32_t channel = (255 * (255 - c.alpha)) >> 8;
    EXPECT_EQ(ui.Pixel(100, 50 - c.ring), channel * 0x010101) << "ring " << c.ring;
    EXPECT_EQ(ui.Pixel(100, 50 - c.size - 1), Rgb(kWhite));
}

INSTANTIATE_TEST_SUITE_P(Rings, WidgetShadow,
                         ::testing::Values(ShadowCase{6, 1, 0x42}, ShadowCase{6, 2, 0x2A},
                                           ShadowCase{6, 3, 0x17}, ShadowCase{6, 4, 0x0A},
                                           ShadowCase{6, 5, 0x02}, ShadowCase{6, 6, 0x00},
                                           ShadowCase{1, 1, 0x00}));

// Paints a bar ten pixels to the left of itself.
class Overhang : public CWidget {
public:
    void Draw(CMemDC& dc) override { dc.FillRoundRect(-10, 0, -1, GetHeight(), kRed, 0, 0); }
};

TEST(WidgetPaint, OnlyAWidgetThatDrawsOutsideReachesBeyondItsRectangle) {
    for (bool outside : {false, true}) {
        testsupport::HeadlessRoot ui;
        auto* w = ui.Add(new Overhang);
        w->SetX(50);
        w->SetDrawsOutside(outside);
        ui.Paint();
        EXPECT_EQ(ui.Pixel(45, 10), outside ? Rgb(kRed) : 0u) << outside;
        EXPECT_EQ(ui.Root().GetBackBuffer().GetViewPortDepth(), 0u);
    }
}

TEST(WidgetPaint, BorderedBackgroundIsInsetByTheRadiusAndADisabledWidgetIsVeiled) {
    testsupport::HeadlessRoot ui;
    CWidget* framed = ui.Add(MakeBox(10, 10, 60, 60, kRed));
    framed->SetBorderStyle(1);
    framed->SetCornerRadius(6);
    framed->SetBorderColor(kWhite);
    CWidget* veiled = ui.Add(MakeBox(100, 10, 60, 60, 0xFF000000));
    veiled->SetDisabled(true);
    ui.Paint();
    EXPECT_EQ(ui.Pixel(40, 10), Rgb(kWhite));  // frame on the top edge
    EXPECT_EQ(ui.Pixel(40, 13), 0u);           // inside the frame, above the inset fill
    EXPECT_EQ(ui.Pixel(40, 40), Rgb(kRed));
    const uint32_t grey = (0xA0 * 0xE0) >> 8;  // 0xE0A0A0A0 over black
    EXPECT_EQ(ui.Pixel(130, 40), grey * 0x010101);
}

}  // namespace
