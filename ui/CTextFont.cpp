#include "ui/CTextFont.h"

#include "ui/LittleEndian.h"
#include "ui/ScreenInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

std::u16string_view ViewOf(const ZENTO_CString& text) {
    const char16_t* p = text.GetText();
    return p != nullptr ? std::u16string_view(p, static_cast<size_t>(text.GetLength()))
                        : std::u16string_view();
}

// The shared surface that the system text output draws into, white on black.
// It starts at 1000 x 500 and grows for a larger text instead of cutting it.
class Scratch {
public:
    CMemDC& Surface(int width, int height) {
        if (!m_dc.GetBuffer() || width > m_dc.GetWidth() || height > m_dc.GetHeight()) {
            BitmapFormat f;
            // Grown only as far as a text needs: the surface lives as long
            // as the program, and each rendering clears the part it uses.
            f.width = std::max({width, m_dc.GetWidth(), 1});
            f.height = std::max({height, m_dc.GetHeight(), 1});
            m_dc.Create(f);
        }
        return m_dc;
    }

private:
    CMemDC m_dc;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

void StoreColour(uint8_t* p, uint32_t colour) {
    StoreLe(p, colour, 3);
}

}  // namespace

CTextFont::CTextFont() : height(13 * GetScale()), face(u"Tahoma") {}

CTextFont::~CTextFont() = default;

int CTextFont::Create() {
    platform::LogFont desc;
    desc.height = height;
    desc.width = 0;
    desc.weight = bold ? platform::FW_BOLD : platform::FW_NORMAL;
    desc.italic = italic;
    desc.underline = underline;
    desc.strikeOut = strikeOut;
    desc.charSet = platform::RUSSIAN_CHARSET;
    desc.quality = platform::NONANTIALIASED_QUALITY;
    desc.pitchAndFamily = 33;
    desc.face = std::u16string(ViewOf(face));
    m_font = platform::CreateFontIndirect(desc);
    if (!m_font) {
        return -1;
    }
    const platform::TextMetrics metrics = m_font->GetTextMetrics();
    averageWidth = metrics.aveCharWidth;
    textHeight = metrics.height;
    return 0;
}

int CTextFont::GetCharWidth(char16_t ch) {
    if (auto it = widthCache.find(ch); it != widthCache.end()) {
        return it->second;
    }
    return MeasureChar(*this, ch);
}

namespace {

std::atomic<CTextFont*> g_defaultOverride{nullptr};

}  // namespace

ScopedDefaultFont::ScopedDefaultFont(CTextFont& font)
    : m_previous(g_defaultOverride.exchange(&font)) {}

ScopedDefaultFont::~ScopedDefaultFont() {
    g_defaultOverride.store(m_previous);
}

CTextFont& GetDefaultFont() {
    if (CTextFont* font = g_defaultOverride.load()) {
        return *font;
    }
    static CTextFont* font = [] {
        static CTextFont instance;
        instance.Create();
        return &instance;
    }();
    return *font;
}

int MeasureChar(CTextFont& font, char16_t ch) {
    CTextBmp tenCopies;
    tenCopies.RenderText(ZENTO_CString(ch, 10), 0, &font, 0xFFFFFFFF);
    const int width = tenCopies.GetWidth() / 10;
    font.widthCache[ch] = width;
    return width;
}

int MeasureText(CTextFont& font, const ZENTO_CString& text) {
    int sum = 0;
    for (char16_t ch : ViewOf(text)) {
        sum += font.GetCharWidth(ch);
    }
    return sum;
}

ZENTO_CString WrapTextToWidth(const ZENTO_CString& text, int width, CTextFont* font) {
    ZENTO_CString result;
    if (width <= 0) {
        return result;
    }
    CTextFont& f = font != nullptr ? *font : GetDefaultFont();
    ZENTO_CString rest = text;
    for (;;) {
        int lineEnd = rest.Find(u"\r\n");
        int stop = lineEnd < 0 ? rest.GetLength() : lineEnd;
        int sum = 0;
        for (int i = 0; i < stop;) {
            sum += f.GetCharWidth(rest.GetAt(i));
            if (sum <= width) {
                ++i;
                continue;
            }
            result += rest.Left(i);
            result += u"\r\n";
            rest = rest.Mid(i);
            lineEnd = rest.Find(u"\r\n");
            stop = lineEnd < 0 ? rest.GetLength() : lineEnd;
            // The first character of a continued line always stays on it.
            sum = 0;
            i = 1;
        }
        if (lineEnd < 0) {
            result += rest;
            return result;
        }
        result += rest.Left(lineEnd + 2);
        rest = rest.Mid(lineEnd + 2);
    }
}

int CTextBmp::Free() {
    return CMemDC::Free();
}

int CTextBmp::RenderText(const ZENTO_CString& text, uint32_t colour, CTextFont* font,
                         uint32_t background) {
    CTextFont& f = font != nullptr ? *font : GetDefaultFont();
    if (f.GetSystemFont() == nullptr && f.Create() != 0) {
        return -1;
    }
    platform::Font& system = *f.GetSystemFont();
    const std::u16string_view chars = ViewOf(text);
    int w = 0;
    int h = 0;
    system.MeasureText(chars, w, h);
    if (f.italic) {
        w += f.height / 15;
    }
    CMemDC& scratch = TheScratch().Surface(w, h);
    for (int y = 0; y < h; ++y) {
        std::memset(scratch.GetBuffer() + static_cast<ptrdiff_t>(y) * scratch.GetStride(), 0,
                    static_cast<size_t>(w) * 3);
    }
    system.DrawText(chars, scratch.GetBuffer(), scratch.GetStride(), w, h);

    BitmapFormat format;
    format.width = w;
    format.height = h;
    format.colourKey = true;
    Create(format);
    uint32_t fill = colour ^ 0xEF;
    if (background != colour && (colour & kWhite) != kWhite && (background & 1) != 0) {
        fill = background;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = scratch.GetBuffer() + static_cast<ptrdiff_t>(y) * scratch.GetStride();
        uint8_t* d = GetBuffer() + static_cast<ptrdiff_t>(y) * GetStride();
        for (int x = 0; x < w; ++x, s += 3, d += 3) {
            const bool ink = s[0] == 0xFF && s[1] == 0xFF && s[2] == 0xFF;
            StoreColour(d, ink ? colour : fill);
        }
    }
    // The colour key is the top-left pixel: it must be background, or every
    // pixel of the text would be keyed away.
    if (w > 0 && h > 0) {
        StoreColour(GetBuffer(), fill);
    }
    return 0;
}
