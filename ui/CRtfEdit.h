#pragma once
// The program's own text box and text view. The content is a flow of chunks,
// one per character or image, laid out in lines inside the view's scroll
// view; a line ends at a hard break or wraps, moving whole chunks, when it
// grows wider than the view. Editable boxes take characters as key events;
// read-only views (the chat history) are appended to. A selectable view lets
// a drag select chunks, shown inverted.
//
// A chunk is a small record, not a widget: a message may hold millions of
// them. One widget in the scroll view paints the lines in sight and hands
// its taps to the chunk under them; what a chunk shows besides its character
// (colour, font, picture, alternative text) is kept once per look.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/ZENTO_CString.h"
#include "ui/CWidget.h"

class CScrollableWidget;
class CTextBmp;
class CTextFont;

class CRtfEdit : public CWidget {
public:
    enum ChunkKind : int { ChunkImage = 0, ChunkText = 1, ChunkFiller = 2, ChunkLineBreak = 3 };

    class CChunk;

    // One end of a selection: the chunk with its place and the tap point
    // relative to it.
    struct SelectionAnchor {
        int32_t index = 0;
        int32_t line = 0;
        int32_t x = 0;
        int32_t y = 0;
        CChunk* chunk = nullptr;
    };

    // The covered x-range of one chunk: from start.x to end.x.
    struct SelectionSpan {
        CChunk* chunk = nullptr;
        SelectionAnchor start;
        SelectionAnchor end;
    };

    // One chunk: a character, an image, a hard break or the filler that ends
    // every line. Its place, size and looks are read through the view.
    class CChunk {
    public:
        CChunk() : m_code(0), m_kind(ChunkFiller), m_marked(0), m_selected(0) {}

        ChunkKind GetKind() const { return static_cast<ChunkKind>(m_kind); }
        int32_t GetIndex() const { return m_index; }
        int32_t GetLine() const { return m_line; }
        int GetWidth() const { return m_width; }
        bool IsSelected() const { return m_selected != 0; }
        // 2 while the chunk lies in the current selection, else 0.
        int GetSelState() const { return m_marked != 0 ? 2 : 0; }

    private:
        friend class CRtfEdit;

        // Sixteen bytes a character: a chat holds more chunks than anything
        // else the program keeps.
        uint16_t m_look = 0;
        uint16_t m_width = 0;
        int32_t m_index = 0;
        int32_t m_line = 0;
        // The character (a pair beyond the first plane kept whole); for a
        // break, '\n' when it was made from text.
        uint32_t m_code : 21;
        uint32_t m_kind : 2;
        uint32_t m_marked : 1;
        uint32_t m_selected : 1;
    };

    // One visual line; the chunks belong to the view.
    struct RtfParagraph {
        std::vector<CChunk*> chunks;
        int32_t y = 0;
        int32_t index = 0;
        int32_t contentWidth = 0;
        int32_t height = 0;
    };

    struct RtfParagraphList {
        std::vector<RtfParagraph> paragraphs;
        int32_t totalHeight = 0;

        // Numbers the lines from the given one on, each below the one above.
        void UpdatePositions(size_t from = 0);
    };

    // The scale multiplies the right reserve and the paddings; the screen's
    // by default.
    explicit CRtfEdit(int scale = 0);
    ~CRtfEdit() override;

    int Create() override;
    void Draw(CMemDC& dc) override;
    int OnKey(int kind, int key) override;
    void SetHeight(int32_t height) override;
    // Held back while many chunks come or go at once, then asked for once.
    void Invalidate(const WidgetRect* rect = nullptr) override;

    virtual CChunk* AppendText(const ZENTO_CString& text, uint32_t colour, CTextFont* font);
    virtual int InsertImage(CMemDC* bitmap, const ZENTO_CString& altText);
    virtual CChunk* InsertLineBreak();
    virtual void DeleteBeforeCaret();
    virtual void RemoveChunk(CChunk* chunk);
    virtual void Clear();
    virtual ZENTO_CString GetSelectedText();
    virtual std::vector<SelectionSpan> CollectSelection() const;
    virtual void ScrollToEnd();
    virtual void ScrollToChunk(CChunk* chunk);
    virtual void SetCaret(CChunk* chunk);
    virtual CChunk* GetPreviousChunk(CChunk* chunk) const;
    virtual void SetText(const ZENTO_CString& text);
    virtual ZENTO_CString GetText();
    virtual void SetFont(CTextFont* font) { m_font = font; }
    virtual CTextFont* GetFont() const { return m_font; }
    virtual void SetPasswordChar(char16_t ch);
    virtual char16_t GetPasswordChar() const { return m_passwordChar; }
    virtual CWidget* OnChunkMouse(CChunk* chunk, int kind, int x, int y);
    virtual void NotifyChanged();
    virtual CChunk* AppendFiller(int line);
    virtual void InsertParagraph(int index);
    virtual CChunk* AppendTextChunk(const ZENTO_CString& text, uint32_t colour, CTextFont* font);
    virtual void InsertChunk(CChunk* chunk);
    virtual void LayoutParagraph(int line);
    virtual void UpdateSelection(int mode);
    virtual void LayoutFrom(CChunk* start, bool toEnd);

