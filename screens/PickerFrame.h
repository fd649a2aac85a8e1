#pragma once
// The frame that the template and the smile pickers share: the title strip
// and title, a scroll view holding a list of items, and "Закрыть" under it.
#include "ui/CWidget.h"

class CListWidget;
class CScrollableWidget;

// What the frame hands back for the items.
struct PickerFrame {
    CScrollableWidget* view = nullptr;
    CListWidget* list = nullptr;
};

// Sizes the picker from its parent and adds the strip, the title, the scroll
// view and the empty list.
PickerFrame BuildPickerFrame(CWidget* picker, const char16_t* title);
// Lays the items out, fits the scroll view's content to them and adds the
// close button.
void FinishPickerFrame(CWidget* picker, const PickerFrame& frame);
