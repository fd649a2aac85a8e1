// The selection of a rich-text view: marking the covered chunks, the
// half-coverage rule and taking the selected text out.
#include "ui/CRtfEdit.h"

namespace {

using Anchor = CRtfEdit::SelectionAnchor;

}  // namespace

// Once the state is 0 the answer is false, whatever the anchors hold.
bool CRtfEdit::SelectionRefersTo(const CChunk* chunk) const {
    return m_selectionState != 0 &&
           (m_selectionStart.chunk == chunk || m_selectionEnd.chunk == chunk);
}

// Only m_marked is reset. m_selected keeps its last verdict, which does not show because
// PaintChunk inverts a chunk only when both are set.
void CRtfEdit::ClearMarks() {
    for (CChunk* chunk : m_marked) {
        chunk->m_marked = 0;
    }
    m_marked.clear();
}

void CRtfEdit::DropSelection() {
    ClearMarks();
    m_selectionState = 0;
    m_selectionStart = SelectionAnchor{};
    m_selectionEnd = SelectionAnchor{};
}

CRtfEdit::SelectionAnchor CRtfEdit::AnchorAt(CChunk* chunk, int x, int y) const {
    return SelectionAnchor{chunk->m_index, chunk->m_line, x, y, chunk};
}

// Expects from.x <= to.x, the order CollectSelection gives. A blank must be covered over its full
// width, anything else over half of it rounded down: a letter 7 wide needs 7 / 2 = 3 pixels, a
// blank of that width all 7.
bool CRtfEdit::DecideSelected(const CChunk* chunk, const SelectionAnchor& from,
                              const SelectionAnchor& to) const {
    const int covered = to.x - from.x;
    const bool blank = chunk->m_kind == ChunkText && chunk->m_code == u' ';
    return blank ? covered >= chunk->m_width : covered >= chunk->m_width / 2;
}

// Old marks go first, so that a selection that shrank leaves none behind. Any mode but 2 then just
// repaints.
void CRtfEdit::UpdateSelection(int mode) {
    ClearMarks();
    if (mode == 2) {
        // The rule is applied here rather than at paint time, so that chunks
        // scrolled out of sight count too.
        for (const SelectionSpan& span : CollectSelection()) {
            CChunk* chunk = span.chunk;
            chunk->m_marked = 1;
            m_marked.push_back(chunk);
            if (chunk->m_kind != ChunkFiller) {
                chunk->m_selected = DecideSelected(chunk, span.start, span.end) ? 1 : 0;
            }
        }
    }
    Invalidate(nullptr);
}

std::vector<CRtfEdit::SelectionSpan> CRtfEdit::CollectSelection() const {
    std::vector<SelectionSpan> spans;
    if (m_selectionState == 0 || !IsValidPlace(m_selectionStart.chunk) ||
        !IsValidPlace(m_selectionEnd.chunk)) {
        return spans;
    }
    // The anchors' places are read from their chunks: lines may have been
    // laid out again since the taps.
    Anchor first = m_selectionStart;
    Anchor last = m_selectionEnd;
    for (Anchor* a : {&first, &last}) {
        a->index = a->chunk->m_index;
        a->line = a->chunk->m_line;
    }
    // Order goes by line, then by index. The x values decide only within one chunk, since each is
    // counted from its own chunk's left edge.
    const bool endFirst = last.line < first.line ||
                          (last.line == first.line && last.index < first.index) ||
                          (last.chunk == first.chunk && last.x < first.x);
    if (endFirst) {
        std::swap(first, last);
    }
    if (first.chunk == last.chunk) {
        spans.push_back(SelectionSpan{first.chunk, first, last});
        return spans;
    }
    CChunk* f = first.chunk;
    spans.push_back(
        SelectionSpan{f, first, Anchor{first.index, first.line, f->m_width, first.y, f}});
    for (int line = first.line; line <= last.line; ++line) {
        const std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
        // The two end chunks get spans of their own, so the loop adds just what lies between them:
        // with both on one line at indexes 3 and 6 it adds 4 and 5, each over its full width.
        const int from = line == first.line ? first.index + 1 : 0;
        const int to = line == last.line ? last.index : static_cast<int>(chunks.size());
        for (int i = from; i < to; ++i) {
            CChunk* c = chunks[i];
            spans.push_back(
                SelectionSpan{c, Anchor{i, line, 0, 0, c}, Anchor{i, line, c->m_width, 0, c}});
        }
    }
    spans.push_back(
        SelectionSpan{last.chunk, Anchor{last.index, last.line, 0, last.y, last.chunk}, last});
    return spans;
}

ZENTO_CString CRtfEdit::GetSelectedText() {
    ZENTO_CString text;
    const std::vector<SelectionSpan> spans = CollectSelection();
    if (spans.empty()) {
        return text;
    }
    int line = spans.front().chunk->m_line;
    for (const SelectionSpan& span : spans) {
        const CChunk* chunk = span.chunk;
        if (chunk->m_line != line) {
            text += u"\r\n";
            line = chunk->m_line;
        }
        // An image is taken however little of it is covered, text only where UpdateSelection(2)
        // left m_selected set. A filler adds no text, but it can still bring the line break above.
        if (chunk->m_kind == ChunkImage || (chunk->m_kind == ChunkText && chunk->m_selected != 0)) {
            text += GetChunkText(chunk);
        }
    }
    return text;
}
