#include "ui/CKeyActions.h"

#include "ui/CKeyboardLayout.h"
#include "ui/CKeyboardWidget.h"

int CActionShift::Execute(CWidget*) {
    if (m_keyboard == nullptr || m_keyboard->GetLayout() == nullptr) {
        return 0;
    }
    m_keyboard->GetLayout()->SetShifted(m_state);
    return 0;
}

template <class Layout>
int CActionLayout<Layout>::Execute(CWidget*) {
    // SetLayout deletes this action with its key: nothing of it is read after.
    if (CKeyboardWidget* keyboard = m_keyboard) {
        keyboard->SetLayout(new Layout);
    }
    return 0;
}

template class CActionLayout<CKeyLayoutRussian>;
template class CActionLayout<CKeyLayoutLatin>;
template class CActionLayout<CKeyLayoutNum>;
