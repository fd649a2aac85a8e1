/*
 * Keeps editable rich text as lines of small chunks, one for a character, a line break or an
 * image, and handles its caret, insertion, deletion, scrolling and mouse selection. Chunks come
 * from one pool and name their colour, font or bitmap by an index into a shared table of looks. A
 * line ends in a filler chunk, and the caret is the chunk it stands behind, null meaning the start
 * of the text. An insertion makes a chunk, puts it behind the caret, lays out from the chunk
 * before it and then moves the caret. Before chunks are freed, the caret and the selection must
 * let go of them.
 */
#include "ui/CRtfEdit.h"

#include <algorithm>

#include "ui/CScrollableWidget.h"
#include "ui/CTextFont.h"
#include "ui/CRtfEditParts.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr int32_t kScrollToEndStep = -0x10000000;
// Given for scale 1: the constructor multiplies it by m_scale, so at scale 2 the right reserve is
// 36.
constexpr int kReserve = 18;

}  // namespace

static_assert(sizeof(CRtfEdit::CChunk) == 16, "a chunk costs every character of a chat");

// ------------------------------------------------------------------- lines

void CRtfEdit::RtfParagraphList::UpdatePositions(size_t from) {
    int32_t y = 0;
    if (from > 0 && from <= paragraphs.size()) {
        const RtfParagraph& above = paragraphs[from - 1];
        y = above.y + above.height;
    } else {
        from = 0;
    }
    for (size_t i = from; i < paragraphs.size(); ++i) {
        paragraphs[i].index = static_cast<int32_t>(i);
        paragraphs[i].y = y;
        y += paragraphs[i].height;
    }
    totalHeight = y;
}

// -------------------------------------------------------------- the view

CRtfEdit::CRtfEdit(int scale)
    : m_scale(scale > 0 ? scale : GetScale()), m_pool(std::make_unique<CChunkPool>()) {
    m_rightReserve = kReserve * m_scale;
    SetClickable(true);
    SetCornerRadius(2);
    SetBorderStyle(1);
    SetBorderColor(0xFF000000);
    // From here to InsertParagraph the view goes from no line to one line that holds just a
    // filler. Other methods index the line list without asking whether it is empty, so this first
    // line must exist before text is added.
    ClearLines();
    m_lines.UpdatePositions();
    ScrollToEnd();
    InsertParagraph(-1);
    SetBackgroundMode(2);
    SetBackgroundColor(0xFFFFFFFF);
    m_font = &GetDefaultFont();
}

CRtfEdit::~CRtfEdit() = default;

int CRtfEdit::Create() {
    CWidget::Create();
    const int width = GetWidth() - 6;
    const int height = GetHeight() - 4;
    m_scrollView = new CScrollableWidget(width, height, m_scale);
    m_scrollView->SetX(3);
    m_scrollView->SetY(2);
    m_scrollView->SetContentWidth(m_singleLine ? 10 * width : width);
    m_scrollView->SetBarMode(CScrollableWidget::kBarHiddenWhileFits);
    // The caret is drawn by this widget's own Draw and shows only while the view is editable,
    // hence the same flag here.
    SetNeverPaintsAlone(m_editable);
    CRepaintHold hold(*this);
    AddChild(m_scrollView);
    m_scrollView->SetContentHeight(height - 10);
    m_textArea = new CTextArea(*this);
    m_textArea->SetWidth(m_singleLine ? 10 * width : width);
    m_scrollView->AddChild(m_textArea);
    // Lines made before the view had its size are placed again for it.
    LayoutFrom(nullptr, true);
    return 0;
}

