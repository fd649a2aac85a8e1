#pragma once
// The on-screen keyboard that input screens carry under their input box. It
// holds one layout at a time; its keys send characters to the focused input
// and never take the focus themselves.
//
//   auto* keyboard = new CKeyboardWidget;
//   keyboard->SetX(5 * s); keyboard->SetY(y);
//   keyboard->SetWidth(230 * s); keyboard->SetHeight(100 * s);
//   screen->AddChild(keyboard);
//   keyboard->SetLayout(new CKeyLayoutRussian);
#include "ui/CWidget.h"

class CKeyboardLayout;

class CKeyboardWidget : public CWidget {
public:
    CKeyboardWidget();

    // Deletes the current layout with its keys, then takes the new one at
    // the keyboard's full size and builds its keys.
    virtual void SetLayout(CKeyboardLayout* layout);
    virtual CKeyboardLayout* GetLayout() const { return m_layout; }

private:
    CKeyboardLayout* m_layout = nullptr;  // owned as a child
};
