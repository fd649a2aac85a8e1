#include "ui/CRtfEdit.h"

#include <algorithm>

#include "ui/CScrollableWidget.h"
#include "ui/CTextFont.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr uint32_t kSelectionXor = 0x80F0;
constexpr int32_t kScrollToEndStep = -0x10000000;
constexpr int kReserve = 18;

bool IsHighSurrogate(char16_t ch) {
    return ch >= 0xD800 && ch <= 0xDBFF;
}

bool IsLowSurrogate(char16_t ch) {
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

bool IsLineEnd(char16_t ch) {
    return ch == 13 || ch == 10;
}

// The text up to its first NUL, cut into pieces: a line end (with a second
// line-end character right after it) becomes "\r\n", a surrogate pair stays
// whole, every other character is a piece of its own.
std::vector<ZENTO_CString> CutIntoPieces(const ZENTO_CString& text) {
    std::vector<ZENTO_CString> pieces;
    const int length = text.GetLength();
    for (int i = 0; i < length && text.GetAt(i) != 0; ++i) {
        const char16_t ch = text.GetAt(i);
        if (IsLineEnd(ch)) {
            if (i + 1 < length && IsLineEnd(text.GetAt(i + 1))) {
                ++i;
            }
            pieces.emplace_back(u"\r\n");
        } else if (IsHighSurrogate(ch) && i + 1 < length && IsLowSurrogate(text.GetAt(i + 1))) {
            const char16_t pair[2] = {ch, text.GetAt(i + 1)};
            pieces.emplace_back(pair, 2);
            ++i;
        } else {
            pieces.emplace_back(ch, 1);
        }
    }
    return pieces;
}

}  // namespace

// Holds the view's repaints back for its lifetime and asks for one at the
// end when any was asked for meanwhile.
class CRtfEdit::CRepaintHold {
public:
    explicit CRepaintHold(CRtfEdit& view) : m_view(view) { ++m_view.m_repaintHolds; }
    ~CRepaintHold() {
        if (--m_view.m_repaintHolds == 0 && m_view.m_repaintHeld) {
            m_view.m_repaintHeld = false;
            m_view.Invalidate(nullptr);
        }
    }
    CRepaintHold(const CRepaintHold&) = delete;
    CRepaintHold& operator=(const CRepaintHold&) = delete;

private:
    CRtfEdit& m_view;
};

// ------------------------------------------------------------------ chunks

CRtfEdit::CChunk::CChunk(ChunkKind kind, CRtfEdit* owner) : m_kind(kind), m_owner(owner) {
    SetClickable(true);
    SetCornerRadius(0);
}

CRtfEdit::CChunk::~CChunk() {
    if (m_kind != ChunkImage) {
        delete m_bitmap;
    }
}

void CRtfEdit::CChunk::Draw(CMemDC& dc) {
    if (m_kind == ChunkText && m_bitmap == nullptr) {
        auto* rendered = new CTextBmp;
        const ZENTO_CString shown = m_passwordChar != 0 ? ZENTO_CString(m_passwordChar, 1) : m_text;
        rendered->RenderText(shown, m_colour, m_font, 0xFFFFFFFF);
        m_bitmap = rendered;
    }
    CWidget::Draw(dc);
    if (m_bitmap != nullptr) {
        dc.DrawBitmap(*m_bitmap, 0, GetHeight() - m_bitmap->GetHeight());
    }
    if (m_kind != ChunkFiller && m_selState == 2 && m_selected) {
        dc.XorRect(GetWidth() - 1, GetHeight() - 1, kSelectionXor);
    }
}

CWidget* CRtfEdit::CChunk::OnMouse(int kind, int x, int y) {
    return m_owner != nullptr ? m_owner->OnChunkMouse(this, kind, x, y) : nullptr;
}

void CRtfEdit::CChunk::DecideSelected() {
    const int covered = m_spanEnd.x - m_spanStart.x;
    const bool blank = m_text.GetLength() == 1 && m_text.GetAt(0) == u' ';
    m_selected = blank ? covered >= GetWidth() : covered >= GetWidth() / 2;
}

// ------------------------------------------------------------------- lines

void CRtfEdit::RtfParagraphList::Clear() {
    for (RtfParagraph& line : paragraphs) {
        for (CChunk* chunk : line.chunks) {
            chunk->Close();
        }
    }
    paragraphs.clear();
}

