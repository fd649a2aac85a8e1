/*
 * SetText measures the text once and sizes the label to it; Draw reuses that box at every paint.
 */
#include "ui/CLableWidget.h"

int CLableWidget::SetText(ZENTO_CString text, uint32_t colour, CTextFont* font) {
    m_text = std::move(text);
    m_colour = colour;
    m_font = font != nullptr ? font : &GetDefaultFont();
    const int result = MeasureRenderedText(m_text, m_font, m_box) ? 0 : -1;
    SetWidth(m_box.width);
    SetHeight(m_box.height);
    return result;
}

void CLableWidget::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    if (m_font == nullptr) {
        return;
    }
    // Centring shows only after a later resize: 60 wide text in a label widened to 100 starts at
    // 20.
    const int x = (m_alignment & 3) == 1 ? (GetWidth() - m_box.width) / 2 : 0;
    const int y = (m_alignment & 12) == 4 ? (GetHeight() - m_box.height) / 2 : 0;
    DrawRenderedText(dc, x, y, m_text, m_colour, m_font, m_box);
}
