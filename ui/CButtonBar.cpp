/*
 * Lays out buttons along a bar and keeps one of them visibly selected. The selected look changes a
 * button's size and position, so Layout takes it off, places the buttons by their plain sizes and
 * puts it back. Adding and removing buttons both go through Layout. The switcher has to exist
 * before a button is selected, since Layout undoes the look whenever it finds both.
 */
#include "ui/CButtonBar.h"

#include <algorithm>

void CResizeButtonStateSwitcher::SwitchOn(CButton* button) {
    button->SetWidth(button->GetWidth() + m_growWidth);
    // Moving left by the added width keeps the right edge: x 50 and width 40 become 44 and 46 with
    // a growth of 6, ending at 90 both times.
    button->SetX(button->GetX() - m_growWidth);
    button->SetHeight(button->GetHeight() + m_growHeight);
    button->SetY(button->GetY() - m_growHeight);
    if (button->m_pressedImage != nullptr) {
        button->m_currentImage = button->m_pressedImage;
    }
}

// Exact inverse of SwitchOn. Calls have to come in pairs, or the button drifts and changes size.
void CResizeButtonStateSwitcher::SwitchOff(CButton* button) {
    button->SetWidth(button->GetWidth() - m_growWidth);
    button->SetX(button->GetX() + m_growWidth);
    button->SetHeight(button->GetHeight() - m_growHeight);
    button->SetY(button->GetY() + m_growHeight);
    if (button->m_normalImage != nullptr) {
        button->m_currentImage = button->m_normalImage;
    }
}

CButtonBar::CButtonBar() : m_cellSize(GetHeight()) {}

int CButtonBar::Create() {
    if (!m_stateSwitcher) {
        // The growth values are copied here, so later changes to the bar's fields do not reach the
        // switcher.
        m_stateSwitcher = std::make_unique<CResizeButtonStateSwitcher>(m_growWidth, m_growHeight);
    }
    return CWidget::Create();
}

void CButtonBar::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    if (m_backgroundImage != nullptr) {
        dc.DrawBitmap(*m_backgroundImage, 0, 0);
    }
}

void CButtonBar::AddButton(CButton* button) {
    // Both sides are set to the bar's; Layout then shrinks the one that runs along the bar to a
    // cell.
    if (m_uniform) {
        button->SetHeight(GetHeight());
        button->SetWidth(GetWidth());
    }
    button->SetY(0);
    m_buttons.push_back(button);
    Layout();
    AddChild(button);
}

// Null clears the selection. Selecting the same button again switches it off and on, which leaves
// its geometry unchanged.
void CButtonBar::SelectButton(CButton* button) {
    if (m_selected != nullptr && m_stateSwitcher) {
        m_stateSwitcher->SwitchOff(m_selected);
    }
    m_selected = button;
    if (m_selected != nullptr && m_stateSwitcher) {
        m_stateSwitcher->SwitchOn(m_selected);
    }
}

void CButtonBar::RemoveButton(CButton* button) {
    if (std::find(m_buttons.begin(), m_buttons.end(), button) == m_buttons.end()) {
        return;
    }
    // The override below does the bookkeeping, so the list and the selection are not touched here.
    RemoveChild(button);
}

int CButtonBar::RemoveChild(CWidget* child) {
    const int result = CWidget::RemoveChild(child);
    auto it = std::find(m_buttons.begin(), m_buttons.end(), child);
    if (it == m_buttons.end()) {
        return result;
    }
    m_buttons.erase(it);
    // Cleared before Layout, which would otherwise resize a button that has left the bar.
    if (m_selected == child) {
        m_selected = nullptr;  // it leaves with its look as it is
    }
    Layout();
    return result;
}

void CButtonBar::Layout() {
    // Also guards the division by the button count.
    if (m_buttons.empty()) {
        return;
    }
    // The layout works on the plain sizes; the selection grows again after.
    CButton* selected = m_stateSwitcher ? m_selected : nullptr;
    if (selected != nullptr) {
        m_stateSwitcher->SwitchOff(selected);
    }
    const int length = m_vertical ? GetHeight() : GetWidth();
    // Integer division leaves the remainder unused at the end: 3 buttons in 100 pixels get cells
    // of 33 at 0, 33 and 66, each button 32 long with a one-pixel gap.
    m_cellSize = length / static_cast<int>(m_buttons.size());
    int p = 0;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        CButton* b = m_buttons[i];
        const int cell = m_cellSize * static_cast<int>(i);
        if (m_vertical && m_uniform) {
            b->SetHeight(m_cellSize - 1);
            b->SetY(cell);
        } else if (m_vertical) {
            b->SetY(p);
            p += b->GetHeight() + m_spacing;
        } else if (m_uniform) {
            b->SetWidth(m_cellSize - 1);
            b->SetX(cell);
        } else {
            // Packed buttons keep their own widths: 40 and 30 with spacing 2 start at 0 and 42.
            b->SetX(p);
            p += b->GetWidth() + m_spacing;
        }
    }
    if (selected != nullptr) {
        m_stateSwitcher->SwitchOn(selected);
    }
}