void CRtfEdit::RtfParagraphList::UpdatePositions() {
    int32_t y = 0;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        paragraphs[i].index = static_cast<int32_t>(i);
        paragraphs[i].y = y;
        y += paragraphs[i].height;
    }
    totalHeight = y;
}

// -------------------------------------------------------------- the view

CRtfEdit::CRtfEdit(int scale) : m_scale(scale > 0 ? scale : GetScale()) {
    m_rightReserve = kReserve * m_scale;
    SetClickable(true);
    SetCornerRadius(2);
    SetBorderStyle(1);
    SetBorderColor(0xFF000000);
    m_lines.Clear();
    m_lines.UpdatePositions();
    ScrollToEnd();
    InsertParagraph(-1);
    SetBackgroundMode(2);
    SetBackgroundColor(0xFFFFFFFF);
    m_font = &GetDefaultFont();
}

CRtfEdit::~CRtfEdit() {
    // Chunks of a view that was never created have no parent to free them.
    for (RtfParagraph& line : m_lines.paragraphs) {
        for (CChunk* chunk : line.chunks) {
            if (chunk->GetParent() == nullptr) {
                delete chunk;
            }
        }
    }
}

int CRtfEdit::Create() {
    CWidget::Create();
    const int width = GetWidth() - 6;
    const int height = GetHeight() - 4;
    m_scrollView = new CScrollableWidget(width, height, m_scale);
    m_scrollView->SetX(3);
    m_scrollView->SetY(2);
    m_scrollView->SetContentWidth(m_singleLine ? 10 * width : width);
    m_scrollView->SetBarMode(CScrollableWidget::kBarHiddenWhileFits);
    SetNeverPaintsAlone(m_editable);
    CRepaintHold hold(*this);
    AddChild(m_scrollView);
    m_scrollView->SetContentHeight(height - 10);
    for (RtfParagraph& line : m_lines.paragraphs) {
        for (CChunk* chunk : line.chunks) {
            m_scrollView->AddChild(chunk);
        }
    }
    // Lines made before the view had its size are placed again for it.
    LayoutFrom(nullptr, true);
    return 0;
}

void CRtfEdit::Invalidate(const WidgetRect* rect) {
    if (m_repaintHolds > 0) {
        m_repaintHeld = true;
        return;
    }
    CWidget::Invalidate(rect);
}

void CRtfEdit::SetHeight(int32_t height) {
    CWidget::SetHeight(height);
    if (m_scrollView != nullptr) {
        m_scrollView->SetHeight(height);
    }
}

int CRtfEdit::DefaultTextHeight() const {
    return GetDefaultFont().textHeight;
}

int CRtfEdit::TextWidth(const ZENTO_CString& text, CTextFont* font) const {
    CTextFont& f = font != nullptr ? *font : GetDefaultFont();
    if (text.GetLength() == 2 && IsHighSurrogate(text.GetAt(0))) {
        // One glyph: the per-character cache knows nothing of halves.
        platform::Font* system = f.GetSystemFont();
        if (system == nullptr) {
            return 0;
        }
        int width = 0;
        int height = 0;
        system->MeasureText(std::u16string_view(text.GetText(), 2), width, height);
        return width;
    }
    int sum = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        sum += f.GetCharWidth(text.GetAt(i));
    }
    return sum;
}

// ---------------------------------------------------------------- content

CRtfEdit::CChunk* CRtfEdit::AppendText(const ZENTO_CString& text, uint32_t colour,
                                       CTextFont* font) {
    const std::vector<ZENTO_CString> pieces = CutIntoPieces(text);
    if (pieces.empty()) {
        return nullptr;
    }
    CTextFont* used = font != nullptr ? font : &GetDefaultFont();
    if (pieces.size() == 1) {
        CChunk* chunk = AppendTextChunk(pieces.front(), colour, used);
        if (chunk != nullptr) {
            NotifyChanged();
        }
        return chunk;
    }
    // Many pieces: they go into their line one after another, and the line is
    // laid out, the caret moved and the view repainted once for all of them.
    CRepaintHold hold(*this);
    CChunk* before = m_caret;
    CChunk* first = nullptr;
    CChunk* last = nullptr;
    m_batching = true;
    for (const ZENTO_CString& piece : pieces) {
        if (CChunk* chunk = AppendTextChunk(piece, colour, used)) {
            first = first != nullptr ? first : chunk;
            last = chunk;
        }
    }
    m_batching = false;
    if (last == nullptr) {
        return nullptr;
    }
    LayoutFrom(GetPreviousChunk(first), true);
    m_caret = before;
    SetCaret(last);
    NotifyChanged();
    return last;
}