    // Configuration, set before the view is added to its parent.
    void SetEditable(bool on) { m_editable = on; }
    bool IsEditable() const { return m_editable; }
    void SetSingleLine(bool on) { m_singleLine = on; }
    bool IsSingleLine() const { return m_singleLine; }
    void SetSelectable(bool on) { m_selectable = on; }
    bool IsSelectable() const { return m_selectable; }
    // Lines that got shorter take back from below what fits, and an emptied
    // line goes: after a removal the lines are those a fresh layout of the
    // same chunks would make. Off, chunks only ever move down.
    void SetRejoinsLines(bool on) { m_rejoinsLines = on; }
    bool RejoinsLines() const { return m_rejoinsLines; }

    CScrollableWidget* GetScrollView() const { return m_scrollView; }
    const RtfParagraphList& GetLines() const { return m_lines; }
    CChunk* GetCaret() const { return m_caret; }
    int GetSelectionState() const { return m_selectionState; }
    int32_t GetRightReserve() const { return m_rightReserve; }
    // Where the caret line is drawn, in view coordinates; false when the
    // caret is not shown.
    bool GetCaretRect(int& x, int& y, int& height) const;
    // How many layout passes ran; for tests and benchmarks.
    int GetLayoutPassCount() const { return m_layoutPasses; }
    // The chunks the view holds, fillers not counted.
    size_t GetChunkCount() const { return m_chunkCount; }
    // Frees the lines above the given one; what is in sight stays in sight
    // unless it was among them. A selection that reaches into them goes.
    void RemoveLinesAbove(int line);

    // What a chunk shows: its text (the alternative text of an image), the
    // colour of a character, the picture of an image (null for the others).
    ZENTO_CString GetChunkText(const CChunk* chunk) const;
    uint32_t GetChunkColour(const CChunk* chunk) const;
    CMemDC* GetChunkBitmap(const CChunk* chunk) const;
    // A chunk's place in the content of the scroll view: X is the widths of
    // the chunks before it in its line, Y and the height are its line's.
    int GetChunkX(const CChunk* chunk) const;
    int GetChunkY(const CChunk* chunk) const;
    int GetChunkHeight(const CChunk* chunk) const;
    // The chunk's rectangle in window coordinates, bounds inclusive as a
    // widget's (one column and one row beyond its size); all zero while the
    // view has no scroll view.
    WidgetRect GetChunkScreenRect(const CChunk* chunk) const;

protected:
    // The width a line of the view's chunks may take: the view's less the
    // room of its scroll bar.
    int LineLimit() const { return GetWidth() - m_rightReserve; }
    // Holds the view's repaints back for its lifetime and asks for one at
    // the end when any was asked for meanwhile.
    class CRepaintHold {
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

private:
    class CChunkPool;
    class CTextArea;

    // Colour and font of characters and breaks; picture and alternative text
    // of an image.
    struct Look {
        uint32_t colour = 0;
        CTextFont* font = nullptr;
        CMemDC* bitmap = nullptr;
        ZENTO_CString text;
    };

    // A character rendered in one look.
    struct GlyphKey {
        CTextFont* font;
        uint32_t colour;
        uint32_t code;
        bool operator==(const GlyphKey&) const = default;
    };
    struct GlyphHash {
        size_t operator()(const GlyphKey& key) const;
    };

    // The most looks a view tells apart; a chunk keeps its look's index in
    // 16 bits.
    static constexpr size_t kMaxLooks = 0x10000;