void CRtfEdit::Invalidate(const WidgetRect* rect) {
    // While a hold is open the request is only noted, and its rectangle is dropped. A method that
    // changes many chunks can therefore call the usual helpers, each of which asks for a repaint.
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

// Width of one code point; a null font means the default one. Codes up to 0xFFFF use the font's
// per-character widths, while higher ones are measured as a surrogate pair by the system font and
// count as 0 when there is none.
int CRtfEdit::CodeWidth(uint32_t code, CTextFont* font) const {
    CTextFont& f = font != nullptr ? *font : GetDefaultFont();
    if (code <= 0xFFFF) {
        return f.GetCharWidth(static_cast<char16_t>(code));
    }
    // One glyph: the per-character cache knows nothing of halves.
    platform::Font* system = f.GetSystemFont();
    if (system == nullptr) {
        return 0;
    }
    const char16_t pair[2] = {HighSurrogateOf(code), LowSurrogateOf(code)};
    int width = 0;
    int height = 0;
    system->MeasureText(std::u16string_view(pair, 2), width, height);
    return width;
}

int CRtfEdit::TextWidth(const ZENTO_CString& text, CTextFont* font) const {
    int sum = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t ch = text.GetAt(i);
        // A proper pair is measured as one glyph and skipped as a whole. A surrogate without its
        // partner falls to the other branch and is measured alone.
        if (IsHighSurrogate(ch) && i + 1 < text.GetLength() && IsLowSurrogate(text.GetAt(i + 1))) {
            sum += CodeWidth(CodeOfPair(ch, text.GetAt(i + 1)), font);
            ++i;
        } else {
            sum += CodeWidth(ch, font);
        }
    }
    return sum;
}

// ---------------------------------------------------------------- chunks

uint16_t CRtfEdit::TextLook(uint32_t colour, CTextFont* font) {
    // Text of the same colour and font shares one entry, so a long run costs one look. The search
    // comes before the limit check, so known looks are still found when the table is full.
    const auto key = std::make_pair(colour, font);
    if (auto it = m_textLooks.find(key); it != m_textLooks.end()) {
        return it->second;
    }
    // A view that tells apart as many looks as a chunk can name shows a
    // further colour in one it has.
    if (m_looks.size() == kMaxLooks) {
        return m_textLooks.empty() ? 0 : m_textLooks.begin()->second;
    }
    Look look;
    look.colour = colour;
    look.font = font;
    m_looks.push_back(look);
    const auto index = static_cast<uint16_t>(m_looks.size() - 1);
    m_textLooks.emplace(key, index);
    return index;
}

bool CRtfEdit::ImageLook(CMemDC* bitmap, const ZENTO_CString& altText, uint16_t& look) {
    auto key = std::make_pair(bitmap, altText.ToStdString());
    if (auto it = m_imageLooks.find(key); it != m_imageLooks.end()) {
        look = it->second;
        return true;
    }
    if (m_looks.size() == kMaxLooks) {
        return false;
    }
    Look made;
    made.bitmap = bitmap;
    made.text = altText;
    m_looks.push_back(made);
    look = static_cast<uint16_t>(m_looks.size() - 1);
    m_imageLooks.emplace(std::move(key), look);
    return true;
}

CRtfEdit::CChunk* CRtfEdit::MakeChunk(ChunkKind kind, uint16_t look, uint32_t code, int width) {
    CChunk* chunk = m_pool->Make();
    chunk->m_kind = kind;
    chunk->m_look = look;
    chunk->m_code = code;
    // The width field has 16 bits, so a wider chunk is held at 65535 rather than wrapping round to
    // a small number; a negative width becomes 0.
    chunk->m_width = static_cast<uint16_t>(std::clamp(width, 0, 0xFFFF));
    if (kind != ChunkFiller) {
        ++m_chunkCount;
    }
    return chunk;
}

void CRtfEdit::FreeChunk(CChunk* chunk) {
    // The kind must be read before the pool takes the chunk back. Fillers are left out here just
    // as in MakeChunk, so m_chunkCount stays the number of real content chunks.
    if (chunk->m_kind != ChunkFiller) {
        --m_chunkCount;
    }
    m_pool->Free(chunk);
}

