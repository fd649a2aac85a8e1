#pragma once
// Whether the user can see any of a widget: a screen brought over it (a
// chat over the tabs) hides it whole while it stays in the tree and is
// still painted under that screen.
class CWidget;

// True when the widget or one of its parents is not visible, or when an
// opaque visible widget painted after it (a later child of one of its
// parents) covers all of it.
bool IsHiddenFromUser(const CWidget& widget);
