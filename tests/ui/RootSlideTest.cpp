// Screen replacement on the root: the old and the new screen side by side in
// the double-width back buffer, the visible window sliding over them one
// step per tick.
#include "tests/ui/WidgetTestUtil.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kOld = 0xFFC00000;
constexpr uint32_t kNew = 0xFF00C000;

class RootSlide : public ::testing::Test {
protected:
    RootSlide() {
        ui.Root().SetAnimationSpeed(1);  // 60 pixels a tick: four ticks over 240
        oldScreen = ui.Add(MakeBox(0, 0, 240, 320, kOld));
        ui.Paint();
    }
    CWidget* NewScreen() { return MakeBox(0, 0, 240, 320, kNew); }

    testsupport::HeadlessRoot ui;
    CWidget* oldScreen = nullptr;
};

TEST_F(RootSlide, TheNewScreenEntersFromTheRightAndTheOldOneIsDeleted) {
    CWidgetGuard oldAlive(oldScreen);
    oldScreen->ReplaceWith(NewScreen(), &ui.Root(), true, false);
    EXPECT_FALSE(oldAlive.IsAlive());
    EXPECT_TRUE(ui.Root().IsSliding());
    EXPECT_EQ(ui.Pixel(10, 10), Rgb(kOld));  // the blit still shows the old screen
    ui.Tick();
    EXPECT_EQ(ui.Root().GetSlideOffset(), 60);
    EXPECT_EQ(ui.Pixel(170, 10), Rgb(kOld));
    EXPECT_EQ(ui.Pixel(180, 10), Rgb(kNew));
    ui.Tick(3);
    EXPECT_FALSE(ui.Root().IsSliding());
    EXPECT_EQ(ui.Root().GetSlideOffset(), 0);
    EXPECT_EQ(ui.Root().GetX(), 0);
    EXPECT_EQ(ui.Pixel(10, 10), Rgb(kNew));
    EXPECT_EQ(ui.Pixel(239, 319), Rgb(kNew));
    ASSERT_EQ(ui.Root().GetChildren().size(), 1u);
    EXPECT_FALSE(IsAllZero(ui.Root().GetChildren().front()->GetPaintedRect()));
}

TEST_F(RootSlide, WithTheDirectionSetTheNewScreenEntersFromTheLeftAndAKeptOneIsParked) {
    ui.Root().ReplaceWidget(oldScreen, NewScreen(), &ui.Root(), false, true);
    EXPECT_EQ(ui.Root().GetSlideOffset(), 240);
    EXPECT_EQ(ui.Pixel(10, 10), Rgb(kOld));
    ui.Tick();
    EXPECT_EQ(ui.Pixel(50, 10), Rgb(kNew));
    EXPECT_EQ(ui.Pixel(70, 10), Rgb(kOld));
    ui.Tick(3);
    EXPECT_FALSE(ui.Root().IsSliding());
    EXPECT_EQ(oldScreen->GetX(), CWidget::kParkedX);
    EXPECT_EQ(ui.Root().GetChildren().size(), 2u);
    EXPECT_EQ(ui.Pixel(10, 10), Rgb(kNew));
}

TEST_F(RootSlide, RepaintRequestsDuringASlideAreDroppedAndTheEndRepaintsAll) {
    ui.Root().ReplaceWidget(oldScreen, NewScreen(), &ui.Root(), false, false);
    CWidget* next = ui.Root().GetChildren().back();
    next->SetBackgroundColor(0xFF0000C0);
    next->Invalidate();  // opaque: would repaint at once outside a slide
    ui.Root().Invalidate();
    EXPECT_FALSE(ui.Root().NeedsFullRedraw());
    EXPECT_FALSE(ui.Root().IsInRepaintSet(next));
    ui.Tick(2);
    EXPECT_EQ(ui.Pixel(200, 10), Rgb(kNew));  // the picture made when the slide began
    ui.Tick(2);
    EXPECT_EQ(ui.Pixel(200, 10), 0x0000C0u);
}

TEST_F(RootSlide, AStepWiderThanTheWindowEndsAfterOneTick) {
    ui.Root().SetAnimationSpeed(30);  // what the root answers by default: 1800 pixels
    oldScreen->ReplaceWith(NewScreen(), &ui.Root(), true, false);
    ui.Tick();
    EXPECT_FALSE(ui.Root().IsSliding());
    EXPECT_EQ(ui.Pixel(10, 10), Rgb(kNew));
}

TEST_F(RootSlide, ASlideStartedDuringAnotherKeepsOneStepPerTick) {
    oldScreen->ReplaceWith(NewScreen(), &ui.Root(), false, false);
    ui.Tick();
    ui.Root().GetChildren().back()->ReplaceWith(NewScreen(), &ui.Root(), false, false);
    ui.Tick();
    EXPECT_EQ(ui.Root().GetSlideOffset(), 60);
}

TEST(RootWithoutTree, AWidgetWithoutARootGetsNeutralAnswers) {
    CWidget w;
    EXPECT_EQ(w.GetObjectWaiter(), nullptr);
    EXPECT_EQ(w.GetColorScheme(), nullptr);
    EXPECT_EQ(w.GetPhisWidget(), nullptr);
    EXPECT_EQ(w.GetAnimationSpeed(), 30);
    EXPECT_FALSE(w.IsScrolling());
    EXPECT_TRUE(w.IsFocused());
    EXPECT_EQ(w.ReplaceWith(nullptr, nullptr, false, false), 0);
    EXPECT_EQ(w.InvalidateWidget(&w, nullptr), 0);
    EXPECT_EQ(w.CaptureMouse(), 1);
    CWidget stranger;
    EXPECT_EQ(w.RemoveChild(&stranger), -1);
}

}  // namespace
