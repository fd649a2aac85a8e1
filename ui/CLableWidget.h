#pragma once
// A line of text; the label takes the size of the text. The text is drawn
// straight from the font's glyphs at every paint rather than kept rendered:
// a list of a thousand rows would otherwise hold a bitmap per line.
#include <cstdint>

#include "foundation/ZENTO_CString.h"
#include "ui/CTextFont.h"
#include "ui/CWidget.h"

class CLableWidget : public CWidget {
public:
    void Draw(CMemDC& dc) override;
    // Takes the text and the size it renders to; a null font is the default
    // one, looked up now. Returns 0, or -1 when the font could not be made.
    virtual int SetText(ZENTO_CString text, uint32_t colour, CTextFont* font);

    const ZENTO_CString& GetText() const { return m_text; }
    int GetTextWidth() const { return m_box.width; }
    int GetTextHeight() const { return m_box.height; }
    uint32_t GetColour() const { return m_colour; }
    CTextFont* GetFont() const { return m_font; }

    // Bits 0-1 value 1 centre the text across, bits 2-3 value 4 down; any
    // other value puts it at 0.
    int32_t m_alignment = 0;

private:
    ZENTO_CString m_text;
    uint32_t m_colour = 0;
    // Fonts live as long as the program (the default one, the rows' and the
    // badges' shared ones).
    CTextFont* m_font = nullptr;
    TextBox m_box;
};
