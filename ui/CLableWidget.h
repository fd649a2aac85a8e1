#pragma once
// A line of text drawn from its own rendered bitmap; the label takes the
// size of the text.
#include <cstdint>

#include "foundation/ZENTO_CString.h"
#include "ui/CTextFont.h"
#include "ui/CWidget.h"

class CLableWidget : public CWidget {
public:
    void Draw(CMemDC& dc) override;
    // Renders the text (background -1) and takes its width and height; a
    // null font is the default one. Returns the rendering's result.
    virtual int SetText(ZENTO_CString text, uint32_t colour, CTextFont* font);

    const ZENTO_CString& GetText() const { return m_text; }
    const CTextBmp& GetTextBitmap() const { return m_textBmp; }

    // Bits 0-1 value 1 centre the text across, bits 2-3 value 4 down; any
    // other value puts it at 0.
    int32_t m_alignment = 0;

private:
    ZENTO_CString m_text;
    CTextBmp m_textBmp;
};
