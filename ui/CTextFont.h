#pragma once
// Fonts with cached character widths, texts rendered once into a surface of
// their own (text colour on a keyed background) and breaking text into lines
// that fit a width.
#include "foundation/ZENTO_CString.h"
#include "platform/Font.h"
#include "ui/CMemDC.h"

#include <cstdint>
#include <map>
#include <memory>

class CTextFont {
public:
    CTextFont();  // 13 pixels times the screen scale, "Tahoma"
    ~CTextFont();
    CTextFont(const CTextFont&) = delete;
    CTextFont& operator=(const CTextFont&) = delete;

    // Makes the system font from the fields below and reads its metrics.
    // 0, or -1 when no font file could be opened.
    int Create();
    int GetCharWidth(char16_t ch);
    platform::Font* GetSystemFont() const { return m_font.get(); }

    int32_t height;
    int32_t averageWidth = 0;
    int32_t textHeight = 0;
    bool italic = false;
    bool bold = false;
    bool underline = false;
    bool strikeOut = false;
    ZENTO_CString face;
    std::map<char16_t, int> widthCache;

private:
    std::unique_ptr<platform::Font> m_font;
};

// The process-wide default font, created on first use; while a
// ScopedDefaultFont lives, its font instead.
CTextFont& GetDefaultFont();

// Stands in for the default font until it goes out of scope, so that a test
// that draws with the default font neither creates nor changes the shared one
// (its result then does not depend on which test ran first). One thread only.
class ScopedDefaultFont {
public:
    explicit ScopedDefaultFont(CTextFont& font);
    ~ScopedDefaultFont();
    ScopedDefaultFont(const ScopedDefaultFont&) = delete;
    ScopedDefaultFont& operator=(const ScopedDefaultFont&) = delete;

private:
    CTextFont* m_previous;
};

// Width of one character: a tenth of the width of ten copies rendered.
int MeasureChar(CTextFont& font, char16_t ch);
int MeasureText(CTextFont& font, const ZENTO_CString& text);
// Breaks the text between any two characters so that each line fits width;
// existing "\r\n" breaks are kept. A null font means the default one.
ZENTO_CString WrapTextToWidth(const ZENTO_CString& text, int width, CTextFont* font);

// The size of a text as RenderText lays it out: the widest line and the
// lines' height, an italic font a little wider.
struct TextBox {
    int width = 0;
    int height = 0;
};
// False when the font could not be made.
bool MeasureRenderedText(const ZENTO_CString& text, CTextFont* font, TextBox& box);
// Draws into dc exactly what RenderText into a surface of box's size and a
// DrawBitmap of that surface at (x, y) would draw, without the surface: the
// text colour where the glyphs cover the box, never on the box's top-left
// pixel, which is the surface's colour key. A null font means the default.
void DrawRenderedText(CMemDC& dc, int x, int y, const ZENTO_CString& text, uint32_t colour,
                      CTextFont* font, const TextBox& box);

// One rendered text: the text colour on a background that the colour key
// makes transparent when the surface is drawn.
class CTextBmp : public CMemDC {
public:
    int Free() override;
    // A null font means the default one. The background parameter replaces
    // the computed background unless it equals the text colour, the text is
    // white, or its lowest bit is clear; callers pass 0xFFFFFFFF.
    virtual int RenderText(const ZENTO_CString& text, uint32_t colour, CTextFont* font,
                           uint32_t background);
};