// Resetting the pool ends the life of all chunks at once, so the looks they index can go too. The
// caller must have cleared the caret and the selection before, as Clear does, and must insert a
// line afterwards.
void CRtfEdit::ClearLines() {
    m_lines.paragraphs.clear();
    m_pool->Reset();
    m_chunkCount = 0;
    m_looks.clear();
    m_textLooks.clear();
    m_imageLooks.clear();
    m_marked.clear();
}

// Sets the line number only; m_index is left as it is. Lines that merely shift up or down need no
// more, but a line whose chunks were rearranged has to be laid out as well.
void CRtfEdit::RenumberChunks(int fromLine) {
    for (int i = std::max(fromLine, 0); i <= LastLine(); ++i) {
        for (CChunk* chunk : m_lines.paragraphs[i].chunks) {
            chunk->m_line = i;
        }
    }
}

CTextFont& CRtfEdit::FontOf(const CChunk* chunk) const {
    // A filler carries look 0 even while the table is empty, so the index is checked before use.
    CTextFont* font = chunk->m_look < m_looks.size() ? m_looks[chunk->m_look].font : nullptr;
    return font != nullptr ? *font : GetDefaultFont();
}

int CRtfEdit::ChunkHeight(const CChunk* chunk) const {
    if (chunk->m_kind == ChunkImage) {
        const CMemDC* bitmap = m_looks[chunk->m_look].bitmap;
        return bitmap != nullptr ? bitmap->GetHeight() : 0;
    }
    return FontOf(chunk).textHeight;
}

ZENTO_CString CRtfEdit::GetChunkText(const CChunk* chunk) const {
    switch (chunk->m_kind) {
        case ChunkImage:
            return m_looks[chunk->m_look].text;
        case ChunkText:
            return TextOfCode(chunk->m_code);
        case ChunkLineBreak:
            // A break made from text carries the code of a newline and reads back as CR LF. One
            // from InsertLineBreak carries 0 and adds nothing to the text.
            return chunk->m_code != 0 ? ZENTO_CString(u"\r\n") : ZENTO_CString();
        default:
            return ZENTO_CString();
    }
}

uint32_t CRtfEdit::GetChunkColour(const CChunk* chunk) const {
    // A filler's look 0 is a mere placeholder and may be the entry of some other text, so its
    // colour is not looked up.
    return chunk->m_kind == ChunkFiller ? 0 : m_looks[chunk->m_look].colour;
}

CMemDC* CRtfEdit::GetChunkBitmap(const CChunk* chunk) const {
    return chunk->m_kind == ChunkImage ? m_looks[chunk->m_look].bitmap : nullptr;
}

int CRtfEdit::GetChunkX(const CChunk* chunk) const {
    if (!IsValidPlace(chunk)) {
        return 0;
    }
    // No x is stored: the widths in front are added up, so widths of 8, 8 and 10 put the fourth
    // chunk at 26. The cost grows with the chunk's index in its line.
    int x = 0;
    const std::vector<CChunk*>& chunks = m_lines.paragraphs[chunk->m_line].chunks;
    for (int i = 0; i < chunk->m_index; ++i) {
        x += chunks[i]->m_width;
    }
    return x;
}

int CRtfEdit::GetChunkY(const CChunk* chunk) const {
    return IsValidPlace(chunk) ? m_lines.paragraphs[chunk->m_line].y : 0;
}

int CRtfEdit::GetChunkHeight(const CChunk* chunk) const {
    return IsValidPlace(chunk) ? m_lines.paragraphs[chunk->m_line].height : 0;
}

WidgetRect CRtfEdit::GetChunkScreenRect(const CChunk* chunk) const {
    WidgetRect rect{0, 0, 0, 0};
    if (m_textArea == nullptr || !IsValidPlace(chunk)) {
        return rect;
    }
    rect.left = m_textArea->GetAbsX() + GetChunkX(chunk);
    rect.top = m_textArea->GetAbsY() + GetChunkY(chunk);
    rect.right = rect.left + chunk->m_width;
    // The rectangle is as high as the whole line, not the chunk, so a small character beside a
    // tall image gets the image's height.
    rect.bottom = rect.top + GetChunkHeight(chunk);
    return rect;
}