CRtfEdit::CChunk* CRtfEdit::AppendTextChunk(const ZENTO_CString& text, uint32_t colour,
                                            CTextFont* font) {
    if (text.IsEmpty()) {
        return nullptr;
    }
    const bool lineBreak = text == ZENTO_CString(u"\r\n");
    if (lineBreak && m_singleLine) {
        return nullptr;
    }
    auto* chunk = new CChunk(lineBreak ? ChunkLineBreak : ChunkText, this);
    chunk->m_colour = colour;
    chunk->m_text = text;
    chunk->m_passwordChar = lineBreak ? 0 : m_passwordChar;
    chunk->m_font = font;
    // A masked character takes the mask's width: widths of their own would
    // tell the typed characters apart.
    const int width = chunk->m_passwordChar != 0
                          ? TextWidth(ZENTO_CString(chunk->m_passwordChar, 1), font)
                          : TextWidth(text, font);
    chunk->SetWidth(width);
    chunk->SetHeight((font != nullptr ? *font : GetDefaultFont()).textHeight);
    InsertChunk(chunk);
    return chunk;
}

int CRtfEdit::InsertImage(CMemDC* bitmap, const ZENTO_CString& altText) {
    if (bitmap == nullptr) {
        return 0;
    }
    auto* chunk = new CChunk(ChunkImage, this);
    chunk->m_bitmap = bitmap;
    chunk->m_text = altText;
    chunk->SetWidth(bitmap->GetWidth());
    chunk->SetHeight(bitmap->GetHeight());
    InsertChunk(chunk);
    NotifyChanged();
    return 0;
}

CRtfEdit::CChunk* CRtfEdit::InsertLineBreak() {
    if (m_singleLine) {
        return nullptr;
    }
    auto* chunk = new CChunk(ChunkLineBreak, this);
    chunk->SetWidth(0);
    chunk->SetHeight(DefaultTextHeight());
    InsertChunk(chunk);
    return chunk;
}

void CRtfEdit::InsertChunkInLine(CChunk* chunk) {
    int line = 0;
    int index = 0;
    if (m_batching && m_caret != nullptr &&
        (m_caret->m_kind == ChunkLineBreak || m_caret->m_kind == ChunkFiller)) {
        // Behind a break the batch has already started the next line; behind
        // a filler the text belongs to the front of the next line.
        line = m_caret->m_line + 1;
        if (line >= static_cast<int>(m_lines.paragraphs.size())) {
            InsertParagraph(-1);
        }
    } else if (m_caret != nullptr) {
        line = m_caret->m_line;
        index = m_caret->m_index + 1;
    }
    std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    chunks.insert(chunks.begin() + index, chunk);
    chunk->m_line = line;
    chunk->m_index = index;
}

void CRtfEdit::InsertChunk(CChunk* chunk) {
    if (chunk->m_kind == ChunkLineBreak && m_singleLine) {
        delete chunk;
        return;
    }
    InsertChunkInLine(chunk);
    if (m_batching) {
        // A break starts its line at once, as it would when typed: wrapping
        // the text before it must not run on into the text after it.
        if (chunk->m_kind == ChunkLineBreak) {
            const int line = chunk->m_line;
            InsertParagraph(line + 1);
            int last = 0;
            MoveChunksToNextLine(line, chunk->m_index + 1,
                                 m_lines.paragraphs[line].chunks.size() - 1, last);
        }
        if (m_scrollView != nullptr) {
            m_scrollView->AddChild(chunk);
        }
        m_caret = chunk;
        return;
    }
    LayoutFrom(GetPreviousChunk(chunk), false);
    if (m_scrollView != nullptr) {
        m_scrollView->AddChild(chunk);
    }
    SetCaret(chunk);
}

void CRtfEdit::NotifyChanged() {
    RunActions(ChangeActions());
}

CRtfEdit::CChunk* CRtfEdit::AppendFiller(int line) {
    RtfParagraph& paragraph = m_lines.paragraphs[line];
    auto* filler = new CChunk(ChunkFiller, this);
    filler->SetWidth(std::max(0, LineLimit() - paragraph.contentWidth));
    filler->SetHeight(paragraph.height);
    paragraph.chunks.push_back(filler);
    // Placing the line also adds the filler to the scroll view.
    LayoutParagraph(line);
    return filler;
}

