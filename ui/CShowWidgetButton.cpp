#include "ui/CShowWidgetButton.h"

int CShowWidgetButton::Create() {
    const int result = CButton::Create();
    m_actions.push_back(new CActionShowWidgetButton(m_target));
    return result;
}

int CActionShowWidgetButton::Execute(CWidget*) {
    if (m_target == nullptr) {
        return 0;
    }
    m_target->SetVisible(!m_target->IsVisible());
    CWidget* parent = m_target->GetParent();
    if (m_target->IsVisible() || parent == nullptr) {
        m_target->Invalidate(nullptr);
        return 0;
    }
    // A hidden widget paints nothing: what lay under it must be repainted,
    // or its last picture stays on screen.
    const int x = m_target->GetAbsX();
    const int y = m_target->GetAbsY();
    const WidgetRect area{x, y, x + m_target->GetWidth() - 1, y + m_target->GetHeight() - 1};
    parent->Invalidate(&area);
    return 0;
}
