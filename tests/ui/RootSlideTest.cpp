// Screen replacement on the root: the old and the new screen side by side in
// the double-width back buffer, the visible window sliding over them one
// step per tick.
#include "tests/ui/WidgetTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>
#include <vector>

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

// A screen of boxes, some rounded (their corners show what lies below),
// made the same from the same seed.
CWidget* SeededScreen(unsigned seed, int width, int height) {
    std::mt19937 random(seed);
    const auto colour = [&random] { return 0xFF000000u | (random() & 0xFFFFFFu); };
    CWidget* screen = MakeBox(0, 0, width, height, colour());
    screen->SetCornerRadius(static_cast<int>(random() % 3) * 4);
    for (int i = 0; i < 6; ++i) {
        const int x = static_cast<int>(random() % width);
        const int y = static_cast<int>(random() % height);
        CWidget* box = MakeBox(x, y, 1 + static_cast<int>(random() % (width - x)),
                               1 + static_cast<int>(random() % (height - y)), colour());
        box->SetCornerRadius(static_cast<int>(random() % 8));
        screen->AddChild(box);
    }
    return screen;
}

using Picture = std::vector<uint32_t>;

// The window's width and the column past it: a screen paints that one too.
Picture Shown(const testsupport::HeadlessRoot& ui) {
    Picture picture;
    picture.reserve(static_cast<size_t>(ui.Height()) * (ui.Width() + 1));
    for (int y = 0; y < ui.Height(); ++y) {
        for (int x = 0; x <= ui.Width(); ++x) {
            picture.push_back(ui.Pixel(x, y));
        }
    }
    return picture;
}

// What the window shows: its width.
Picture Window(const Picture& shown, int width, int height) {
    Picture picture;
    picture.reserve(static_cast<size_t>(height) * width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.push_back(shown[y * (width + 1) + x]);
        }
    }
    return picture;
}

// The main window's way: a background under every screen.
constexpr uint32_t kBackground = 0xFF204060;

// A screen over the background, painted alone into a buffer of the given
// width: the window's width and the column past it as the left half of a
// slide (and the window at rest) has them, or the window's width alone as
// the right half, whose edge clips and rounds the shapes there.
Picture PictureOf(unsigned seed, int width, int height, int bufferWidth) {
    testsupport::HeadlessRoot ui(width, height);
    ui.Add(MakeBox(0, 0, width, height, kBackground));
    ui.Add(SeededScreen(seed, width, height));
    CMemDC buffer;
    BitmapFormat format;
    format.width = bufferWidth;
    format.height = height;
    EXPECT_EQ(0, buffer.Create(format));
    buffer.Clear();
    ui.Root().Paint(buffer);
    Picture picture;
    picture.reserve(static_cast<size_t>(height) * (width + 1));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x <= width; ++x) {
            picture.push_back(x < bufferWidth ? buffer.GetPixel(x, y, false) & 0xFFFFFF : 0);
        }
    }
    return picture;
}

// What the window shows at a slide offset: the leaving and the coming
// picture side by side (the coming one on the left when the direction is
// set), seen from the offset on. The one painted second, the coming one,
// also has the column where the two meet.
// A slide's every frame is cut from the same two pictures: each is painted
// once.
const Picture& PaintedOnce(unsigned seed, int width, int height, int bufferWidth) {
    static std::map<std::tuple<unsigned, int, int, int>, Picture> painted;
    const auto key = std::make_tuple(seed, width, height, bufferWidth);
    auto found = painted.find(key);
    if (found == painted.end()) {
        found = painted.emplace(key, PictureOf(seed, width, height, bufferWidth)).first;
    }
    return found->second;
}

Picture Composite(unsigned leaving, unsigned coming, bool direction, int offset, int width,
                  int height) {
    const Picture& left = PaintedOnce(direction ? coming : leaving, width, height, width + 1);
    const Picture& right = PaintedOnce(direction ? leaving : coming, width, height, width);
    Picture picture;
    picture.reserve(static_cast<size_t>(height) * width);
    for (int y = 0; y < height; ++y) {
        const auto at = [&](const Picture& p, int x) { return p[y * (width + 1) + x]; };
        for (int x = 0; x < width; ++x) {
            const int column = offset + x;
            const bool fromLeft = direction ? column <= width : column < width;
            picture.push_back(fromLeft ? at(left, column) : at(right, column - width));
        }
    }
    return picture;
}

// Random slides, some started during another, at random speeds and in both
// directions: every frame is the two screens' own pictures side by side,
// and the window at rest is the new screen.
TEST(RootSlideFrames, EveryFrameShowsTheLeavingAndTheComingPictureSideBySide) {
    std::mt19937 random(49);
    for (const auto& [width, height] : {std::pair{240, 320}, std::pair{320, 240}}) {
        for (int run = 0; run < 6; ++run) {
            testsupport::HeadlessRoot ui(width, height);
            ui.Add(MakeBox(0, 0, width, height, kBackground));
            unsigned seed = random();
            CWidget* front = ui.Add(SeededScreen(seed, width, height));
            ui.Paint();
            ASSERT_EQ(PictureOf(seed, width, height, width + 1), Shown(ui));
            for (int slide = 0; slide < 3; ++slide) {
                ui.Root().SetAnimationSpeed(1 + static_cast<int>(random() % 3));
                // One started during another is started from the left: from
                // the right it paints the leaving screen where the running
                // slide has moved it to.
                const bool direction = ui.Root().IsSliding() || random() % 2 == 0;
                const unsigned next = random();
                const unsigned leaving = seed;
                CWidget* screen = SeededScreen(next, width, height);
                ui.Root().ReplaceWidget(front, screen, &ui.Root(), random() % 2 == 0, direction);
                front = screen;
                seed = next;
                // The last slide runs to its end; the others are cut short
                // by the next one after a random number of ticks.
                const int ticks = slide == 2 ? 100 : static_cast<int>(random() % 3);
                for (int tick = 0; ui.Root().IsSliding(); ++tick) {
                    ASSERT_EQ(Composite(leaving, next, direction, ui.Root().GetSlideOffset(), width,
                                        height),
                              Window(Shown(ui), width, height))
                        << run << " " << slide << " " << tick;
                    if (tick == ticks) {
                        break;
                    }
                    ui.Tick();
                }
            }
            ASSERT_FALSE(ui.Root().IsSliding());
            EXPECT_EQ(PictureOf(seed, width, height, width + 1), Shown(ui)) << run;
            EXPECT_LT(ui.Root().GetBackBuffer().GetWidth(), 2 * width);
        }
    }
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
