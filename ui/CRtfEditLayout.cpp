// The layout of the rich-text view: placing a line, the pass that ends
// lines at hard breaks and wraps whole chunks, and appending a long text at
// the end line by line.
#include <algorithm>

#include "ui/CRtfEdit.h"
#include "ui/CRtfEditParts.h"
#include "ui/CScrollableWidget.h"
#include "ui/CTextFont.h"

bool CRtfEdit::EndsWithBreak(int line) const {
    const std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    return chunks.size() >= 2 && chunks[chunks.size() - 2]->m_kind == ChunkLineBreak;
}

int CRtfEdit::LineHeight(const RtfParagraph& line, int index) const {
    int height = 0;
    bool shown = false;
    const CChunk* lineBreak = nullptr;
    for (const CChunk* chunk : line.chunks) {
        if (chunk->m_kind == ChunkFiller) {
            continue;
        }
        if (chunk->m_kind == ChunkLineBreak) {
            lineBreak = chunk;
            continue;
        }
        shown = true;
        height = std::max(height, ChunkHeight(chunk));
    }
    if (shown) {
        return height;
    }
    if (lineBreak == nullptr) {
        return DefaultTextHeight();
    }
    // A break alone after a break (or at the top) is a blank line the user
    // made, one text line high; a break that only wrapped off a full line
    // adds nothing.
    return index == 0 || EndsWithBreak(index - 1) ? ChunkHeight(lineBreak) : 0;
}

void CRtfEdit::LayoutParagraph(int line) {
    RtfParagraph& p = m_lines.paragraphs[line];
    p.index = line;
    p.y = line == 0 ? 0 : m_lines.paragraphs[line - 1].y + m_lines.paragraphs[line - 1].height;
    p.height = LineHeight(p, line);
    int x = 0;
    for (size_t i = 0; i < p.chunks.size(); ++i) {
        CChunk* chunk = p.chunks[i];
        chunk->m_index = static_cast<int32_t>(i);
        chunk->m_line = line;
        if (chunk->m_kind == ChunkFiller) {
            chunk->m_width = static_cast<uint16_t>(std::clamp(LineLimit() - x, 0, 0xFFFF));
        } else {
            x += chunk->m_width;
        }
    }
    p.contentWidth = x;
}

void CRtfEdit::MoveToNextLine(int line, size_t from, size_t to) {
    if (line == LastLine()) {
        InsertParagraph(-1);
    }
    std::vector<CChunk*>& source = m_lines.paragraphs[line].chunks;
    std::vector<CChunk*>& target = m_lines.paragraphs[line + 1].chunks;
    target.insert(target.begin(), source.begin() + static_cast<ptrdiff_t>(from),
                  source.begin() + static_cast<ptrdiff_t>(to));
    source.erase(source.begin() + static_cast<ptrdiff_t>(from),
                 source.begin() + static_cast<ptrdiff_t>(to));
}

bool CRtfEdit::FitLine(int line) {
    if (m_singleLine) {
        LayoutParagraph(line);
        return false;
    }
    bool moved = false;
    // A hard break with something after it starts a new line.
    {
        const std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
        const size_t filler = chunks.size() - 1;
        for (size_t i = 0; i + 1 < filler; ++i) {
            if (chunks[i]->m_kind == ChunkLineBreak) {
                InsertParagraph(line + 1);
                MoveToNextLine(line, i + 1, filler);
                moved = true;
                break;
            }
        }
    }
    // Overflow: the chunks from the first that does not fit move down, one
    // chunk alone staying however wide it is.
    const std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    const size_t filler = chunks.size() - 1;
    const int limit = LineLimit();
    int x = 0;
    size_t split = 0;
    for (size_t i = 0; i < filler; ++i) {
        if (i >= 1 && x <= limit) {
            split = i;
        }
        x += chunks[i]->m_width;
    }
    if (x > limit) {
        if (split == 0 && filler >= 2) {
            split = 1;
        }
        if (split >= 1) {
            MoveToNextLine(line, split, filler);
            moved = true;
        }
    }
    if (!moved && m_rejoinsLines) {
        moved = PullFromBelow(line);
    }
    LayoutParagraph(line);
    return moved;
}

// Chunks fit while they end within the limit, as appending places them; a
// line without chunks takes one however wide it is.
bool CRtfEdit::PullFromBelow(int line) {
    if (EndsWithBreak(line)) {
        return false;
    }
    const int limit = LineLimit();
    bool pulled = false;
    while (line < LastLine()) {
        std::vector<CChunk*>& below = m_lines.paragraphs[line + 1].chunks;
        if (below.size() == 1) {
            DropEmptyLine(line + 1);
            pulled = true;
            continue;
        }
        std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
        const size_t count = chunks.size() - 1;
        int x = 0;
        for (size_t i = 0; i < count; ++i) {
            x += chunks[i]->m_width;
        }
        size_t take = 0;
        bool ended = false;
        while (take + 1 < below.size() && !ended) {
            const CChunk* chunk = below[take];
            if (count + take > 0 && x + chunk->m_width > limit) {
                break;
            }
            x += chunk->m_width;
            ++take;
            ended = chunk->m_kind == ChunkLineBreak;
        }
        if (take == 0) {
            break;
        }
        // A caret behind this line's filler stood before the chunks that
        // come up: it stays before them.
        if (m_caret == chunks.back()) {
            m_caret = count > 0 ? chunks[count - 1]
                                : (line > 0 ? m_lines.paragraphs[line - 1].chunks.back() : nullptr);
        }
        chunks.insert(chunks.end() - 1, below.begin(),
                      below.begin() + static_cast<ptrdiff_t>(take));
        below.erase(below.begin(), below.begin() + static_cast<ptrdiff_t>(take));
        pulled = true;
        if (below.size() > 1) {
            break;
        }
        DropEmptyLine(line + 1);
        if (ended) {
            break;
        }
    }
    return pulled;
}

