// Painting the lines of the rich-text view that are in sight, and finding
// the chunk under a tap.
#include <algorithm>
#include <functional>

#include "ui/CRtfEdit.h"
#include "ui/CRtfEditParts.h"
#include "ui/CTextFont.h"

namespace {

constexpr uint32_t kSelectionXor = 0x80F0;
// Characters of a few alphabets in a few colours; past this the rendered
// characters are dropped and rendered again as they come into sight.
constexpr size_t kGlyphLimit = 1024;

}  // namespace

size_t CRtfEdit::GlyphHash::operator()(const GlyphKey& key) const {
    const size_t font = std::hash<const void*>()(key.font);
    return font ^ (static_cast<size_t>(key.colour) * 0x9E3779B97F4A7C15ULL) ^
           (static_cast<size_t>(key.code) << 1);
}

CTextBmp* CRtfEdit::GlyphFor(const CChunk* chunk) {
    const Look& look = m_looks[chunk->m_look];
    const uint32_t code = m_passwordChar != 0 ? m_passwordChar : chunk->m_code;
    std::unique_ptr<CTextBmp>& glyph = m_glyphs[GlyphKey{look.font, look.colour, code}];
    if (glyph == nullptr) {
        glyph = std::make_unique<CTextBmp>();
        glyph->RenderText(TextOfCode(code), look.colour, look.font, 0xFFFFFFFF);
    }
    return glyph.get();
}

void CRtfEdit::PaintLines(CMemDC& dc, int originX, int originY) {
    if (m_glyphs.size() > kGlyphLimit) {
        m_glyphs.clear();
    }
    const ViewPortRect& clip = dc.GetViewPort();
    const int top = clip.top - originY;
    const int bottom = clip.bottom - originY;
    const int right = clip.right - originX;
    const std::vector<RtfParagraph>& lines = m_lines.paragraphs;
    // A line covers its rows from y to y + height, as a widget does.
    auto line = std::partition_point(lines.begin(), lines.end(),
                                     [&](const RtfParagraph& p) { return p.y + p.height < top; });
    for (; line != lines.end() && line->y <= bottom; ++line) {
        int x = 0;
        for (const CChunk* chunk : line->chunks) {
            if (x > right) {
                break;
            }
            PaintChunk(dc, chunk, originX + x, originY + line->y, line->height);
            x += chunk->m_width;
        }
    }
}

void CRtfEdit::PaintChunk(CMemDC& dc, const CChunk* chunk, int left, int top, int height) {
    if (chunk->m_kind == ChunkFiller) {
        return;
    }
    const CMemDC* bitmap = nullptr;
    if (chunk->m_kind == ChunkText) {
        bitmap = GlyphFor(chunk);
    } else if (chunk->m_kind == ChunkImage) {
        bitmap = m_looks[chunk->m_look].bitmap;
    }
    const bool inverted = chunk->m_marked != 0 && chunk->m_selected != 0;
    if (bitmap == nullptr && !inverted) {
        return;
    }
    // Clipped to the chunk as a widget of its size would be: bitmaps sit on
    // the bottom of the line.
    if (!dc.PushViewPort(left, top, left, top, left + chunk->m_width, top + height, true)) {
        return;
    }
    if (bitmap != nullptr) {
        dc.DrawBitmap(*bitmap, 0, height - bitmap->GetHeight());
    }
    if (inverted) {
        dc.XorRect(chunk->m_width - 1, height - 1, kSelectionXor);
    }
    dc.PopViewPort();
}

CWidget* CRtfEdit::TapLines(int kind, int x, int y) {
    const std::vector<RtfParagraph>& lines = m_lines.paragraphs;
    // Where two lines share a row, the lower one takes it.
    auto line = std::upper_bound(lines.begin(), lines.end(), y,
                                 [](int value, const RtfParagraph& p) { return value < p.y; });
    if (line == lines.begin()) {
        return nullptr;
    }
    --line;
    if (y > line->y + line->height) {
        return nullptr;
    }
    CChunk* hit = nullptr;
    int hitX = 0;
    int left = 0;
    for (CChunk* chunk : line->chunks) {
        if (left > x) {
            break;
        }
        hit = chunk;
        hitX = left;
        left += chunk->m_width;
    }
    if (hit == nullptr || x > hitX + hit->m_width) {
        return nullptr;
    }
    return OnChunkMouse(hit, kind, x - hitX, y - line->y);
}
