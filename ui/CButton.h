#pragma once
// The push button and the base of every clickable item on screen (menu
// items, tabs, keys, rows). It shows one of three images and an optional
// line of rendered text, and runs its actions when the stylus is released
// over it. The images belong to the skin storage; the text bitmap and the
// actions belong to the button.
#include <cstdint>
#include <memory>

#include "foundation/ZENTO_CString.h"
#include "ui/CBmp.h"
#include "ui/CTextFont.h"
#include "ui/CWidget.h"

// Alignment bits, for the image and the text separately: bits 0-1 the
// horizontal place, bits 2-3 the vertical one; any other value is 0.
enum ButtonAlign : int32_t {
    kAlignHCenter = 1,
    kAlignRight = 2,
    kAlignVCenter = 4,
    kAlignBottom = 8,
    kAlignCenter = kAlignHCenter | kAlignVCenter,
};

// Offset of an inner length within an outer one for the alignment bits.
int AlignedX(int32_t alignment, int outer, int inner);
int AlignedY(int32_t alignment, int outer, int inner);

class CButton : public CWidget {
public:
    CButton();
    ~CButton() override;

    void Draw(CMemDC& dc) override;
    CWidget* OnMouse(int kind, int x, int y) override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Renders the text once (background -1); a null font is the default one.
    // Returns the rendering's result; the button is not repainted.
    virtual int SetText(ZENTO_CString text, uint32_t colour, CTextFont* font);

    const ZENTO_CString& GetText() const { return m_text; }
    const CTextBmp* GetTextBitmap() const { return m_textBmp.get(); }

    // Set by the owner; all public as the bars, tabs and keys reach into them.
    ActionList m_actions;  // owned
    CBmp* m_currentImage = nullptr;
    CBmp* m_pressedImage = nullptr;
    CBmp* m_normalImage = nullptr;
    bool m_useAlignment = true;
    // The press found the pressed image already showing (the selected item
    // of a bar): the release leaves it.
    bool m_keepPressed = false;
    bool m_vibrateOnClick = true;
    int32_t m_textAlignment = kAlignCenter;
    int32_t m_imageAlignment = kAlignCenter;
    bool m_pressed = false;

protected:
    // The rendered text, for subclasses that draw it themselves.
    CTextBmp* TextBitmap() { return m_textBmp.get(); }
    // Makes the image current and repaints when it is set and not current.
    void ShowImage(CBmp* image);
    void Repaint();

private:
    void DrawAligned(CMemDC& dc);
    void DrawInline(CMemDC& dc);

    ZENTO_CString m_text;
    std::unique_ptr<CTextBmp> m_textBmp;
};
