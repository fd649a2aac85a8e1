#include "ui/CLableWidget.h"

int CLableWidget::SetText(ZENTO_CString text, uint32_t colour, CTextFont* font) {
    m_text = std::move(text);
    const int result = m_textBmp.RenderText(m_text, colour, font, 0xFFFFFFFF);
    SetWidth(m_textBmp.GetWidth());
    SetHeight(m_textBmp.GetHeight());
    return result;
}

void CLableWidget::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    const int x = (m_alignment & 3) == 1 ? (GetWidth() - m_textBmp.GetWidth()) / 2 : 0;
    const int y = (m_alignment & 12) == 4 ? (GetHeight() - m_textBmp.GetHeight()) / 2 : 0;
    dc.DrawBitmap(m_textBmp, x, y);
}