void CRtfEdit::InsertParagraph(int index) {
    const int count = static_cast<int>(m_lines.paragraphs.size());
    if (index < 0 || index > count) {
        index = count;
    }
    RtfParagraph line;
    line.index = index;
    line.height = DefaultTextHeight();
    m_lines.paragraphs.insert(m_lines.paragraphs.begin() + index, std::move(line));
    AppendFiller(index);
    LayoutParagraph(index);
}

// ----------------------------------------------------------------- layout

void CRtfEdit::LayoutParagraph(int line) {
    RtfParagraph& p = m_lines.paragraphs[line];
    p.index = line;
    p.y = line == 0 ? 0 : m_lines.paragraphs[line - 1].y + m_lines.paragraphs[line - 1].height;
    int height = 0;
    for (CChunk* chunk : p.chunks) {
        if (chunk->m_kind == ChunkFiller || chunk->m_kind == ChunkLineBreak) {
            continue;
        }
        const int h =
            chunk->m_bitmap != nullptr ? chunk->m_bitmap->GetHeight() : chunk->GetHeight();
        height = std::max(height, h);
    }
    if (p.chunks.size() < 2) {
        height = DefaultTextHeight();
    }
    p.height = height;
    int x = 0;
    for (size_t i = 0; i < p.chunks.size(); ++i) {
        CChunk* chunk = p.chunks[i];
        chunk->m_index = static_cast<int32_t>(i);
        chunk->m_line = line;
        chunk->SetX(x);
        chunk->SetY(p.y);
        chunk->SetHeight(height);
        if (chunk->m_kind == ChunkFiller) {
            chunk->SetWidth(std::max(0, LineLimit() - x));
        }
        x += chunk->GetWidth();
    }
    p.contentWidth = x;
    if (!p.chunks.empty()) {
        CChunk* filler = p.chunks.back();
        if (filler->m_kind == ChunkFiller && filler->GetParent() == nullptr &&
            m_scrollView != nullptr) {
            m_scrollView->AddChild(filler);
        }
    }
}

void CRtfEdit::MoveChunksToNextLine(int line, size_t from, size_t to, int& lastLine) {
    if (line + 1 >= static_cast<int>(m_lines.paragraphs.size())) {
        InsertParagraph(-1);
        lastLine = static_cast<int>(m_lines.paragraphs.size()) - 1;
    }
    std::vector<CChunk*>& source = m_lines.paragraphs[line].chunks;
    std::vector<CChunk*>& target = m_lines.paragraphs[line + 1].chunks;
    target.insert(target.begin(), source.begin() + static_cast<ptrdiff_t>(from),
                  source.begin() + static_cast<ptrdiff_t>(to));
    source.erase(source.begin() + static_cast<ptrdiff_t>(from),
                 source.begin() + static_cast<ptrdiff_t>(to));
}

bool CRtfEdit::SplitAtBreak(int line, const CChunk* from, int& lastLine) {
    std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    const size_t filler = chunks.size() - 1;
    for (size_t i = static_cast<size_t>(from->m_index) + 1; i + 1 < filler; ++i) {
        if (chunks[i]->m_kind != ChunkLineBreak) {
            continue;
        }
        InsertParagraph(line + 1);
        MoveChunksToNextLine(line, i + 1, filler, lastLine);
        lastLine = static_cast<int>(m_lines.paragraphs.size()) - 1;
        LayoutParagraph(line);
        return true;
    }
    return false;
}

