// Pictures of each family of drawing operations, compared with kept PNGs.
#include "tests/ui/SurfaceTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(DrawingGolden, RoundedFillsAndFrames) {
    CMemDC dc;
    MakeSurface(dc, 120, 80, 0x404040);
    dc.FillRoundRect(4, 4, 35, 35, 0xFF195CAC, 0, 0);
    dc.FillRoundRect(44, 4, 75, 35, 0xFF195CAC, 4, 0);
    dc.FillRoundRect(84, 4, 115, 35, 0xFFFFFFFF, 8, 128);
    dc.DrawRoundRect(4, 44, 35, 75, 0xFFFFFFFF, 4);
    dc.DrawRoundRect(44, 44, 75, 75, 0x80FFFFFF, 8);
    dc.FillRoundRect(84, 44, 115, 75, 0x8000FF00, 6, 0);
    dc.DrawRoundRect(84, 44, 115, 75, 0xFF00FF00, 6);
    EXPECT_GOLDEN("shapes_rounded", dc);
}

TEST(DrawingGolden, ShapesScrolledPartlyOutOfAViewPort) {
    CMemDC dc;
    MakeSurface(dc, 60, 60, 0x000000);
    // With the origin at (10, 10) each shape meets an edge: the fill starts at 0, the frame
    // reaches 60, and the line falls on row 49, the port's own last value.
    ASSERT_TRUE(dc.PushViewPort(10, 10, 10, 10, 49, 49, false));
    dc.FillRoundRect(-10, -10, 20, 20, 0xFFC0C0C0, 8, 64);
    dc.DrawRoundRect(20, 20, 50, 50, 0xFFFF0000, 8);
    dc.DrawLine(-5, 39, 45, 39, 0x80FFFF00, true);
    dc.PopViewPort();
    EXPECT_GOLDEN("shapes_clipped", dc);
}

TEST(DrawingGolden, BitmapCopiesKeyAlphaAndScaling) {
    CMemDC keyed;
    MakeSurface(keyed, 16, 16, 0xFF00FF);
    keyed.FillRoundRect(2, 2, 13, 13, 0xFFFFCC00, 5, 0);
    keyed.SetColourKey(true);
    CMemDC alpha;
    MakeSurface(alpha, 16, 16, 0, 32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // 17 * 15 = 255, so the columns run from clear to solid in 16 even steps. The cast
            // comes before the shift because 255 << 24 does not fit an int.
            alpha.SetPixel(x, y, (static_cast<uint32_t>(x * 17) << 24) | 0xFFFFFF, false);
        }
    }
    alpha.SetAlpha(true);
    CMemDC dc;
    MakeSurface(dc, 96, 40, 0x195CAC);
    dc.DrawBitmap(keyed, 4, 4);
    dc.DrawBitmap(alpha, 24, 4);
    // The keyed picture doubles both ways; the alpha one is halved across and doubled down.
    keyed.DrawScaled(dc, 44, 4, 32, 32);
    alpha.DrawScaled(dc, 78, 4, 8, 32);
    // Copies already made are tinted; the one drawn after this is not.
    dc.TintHalf(0x000000);
    dc.DrawBitmap(keyed, 4, 22);
    EXPECT_GOLDEN("bitmaps_copies", dc);
}

}  // namespace