// ---------------------------------------------------------------- content

CRtfEdit::CChunk* CRtfEdit::AppendText(const ZENTO_CString& text, uint32_t colour,
                                       CTextFont* font) {
    // Despite the name the text goes in behind the caret, which may be in the middle. However many
    // pieces there are, the change actions run once, and not at all when nothing was inserted.
    const int pieces = CountPieces(text);
    if (pieces == 0) {
        return nullptr;
    }
    CTextFont* used = font != nullptr ? font : &GetDefaultFont();
    CChunk* last = nullptr;
    if (pieces == 1) {
        last = AppendTextChunk(FirstPiece(text), colour, used);
    } else {
        // Many pieces: laid out, the caret moved and the view repainted once
        // for all of them.
        CRepaintHold hold(*this);
        last = IsAtEnd() ? AppendAtEnd(text, colour, used) : InsertPieces(text, colour, used);
    }
    if (last != nullptr) {
        NotifyChanged();
    }
    return last;
}

CRtfEdit::CChunk* CRtfEdit::InsertPieces(const ZENTO_CString& text, uint32_t colour,
                                         CTextFont* font) {
    CChunk* last = nullptr;
    // Each inserted chunk becomes the caret, which puts the next piece behind it. A piece that is
    // refused, such as a break in a single-line view, leaves the last good chunk as the result.
    ForEachPiece(text, [&](uint32_t code, bool lineBreak) {
        const ZENTO_CString piece = lineBreak ? ZENTO_CString(u"\r\n") : TextOfCode(code);
        if (CChunk* chunk = AppendTextChunk(piece, colour, font)) {
            last = chunk;
        }
    });
    return last;
}

CRtfEdit::CChunk* CRtfEdit::AppendTextChunk(const ZENTO_CString& text, uint32_t colour,
                                            CTextFont* font) {
    if (text.IsEmpty()) {
        return nullptr;
    }
    // Only the exact pair CR LF makes a break here. The single-line case is turned away before a
    // chunk is made, because InsertChunk would free it and the caller would get a dead pointer.
    const bool lineBreak = text == ZENTO_CString(u"\r\n");
    if (lineBreak && m_singleLine) {
        return nullptr;
    }
    // One character, or a pair beyond the first plane; a longer text keeps
    // its first.
    uint32_t code = text.GetAt(0);
    if (text.GetLength() >= 2 && IsHighSurrogate(text.GetAt(0)) && IsLowSurrogate(text.GetAt(1))) {
        code = CodeOfPair(text.GetAt(0), text.GetAt(1));
    }
    // A masked character takes the mask's width: widths of their own would
    // tell the typed characters apart.
    int width = 0;
    if (lineBreak) {
        code = u'\n';
        width = TextWidth(text, font);
    } else {
        width = m_passwordChar != 0 ? CodeWidth(m_passwordChar, font) : CodeWidth(code, font);
    }
    CChunk* chunk =
        MakeChunk(lineBreak ? ChunkLineBreak : ChunkText, TextLook(colour, font), code, width);
    InsertChunk(chunk);
    return chunk;
}

int CRtfEdit::InsertImage(CMemDC* bitmap, const ZENTO_CString& altText) {
    uint16_t look = 0;
    if (bitmap == nullptr || !ImageLook(bitmap, altText, look)) {
        // The result is 0 both here and on success, so a caller cannot tell from it whether the
        // image went in. The look keeps the bitmap's pointer, which ChunkHeight and GetChunkBitmap
        // use later, so the bitmap must outlive its chunks.
        return 0;
    }
    InsertChunk(MakeChunk(ChunkImage, look, 0, bitmap->GetWidth()));
    NotifyChanged();
    return 0;
}

