#include "ui/CKeyboardWidget.h"

#include "ui/CKeyboardLayout.h"

CKeyboardWidget::CKeyboardWidget() {
    // Taps on the keyboard leave the focus on the input box.
    SetFocusable(false);
    SetNeverPaintsAlone(true);
}

void CKeyboardWidget::SetLayout(CKeyboardLayout* layout) {
    if (m_layout != nullptr) {
        RemoveChild(m_layout);
        delete m_layout;
    }
    m_layout = layout;
    if (layout == nullptr) {
        Invalidate(nullptr);  // the old keys leave a hole to repaint
        return;
    }
    layout->SetWidth(GetWidth());
    layout->SetHeight(GetHeight());
    layout->m_keyboard = this;
    AddChild(layout);
}
