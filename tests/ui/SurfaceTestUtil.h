#pragma once
// Small helpers for the drawing tests: surfaces filled with a sentinel and
// their views for the golden-picture checks.
#include "tests/support/Snapshot.h"
#include "ui/CMemDC.h"

#include <gtest/gtest.h>

inline testsupport::SurfaceView ViewOf(const CMemDC& dc) {
    return testsupport::SurfaceView{dc.GetWidth(), dc.GetHeight(), dc.GetBitsPerPixel(),
                                    dc.GetStride(), dc.GetBuffer()};
}

// A surface with every pixel set to one value, so untouched pixels can be told.
inline void MakeSurface(CMemDC& dc, int w, int h, uint32_t fill, int bits = 24) {
    BitmapFormat f;
    f.width = w;
    f.height = h;
    f.bitsPerPixel = bits;
    ASSERT_EQ(dc.Create(f), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            dc.SetPixel(x, y, fill, false);
        }
    }
}

// Pixels that are not `fill` outside the rectangle [left..right] x [top..bottom].
inline int CountOutside(const CMemDC& dc, uint32_t fill, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = 0; y < dc.GetHeight(); ++y) {
        for (int x = 0; x < dc.GetWidth(); ++x) {
            const bool inside = x >= left && x <= right && y >= top && y <= bottom;
            if (!inside && dc.GetPixel(x, y, false) != fill) {
                ++n;
            }
        }
    }
    return n;
}

#define EXPECT_GOLDEN(name, dc) EXPECT_TRUE(testsupport::MatchesGolden("ui", name, ViewOf(dc)))
