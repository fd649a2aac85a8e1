#pragma once
// The read-only view of a conversation: each message as a header (a grey
// line, the kind's picture, the sender's name) and the time in the kind's
// colour, then its text in black with smile pictures for smile tags.
// Messages of the same sender and kind in a row share one header.
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imcore/ImRecords.h"
#include "ui/CRtfEdit.h"

class CHistoryWidget : public CRtfEdit {
public:
    // Header pictures and colours of the message kinds.
    static constexpr int kContactImageId = 51;
    static constexpr int kOtherImageId = 52;
    static constexpr uint32_t kMarkedColour = 0xFF00CB67;
    static constexpr uint32_t kContactColour = 0xFFE74517;
    static constexpr uint32_t kSmsColour = 0xFF00FF00;
    static constexpr uint32_t kUserColour = 0xFF0067CB;
    static constexpr uint32_t kSeparatorColour = 0xFF808080;
    static constexpr uint32_t kTextColour = 0xFF000000;
    // The notes under a message of the user's that the server does not have
    // yet, and under one it refused.
    static constexpr uint32_t kWaitingNoteColour = 0xFF808080;
    static constexpr uint32_t kRefusedNoteColour = 0xFFCB0000;
    enum class Mark { None, Waiting, Refused };

    CHistoryWidget();
    ~CHistoryWidget() override;

    int Create() override;
    void Draw(CMemDC& dc) override;
    void Clear() override;

    // A stored message whose flags say the server refused it shows so.
    void AppendMessage(const HistoryMsgRecord* record);
    // The note under the shown message of that time (the newest of that
    // time), laid out as a view built afresh with that note would show it.
    void SetMark(uint64_t time, Mark mark);
    Mark GetMark(uint64_t time) const;
    // At most about this many chunks are kept (0: no limit): past it the
    // oldest messages go, the newest always stays whole. The oldest kept
    // then shows its sender's header, under a line telling where the others
    // went.
    void SetKeptChunks(size_t limit) { m_keptChunks = limit; }
    // A line, in the look of the one above a chat that let its oldest
    // messages go, telling that earlier messages were not kept (history not
    // saved, they had no other copy); the next message starts under it with
    // its own header.
    void AppendLostNote();
    size_t GetShownCount() const { return m_shown.size(); }

    // Where the shown message of that place (0: the oldest kept) starts in
    // the content; -1 past the last.
    int GetShownTop(size_t index) const;
    // The next message is grouped as if this sender and kind came just
    // before it: a view showing part of a conversation lays it out as the
    // whole would.
    void ContinueAfter(int32_t type, const std::u16string& sender) {
        m_lastType = type;
        m_lastSender = sender;
    }

    int32_t GetLastType() const { return m_lastType; }
    const std::u16string& GetLastSender() const { return m_lastSender; }

private:
    // A message in the view: where it starts (a line of its own) and its note.
    struct Shown {
        uint64_t time = 0;
        CChunk* first = nullptr;
        Mark mark = Mark::None;
        std::vector<CChunk*> note;
        // Whether it shows a header; the sender only where it does: the
        // messages after it that share the header are of that sender.
        bool headed = false;
        int32_t type = 0;
        std::u16string sender;
    };

    void AppendHeader(const HistoryMsgRecord& record, uint32_t colour);
    void AppendBody(const std::u16string& message);
    // The grey line as wide as the view, null when it cannot be drawn.
    CMemDC* Separator();
    // The newest shown message of that time.
    std::deque<Shown>::iterator FindShown(uint64_t time);
    // A line of its own at the caret; its chunks, to take it out again.
    std::vector<CChunk*> InsertNote(Mark mark);
    void RemoveNote(std::vector<CChunk*>& note);
    // The caret behind the last chunk, where the next message goes.
    void CaretToEnd();
    bool IsScrolledToEnd() const;
    void DropOldest();
    // The line above the oldest kept message once older ones went, and that
    // message's header where it shared one with them.
    void MarkCutTop();
    // A grey note at the caret: whole when it fits the view clear of its
    // scroll bar, else broken in the lines given. Its last break, null when
    // nothing could be inserted.
    CChunk* InsertNoteLines(const char16_t* whole, std::span<const char16_t* const> broken);
    bool FitsOneLine(const char16_t* text) const;
    void TakeRunSender(size_t index);
    void HeadFirstKept(Shown& first, const CChunk& noteEnd);
    CChunk* NextChunk(const CChunk* chunk) const;

    int32_t m_lastType = 0;
    std::u16string m_lastSender;
    std::deque<Shown> m_shown;
    size_t m_keptChunks = 0;
    // The separator lines the chunks show, one for every width the view had;
    // the view owns them.
    std::vector<std::unique_ptr<CMemDC>> m_separators;
};

// The header colour and picture of a message type.
uint32_t HistoryColourOf(int32_t type);
int HistoryImageOf(int32_t type);
// " (h:m) :" and a line break after a header, else a blank; no leading zeros.
std::u16string HistoryTimeText(uint64_t utcFileTime, bool afterHeader);