void CRtfEdit::DropEmptyLine(int line) {
    CChunk* filler = m_lines.paragraphs[line].chunks.back();
    if (SelectionRefersTo(filler) || filler->m_marked != 0) {
        DropSelection();
    }
    // Behind the filler meant the front of the line below, which is now
    // behind the filler above.
    if (m_caret == filler) {
        m_caret = m_lines.paragraphs[line - 1].chunks.back();
    }
    m_lines.paragraphs.erase(m_lines.paragraphs.begin() + line);
    RenumberChunks(line);
    FreeChunk(filler);
}

void CRtfEdit::LayoutLines(int first, bool toEnd) {
    int last = toEnd ? LastLine() : first + 1;
    int line = first;
    for (;; ++line) {
        if (FitLine(line)) {
            last = std::max(last, line + 1);
        }
        if (toEnd) {
            last = LastLine();
        }
        if (line >= last || line >= LastLine()) {
            break;
        }
    }
    // The line below may now stand under a break, which decides whether a
    // lone break in it is a blank line.
    if (line < LastLine()) {
        LayoutParagraph(line + 1);
    }
    // Every later line moves with a line that changed its height.
    m_lines.UpdatePositions(static_cast<size_t>(first));
    UpdateContentHeight();
}

void CRtfEdit::LayoutFrom(CChunk* start, bool toEnd) {
    ++m_layoutPasses;
    if (!IsValidPlace(start)) {
        start = nullptr;
    }
    const int first = start != nullptr ? start->m_line : 0;
    if (start == nullptr || start->m_kind != ChunkFiller) {
        LayoutParagraph(first);
    }
    LayoutLines(first, toEnd);
}

void CRtfEdit::UpdateContentHeight() {
    if (m_scrollView == nullptr) {
        return;
    }
    const int pad = m_singleLine ? -1 : 5 * m_scale;
    const int height = std::max(m_lines.totalHeight + pad, GetHeight() - 5 * m_scale);
    m_scrollView->SetContentHeight(height);
    if (m_textArea != nullptr) {
        m_textArea->SetHeight(height);
    }
}

bool CRtfEdit::IsAtEnd() const {
    if (m_caret == nullptr) {
        return m_chunkCount == 0;
    }
    if (!IsValidPlace(m_caret)) {
        return false;
    }
    const int line = m_caret->m_line;
    const std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    if (m_caret->m_kind != ChunkFiller && chunks[m_caret->m_index + 1]->m_kind != ChunkFiller) {
        return false;
    }
    for (int i = line + 1; i <= LastLine(); ++i) {
        if (m_lines.paragraphs[i].chunks.size() > 1) {
            return false;
        }
    }
    return true;
}

// Behind the last chunk every inserted chunk lands at the end of the last
// line, which wraps it to a line of its own when it does not fit, and a
// chunk after a break starts a new line: the lines can be filled one after
// another, each placed once.
CRtfEdit::CChunk* CRtfEdit::AppendAtEnd(const ZENTO_CString& text, uint32_t colour,
                                        CTextFont* font) {
    ++m_layoutPasses;
    const uint16_t look = TextLook(colour, font);
    const int breakWidth = CodeWidth(u'\r', font) + CodeWidth(u'\n', font);
    const int maskWidth = m_passwordChar != 0 ? CodeWidth(m_passwordChar, font) : 0;
    const int limit = LineLimit();
    int line = 0;
    if (m_caret != nullptr) {
        line = m_caret->m_kind == ChunkFiller ? m_caret->m_line + 1 : m_caret->m_line;
    }
    const int first = std::min(line, LastLine());
    int width = 0;
    bool holdsChunks = false;
    const auto startLine = [&] {
        const bool exists = line <= LastLine();
        width = exists ? m_lines.paragraphs[line].contentWidth : 0;
        holdsChunks = exists && m_lines.paragraphs[line].chunks.size() > 1;
    };
    std::vector<CChunk*> pending;
    const auto flush = [&] {
        if (pending.empty()) {
            return;
        }
        if (line > LastLine()) {
            InsertParagraph(-1);
        }
        std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
        chunks.insert(chunks.end() - 1, pending.begin(), pending.end());
        pending.clear();
        LayoutParagraph(line);
    };
    startLine();
    bool afterBreak = false;
    CChunk* last = nullptr;
    ForEachPiece(text, [&](uint32_t code, bool lineBreak) {
        if (lineBreak && m_singleLine) {
            return;
        }
        int w = breakWidth;
        if (!lineBreak) {
            w = maskWidth != 0 ? maskWidth : CodeWidth(code, font);
        }
        if (afterBreak || (!m_singleLine && holdsChunks && width + w > limit)) {
            flush();
            ++line;
            startLine();
        }
        CChunk* chunk = MakeChunk(lineBreak ? ChunkLineBreak : ChunkText, look, code, w);
        pending.push_back(chunk);
        width += w;
        holdsChunks = true;
        afterBreak = lineBreak;
        last = chunk;
    });
    flush();
    if (last == nullptr) {
        return nullptr;
    }
    m_lines.UpdatePositions(static_cast<size_t>(first));
    UpdateContentHeight();
    SetCaret(last);
    return last;
}
