/*
 * The window makes one page of its own size as its only content here and gives it the focus, so
 * that typed characters reach the page. The page's key and mouse handlers only change its stored
 * text and mark position and then ask for a repaint. Draw paints everything again from that state,
 * the mark last so that it lies over the text.
 */
#include "app/CPlainMainWin.h"

#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr int kTitleBand = 27;  // times the scale
constexpr char16_t kBackspace = 8;

}  // namespace

void CPlainScreen::DrawText(CMemDC& dc, const ZENTO_CString& text, uint32_t colour, int y,
                            bool centred) {
    if (text.IsEmpty()) {
        return;
    }
    CTextBmp rendered;
    if (rendered.RenderText(text, colour, nullptr, 0xFFFFFFFF) != 0) {
        return;
    }
    // A text 100 wide on a page 240 wide starts at 70 when centred; otherwise a small margin that
    // grows with the scale is used.
    const int x = centred ? (GetWidth() - rendered.GetWidth()) / 2 : 4 * GetScale();
    dc.DrawBitmap(rendered, x, y);
}

void CPlainScreen::Draw(CMemDC& dc) {
    const ColorSchemeRecord* scheme = GetColorScheme();
    const int scale = GetScale();
    const int band = kTitleBand * scale;
    dc.FillRoundRect(0, 0, GetWidth(), GetHeight(), scheme->colors[5], 0, 0);
    dc.FillRoundRect(0, 0, GetWidth(), band, scheme->colors[1], 0, 0);
    const int lineHeight = GetDefaultFont().textHeight;
    DrawText(dc, u"Mobile Velotak", scheme->colors[2], (band - lineHeight) / 2, true);
    DrawText(dc, m_typed, scheme->colors[2], band + 8 * scale, false);
    if (m_marked) {
        const int half = kMarkSize / 2;
        // The added 1 makes the span the full kMarkSize: half is 4, so a mark at 50 runs from 46
        // to 55.
        dc.FillRoundRect(m_markX - half, m_markY - half, m_markX + half + 1, m_markY + half + 1,
                         scheme->colors[0], 0, 0);
    }
}

CWidget* CPlainScreen::OnMouse(int kind, int x, int y) {
    if (kind == kMousePressFirst) {
        CaptureMouse();
    }
    if (kind == kMousePressFirst || kind == kMousePress || kind == kMouseMove) {
        m_marked = true;
        m_markX = x;
        m_markY = y;
        InvalidateSelf(nullptr);
    }
    return this;
}

int CPlainScreen::OnKey(int kind, int key) {
    if (kind != kKeyChar) {
        return 0;
    }
    if (key == kBackspace) {
        if (!m_typed.IsEmpty()) {
            m_typed = ZENTO_CString(m_typed.GetText(), m_typed.GetLength() - 1);
        }
    } else if (key >= 0x20) {
        m_typed += static_cast<char16_t>(key);
    } else {
        return 0;
    }
    InvalidateSelf(nullptr);
    return 1;
}

CPlainMainWin::CPlainMainWin() {
    SetTitle(u"Mobile Velotak");
    // The whole screen, as the system chooses it.
    SetWidth(platform::CW_USEDEFAULT);
    SetHeight(platform::CW_USEDEFAULT);
}

int CPlainMainWin::BuildContent() {
    // A failure of the base is passed on before the page exists, and GetScreen then still returns
    // null.
    const int result = CWin::BuildContent();
    if (result != 0) {
        return result;
    }
    m_screen = new CPlainScreen;
    m_screen->SetWidth(GetWidth());
    m_screen->SetHeight(GetHeight());
    AddChild(m_screen);
    m_screen->Create();
    m_screen->SetFocus();
    return 0;
}
