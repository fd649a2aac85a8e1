/*
 * m_items holds the order of the items, and Layout walks it to write their places and widths and
 * the list's height. Clear and RemoveItem close items without laying out again, so the height
 * stays stale until the caller runs Layout.
 */
#include "ui/CListWidget.h"

#include <algorithm>

void CListWidget::AddItem(CWidget* item, bool atEnd, bool layOut) {
    if (atEnd) {
        m_items.push_back(item);
    } else {
        m_items.insert(m_items.begin(), item);
    }
    // Done before AddChild, so the item joins the tree with its place and width set; a caller
    // adding many can pass false and lay out once.
    if (layOut) {
        Layout();
    }
    AddChild(item);
}

void CListWidget::Clear() {
    for (CWidget* item : m_items) {
        item->Close();
    }
    m_items.clear();
}

bool CListWidget::RemoveItem(CWidget* item) {
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end()) {
        return false;
    }
    m_items.erase(found);
    item->Close();
    return true;
}

int32_t CListWidget::ItemWidth() const {
    if (m_columns < 1) {
        return 0;
    }
    return (GetWidth() - m_rightMargin - m_leftMargin + m_columnGap) / m_columns - m_columnGap;
}

void CListWidget::Layout() {
    if (m_columns < 1) {
        return;
    }
    // A cell includes its gap: width 104 in two columns with the default margins and gap gives
    // cells of 50, items 49 wide at 2 and 52.
    const int cell = (GetWidth() - m_rightMargin - m_leftMargin + m_columnGap) / m_columns;
    const int firstX = m_leftMargin + m_columnGap;
    int x = firstX;
    int y = m_rowGap;
    int column = 0;
    CWidget* last = nullptr;
    for (CWidget* item : m_items) {
        if (!item->IsVisible()) {
            continue;
        }
        if (item->GetX() != x) {
            item->SetX(x);
        }
        if (item->GetY() != y) {
            item->SetY(y);
        }
        if (item->GetWidth() != cell - m_columnGap) {
            item->SetWidth(cell - m_columnGap);
        }
        last = item;
        x += cell;
        if (++column == m_columns) {
            // The item that closes the row gives the row its height.
            y += item->GetHeight() + m_rowGap;
            x = firstX;
            column = 0;
        }
    }
    // An unfinished last row is as high as its last item, which is the last
    // visible one, not the last of the array.
    SetHeight(column != 0 && last != nullptr ? y + last->GetHeight() : y);
}
