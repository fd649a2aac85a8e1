/*
 * Draws onto small in-memory surfaces and checks exact pixel values, so a change in rounding or
 * clipping shows up as a wrong number. Typically MakeSurface sizes and fills a surface, an
 * operation runs, and GetPixel or CountOutside reads the result back. Drawing goes through the
 * current view port, whose origin shifts relative coordinates and whose bounds limit writing; a
 * successful push is undone by a pop. Rectangle corners and view port bounds are inclusive.
 */
#include "tests/ui/SurfaceTestUtil.h"
#include "ui/CMemDC.h"
#include "ui/MathTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr uint32_t kSentinel = 0x123456;

struct StrideCase {
    int width;
    int bits;
    int alignment;
    int stride;
};

class StrideTest : public ::testing::TestWithParam<StrideCase> {};

// A row is width times bytes per pixel, rounded up to the alignment: 10 * 3 = 30 becomes 32, and 5
// * 3 = 15 with alignment 8 becomes 16. The buffer then adds one byte to the row and one row to
// the height, (32 + 1) * 11 = 363 bytes.
TEST_P(StrideTest, RowsAreAlignedAndBufferHasSpareRowAndColumn) {
    const StrideCase& c = GetParam();
    CMemDC dc;
    BitmapFormat f;
    f.width = c.width;
    f.height = 10;
    f.bitsPerPixel = c.bits;
    f.alignment = c.alignment;
    ASSERT_EQ(dc.Create(f), 0);
    EXPECT_EQ(dc.GetStride(), c.stride);
    EXPECT_EQ(dc.GetBufferSize(), static_cast<size_t>(c.stride + 1) * 11);
    const ViewPortRect& vp = dc.GetViewPort();
    EXPECT_EQ(vp.right, c.width - 1);
    EXPECT_EQ(vp.bottom, 9);
}

INSTANTIATE_TEST_SUITE_P(Formats, StrideTest,
                         ::testing::Values(StrideCase{10, 24, 4, 32}, StrideCase{10, 32, 4, 40},
                                           StrideCase{3, 24, 1, 9}, StrideCase{5, 24, 8, 16},
                                           StrideCase{1, 24, 4, 4}, StrideCase{0, 24, 4, 0}));

TEST(CMemDC, NewSurfaceIsEmptyAndReadsZero) {
    CMemDC dc;
    EXPECT_EQ(dc.GetBuffer(), nullptr);
    EXPECT_EQ(dc.GetBitsPerPixel(), 24);
    EXPECT_FALSE(dc.HasColourKey());
    EXPECT_FALSE(dc.HasAlpha());
    EXPECT_EQ(dc.GetPixel(0, 0, false), 0u);
    EXPECT_EQ(dc.Free(), 0);
    dc.FillRoundRect(0, 0, 5, 5, 0xFFFFFFFF, 2, 0);  // no buffer: nothing happens
    BitmapFormat bad;
    bad.width = -4;
    bad.height = 3;
    EXPECT_EQ(dc.Create(bad), -1);
    EXPECT_EQ(dc.GetBuffer(), nullptr);
}

