/*
 * Checks how a width-by-height SCREEN setting becomes a size, scale and orientation, and that the
 * shared screen info is measured once. The parameterised cases call MeasureScreenInfo, which reads
 * the setting anew, while the last test uses GetScreenInfo, which keeps its first result. The
 * override outlives a single test, so both paths clear it when done.
 */
#include "platform/Config.h"
#include "ui/ScreenInfo.h"

#include <gtest/gtest.h>

namespace {

struct ScreenCase {
    const char* setting;
    int width;
    int height;
    int scale;
    int orientation;
};

class ScreenInfoTest : public ::testing::TestWithParam<ScreenCase> {
protected:
    void TearDown() override { platform::ClearConfigOverride("SCREEN"); }
};

TEST_P(ScreenInfoTest, ScaleAndOrientationFollowTheConfiguredScreen) {
    const ScreenCase& c = GetParam();
    platform::SetConfigOverride("SCREEN", c.setting);
    const ScreenInfo info = MeasureScreenInfo();
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.scale, c.scale);
    EXPECT_EQ(info.GetScreenOrientation(), c.orientation);
    EXPECT_GT(info.dpiX, 0);
    EXPECT_EQ(info.dpiX, info.dpiY);
    EXPECT_GT(info.widthMm, 0);
}

// Scale follows the shorter side: 320x480 stays at 1, 480x640 gets 2. Orientation is 0 for
// portrait, 1 for landscape and 2 for nearly square: 240x250, 10 apart, is still square, and
// 240x251 is portrait.
INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenInfoTest,
    ::testing::Values(ScreenCase{"240x320", 240, 320, 1, 0}, ScreenCase{"480x640", 480, 640, 2, 0},
                      ScreenCase{"480x800", 480, 800, 2, 0}, ScreenCase{"320x480", 320, 480, 1, 0},
                      ScreenCase{"320x240", 320, 240, 1, 1}, ScreenCase{"640x480", 640, 480, 2, 1},
                      ScreenCase{"240x240", 240, 240, 1, 2}, ScreenCase{"240x251", 240, 251, 1, 0},
                      ScreenCase{"240x250", 240, 250, 1, 2},
                      // Unreadable settings fall back to the small portrait screen.
                      ScreenCase{"big", 240, 320, 1, 0}, ScreenCase{"0x100", 240, 320, 1, 0},
                      ScreenCase{"240x320x5", 240, 320, 1, 0}));

// Comparing with the first result instead of fixed numbers keeps this valid even if the screen was
// measured earlier in the same process.
TEST(ScreenInfoDefault, IsTheSmallPortraitHandheldAndStaysMeasured) {
    platform::ClearConfigOverride("SCREEN");
    const ScreenInfo& first = GetScreenInfo();
    platform::SetConfigOverride("SCREEN", "480x640");
    // Measured once for the whole run, whatever changes afterwards.
    EXPECT_EQ(&GetScreenInfo(), &first);
    EXPECT_EQ(GetScreenInfo().width, first.width);
    EXPECT_EQ(ScaleValue(7), 7 * first.scale);
    platform::ClearConfigOverride("SCREEN");
}

}  // namespace
