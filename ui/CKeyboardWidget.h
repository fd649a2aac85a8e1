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
    ~CKeyboardWidget() override;
    CKeyboardWidget(const CKeyboardWidget&) = delete;
    CKeyboardWidget& operator=(const CKeyboardWidget&) = delete;

    // Deletes the current layout with its keys, then takes the new one at
    // the keyboard's full size and builds its keys.
    virtual void SetLayout(CKeyboardLayout* layout);
    // The same for a keyboard that is not on screen yet (a chat opened
    // behind the screens): the keys, most of a keyboard's memory, are
    // built by BuildLayout once it is about to be seen.
    void SetLayoutUnbuilt(CKeyboardLayout* layout);
    void BuildLayout();
    bool IsLayoutBuilt() const { return m_unbuilt == nullptr; }
    // The layout shown, or the one given to be built.
    virtual CKeyboardLayout* GetLayout() const {
        return m_unbuilt != nullptr ? m_unbuilt : m_layout;
    }

    void ApplyColorSchemeToTree(const ColorSchemeRecord* scheme) override;

private:
    void DropLayouts();

    CKeyboardLayout* m_layout = nullptr;   // owned as a child
    CKeyboardLayout* m_unbuilt = nullptr;  // owned, not yet a child
    // A scheme applied while the layout waited: its keys take it when built.
    const ColorSchemeRecord* m_unbuiltScheme = nullptr;
};
