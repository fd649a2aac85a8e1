/*
 * Stands in for a real font with glyphs that are plain boxes, so that sizes and pixels follow from
 * simple sums. Measuring and drawing split the text with the same line splitter and step by the
 * same advances, so what is drawn fits the measured size. A scope object puts this font behind the
 * platform's font factory for as long as it lives.
 */
#include "tests/support/FakeFont.h"

#include <algorithm>
#include <vector>

namespace testsupport {
namespace {

constexpr char16_t kFullBlock = 0x2588;

// The views point into the caller's text and must not outlive it. Empty text has no lines, while
// "a\n" has two, the last one empty.
std::vector<std::u16string_view> Lines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    if (text.empty()) {
        return lines;
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            // A carriage return is dropped only right before the line feed; elsewhere it stays and
            // takes up width as a character.
            const size_t end = (i > start && text[i - 1] == u'\r') ? i - 1 : i;
            lines.push_back(text.substr(start, end - start));
            start = i + 1;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

FakeFont::FakeFont(const platform::LogFont& desc) {
    m_metrics.height = desc.height > 0 ? desc.height : 13;
    // Integer division rounds the ascent down and the descent takes the rest, so they always add
    // up to the height: 13 gives 10 and 3.
    m_metrics.ascent = m_metrics.height * 4 / 5;
    m_metrics.descent = m_metrics.height - m_metrics.ascent;
    m_metrics.aveCharWidth = 7;
}

int FakeFont::Advance(char16_t ch, int cellHeight) {
    switch (ch) {
        case u'i':
        case u'l':
        case u'.':
        case u' ':
            return 3;
        case u'W':
        case u'M':
        case u'Ш':
        case u'Щ':
            return 11;
        case kFullBlock:
            return cellHeight;
        default:
            return 7;
    }
}

void FakeFont::MeasureText(std::u16string_view text, int& width, int& height) {
    const auto lines = Lines(text);
    width = 0;
    for (auto line : lines) {
        int w = 0;
        for (char16_t ch : line) {
            w += Advance(ch, m_metrics.height);
        }
        width = std::max(width, w);
    }
    height = static_cast<int>(lines.size()) * m_metrics.height;
}

void FakeFont::DrawText(std::u16string_view text, const platform::TextTarget& t) {
    const auto lines = Lines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const int top = static_cast<int>(n) * m_metrics.height;
        int pen = 0;
        for (char16_t ch : lines[n]) {
            const int advance = Advance(ch, m_metrics.height);
            // An "i" of advance 3 thus inks one column, and so does a space.
            const int inset = ch == kFullBlock ? 0 : 1;
            for (int y = top + inset; y < top + m_metrics.height - inset; ++y) {
                for (int x = pen + inset; x < pen + advance - inset; ++x) {
                    const int px = t.originX + x;
                    const int py = t.originY + y;
                    // The right and bottom bounds are inclusive.
                    if (px < t.left || px > t.right || py < t.top || py > t.bottom) {
                        continue;
                    }
                    uint8_t* p = t.pixels + static_cast<ptrdiff_t>(py) * t.stride +
                                 static_cast<ptrdiff_t>(px) * t.bytesPerPixel;
                    for (int b = 0; b < t.valueBytes; ++b) {
                        // The lowest byte of the value goes first.
                        p[b] = static_cast<uint8_t>(t.value >> (8 * b));
                    }
                }
            }
            pen += advance;
        }
    }
}

FakeFont::Scope::Scope() {
    platform::SetFontFactory(
        [](const platform::LogFont& desc) { return std::make_unique<FakeFont>(desc); });
}

FakeFont::Scope::~Scope() {
    platform::SetFontFactory(nullptr);
}

}  // namespace testsupport