void CRtfEdit::LayoutFrom(CChunk* start, bool toEnd) {
    ++m_layoutPasses;
    CChunk* cur = start != nullptr ? start : m_lines.paragraphs[0].chunks.front();
    if (cur->m_kind != ChunkFiller) {
        LayoutParagraph(cur->m_line);
    }
    const auto lastIndex = [this] { return static_cast<int>(m_lines.paragraphs.size()) - 1; };
    int last = toEnd ? lastIndex() : cur->m_line + 1;
    for (;;) {
        const int line = cur->m_line;
        // A hard break with something after it starts a new line.
        if (cur->m_kind == ChunkLineBreak && !m_singleLine &&
            m_lines.paragraphs[line].chunks.size() - cur->m_index > 2) {
            InsertParagraph(line + 1);
            const size_t filler = m_lines.paragraphs[line].chunks.size() - 1;
            MoveChunksToNextLine(line, cur->m_index + 1, filler, last);
            last = lastIndex();
            LayoutParagraph(line);
        }
        // Chunks put behind the filler belong to the next line.
        if (cur->m_kind == ChunkFiller) {
            const size_t size = m_lines.paragraphs[line].chunks.size();
            if (static_cast<size_t>(cur->m_index) + 1 < size) {
                MoveChunksToNextLine(line, cur->m_index + 1, size, last);
                LayoutParagraph(line);
            }
        }
        // Overflow: the chunks from the first that does not fit move down.
        // A hard break further on ends the line first, so that the wrap is
        // found in this line's own text and not in the text behind the break.
        std::vector<CChunk*>* chunks = &m_lines.paragraphs[line].chunks;
        const int limit = LineLimit();
        if (!m_singleLine && chunks->back()->GetX() > limit && SplitAtBreak(line, cur, last)) {
            last = std::max(last, lastIndex());
            chunks = &m_lines.paragraphs[line].chunks;
        }
        if (!m_singleLine && chunks->back()->GetX() > limit) {
            const size_t fillerPos = chunks->size() - 1;
            // X grows along the line: the last chunk starting within the
            // limit is found by halving.
            auto beyond =
                std::upper_bound(chunks->begin() + 1, chunks->begin() + fillerPos, limit,
                                 [](int value, const CChunk* c) { return value < c->GetX(); });
            size_t s = static_cast<size_t>(beyond - chunks->begin());
            s = s > 1 ? s - 1 : 0;
            if (s == 0 && fillerPos >= 2) {
                s = 1;
            }
            if (s >= 1) {
                if (s <= static_cast<size_t>(cur->m_index)) {
                    cur = (*chunks)[s - 1];
                }
                MoveChunksToNextLine(line, s, fillerPos, last);
                last = std::max(last, line + 1);
                LayoutParagraph(line);
            }
        }
        // Advance.
        chunks = &m_lines.paragraphs[line].chunks;
        CChunk* filler = chunks->back();
        const size_t next = static_cast<size_t>(cur->m_index) + 1;
        if (cur == filler || (next < chunks->size() && (*chunks)[next] == filler)) {
            m_lines.UpdatePositions();
            if (line + 1 > lastIndex() || line >= last) {
                break;
            }
            cur = m_lines.paragraphs[line + 1].chunks.front();
            LayoutParagraph(line + 1);
            continue;
        }
        cur = (*chunks)[next];
    }
    UpdateContentHeight();
}

void CRtfEdit::UpdateContentHeight() {
    if (m_scrollView == nullptr) {
        return;
    }
    const int pad = m_singleLine ? -1 : 5 * m_scale;
    m_scrollView->SetContentHeight(std::max(m_lines.totalHeight + pad, GetHeight() - 5 * m_scale));
}

// ----------------------------------------------------------------- caret

bool CRtfEdit::IsValidPlace(const CChunk* chunk) const {
    if (chunk->m_line < 0 || chunk->m_line >= static_cast<int>(m_lines.paragraphs.size())) {
        return false;
    }
    const std::vector<CChunk*>& chunks = m_lines.paragraphs[chunk->m_line].chunks;
    return chunk->m_index >= 0 && chunk->m_index < static_cast<int>(chunks.size());
}

CRtfEdit::CChunk* CRtfEdit::ChunkAt(int line, int index) const {
    if (line < 0 || line >= static_cast<int>(m_lines.paragraphs.size())) {
        return nullptr;
    }
    const std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    return index >= 0 && index < static_cast<int>(chunks.size()) ? chunks[index] : nullptr;
}

CRtfEdit::CChunk* CRtfEdit::GetPreviousChunk(CChunk* chunk) const {
    if (chunk == nullptr || !IsValidPlace(chunk)) {
        return nullptr;
    }
    if (chunk->m_index > 0) {
        return ChunkAt(chunk->m_line, chunk->m_index - 1);
    }
    if (chunk->m_line == 0) {
        return nullptr;
    }
    const std::vector<CChunk*>& above = m_lines.paragraphs[chunk->m_line - 1].chunks;
    return above.empty() ? nullptr : above.back();
}

