/*
 * A layout waits in m_unbuilt until BuildLayout moves it to m_layout and makes it a child;
 * SetLayout does both steps at once. Only the move creates the keys.
 */
#include "ui/CKeyboardWidget.h"

#include <utility>

#include "ui/CKeyboardLayout.h"

CKeyboardWidget::CKeyboardWidget() {
    // Taps on the keyboard leave the focus on the input box.
    SetFocusable(false);
    SetNeverPaintsAlone(true);
}

CKeyboardWidget::~CKeyboardWidget() {
    // A waiting layout is no child yet, so the widget tree would not free it.
    delete m_unbuilt;
}

void CKeyboardWidget::DropLayouts() {
    delete std::exchange(m_unbuilt, nullptr);
    if (m_layout != nullptr) {
        RemoveChild(m_layout);
        delete std::exchange(m_layout, nullptr);
    }
}

void CKeyboardWidget::SetLayout(CKeyboardLayout* layout) {
    SetLayoutUnbuilt(layout);
    BuildLayout();
    if (layout == nullptr) {
        Invalidate(nullptr);  // the old keys leave a hole to repaint
    }
}

void CKeyboardWidget::SetLayoutUnbuilt(CKeyboardLayout* layout) {
    DropLayouts();
    if (layout == nullptr) {
        return;
    }
    // The size has to be there before BuildLayout adds the layout, because its Create cuts the key
    // cells from it.
    layout->SetWidth(GetWidth());
    layout->SetHeight(GetHeight());
    layout->m_keyboard = this;
    m_unbuilt = layout;
    m_unbuiltScheme = nullptr;
}

void CKeyboardWidget::BuildLayout() {
    if (m_unbuilt == nullptr) {
        return;
    }
    m_layout = std::exchange(m_unbuilt, nullptr);
    AddChild(m_layout);
    // Applied after AddChild, as the keys that take the scheme do not exist earlier.
    if (const ColorSchemeRecord* scheme = std::exchange(m_unbuiltScheme, nullptr)) {
        m_layout->ApplyColorSchemeToTree(scheme);
    }
}

void CKeyboardWidget::ApplyColorSchemeToTree(const ColorSchemeRecord* scheme) {
    CWidget::ApplyColorSchemeToTree(scheme);
    if (m_unbuilt != nullptr) {
        m_unbuiltScheme = scheme;
    }
}