TEST(ViewPorts, IntersectOutsideRefusesAndPopOnEmptyKeepsCurrent) {
    CMemDC dc;
    MakeSurface(dc, 20, 20, 0);
    // Bounds of 30 to 40 miss the 20 by 20 bitmap, so nothing is pushed and this call needs no
    // pop.
    EXPECT_FALSE(dc.PushViewPort(0, 0, 30, 30, 40, 40, true));
    EXPECT_EQ(dc.GetViewPortDepth(), 0u);
    const ViewPortRect popped = dc.PopViewPort();
    EXPECT_EQ(popped.right, 19);
    EXPECT_EQ(dc.GetViewPort().right, 19);

    // The arguments are the origin (5, 6), then left, top, right and bottom in bitmap coordinates.
    // Right is cut from 25 to 19.
    ASSERT_TRUE(dc.PushViewPort(5, 6, 15, 2, 25, 8, true));
    EXPECT_EQ(dc.GetViewPort().right, 19);  // clipped to the bitmap
    EXPECT_EQ(dc.GetViewPort().left, 15);
    EXPECT_EQ(dc.GetViewPort().originX, 5);
    dc.SetPixel(10, 0, 0xABCDEF, true);  // lands at (15, 6)
    EXPECT_EQ(dc.GetPixel(15, 6, false), 0xABCDEFu);
    EXPECT_EQ(dc.GetPixel(10, 0, true), 0xABCDEFu);
    EXPECT_EQ(dc.GetPixel(0, 0, true), 0u);  // outside the bounds reads 0
    EXPECT_EQ(dc.PopViewPort().left, 15);
    EXPECT_EQ(dc.GetViewPort().left, 0);
}

TEST(ViewPorts, ClipRectOrdersCornersAndReportsEmpty) {
    // Origin (2, 3), bounds 0 to 9. Relative x of 5 and -10 become 7 and -8, are swapped and cut
    // to 0..7; y of 5 and 1 become 8 and 4, which just need swapping.
    const ViewPortRect vp{2, 3, 0, 0, 9, 9};
    int x1 = 5, y1 = 5, x2 = -10, y2 = 1;
    ASSERT_EQ(vp.ClipRect(x1, y1, x2, y2, true), 1);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 7);
    EXPECT_EQ(y1, 4);
    EXPECT_EQ(y2, 8);
    int a = 10, b = 0, c = 12, d = 3;
    EXPECT_EQ(vp.ClipRect(a, b, c, d, false), 0);
    int px = 8, py = 7;
    EXPECT_FALSE(vp.ContainsPoint(px, py, true));
}

TEST(Lines, CoincidingOrReversedEndsDrawNothingUnlessClippingOrders) {
    CMemDC dc;
    MakeSurface(dc, 12, 8, 0);
    dc.DrawSolidLine(5, 5, 5, 5, 0xFFFFFF, true);
    dc.DrawLine(9, 3, 2, 3, 0xFFFFFFFF, false);
    // The excluded rectangle from (1, 1) to (0, 0) is inverted and therefore empty, so the count
    // covers the whole surface. Later tests use the same call.
    EXPECT_EQ(CountOutside(dc, 0, 1, 1, 0, 0), 0);
    // The last argument turns clipping on, which also puts the ends in order, so the same reversed
    // line is now drawn from 2 to 9.
    dc.DrawLine(9, 3, 2, 3, 0xFF00FF00, true);
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(dc.GetPixel(x, 3, false), (x >= 2 && x <= 9) ? 0x00FF00u : 0u) << x;
    }
    dc.DrawLine(1, 0, 1, 7, 0xFF0000FF, true);  // vertical, both ends inclusive
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(dc.GetPixel(1, y, false), 0x0000FFu) << y;
    }
}

struct BlendCase {
    uint32_t colour;
    uint32_t under;
    uint32_t expected;
};

class BlendTest : public ::testing::TestWithParam<BlendCase> {};

