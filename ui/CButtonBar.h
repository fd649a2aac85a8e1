#pragma once
// A row or column of buttons, in equal cells or packed one after another,
// with one of them marked as selected. It carries the tab bars, the bottom
// bars of the screens and every menu. The buttons are children of the bar.
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/CButton.h"

// Gives a button the look of the selected one and takes it away again.
class IButtonStateSwitcher {
public:
    virtual ~IButtonStateSwitcher() = default;
    virtual void SwitchOn(CButton* button) = 0;
    virtual void SwitchOff(CButton* button) = 0;
};

// The selected button grows to the left and upwards (its right and bottom
// edges stay) and shows its pressed image. Neither call repaints.
class CResizeButtonStateSwitcher : public IButtonStateSwitcher {
public:
    CResizeButtonStateSwitcher(int growWidth, int growHeight)
        : m_growWidth(growWidth), m_growHeight(growHeight) {}

    void SwitchOn(CButton* button) override;
    void SwitchOff(CButton* button) override;

private:
    int m_growWidth;
    int m_growHeight;
};

class CButtonBar : public CWidget {
public:
    CButtonBar();

    // Makes the resize switcher unless the owner installed one.
    int Create() override;
    // The widget look, then the background image at (0, 0).
    void Draw(CMemDC& dc) override;
    // Sizes the button for a uniform bar, lays the bar out and adds it.
    virtual void AddButton(CButton* button);
    // The previous selection switched off, the new one on; no repaint.
    virtual void SelectButton(CButton* button);
    // Takes the button out without destroying it; the caller owns it then.
    virtual void RemoveButton(CButton* button);
    virtual void Layout();
    // A button that leaves by any road (RemoveButton, or its own Close)
    // leaves the bar's buttons and selection too.
    int RemoveChild(CWidget* child) override;

    // Configured by the owner before the buttons are added. The grown sizes
    // of the selected button are pixels, not scaled.
    std::vector<CButton*> m_buttons;
    int32_t m_growWidth = 6;
    int32_t m_growHeight = 10;
    int32_t m_spacing = 0;
    bool m_vertical = false;
    bool m_uniform = true;
    std::unique_ptr<IButtonStateSwitcher> m_stateSwitcher;
    CBmp* m_backgroundImage = nullptr;  // not owned
    int32_t m_cellSize;
    CButton* m_selected = nullptr;
};