CRtfEdit::CChunk* CRtfEdit::InsertLineBreak() {
    if (m_singleLine) {
        return nullptr;
    }
    CChunk* chunk = MakeChunk(ChunkLineBreak, TextLook(0, nullptr), 0, 0);
    InsertChunk(chunk);
    return chunk;
}

// Finds the place from the caret: with none, the front of the first line; behind a caret at index
// 3, index 4. The new chunk's line and index are set at once, since GetPreviousChunk needs them
// before the layout runs.
void CRtfEdit::InsertChunkInLine(CChunk* chunk) {
    int line = 0;
    int index = 0;
    if (m_caret != nullptr && m_caret->m_kind == ChunkFiller) {
        // Behind a filler the chunk belongs to the front of the next line.
        line = m_caret->m_line + 1;
        if (line > LastLine()) {
            InsertParagraph(-1);
        }
    } else if (m_caret != nullptr) {
        line = m_caret->m_line;
        index = m_caret->m_index + 1;
    }
    // This reference is taken after InsertParagraph, which can move the line list in memory and
    // would leave an earlier one dangling.
    std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    chunks.insert(chunks.begin() + index, chunk);
    chunk->m_line = line;
    chunk->m_index = index;
    // The chunks behind it learn their new places when the line is laid out.
}

void CRtfEdit::InsertChunk(CChunk* chunk) {
    if (chunk->m_kind == ChunkLineBreak && m_singleLine) {
        FreeChunk(chunk);
        return;
    }
    InsertChunkInLine(chunk);
    // Layout begins at the chunk before, and it must come before SetCaret: wrapping may put the
    // chunk on another line, and scrolling to the caret reads its final place.
    LayoutFrom(GetPreviousChunk(chunk), false);
    SetCaret(chunk);
}

void CRtfEdit::NotifyChanged() {
    RunActions(ChangeActions());
}

CRtfEdit::CChunk* CRtfEdit::AppendFiller(int line) {
    RtfParagraph& paragraph = m_lines.paragraphs[line];
    // The filler takes up what the content leaves of the line: a limit of 300 and content of 120
    // give 180, and content wider than the limit gives 0.
    CChunk* filler =
        MakeChunk(ChunkFiller, 0, 0, std::max(0, LineLimit() - paragraph.contentWidth));
    paragraph.chunks.push_back(filler);
    LayoutParagraph(line);
    return filler;
}

void CRtfEdit::InsertParagraph(int index) {
    const int count = static_cast<int>(m_lines.paragraphs.size());
    // A negative index, or one past the end, appends. Only an insertion in the middle shifts later
    // lines, so only then are their chunks numbered again.
    if (index < 0 || index > count) {
        index = count;
    }
    RtfParagraph line;
    line.index = index;
    line.height = DefaultTextHeight();
    m_lines.paragraphs.insert(m_lines.paragraphs.begin() + index, std::move(line));
    if (index < count) {
        RenumberChunks(index + 1);
    }
    AppendFiller(index);
    LayoutParagraph(index);
}

// ----------------------------------------------------------------- caret

bool CRtfEdit::IsValidPlace(const CChunk* chunk) const {
    // Checks that the line list holds this very chunk at the line and index it claims. The chunk's
    // own fields are read for that, so the pointer must still belong to a live chunk.
    if (chunk == nullptr || chunk->m_line < 0 || chunk->m_line > LastLine()) {
        return false;
    }
    const std::vector<CChunk*>& chunks = m_lines.paragraphs[chunk->m_line].chunks;
    return chunk->m_index >= 0 && chunk->m_index < static_cast<int>(chunks.size()) &&
           chunks[chunk->m_index] == chunk;
}

