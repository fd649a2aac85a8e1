/*
 * A release goes through SetChecked first and runs the actions afterwards, so an action that asks
 * IsChecked gets the new state and not the old one.
 */
#include "ui/CCheckBoxWidget.h"

CCheckBoxWidget::CCheckBoxWidget() {
    m_useAlignment = false;
    SetCornerRadius(0);
    SetBorderStyle(0);
    SetBackgroundMode(0);
    m_textAlignment = 0;
    m_imageAlignment = 0;
}

void CCheckBoxWidget::SetChecked(bool checked) {
    m_checked = checked;
    ShowImage(checked ? m_pressedImage : m_normalImage);
}

CWidget* CCheckBoxWidget::OnMouse(int kind, int, int) {
    if (kind != kMouseUp) {
        return this;
    }
    SetChecked(!IsChecked());
    RunActions(m_actions);
    return this;
}