// A channel is (colour * a + under * (255 - a)) >> 8. For 0x40FF0000 over 0x0000FF, red is 255 *
// 64 >> 8 = 0x3F and blue 255 * 191 >> 8 = 0xBE. Dividing by 256 rather than 255 is why full alpha
// still turns 0xFF into 0xFE.
TEST_P(BlendTest, ChannelsMixByTheColoursAlpha) {
    const BlendCase& c = GetParam();
    CMemDC dc;
    MakeSurface(dc, 4, 4, c.under);
    dc.BlendPixel(1, 1, c.colour);
    EXPECT_EQ(dc.GetPixel(1, 1, false), c.expected);
    // Translucent lines take the same formula.
    dc.DrawLine(0, 3, 3, 3, c.colour, true);
    // An opaque line stores its colour unmixed, 0xFF staying 0xFF, so the blended value does not
    // apply to it.
    if ((c.colour >> 24) != 0xFF) {
        EXPECT_EQ(dc.GetPixel(2, 3, false), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, BlendTest,
                         ::testing::Values(BlendCase{0x80FFFFFF, 0x000000, 0x7F7F7F},
                                           BlendCase{0xFFFFFFFF, 0x000000, 0xFEFEFE},
                                           BlendCase{0x00FFFFFF, 0xFFFFFF, 0xFEFEFE},
                                           BlendCase{0x40FF0000, 0x0000FF, 0x3F00BE},
                                           BlendCase{0x80102030, 0x808080, 0x474F57}));

TEST(Blend, OutsideTheBoundsIsIgnored) {
    CMemDC dc;
    MakeSurface(dc, 4, 4, kSentinel);
    dc.BlendPixel(-1, 0, 0x80FFFFFF);
    dc.BlendPixel(4, 3, 0x80FFFFFF);
    EXPECT_EQ(CountOutside(dc, kSentinel, 1, 1, 0, 0), 0);
}

TEST(Tables, MatchTheirDefinitions) {
    for (int i = 0; i < 4096; i += 7) {
        EXPECT_EQ(PowerOf2(i), i * i);
        EXPECT_EQ(SqrtOf(i), static_cast<int>(std::floor(std::sqrt(static_cast<double>(i)))));
    }
    EXPECT_EQ(Log2tbl[0], -32);
    EXPECT_EQ(Log2Of(1), 0);
    EXPECT_EQ(Log2Of(4095), 11);
    // Lookups accept 0 to 4095 and give 0 outside that range, even where the table has an entry:
    // Sqr2tbl[4096] is 64 but SqrtOf(4096) is 0.
    EXPECT_EQ(Sqr2tbl[4096], 64);
    EXPECT_EQ(SqrtOf(4096), 0);  // lookups stop before the last entry
    EXPECT_EQ(PowerOf2(-1), 0);
}

// First and last drawn column of a row, or -1 when the row is untouched.
std::pair<int, int> RowExtent(const CMemDC& dc, int y, uint32_t background) {
    int first = -1, last = -1;
    for (int x = 0; x < dc.GetWidth(); ++x) {
        if (dc.GetPixel(x, y, false) != background) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

TEST(FillRoundRect, RadiusZeroFillsThePlainRectangle) {
    CMemDC dc;
    MakeSurface(dc, 20, 20, 0);
    dc.FillRoundRect(2, 3, 17, 15, 0xFF112233, 0, 0);
    EXPECT_EQ(CountOutside(dc, 0, 2, 3, 17, 15), 0);
    for (int y = 3; y <= 15; ++y) {
        EXPECT_EQ(RowExtent(dc, y, 0), std::make_pair(2, 17));
    }
}

TEST(FillRoundRect, CornerRowsFollowTheSquareRootTable) {
    CMemDC dc;
    MakeSurface(dc, 40, 40, 0);
    dc.FillRoundRect(0, 0, 39, 39, 0xFFFFFFFF, 8, 0);
    // Row k is inset by 8 - floor(sqrt(64 - (8 - k)^2)). Row 0 gives 8 - 0 = 8, row 1 gives 8 -
    // floor(sqrt(15)) = 5, row 7 gives 8 - floor(sqrt(63)) = 1, and row 8 is back to full width.
    const int inset[8] = {8, 5, 3, 2, 2, 1, 1, 1};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(RowExtent(dc, k, 0), std::make_pair(inset[k], 39 - inset[k])) << "top row " << k;
        EXPECT_EQ(RowExtent(dc, 39 - k, 0), std::make_pair(inset[k], 39 - inset[k]))
            << "bottom row " << k;
    }
    EXPECT_EQ(RowExtent(dc, 8, 0), std::make_pair(0, 39));
}

TEST(FillRoundRect, GradientDarkensDownTheClippedRectangle) {
    CMemDC dc;
    MakeSurface(dc, 4, 100, 0);
    dc.FillRoundRect(0, 0, 3, 99, 0xFFC8C8C8, 0, 64);
    // Multiplying by 0x010101 copies the grey value into the three channels. The top row keeps 200
    // * 255 >> 8 = 199, the bottom one drops to 200 * 192 >> 8 = 150.
    EXPECT_EQ(dc.GetPixel(0, 0, false), (0xC8u * 255 >> 8) * 0x010101u);
    EXPECT_EQ(dc.GetPixel(0, 99, false), (0xC8u * (255 - 63) >> 8) * 0x010101u);
    // Clipped: the gradient spans only the visible rows.
    CMemDC half;
    MakeSurface(half, 4, 50, 0);
    half.FillRoundRect(0, 0, 3, 99, 0xFFC8C8C8, 0, 64);
    EXPECT_EQ(half.GetPixel(0, 49, false), (0xC8u * (255 - 63) >> 8) * 0x010101u);
}

TEST(DrawRoundRect, OpaqueFrameIsDoubledOnTheRightAndBottom) {
    CMemDC opaque, clear;
    MakeSurface(opaque, 20, 20, 0);
    MakeSurface(clear, 20, 20, 0);
    opaque.DrawRoundRect(0, 0, 19, 19, 0xFFFFFFFF, 0);
    clear.DrawRoundRect(0, 0, 19, 19, 0xFEFFFFFF, 0);
    for (int i = 1; i < 19; ++i) {
        EXPECT_NE(opaque.GetPixel(18, i, false), 0u) << i;
        EXPECT_NE(opaque.GetPixel(i, 18, false), 0u) << i;
        EXPECT_EQ(clear.GetPixel(18, i, false), 0u) << i;
        EXPECT_NE(clear.GetPixel(19, i, false), 0u) << i;
        EXPECT_NE(clear.GetPixel(i, 0, false), 0u) << i;
        // Row 18 belongs to the doubled bottom line, which crosses column 1; above it the left
        // side is a single line.
        if (i < 18) {
            EXPECT_EQ(opaque.GetPixel(1, i, false), 0u) << i;
        }
    }
}

// Shapes pushed over each edge of a view port must leave everything outside it alone.
struct EdgeCase {
    const char* edge;
    int dx;
    int dy;
};

class ClipEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

// The view port shows columns and rows 10 to 29. A 16-pixel shape at -8 covers 2 to 17 and at 12
// covers 22 to 37, so it crosses an edge. Checking the outside alone would pass for a call that
// draws nothing, hence the second check for changed pixels.
TEST_P(ClipEdgeTest, EveryOperationKeepsInsideTheViewPort) {
    const EdgeCase& c = GetParam();
    CMemDC dc;
    MakeSurface(dc, 40, 40, kSentinel);
    CMemDC src;
    MakeSurface(src, 16, 16, 0x00FF00);
    CMemDC alpha;
    MakeSurface(alpha, 16, 16, 0x80FF0000, 32);
    alpha.SetAlpha(true);
    struct Op {
        const char* name;
        std::function<void(int, int)> draw;
    };
    const Op ops[] = {
        {"fill", [&](int x, int y) { dc.FillRoundRect(x, y, x + 15, y + 15, 0xFFFF0000, 5, 40); }},
        {"fill-translucent",
         [&](int x, int y) { dc.FillRoundRect(x, y, x + 15, y + 15, 0x80FF0000, 5, 0); }},
        {"frame", [&](int x, int y) { dc.DrawRoundRect(x, y, x + 15, y + 15, 0xFF0000FF, 6); }},
        {"frame-translucent",
         [&](int x, int y) { dc.DrawRoundRect(x, y, x + 15, y + 15, 0x800000FF, 6); }},
        {"bitmap", [&](int x, int y) { dc.DrawBitmap(src, x, y); }},
        {"bitmap-alpha", [&](int x, int y) { dc.DrawBitmap(alpha, x, y); }},
        {"scaled", [&](int x, int y) { src.DrawScaled(dc, x, y, 20, 20); }},
        {"xor",
         [&](int x, int y) {
             // XorRect starts at the origin, so a nested view port moves the shape, with its
             // origin in bitmap coordinates. It must be popped here, or the loop's own pop would
             // take this one off instead.
             dc.PushViewPort(x + 10, y + 10, 10, 10, 29, 29, true);
             dc.XorRect(20, 20, 0xFFFFFF);
             dc.PopViewPort();
         }},
        {"tint", [&](int, int) { dc.TintHalf(0xFFFFFF); }},
    };
    for (const Op& op : ops) {
        MakeSurface(dc, 40, 40, kSentinel);
        ASSERT_TRUE(dc.PushViewPort(10, 10, 10, 10, 29, 29, false));
        // Positions relative to the origin: the view port spans 0..19.
        op.draw(c.dx, c.dy);
        EXPECT_EQ(CountOutside(dc, kSentinel, 10, 10, 29, 29), 0)
            << op.name << " over the " << c.edge;
        EXPECT_NE(CountOutside(dc, kSentinel, 1, 1, 0, 0), 0)
            << op.name << " drew nothing at the " << c.edge;
        dc.PopViewPort();
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, ClipEdgeTest,
                         ::testing::Values(EdgeCase{"left", -8, 2}, EdgeCase{"top", 2, -8},
                                           EdgeCase{"right", 12, 2}, EdgeCase{"bottom", 2, 12},
                                           EdgeCase{"top-left corner", -8, -8},
                                           EdgeCase{"bottom-right corner", 12, 12}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "top-left corner" becomes top_left_corner.
                             std::string n = info.param.edge;
                             for (char& ch : n)
                                 if (ch == ' ' || ch == '-')
                                     ch = '_';
                             return n;
                         });

TEST(DrawRoundRect, CornersOfAShapeScrolledPastTheBufferStayInside) {
    // The view port is the whole bitmap; the frame hangs over all four sides.
    CMemDC dc;
    MakeSurface(dc, 10, 10, kSentinel);
    dc.DrawRoundRect(-6, -6, 15, 15, 0xFFFFFFFF, 8);
    dc.DrawRoundRect(-3, 4, 4, 30, 0xFFFFFFFF, 4);
    SUCCEED();  // the sanitizer catches a write beyond the buffer
}

TEST(DrawBitmap, ColourKeySkipsTopLeftColourAndAlphaBlends) {
    CMemDC dst;
    MakeSurface(dst, 4, 1, 0x000000);
    CMemDC src;
    MakeSurface(src, 4, 1, 0x80FFFFFF, 32);
    // The key is the colour of pixel (0, 0), so pixel 2 with the same value is skipped as well,
    // while pixel 1 blends white at 0x80 over black to 0x7F.
    src.SetPixel(0, 0, 0x20FF0000, false);  // the key
    src.SetPixel(2, 0, 0x20FF0000, false);
    src.SetAlpha(true);
    src.SetColourKey(true);
    dst.DrawBitmap(src, 0, 0);
    EXPECT_EQ(dst.GetPixel(0, 0, false), 0u);
    EXPECT_EQ(dst.GetPixel(1, 0, false), 0x7F7F7Fu);
    EXPECT_EQ(dst.GetPixel(2, 0, false), 0u);
    src.SetColourKey(false);
    dst.DrawBitmap(src, 0, 0);
    EXPECT_EQ(dst.GetPixel(0, 0, false), 0x1F0000u);  // (255 * 0x20) >> 8
}

TEST(DrawBitmap, DifferentPixelSizesCopyTheLowBytes) {
    CMemDC dst;
    MakeSurface(dst, 3, 3, 0, 24);
    CMemDC src;
    MakeSurface(src, 2, 2, 0x7F123456, 32);
    dst.DrawBitmap(src, 1, 1);
    EXPECT_EQ(dst.GetPixel(2, 2, false), 0x123456u);
    EXPECT_EQ(dst.GetPixel(0, 0, false), 0u);
    CMemDC wide;
    MakeSurface(wide, 2, 2, 0xFFFFFFFF, 32);
    wide.DrawBitmap(dst, -1, -1);
    EXPECT_EQ(wide.GetPixel(1, 1, false), 0x00123456u);  // alpha byte becomes 0
}

TEST(DrawScaled, NearestNeighbourWithKey) {
    CMemDC src;
    MakeSurface(src, 2, 2, 0x000000);
    src.SetPixel(1, 0, 0xFF0000, false);
    src.SetPixel(1, 1, 0x00FF00, false);
    src.SetColourKey(true);
    CMemDC dst;
    MakeSurface(dst, 4, 4, kSentinel);
    // Doubling turns a source pixel into a 2 by 2 block. The left source column has the key colour
    // 0, so columns 0 and 1 keep the sentinel.
    src.DrawScaled(dst, 0, 0, 4, 4);
    EXPECT_EQ(dst.GetPixel(0, 0, false), kSentinel);
    EXPECT_EQ(dst.GetPixel(2, 1, false), 0xFF0000u);
    EXPECT_EQ(dst.GetPixel(3, 3, false), 0x00FF00u);
    EXPECT_EQ(dst.GetPixel(1, 3, false), kSentinel);
}

TEST(ColourOps, XorTintMixAverage) {
    CMemDC dc;
    MakeSurface(dc, 4, 4, 0x102030);
    // The arguments are the inclusive far corner, so (1, 1) is changed, 0x10 ^ 0xFF = 0xEF, and
    // (2, 2) is not.
    dc.XorRect(1, 1, 0xFFFFFF);
    EXPECT_EQ(dc.GetPixel(1, 1, false), 0xEFDFCFu);
    EXPECT_EQ(dc.GetPixel(2, 2, false), 0x102030u);
    dc.TintHalf(0xFFFFFF);
    EXPECT_EQ(dc.GetPixel(3, 3, false), 0x878F97u);
    dc.Clear();
    EXPECT_EQ(dc.GetPixel(3, 3, false), 0u);
    EXPECT_EQ(MixColors(0xFFFFFFFF, 0xFF000000, 128), 0x007F7F7Fu);
    // The top byte is not averaged but taken from the first colour, whereas MixColors returns 0
    // there.
    EXPECT_EQ(AverageColors(0x80FF0000, 0x0000FF00), 0x807F7F00u);
}

TEST(WriteRow, ClippedRunSkipsItsHiddenStart) {
    CMemDC dc;
    MakeSurface(dc, 4, 2, 0);
    const uint8_t row[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    // Columns -2 and -1 are hidden, so the first 6 of the 12 bytes are skipped and column 0 takes
    // the third pixel.
    dc.WriteRow(-2, 1, row, 4, true);
    EXPECT_EQ(dc.GetPixel(0, 1, false), 0x030303u);
    EXPECT_EQ(dc.GetPixel(1, 1, false), 0x040404u);
    EXPECT_EQ(dc.GetPixel(2, 1, false), 0u);
    int count = 10;
    // Column 2 lies 6 bytes into the row, and count is cut from 10 to the 2 pixels left in it.
    EXPECT_EQ(dc.GetClippedRowPointer(2, 0, count), dc.GetBuffer() + 6);
    EXPECT_EQ(count, 2);
    count = 3;
    EXPECT_EQ(dc.GetClippedRowPointer(0, 5, count), nullptr);
}

}  // namespace