CRtfEdit::CChunk* CRtfEdit::ChunkAt(int line, int index) const {
    if (line < 0 || line > LastLine()) {
        return nullptr;
    }
    const std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    return index >= 0 && index < static_cast<int>(chunks.size()) ? chunks[index] : nullptr;
}

CRtfEdit::CChunk* CRtfEdit::GetPreviousChunk(CChunk* chunk) const {
    if (!IsValidPlace(chunk)) {
        return nullptr;
    }
    if (chunk->m_index > 0) {
        return ChunkAt(chunk->m_line, chunk->m_index - 1);
    }
    if (chunk->m_line == 0) {
        return nullptr;
    }
    // In front of a line's first chunk stands the last one of the line above, normally its filler.
    // Callers that want content have to step over it, as DeleteBeforeCaret does.
    const std::vector<CChunk*>& above = m_lines.paragraphs[chunk->m_line - 1].chunks;
    return above.empty() ? nullptr : above.back();
}

void CRtfEdit::SetCaret(CChunk* chunk) {
    if (chunk != nullptr && !IsValidPlace(chunk)) {
        chunk = nullptr;
    }
    // An unchanged caret causes neither scrolling nor a repaint. Code that changed the text around
    // a caret that stays put calls PlaceCaret instead, as RemoveChunk does.
    if (chunk == m_caret) {
        return;
    }
    PlaceCaret(chunk);
}

void CRtfEdit::PlaceCaret(CChunk* chunk) {
    m_caret = IsValidPlace(chunk) ? chunk : nullptr;
    if (m_caret != nullptr && m_caret->m_kind == ChunkLineBreak) {
        // Behind a break the caret moves on to the filler, which InsertChunkInLine and
        // GetCaretRect read as the front of the next line.
        m_caret = ChunkAt(m_caret->m_line, m_caret->m_index + 1);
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
        const int y = GetChunkY(m_caret);
        const int height = GetChunkHeight(m_caret);
        // A caret whose right edge reaches the line limit shows at the start of the next line, so
        // that line is the one to bring into view. A filler that fills up its line is such a case.
        if (GetChunkX(m_caret) + m_caret->m_width < LineLimit()) {
            top = y;
            h = height;
        } else {
            top = y + height;
        }
    }
    const int offset = m_scrollView->GetContentY();
    if (offset + h + top <= GetHeight()) {
        if (offset + top < 0) {
            m_scrollView->SetContentY(3 * m_scale - top);
        }
    } else {
        // The content offset is negative when scrolled down. With a view height of 100, scale 1,
        // offset 0 and a 16 high line at 120, 136 exceeds 100, so the offset becomes 100 - 4 - 16
        // - 120 = -40 and the line shows at 80 to 96.
        m_scrollView->SetContentY(GetHeight() - 4 * m_scale - h - top);
    }
}

