#pragma once
// The read-only view of a conversation: each message as a header (a grey
// line, the kind's picture, the sender's name) and the time in the kind's
// colour, then its text in black with smile pictures for smile tags.
// Messages of the same sender and kind in a row share one header.
#include <cstdint>
#include <memory>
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
    // The chat's own notes under a message of the user's that the server
    // does not have yet, and under one it refused.
    static constexpr uint32_t kWaitingNoteColour = 0xFF808080;
    static constexpr uint32_t kRefusedNoteColour = 0xFFCB0000;

    CHistoryWidget();
    ~CHistoryWidget() override;

    int Create() override;
    void Draw(CMemDC& dc) override;

    void AppendMessage(const HistoryMsgRecord* record);
    // A line of the chat's own under the last message; its chunks, to take
    // it out again with RemoveNote.
    std::vector<CChunk*> AppendNote(const std::u16string& text, uint32_t colour);
    void RemoveNote(const std::vector<CChunk*>& note);

    int32_t GetLastType() const { return m_lastType; }
    const std::u16string& GetLastSender() const { return m_lastSender; }

private:
    void AppendHeader(const HistoryMsgRecord& record, uint32_t colour);
    void AppendBody(const std::u16string& message);
    // The grey line as wide as the view, null when it cannot be drawn.
    CMemDC* Separator();

    int32_t m_lastType = 0;
    std::u16string m_lastSender;
    // The separator lines the chunks show, one for every width the view had;
    // the view owns them.
    std::vector<std::unique_ptr<CMemDC>> m_separators;
};

// The header colour and picture of a message type.
uint32_t HistoryColourOf(int32_t type);
int HistoryImageOf(int32_t type);
// " (h:m) :" and a line break after a header, else a blank; no leading zeros.
std::u16string HistoryTimeText(uint64_t utcFileTime, bool afterHeader);
