#pragma once
// Where a painted scroll bar shows its track, read from the picture as the
// user sees it: a row of the track is one colour across the bar's width,
// while an arrow or the thumb draws a shape on it with the track at its
// edges.
#include <cstdint>
#include <functional>

#include "ui/CScrollbar.h"

namespace testsupport {

// Reads the window's pixel at (x, y).
using PixelReader = std::function<uint32_t(int x, int y)>;

// Whether the bar's row (from its top) shows the track.
inline bool ShowsTrack(const PixelReader& pixel, const CScrollbar& bar, int row) {
    const int y = bar.GetAbsY() + row;
    const uint32_t first = pixel(bar.GetAbsX(), y);
    for (int x = 1; x < bar.GetWidth(); ++x) {
        if (pixel(bar.GetAbsX() + x, y) != first) {
            return false;
        }
    }
    return true;
}

// The first row, from the middle of the up arrow down, that shows the track
// (the thumb must not stand right under the arrow); -1 for none.
inline int HighestTrackRow(const PixelReader& pixel, const CScrollbar& bar, int upArrowHeight) {
    for (int row = upArrowHeight / 2; row < bar.GetHeight(); ++row) {
        if (ShowsTrack(pixel, bar, row)) {
            return row;
        }
    }
    return -1;
}

// The first row, from the middle of the down arrow up, that shows the track
// (the thumb must not stand right above the arrow); -1 for none.
inline int LowestTrackRow(const PixelReader& pixel, const CScrollbar& bar, int downArrowHeight) {
    for (int row = bar.GetHeight() - downArrowHeight / 2; row >= 0; --row) {
        if (ShowsTrack(pixel, bar, row)) {
            return row;
        }
    }
    return -1;
}

}  // namespace testsupport
