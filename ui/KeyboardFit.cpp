/*
 * Fits a scrolling view into the room above the keyboard and brings a span of its content into
 * sight. ScrollIntoSight measures against the view's current height, so FitAboveKeyboard belongs
 * before it.
 */
#include "ui/KeyboardFit.h"

#include <algorithm>

#include "ui/CScrollableWidget.h"

void FitAboveKeyboard(CScrollableWidget& view, int fullHeight, const CWidget& keyboard) {
    int height = fullHeight;
    if (keyboard.IsVisible()) {
        height = std::min(height, keyboard.GetAbsY() - view.GetAbsY());
    }
    view.SetHeight(height);
}

void ScrollIntoSight(CScrollableWidget& view, int top, int bottom) {
    const int shownTop = -view.GetContentY();
    const int shownBottom = shownTop + view.GetHeight();
    if (top >= shownTop && bottom <= shownBottom) {
        return;
    }
    // The lowest line just in sight, or the top when all cannot be.
    const int first = bottom > shownBottom ? std::min(top, bottom - view.GetHeight()) : top;
    view.ScrollTo(view.GetContentX(), -first);
}