    int TextWidth(const ZENTO_CString& text, CTextFont* font) const;
    int CodeWidth(uint32_t code, CTextFont* font) const;
    int DefaultTextHeight() const;
    int LastLine() const { return static_cast<int>(m_lines.paragraphs.size()) - 1; }
    bool IsValidPlace(const CChunk* chunk) const;
    CChunk* ChunkAt(int line, int index) const;
    CTextFont& FontOf(const CChunk* chunk) const;
    int ChunkHeight(const CChunk* chunk) const;
    uint16_t TextLook(uint32_t colour, CTextFont* font);
    // The look of a picture; false when the view has no room for another.
    bool ImageLook(CMemDC* bitmap, const ZENTO_CString& altText, uint16_t& look);
    CChunk* MakeChunk(ChunkKind kind, uint16_t look, uint32_t code, int width);
    void FreeChunk(CChunk* chunk);
    void ClearLines();
    // Gives the chunks of the lines from the given one on their line number.
    void RenumberChunks(int fromLine);

    // Layout (CRtfEditLayout.cpp).
    bool EndsWithBreak(int line) const;
    int LineHeight(const RtfParagraph& line, int index) const;
    // Ends the line at a hard break that has chunks after it, wraps the
    // chunks that do not fit, or (rejoining lines) takes back from below
    // what fits; true when chunks moved between lines.
    bool FitLine(int line);
    void MoveToNextLine(int line, size_t from, size_t to);
    // A line that does not end at a hard break takes back from the lines
    // below what fits, so that a removal leaves the lines as a fresh layout
    // of the same chunks would; an emptied line below goes. True when
    // chunks moved.
    bool PullFromBelow(int line);
    // Removes a line that holds only its filler (never the first).
    void DropEmptyLine(int line);
    void LayoutLines(int first, bool toEnd);
    bool IsAtEnd() const;
    // Appends the pieces of a text at the end of the content, line by line,
    // as inserting them one by one would place them; the last chunk made.
    CChunk* AppendAtEnd(const ZENTO_CString& text, uint32_t colour, CTextFont* font);
    CChunk* InsertPieces(const ZENTO_CString& text, uint32_t colour, CTextFont* font);

    // SetCaret without its test for an unchanged caret: the caret stands on
    // the chunk (behind a break: on the filler after it), kept in sight, and
    // the view repaints.
    void PlaceCaret(CChunk* chunk);
    void KeepCaretVisible();
    void UpdateContentHeight();
    void DropSelection();
    void ClearMarks();
    bool SelectionRefersTo(const CChunk* chunk) const;
    void InsertChunkInLine(CChunk* chunk);
    void TakeCharacter(char16_t ch);
    SelectionAnchor AnchorAt(CChunk* chunk, int x, int y) const;
    bool DecideSelected(const CChunk* chunk, const SelectionAnchor& from,
                        const SelectionAnchor& to) const;

    // Painting and taps of the lines in sight (CRtfEditPaint.cpp).
    void PaintLines(CMemDC& dc, int originX, int originY);
    void PaintChunk(CMemDC& dc, const CChunk* chunk, int left, int top, int height);
    CTextBmp* GlyphFor(const CChunk* chunk);
    CWidget* TapLines(int kind, int x, int y);

    ZENTO_CString m_textScratch;
    CTextFont* m_font = nullptr;
    CScrollableWidget* m_scrollView = nullptr;
    CTextArea* m_textArea = nullptr;
    int32_t m_rightReserve = 18;
    bool m_selectable = false;
    bool m_editable = true;
    bool m_singleLine = false;
    bool m_rejoinsLines = false;
    char16_t m_passwordChar = 0;
    RtfParagraphList m_lines;
    SelectionAnchor m_selectionStart;
    SelectionAnchor m_selectionEnd;
    int32_t m_selectionState = 0;
    CChunk* m_caret = nullptr;

    int m_scale = 1;
    std::unique_ptr<CChunkPool> m_pool;
    // Chunks other than fillers.
    size_t m_chunkCount = 0;
    // Each look once, however many chunks show it.
    std::vector<Look> m_looks;
    std::map<std::pair<uint32_t, CTextFont*>, uint16_t> m_textLooks;
    std::map<std::pair<CMemDC*, std::u16string>, uint16_t> m_imageLooks;
    std::unordered_map<GlyphKey, std::unique_ptr<CTextBmp>, GlyphHash> m_glyphs;
    // The chunks marked by the last UpdateSelection, so that unmarking them
    // costs the selection and not the whole text.
    std::vector<CChunk*> m_marked;
    // The first half of a surrogate pair typed as its own key event.
    char16_t m_pendingHighSurrogate = 0;
    int m_layoutPasses = 0;
    // Repaints are synchronous: one per chunk would make appending a long
    // text quadratic.
    int m_repaintHolds = 0;
    bool m_repaintHeld = false;
};
