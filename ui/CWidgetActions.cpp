#include "ui/CWidgetActions.h"

#include "ui/CWidget.h"

int CActionClose::Execute(CWidget*) {
    // Read everything first: closing the widget may delete this action with
    // the button that owns it.
    CWidget* widget = m_widget;
    CWidget* next = m_next;
    if (next != nullptr) {
        widget->ReplaceWith(next, m_container, true, m_direction);
    } else {
        widget->Close();
    }
    return 0;
}

int CActionShowWidget::Execute(CWidget*) {
    m_widget->SetVisible(m_show);
    return 0;
}

int CActionShowPhis::Execute(CWidget*) {
    if (m_show) {
        m_widget->ShowPhis();
    } else {
        m_widget->HidePhis();
    }
    return 0;
}
