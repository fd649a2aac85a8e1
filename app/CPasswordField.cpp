/*
 * Collects typed characters in m_text and asks for a repaint after each change; the mask is
 * applied only in GetShownText, so GetText still returns what was typed.
 */
#include "app/CPasswordField.h"

#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr int kBackspace = 8;

}  // namespace

CPasswordField::CPasswordField() {
    SetBackgroundMode(2);
    SetBackgroundColor(0xFFFFFFFF);
    SetBorderStyle(1);
    SetCornerRadius(0);
    SetClickable(true);
}

void CPasswordField::SetText(const ZENTO_CString& text) {
    m_text = text;
    InvalidateSelf(nullptr);
}

void CPasswordField::SetPasswordChar(char16_t ch) {
    m_passwordChar = ch;
    InvalidateSelf(nullptr);
}

ZENTO_CString CPasswordField::GetShownText() const {
    if (m_passwordChar == 0) {
        return m_text;
    }
    // The mask gives away the length: with '*' as the password character, five typed characters
    // show as five asterisks.
    return ZENTO_CString(m_passwordChar, m_text.GetLength());
}

void CPasswordField::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    const ZENTO_CString shown = GetShownText();
    if (shown.IsEmpty()) {
        return;
    }
    CTextBmp rendered;
    if (rendered.RenderText(shown, 0xFF000000, m_font, 0xFFFFFFFF) != 0) {
        return;
    }
    dc.DrawBitmap(rendered, 3 * GetScale(), (GetHeight() - rendered.GetHeight()) / 2);
}

int CPasswordField::OnKey(int kind, int key) {
    if (kind != kKeyChar) {
        return 0;
    }
    if (key == kBackspace) {
        // On an empty field backspace removes nothing but still counts as handled, so the key
        // returns 1.
        if (!m_text.IsEmpty()) {
            m_text = ZENTO_CString(m_text.GetText(), m_text.GetLength() - 1);
        }
    } else if (key >= 0x20 && key != 0x7F) {
        m_text += static_cast<char16_t>(key);
    } else {
        // Other control codes, such as 13 for Enter, are left unhandled and change nothing.
        return 0;
    }
    InvalidateSelf(nullptr);
    return 1;
}

CWidget* CPasswordField::OnMouse(int kind, int, int) {
    if (kind == kMousePressFirst) {
        SetFocus();
    }
    return this;
}