void CRtfEdit::SetCaret(CChunk* chunk) {
    if (chunk != nullptr && !IsValidPlace(chunk)) {
        chunk = nullptr;
    }
    if (chunk == m_caret) {
        return;
    }
    m_caret = chunk;
    if (chunk != nullptr && chunk->m_kind == ChunkLineBreak) {
        m_caret = ChunkAt(chunk->m_line, chunk->m_index + 1);
    }
    KeepCaretVisible();
    Invalidate(nullptr);
}

void CRtfEdit::KeepCaretVisible() {
    if (m_scrollView == nullptr) {
        return;
    }
    int top = 0;
    int h = DefaultTextHeight();
    if (m_caret != nullptr) {
        if (m_caret->GetX() + m_caret->GetWidth() < LineLimit()) {
            top = m_caret->GetY();
            h = m_caret->GetHeight();
        } else {
            top = m_caret->GetY() + m_caret->GetHeight();
        }
    }
    const int offset = m_scrollView->GetContentY();
    if (offset + h + top <= GetHeight()) {
        if (offset + top < 0) {
            m_scrollView->SetContentY(3 * m_scale - top);
        }
    } else {
        m_scrollView->SetContentY(GetHeight() - 4 * m_scale - h - top);
    }
}

bool CRtfEdit::GetCaretRect(int& x, int& y, int& height) const {
    x = 0;
    y = 0;
    height = DefaultTextHeight();
    if (m_caret != nullptr) {
        x = m_caret->GetX() + m_caret->GetWidth();
        y = m_caret->GetY();
        height = m_caret->GetHeight();
        if (m_caret->m_kind == ChunkFiller) {
            y += height;
            x = 1;
            const RtfParagraph* below =
                m_caret->m_line + 1 < static_cast<int>(m_lines.paragraphs.size())
                    ? &m_lines.paragraphs[m_caret->m_line + 1]
                    : nullptr;
            height = below != nullptr ? below->height : DefaultTextHeight();
        } else if (x > LineLimit()) {
            y += height;
            x = 1;
            height = DefaultTextHeight();
        }
    }
    if (m_scrollView != nullptr) {
        x += m_scrollView->GetContentX() + m_scrollView->GetX();
        y += m_scrollView->GetContentY() + m_scrollView->GetY();
    }
    return m_editable && IsFocused();
}

void CRtfEdit::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    int x = 0;
    int y = 0;
    int h = 0;
    if (GetCaretRect(x, y, h)) {
        dc.DrawSolidLine(x, y, x, y + h - 1, 0, true);
    }
}

void CRtfEdit::ScrollToEnd() {
    if (m_scrollView != nullptr) {
        m_scrollView->ScrollBy(0, kScrollToEndStep);
    }
}

void CRtfEdit::ScrollToChunk(CChunk* chunk) {
    if (m_scrollView != nullptr && chunk != nullptr) {
        m_scrollView->ScrollTo(0, -chunk->GetY());
    }
}

// ------------------------------------------------------------- deletion

void CRtfEdit::DeleteBeforeCaret() {
    while (m_caret != nullptr && m_caret->m_kind == ChunkFiller) {
        m_caret = GetPreviousChunk(m_caret);
    }
    if (m_caret == nullptr) {
        return;
    }
    CChunk* previous = GetPreviousChunk(m_caret);
    RemoveChunk(m_caret);
    SetCaret(previous);
}

void CRtfEdit::RemoveChunk(CChunk* chunk) {
    if (chunk == nullptr || !IsValidPlace(chunk) || chunk->m_kind == ChunkFiller) {
        return;
    }
    if (SelectionRefersTo(chunk)) {
        DropSelection();
    }
    CChunk* previous = GetPreviousChunk(chunk);
    const int line = chunk->m_line;
    std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    chunks.erase(chunks.begin() + chunk->m_index);
    if (chunk->m_kind == ChunkLineBreak && line + 1 < static_cast<int>(m_lines.paragraphs.size())) {
        std::vector<CChunk*> moved = std::move(m_lines.paragraphs[line + 1].chunks);
        CChunk* nextFiller = moved.back();
        moved.pop_back();
        chunks.insert(chunks.end() - 1, moved.begin(), moved.end());
        m_lines.paragraphs.erase(m_lines.paragraphs.begin() + line + 1);
        if (SelectionRefersTo(nextFiller)) {
            DropSelection();
        }
        if (m_caret == nextFiller) {
            m_caret = chunks.size() >= 2 ? chunks[chunks.size() - 2] : previous;
        }
        nextFiller->Close();
    }
    // The caret must not be left on a chunk that goes away.
    if (m_caret == chunk) {
        m_caret = previous;
    }
    LayoutParagraph(line);
    LayoutFrom(previous, true);
    chunk->Close();
}

