#pragma once
// For screens whose on-screen keyboard can cover their text boxes (a
// landscape screen has little height above it): the part that scrolls ends
// at the keyboard's top while the keyboard shows, and the box being typed in
// is scrolled into what is left.
class CScrollableWidget;
class CWidget;

// The view's height: fullHeight while the keyboard is hidden, else no more
// than reaches down to the keyboard's top.
void FitAboveKeyboard(CScrollableWidget& view, int fullHeight, const CWidget& keyboard);

// Scrolls the view the least that shows its content from top to bottom (the
// content's own places, bottom excluded), or from top when all of it cannot
// be seen; nothing when it is seen already.
void ScrollIntoSight(CScrollableWidget& view, int top, int bottom);
