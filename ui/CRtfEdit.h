#pragma once
// The program's own text box and text view. The content is a flow of chunks,
// one small widget per character or image, laid out in lines inside the
// view's scroll view; a line ends at a hard break or wraps, moving whole
// chunks, when it grows wider than the view. Editable boxes take characters
// as key events; read-only views (the chat history) are appended to. A
// selectable view lets a drag select chunks, shown inverted.
#include <cstdint>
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
    // every line.
    class CChunk : public CWidget {
    public:
        CChunk(ChunkKind kind, CRtfEdit* owner);
        ~CChunk() override;

        void Draw(CMemDC& dc) override;
        CWidget* OnMouse(int kind, int x, int y) override;

        ChunkKind GetKind() const { return m_kind; }
        const ZENTO_CString& GetText() const { return m_text; }
        int32_t GetIndex() const { return m_index; }
        int32_t GetLine() const { return m_line; }
        uint32_t GetColour() const { return m_colour; }
        bool IsSelected() const { return m_selected; }
        int GetSelState() const { return m_selState; }
        // The rendered text or the caller's image; null before the first
        // paint of a text chunk.
        CMemDC* GetBitmap() const { return m_bitmap; }

    private:
        friend class CRtfEdit;
        // Applies the half-coverage rule to a marked chunk.
        void DecideSelected();

        ChunkKind m_kind;
        CMemDC* m_bitmap = nullptr;
        ZENTO_CString m_text;
        CTextFont* m_font = nullptr;
        CRtfEdit* m_owner;
        int32_t m_index = 0;
        int32_t m_line = 0;
        uint32_t m_colour = 0;
        char16_t m_passwordChar = 0;
        int32_t m_selState = 0;
        SelectionAnchor m_spanStart;
        SelectionAnchor m_spanEnd;
        bool m_selected = false;
    };

    // One visual line; the chunks are owned by the scroll view.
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

        void Clear();
        void UpdatePositions();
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

private:
    class CRepaintHold;

    int TextWidth(const ZENTO_CString& text, CTextFont* font) const;
    int DefaultTextHeight() const;
    int LineLimit() const { return GetWidth() - m_rightReserve; }
    bool IsValidPlace(const CChunk* chunk) const;
    CChunk* ChunkAt(int line, int index) const;
    void MoveChunksToNextLine(int line, size_t from, size_t to, int& lastLine);
    // Ends the line at the first hard break behind from that has text after
    // it; false when there is none.
    bool SplitAtBreak(int line, const CChunk* from, int& lastLine);
    void KeepCaretVisible();
    void UpdateContentHeight();
    void DropSelection();
    bool SelectionRefersTo(const CChunk* chunk) const;
    void PlaceCaretAfter(CChunk* chunk);
    void InsertChunkInLine(CChunk* chunk);
    void TakeCharacter(char16_t ch);
    static SelectionAnchor AnchorAt(CChunk* chunk, int x, int y);

    ZENTO_CString m_textScratch;
    CTextFont* m_font = nullptr;
    CScrollableWidget* m_scrollView = nullptr;
    int32_t m_rightReserve = 18;
    bool m_selectable = false;
    bool m_editable = true;
    bool m_singleLine = false;
    char16_t m_passwordChar = 0;
    RtfParagraphList m_lines;
    SelectionAnchor m_selectionStart;
    SelectionAnchor m_selectionEnd;
    int32_t m_selectionState = 0;
    CChunk* m_caret = nullptr;

    int m_scale = 1;
    // While a text of several pieces is appended, chunks only go into their
    // line; the layout, the caret and the repaint follow once at the end.
    bool m_batching = false;
    // The first half of a surrogate pair typed as its own key event.
    char16_t m_pendingHighSurrogate = 0;
    int m_layoutPasses = 0;
    // Repaints are synchronous: one per chunk would make appending a long
    // text quadratic.
    int m_repaintHolds = 0;
    bool m_repaintHeld = false;
};