void CRtfEdit::Clear() {
    CRepaintHold hold(*this);
    m_caret = nullptr;
    DropSelection();
    m_lines.Clear();
    m_lines.UpdatePositions();
    ScrollToEnd();
    InsertParagraph(-1);
}

void CRtfEdit::SetText(const ZENTO_CString& text) {
    m_textScratch = ZENTO_CString();
    Clear();
    AppendText(text, 0xFF000000, &GetDefaultFont());
}

ZENTO_CString CRtfEdit::GetText() {
    m_textScratch = ZENTO_CString();
    for (const RtfParagraph& line : m_lines.paragraphs) {
        for (const CChunk* chunk : line.chunks) {
            m_textScratch += chunk->m_text;
        }
    }
    return m_textScratch;
}

void CRtfEdit::SetPasswordChar(char16_t ch) {
    if (ch == m_passwordChar) {
        return;
    }
    CRepaintHold hold(*this);
    m_passwordChar = ch;
    for (RtfParagraph& line : m_lines.paragraphs) {
        for (CChunk* chunk : line.chunks) {
            if (chunk->m_kind != ChunkText) {
                continue;
            }
            chunk->m_passwordChar = ch;
            delete chunk->m_bitmap;
            chunk->m_bitmap = nullptr;
            chunk->SetWidth(ch != 0 ? TextWidth(ZENTO_CString(ch, 1), chunk->m_font)
                                    : TextWidth(chunk->m_text, chunk->m_font));
        }
    }
    LayoutFrom(nullptr, true);
    Invalidate(nullptr);
}

// ------------------------------------------------------------------ input

int CRtfEdit::OnKey(int kind, int key) {
    if (kind == kKeyChar && m_editable) {
        TakeCharacter(static_cast<char16_t>(key));
    }
    return 1;
}

void CRtfEdit::TakeCharacter(char16_t ch) {
    // A character beyond the first plane may come as two key events; the
    // pair becomes one chunk.
    if (IsHighSurrogate(ch)) {
        m_pendingHighSurrogate = ch;
        return;
    }
    const char16_t high = m_pendingHighSurrogate;
    m_pendingHighSurrogate = 0;
    if (IsLowSurrogate(ch)) {
        if (high != 0) {
            const char16_t pair[2] = {high, ch};
            AppendText(ZENTO_CString(pair, 2), 0, m_font);
        }
        return;
    }
    if (ch == 13 || ch == 10) {
        AppendText(ZENTO_CString(u"\r\n"), 0, m_font);
    } else if (ch == 8) {
        DeleteBeforeCaret();
    } else if (ch >= 32) {
        AppendText(ZENTO_CString(ch, 1), 0, m_font);
    }
}

CRtfEdit::SelectionAnchor CRtfEdit::AnchorAt(CChunk* chunk, int x, int y) {
    return SelectionAnchor{chunk->m_index, chunk->m_line, x, y, chunk};
}

CWidget* CRtfEdit::OnChunkMouse(CChunk* chunk, int kind, int x, int y) {
    if (kind == kMousePressFirst) {
        if (m_selectionState != 0) {
            UpdateSelection(1);
        }
        if (!m_selectable) {
            if (m_selectionState == 2) {
                m_selectionState = 0;
            }
        } else {
            m_selectionStart = m_selectionEnd = AnchorAt(chunk, x, y);
            m_selectionState = 1;
        }
        if (m_editable) {
            SetCaret(GetPreviousChunk(chunk));
            const std::vector<CChunk*>& line = m_lines.paragraphs[chunk->m_line].chunks;
            if (chunk->m_kind == ChunkFiller && line.size() >= 2 &&
                line[line.size() - 2]->m_kind == ChunkLineBreak) {
                SetCaret(GetPreviousChunk(line[line.size() - 2]));
            }
        }
        return this;
    }
    if (m_selectionState != 1) {
        return this;
    }
    if (kind == kMouseMove) {
        m_selectionEnd = AnchorAt(chunk, x, y);
        UpdateSelection(2);
    } else if (kind == kMouseUp || kind == kMouseUpOutside) {
        m_selectionState = 2;
        m_selectionEnd = AnchorAt(chunk, x, y);
        UpdateSelection(2);
    }
    return this;
}
