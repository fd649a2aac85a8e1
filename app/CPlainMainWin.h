#pragma once
// The main window until the application's own screens take its place: the
// title band over a plain page that shows where the stylus touches and what
// is typed, so that the window, its input and its paint can be seen working.
#include "app/CWin.h"
#include "ui/CTextFont.h"

// The page: background colour 5, a title band in colour 1 with the title
// in colour 2, the typed text under it, and a square in the key colour where
// the stylus is (a press takes the mouse, so a drag is followed off the page).
class CPlainScreen : public CWidget {
public:
    static constexpr int kMarkSize = 9;

    void Draw(CMemDC& dc) override;
    CWidget* OnMouse(int kind, int x, int y) override;
    int OnKey(int kind, int key) override;

    const ZENTO_CString& GetTyped() const { return m_typed; }

private:
    void DrawText(CMemDC& dc, const ZENTO_CString& text, uint32_t colour, int y, bool centred);

    ZENTO_CString m_typed;
    bool m_marked = false;
    int m_markX = 0;
    int m_markY = 0;
};

class CPlainMainWin : public CWin {
public:
    CPlainMainWin();

    int BuildContent() override;
    using CWin::BuildContent;

    CPlainScreen* GetScreen() const { return m_screen; }

private:
    CPlainScreen* m_screen = nullptr;
};
