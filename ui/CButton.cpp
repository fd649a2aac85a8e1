/*
 * Draws a push button and turns stylus events into image changes and actions. Draw paints the
 * widget's own look and then places image and text, either by alignment bits or one after the
 * other. OnMouse swaps between the pressed and normal images through ShowImage, which repaints
 * only on a real change, and runs the actions last.
 */
#include "ui/CButton.h"

#include "ui/ColorScheme.h"
#include "ui/IVibrator.h"

// Only bits 0-1 count here: kAlignCenter is 5, and 5 & 3 is kAlignHCenter, so an inner 40 in an
// outer 100 starts at 30. An inner length larger than the outer gives a negative offset when
// centred or right-aligned.
int AlignedX(int32_t alignment, int outer, int inner) {
    switch (alignment & 3) {
        case kAlignHCenter:
            return (outer - inner) / 2;
        case kAlignRight:
            return outer - inner;
        default:
            return 0;
    }
}

int AlignedY(int32_t alignment, int outer, int inner) {
    switch (alignment & 12) {
        case kAlignVCenter:
            return (outer - inner) / 2;
        case kAlignBottom:
            return outer - inner;
        default:
            return 0;
    }
}

CButton::CButton() {
    SetClickable(true);
    SetBackgroundMode(2);
    SetBorderStyle(0);
    SetCornerRadius(0);
    SetGradient(128);
    SetShadow(false);
}

// Only the actions are deleted; the image pointers are borrowed.
CButton::~CButton() {
    for (IAction* action : m_actions) {
        delete action;
    }
}

int CButton::SetText(ZENTO_CString text, uint32_t colour, CTextFont* font) {
    m_text = std::move(text);
    m_textBmp = std::make_unique<CTextBmp>();
    // Renders from the member, since the parameter has been moved from.
    return m_textBmp->RenderText(m_text, colour, font, 0xFFFFFFFF);
}

void CButton::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    // Without an image the text is centred, whatever the alignment fields say.
    if (m_currentImage == nullptr) {
        if (m_textBmp) {
            dc.DrawBitmap(*m_textBmp, (GetWidth() - m_textBmp->GetWidth()) / 2,
                          (GetHeight() - m_textBmp->GetHeight()) / 2);
        }
        return;
    }
    if (m_useAlignment) {
        DrawAligned(dc);
    } else {
        DrawInline(dc);
    }
}

void CButton::DrawAligned(CMemDC& dc) {
    const int w = GetWidth();
    const int h = GetHeight();
    dc.DrawBitmap(*m_currentImage, AlignedX(m_imageAlignment, w, m_currentImage->GetWidth()),
                  AlignedY(m_imageAlignment, h, m_currentImage->GetHeight()));
    if (m_textBmp) {
        dc.DrawBitmap(*m_textBmp, AlignedX(m_textAlignment, w, m_textBmp->GetWidth()),
                      AlignedY(m_textAlignment, h, m_textBmp->GetHeight()));
    }
}

void CButton::DrawInline(CMemDC& dc) {
    // Check boxes and menu items: the picture at the left, the text after it.
    const int r = GetCornerRadius();
    const int h = GetHeight();
    dc.DrawBitmap(*m_currentImage, r, (h - m_currentImage->GetHeight()) / 2);
    if (m_textBmp) {
        // The corner radius serves as left margin. With radius 4 and an image 16 wide, the text
        // starts at 4 + 16 + 2 = 22.
        dc.DrawBitmap(*m_textBmp, r + m_currentImage->GetWidth() + 2,
                      (h - r - m_textBmp->GetHeight()) / 2);
    }
}

void CButton::Repaint() {
    if (PaintsAlone()) {
        InvalidateSelf(nullptr);
    } else {
        Invalidate(nullptr);
    }
}

void CButton::ShowImage(CBmp* image) {
    if (image != nullptr && m_currentImage != image) {
        m_currentImage = image;
        Repaint();
    }
}

CWidget* CButton::OnMouse(int kind, int, int) {
    // The event is taken in every case: a release must not fall through to
    // what lies below, even when an action has deleted this button.
    if (IsDisabled()) {
        return this;
    }
    if (kind == kMousePressFirst) {
        // When both images are the same, the comparison could not tell a selected button from a
        // plain one, so m_keepPressed stays as it was.
        if (m_pressedImage != m_normalImage) {
            m_keepPressed = m_currentImage == m_pressedImage;
        }
        m_pressed = true;
        ShowImage(m_pressedImage);
        CaptureMouse();
        return this;
    }
    // A release outside also restores the normal image, but returns below without running actions.
    if ((kind == kMouseUp || kind == kMouseUpOutside) && m_pressed) {
        m_pressed = false;
        if (!m_keepPressed) {
            ShowImage(m_normalImage);
        }
    }
    if (kind != kMouseUp) {
        return this;
    }
    if (m_vibrateOnClick) {
        VibrateWith(kVibrateClick);
    }
    // Runs last because an action may delete this button; no member is touched afterwards.
    RunActions(m_actions);
    return this;
}

void CButton::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme != nullptr) {
        SetBackgroundColor(scheme->colors[11]);
    }
}
