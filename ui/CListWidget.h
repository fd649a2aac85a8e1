#pragma once
// Lays out item widgets in rows and columns and grows to the height they
// need. The items are children of the list and leave it only through Clear
// or RemoveItem.
#include <cstdint>
#include <vector>

#include "ui/CWidget.h"

class CListWidget : public CWidget {
public:
    // Appended or put first; laid out when asked; then added as a child.
    virtual void AddItem(CWidget* item, bool atEnd, bool layOut);
    // Closes every item in order and empties the list.
    virtual void Clear();
    // Closes the item and takes it out; the others stay where they are
    // until the next Layout. False when it is not an item of the list.
    bool RemoveItem(CWidget* item);
    // Places the visible items cell by cell and sets the list's height. An
    // item already where it belongs is left alone: moving a widget moves
    // each of its children, and a long list changes a row or two at a time.
    virtual void Layout();
    // The width Layout gives each item.
    int32_t ItemWidth() const;

    std::vector<CWidget*> m_items;
    int32_t m_columns = 1;
    int32_t m_rowGap = 1;  // above the first row and below every full row
    int32_t m_columnGap = 1;
    int32_t m_leftMargin = 1;
    int32_t m_rightMargin = 3;
};