bool CRtfEdit::GetCaretRect(int& x, int& y, int& height) const {
    x = 0;
    y = 0;
    height = DefaultTextHeight();
    if (m_caret != nullptr) {
        x = GetChunkX(m_caret) + m_caret->m_width;
        y = GetChunkY(m_caret);
        height = GetChunkHeight(m_caret);
        if (m_caret->m_kind == ChunkFiller) {
            // Behind a filler the caret belongs to the next line and takes that line's height, or
            // the default height if the line does not exist yet.
            y += height;
            x = 1;
            const int below = m_caret->m_line + 1;
            height = below <= LastLine() ? m_lines.paragraphs[below].height : DefaultTextHeight();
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
    // The position is filled in either way; the result only tells whether the caret is to be
    // drawn.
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
    if (m_scrollView != nullptr && IsValidPlace(chunk)) {
        // Content moves up as the view scrolls down, hence the minus: a chunk at y 240 needs
        // offset -240.
        m_scrollView->ScrollTo(0, -GetChunkY(chunk));
    }
}

// ------------------------------------------------------------- deletion

void CRtfEdit::DeleteBeforeCaret() {
    // Fillers cannot be deleted, so the caret steps back to real content. At the front of a line
    // that follows a break this reaches the break, and deleting it joins the two lines.
    while (m_caret != nullptr && m_caret->m_kind == ChunkFiller) {
        m_caret = GetPreviousChunk(m_caret);
    }
    if (m_caret == nullptr) {
        return;
    }
    // Must be fetched first, as RemoveChunk frees the caret's chunk.
    CChunk* previous = GetPreviousChunk(m_caret);
    RemoveChunk(m_caret);
    SetCaret(previous);
}

void CRtfEdit::RemoveChunk(CChunk* chunk) {
    if (!IsValidPlace(chunk) || chunk->m_kind == ChunkFiller) {
        return;
    }
    if (SelectionRefersTo(chunk) || chunk->m_marked != 0) {
        DropSelection();
    }
    CChunk* previous = GetPreviousChunk(chunk);
    const int line = chunk->m_line;
    std::vector<CChunk*>& chunks = m_lines.paragraphs[line].chunks;
    // A caret on the filler behind a break stands right after the break.
    if (chunk->m_kind == ChunkLineBreak && m_caret == ChunkAt(line, chunk->m_index + 1) &&
        m_caret != nullptr && m_caret->m_kind == ChunkFiller) {
        // Counted as standing on the break, the caret is moved to the chunk before it further
        // down, together with the other case of a caret on the removed chunk.
        m_caret = chunk;
    }
    chunks.erase(chunks.begin() + chunk->m_index);
    if (chunk->m_kind == ChunkLineBreak && line < LastLine()) {
        // Removing a break joins the next line to this one.
        std::vector<CChunk*> moved = std::move(m_lines.paragraphs[line + 1].chunks);
        // The joined line keeps its own filler, so the one of the lower line is taken off and
        // freed. Lines [a, filler] and [b, c, filler] become [a, b, c, filler].
        CChunk* nextFiller = moved.back();
        moved.pop_back();
        chunks.insert(chunks.end() - 1, moved.begin(), moved.end());
        m_lines.paragraphs.erase(m_lines.paragraphs.begin() + line + 1);
        RenumberChunks(line + 1);
        if (SelectionRefersTo(nextFiller) || nextFiller->m_marked != 0) {
            DropSelection();
        }
        if (m_caret == nextFiller) {
            // The caret was at the end of the lower line, so it goes to the last content chunk of
            // the joined line, or to the chunk before the break if only the filler is left.
            m_caret = chunks.size() >= 2 ? chunks[chunks.size() - 2] : previous;
        }
        FreeChunk(nextFiller);
    }
    // The caret must not be left on a chunk that goes away.
    if (m_caret == chunk) {
        m_caret = previous;
    }
    LayoutParagraph(line);
    FreeChunk(chunk);
    // A last line emptied is no line of a fresh layout, which ends behind a
    // final break.
    if (m_rejoinsLines && line > 0 && line == LastLine() &&
        m_lines.paragraphs[line].chunks.size() == 1) {
        DropEmptyLine(line);
    }
    // The lines below keep their chunks (lines are joined only at a removed
    // break); the pass moves them to their new places.
    LayoutFrom(previous, false);
    // The caret may have come to a break that the join brought in; and the
    // caret is where it was, so nothing else would repaint the change.
    PlaceCaret(m_caret);
}

void CRtfEdit::RemoveLinesAbove(int line) {
    // The limit keeps at least one line, whatever number is passed.
    line = std::min(line, LastLine());
    if (line <= 0) {
        return;
    }
    CRepaintHold hold(*this);
    const auto removed = [line](const CChunk* chunk) { return chunk->m_line < line; };
    // Selection and caret are tested before anything is freed, since the test reads the chunks'
    // line numbers. A selection with just one end in the removed part is dropped whole.
    if (m_selectionState != 0 &&
        (!IsValidPlace(m_selectionStart.chunk) || !IsValidPlace(m_selectionEnd.chunk) ||
         removed(m_selectionStart.chunk) || removed(m_selectionEnd.chunk))) {
        DropSelection();
    }
    if (m_caret != nullptr && (!IsValidPlace(m_caret) || removed(m_caret))) {
        m_caret = nullptr;
    }
    // The y of the first kept line is the height that goes away, and it must be read before
    // UpdatePositions sets it to 0.
    const int height = m_lines.paragraphs[line].y;
    for (int i = 0; i < line; ++i) {
        for (CChunk* chunk : m_lines.paragraphs[i].chunks) {
            FreeChunk(chunk);
        }
    }
    m_lines.paragraphs.erase(m_lines.paragraphs.begin(), m_lines.paragraphs.begin() + line);
    RenumberChunks(0);
    m_lines.UpdatePositions();
    UpdateContentHeight();
    if (m_scrollView != nullptr) {
        // Adding the removed height keeps the remaining text where it was on the screen: at offset
        // -500 with 200 removed, the new offset is -300.
        m_scrollView->ScrollTo(m_scrollView->GetContentX(), m_scrollView->GetContentY() + height);
    }
    Invalidate(nullptr);
}

void CRtfEdit::Clear() {
    CRepaintHold hold(*this);
    // The caret and the selection point into the pool that ClearLines resets, so they are let go
    // first.
    m_caret = nullptr;
    DropSelection();
    ClearLines();
    m_lines.UpdatePositions();
    ScrollToEnd();
    InsertParagraph(-1);
    UpdateContentHeight();
}

void CRtfEdit::SetText(const ZENTO_CString& text) {
    m_textScratch = ZENTO_CString();
    Clear();
    // The change actions come from AppendText, so setting a text without any pieces clears the
    // view without running them.
    AppendText(text, 0xFF000000, &GetDefaultFont());
}

ZENTO_CString CRtfEdit::GetText() {
    std::u16string text;
    for (const RtfParagraph& line : m_lines.paragraphs) {
        for (const CChunk* chunk : line.chunks) {
            // Fillers give an empty string, so wrapping leaves no trace in the text. Masked
            // characters give their real code, not the password character.
            text += GetChunkText(chunk).ToStdString();
        }
    }
    m_textScratch = ZENTO_CString(text);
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
            // The codes stay untouched and only the widths change, so a mask can be taken off
            // again by passing 0. Breaks and images are not masked and keep their width.
            if (chunk->m_kind != ChunkText) {
                continue;
            }
            CTextFont* font = &FontOf(chunk);
            chunk->m_width = static_cast<uint16_t>(ch != 0 ? CodeWidth(ch, font)
                                                           : CodeWidth(chunk->m_code, font));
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
    // Keys are reported as taken whatever their kind, also in a view that cannot be edited.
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
    // Any next character uses up the waiting half. The events D83D and DE00 give one chunk for
    // 1F600, while a half followed by an ordinary character, or a low half alone, is dropped.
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
        // Code 8 deletes; other codes below 32, apart from the two line ends, are ignored.
        DeleteBeforeCaret();
    } else if (ch >= 32) {
        AppendText(ZENTO_CString(ch, 1), 0, m_font);
    }
}

// The selection state is 0 for none, 1 while the mouse drags and 2 when finished. A press sets
// both ends to the same anchor, moves shift the end, and the release fixes it.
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
            // For a press in the empty space behind a break, the chunk before the filler is the
            // break, and a caret there would jump to the next line. It is put before the break
            // instead, at the end of the clicked line's text.
            if (chunk->m_kind == ChunkFiller && line.size() >= 2 &&
                line[line.size() - 2]->m_kind == ChunkLineBreak) {
                SetCaret(GetPreviousChunk(line[line.size() - 2]));
            }
        }
        return this;
    }
    // Moves and releases count only during a drag that began with a press on a selectable view.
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
