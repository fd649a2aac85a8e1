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
    TextBox tenCopies;
    MeasureRenderedText(ZENTO_CString(ch, 10), &font, tenCopies);
    const int width = tenCopies.width / 10;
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

namespace {

// Where the line that rest begins with ends: its "\n", or the "\r" of its
// "\r\n"; -1 for the last line.
int LineEndOf(const ZENTO_CString& rest) {
    const int feed = rest.Find(u"\n");
    if (feed > 0 && rest.GetAt(feed - 1) == u'\r') {
        return feed - 1;
    }
    return feed;
}

}  // namespace

ZENTO_CString WrapTextToWidth(const ZENTO_CString& text, int width, CTextFont* font) {
    ZENTO_CString result;
    if (width <= 0) {
        return result;
    }
    CTextFont& f = font != nullptr ? *font : GetDefaultFont();
    ZENTO_CString rest = text;
    for (;;) {
        // A bare "\n" ends a line on the screen as "\r\n" does: the next
        // line is measured from its own start.
        int lineEnd = LineEndOf(rest);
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
            lineEnd = LineEndOf(rest);
            stop = lineEnd < 0 ? rest.GetLength() : lineEnd;
            // The first character of a continued line always stays on it.
            sum = 0;
            i = 1;
        }
        if (lineEnd < 0) {
            result += rest;
            return result;
        }
        const int next = rest.Find(u"\n", lineEnd) + 1;
        result += rest.Left(next);
        rest = rest.Mid(next);
    }
}

int CTextBmp::Free() {
    return CMemDC::Free();
}

namespace {

// The font made, or null when it cannot be.
platform::Font* SystemFontOf(CTextFont& font) {
    if (font.GetSystemFont() == nullptr && font.Create() != 0) {
        return nullptr;
    }
    return font.GetSystemFont();
}

// Where the glyphs go in a surface: its pixels with the text's top-left
// corner at (x, y) of the buffer, inside the bounds given.
platform::TextTarget TargetIn(CMemDC& dc, uint32_t colour, int x, int y) {
    platform::TextTarget target;
    target.pixels = dc.GetBuffer();
    target.stride = dc.GetStride();
    target.bytesPerPixel = dc.GetBytesPerPixel();
    target.valueBytes = std::min(dc.GetBytesPerPixel(), 4);
    target.value = colour & kWhite;
    target.originX = x;
    target.originY = y;
    return target;
}

}  // namespace

bool MeasureRenderedText(const ZENTO_CString& text, CTextFont* font, TextBox& box) {
    CTextFont& f = font != nullptr ? *font : GetDefaultFont();
    platform::Font* system = SystemFontOf(f);
    if (system == nullptr) {
        box = TextBox{};
        return false;
    }
    system->MeasureText(ViewOf(text), box.width, box.height);
    if (f.italic) {
        box.width += f.height / 15;
    }
    return true;
}

void DrawRenderedText(CMemDC& dc, int x, int y, const ZENTO_CString& text, uint32_t colour,
                      CTextFont* font, const TextBox& box) {
    CTextFont& f = font != nullptr ? *font : GetDefaultFont();
    platform::Font* system = SystemFontOf(f);
    if (system == nullptr || dc.GetBuffer() == nullptr || box.width <= 0 || box.height <= 0) {
        return;
    }
    // The box clipped as DrawBitmap clips a surface: to the view port, and
    // to the bitmap besides.
    const ViewPortRect& vp = dc.GetViewPort();
    int x1 = x, y1 = y, x2 = x + box.width - 1, y2 = y + box.height - 1;
    if (vp.ClipRect(x1, y1, x2, y2, true) == 0) {
        return;
    }
    platform::TextTarget target = TargetIn(dc, colour, x + vp.originX, y + vp.originY);
    target.left = std::max(x1, 0);
    target.top = std::max(y1, 0);
    target.right = std::min(x2, dc.GetWidth() - 1);
    target.bottom = std::min(y2, dc.GetHeight() - 1);
    if (target.left > target.right || target.top > target.bottom) {
        return;
    }
    // The surface's top-left pixel is its colour key, so ink there is never
    // drawn: the pixel under it is put back.
    const bool keyInside = target.originX >= target.left && target.originY >= target.top;
    uint8_t* key = dc.GetBuffer() + static_cast<ptrdiff_t>(target.originY) * target.stride +
                   static_cast<ptrdiff_t>(target.originX) * target.bytesPerPixel;
    uint8_t saved[4] = {};
    if (keyInside) {
        std::memcpy(saved, key, static_cast<size_t>(target.valueBytes));
    }
    system->DrawText(ViewOf(text), target);
    if (keyInside) {
        std::memcpy(key, saved, static_cast<size_t>(target.valueBytes));
    }
}

int CTextBmp::RenderText(const ZENTO_CString& text, uint32_t colour, CTextFont* font,
                         uint32_t background) {
    CTextFont& f = font != nullptr ? *font : GetDefaultFont();
    TextBox box;
    if (!MeasureRenderedText(text, &f, box)) {
        return -1;
    }
    BitmapFormat format;
    format.width = box.width;
    format.height = box.height;
    format.colourKey = true;
    Create(format);
    uint32_t fill = colour ^ 0xEF;
    if (background != colour && (colour & kWhite) != kWhite && (background & 1) != 0) {
        fill = background;
    }
    for (int y = 0; y < box.height; ++y) {
        uint8_t* d = GetBuffer() + static_cast<ptrdiff_t>(y) * GetStride();
        for (int x = 0; x < box.width; ++x, d += 3) {
            StoreColour(d, fill);
        }
    }
    platform::TextTarget target = TargetIn(*this, colour, 0, 0);
    target.right = box.width - 1;
    target.bottom = box.height - 1;
    f.GetSystemFont()->DrawText(ViewOf(text), target);
    // The colour key is the top-left pixel: it must be background, or every
    // pixel of the text would be keyed away.
    if (box.width > 0 && box.height > 0) {
        StoreColour(GetBuffer(), fill);
    }
    return 0;
}
