#pragma once
// A button that shows and hides another widget, such as the keyboard button
// of the screens with text input.
#include "ui/CButton.h"

class CShowWidgetButton : public CButton {
public:
    // Adds the action that flips the target, set before.
    int Create() override;

    CWidget* m_target = nullptr;  // not owned
};

// Flips the target's visibility and repaints it.
class CActionShowWidgetButton : public IAction {
public:
    explicit CActionShowWidgetButton(CWidget* target) : m_target(target) {}

    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CWidget* m_target;
};
