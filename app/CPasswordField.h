#pragma once
// Stand-in for the rich-text edit in its single-line password form, until
// the toolkit's text box is in the tree: it takes typed characters and
// backspace, and draws them in its font, masked by the password character
// unless that is 0.
#include "foundation/ZENTO_CString.h"
#include "ui/CTextFont.h"
#include "ui/CWidget.h"

class CPasswordField : public CWidget {
public:
    CPasswordField();
    void Draw(CMemDC& dc) override;
    int OnKey(int kind, int key) override;
    CWidget* OnMouse(int kind, int x, int y) override;

    virtual void SetText(const ZENTO_CString& text);
    virtual ZENTO_CString GetText() { return m_text; }
    virtual void SetFont(CTextFont* font) { m_font = font; }
    virtual void SetPasswordChar(char16_t ch);
    virtual char16_t GetPasswordChar() const { return m_passwordChar; }
    void SetSingleLine(bool on) { m_singleLine = on; }
    bool IsSingleLine() const { return m_singleLine; }
    // What is drawn: the text, or one password character per character.
    ZENTO_CString GetShownText() const;

private:
    ZENTO_CString m_text;
    CTextFont* m_font = nullptr;  // not owned; null: the default font
    char16_t m_passwordChar = 0;
    bool m_singleLine = false;
};
