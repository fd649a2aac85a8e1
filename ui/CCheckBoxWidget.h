#pragma once
// A button that toggles a checked state on each release over it and shows
// it with its two images: the normal image unticked, the pressed one ticked.
// It takes no capture, shows no pressed look and does not vibrate.
#include "ui/CButton.h"

class CCheckBoxWidget : public CButton {
public:
    CCheckBoxWidget();

    CWidget* OnMouse(int kind, int x, int y) override;
    // The Checked attribute: the flag, and the picture when one is set.
    virtual void SetChecked(bool checked);
    virtual bool IsChecked() const { return m_checked; }

private:
    bool m_checked = false;
};
