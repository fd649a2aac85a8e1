#pragma once
// The inner parts of the rich-text view shared by its source files: the
// store of its chunks, the widget that shows the lines, and the cutting of a
// text into pieces.
#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/ZENTO_CString.h"
#include "ui/CRtfEdit.h"

inline bool IsHighSurrogate(uint32_t ch) {
    return ch >= 0xD800 && ch <= 0xDBFF;
}

inline bool IsLowSurrogate(uint32_t ch) {
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

inline bool IsLineEnd(char16_t ch) {
    return ch == 13 || ch == 10;
}

inline uint32_t CodeOfPair(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

inline char16_t HighSurrogateOf(uint32_t code) {
    return static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
}

inline char16_t LowSurrogateOf(uint32_t code) {
    return static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
}

inline ZENTO_CString TextOfCode(uint32_t code) {
    if (code > 0xFFFF) {
        const char16_t pair[2] = {HighSurrogateOf(code), LowSurrogateOf(code)};
        return ZENTO_CString(pair, 2);
    }
    return ZENTO_CString(static_cast<char16_t>(code), 1);
}

// Calls piece(code, lineBreak) for each piece of the text up to its first
// NUL: a line end (with a second line-end character right after it) is a
// break, a surrogate pair one character, every other character a piece of
// its own.
template <typename Piece>
void ForEachPiece(const ZENTO_CString& text, Piece&& piece) {
    const int length = text.GetLength();
    const char16_t* chars = text.GetText();
    for (int i = 0; i < length && chars[i] != 0; ++i) {
        const char16_t ch = chars[i];
        if (IsLineEnd(ch)) {
            if (i + 1 < length && IsLineEnd(chars[i + 1])) {
                ++i;
            }
            piece(uint32_t{u'\n'}, true);
        } else if (IsHighSurrogate(ch) && i + 1 < length && IsLowSurrogate(chars[i + 1])) {
            piece(CodeOfPair(ch, chars[i + 1]), false);
            ++i;
        } else {
            piece(uint32_t{ch}, false);
        }
    }
}

inline int CountPieces(const ZENTO_CString& text) {
    int count = 0;
    ForEachPiece(text, [&](uint32_t, bool) { ++count; });
    return count;
}

// The text of the only piece of a text that has one.
inline ZENTO_CString FirstPiece(const ZENTO_CString& text) {
    ZENTO_CString first;
    ForEachPiece(text, [&](uint32_t code, bool lineBreak) {
        if (first.IsEmpty()) {
            first = lineBreak ? ZENTO_CString(u"\r\n") : TextOfCode(code);
        }
    });
    return first;
}

// Chunks in blocks, so that each costs its own size and no allocation of
// its own; freed chunks are used again.
class CRtfEdit::CChunkPool {
public:
    CChunk* Make() {
        if (!m_free.empty()) {
            CChunk* chunk = m_free.back();
            m_free.pop_back();
            *chunk = CChunk();
            return chunk;
        }
        if (m_blocks.empty() || m_used == m_blockSize) {
            // Blocks grow from small: most views (a chat's input, a short
            // chat) never need more than the first few dozen chunks.
            m_blockSize = m_blocks.empty() ? kFirstBlock : std::min(m_blockSize * 2, kBlock);
            m_blocks.push_back(std::make_unique<CChunk[]>(m_blockSize));
            m_used = 0;
        }
        return &m_blocks.back()[m_used++];
    }
    void Free(CChunk* chunk) { m_free.push_back(chunk); }
    void Reset() {
        m_blocks.clear();
        m_free.clear();
        m_free.shrink_to_fit();
        m_used = 0;
        m_blockSize = 0;
    }

private:
    static constexpr size_t kFirstBlock = 32;
    static constexpr size_t kBlock = 1024;
    std::vector<std::unique_ptr<CChunk[]>> m_blocks;
    std::vector<CChunk*> m_free;
    size_t m_used = 0;
    size_t m_blockSize = 0;
};

// The content of the scroll view: paints the lines in sight and gives each
// tap to the chunk under it.
class CRtfEdit::CTextArea : public CWidget {
public:
    explicit CTextArea(CRtfEdit& view) : m_view(view) { SetCornerRadius(0); }
    void Draw(CMemDC& dc) override { m_view.PaintLines(dc, GetAbsX(), GetAbsY()); }
    CWidget* OnMouse(int kind, int x, int y) override { return m_view.TapLines(kind, x, y); }

private:
    CRtfEdit& m_view;
};
