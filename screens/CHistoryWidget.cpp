#include "screens/CHistoryWidget.h"

#include "foundation/DateTime.h"
#include "imcore/SmileCodes.h"
#include "ui/CResourceStrorage.h"
#include "ui/CScrollableWidget.h"
#include "ui/CTextFont.h"
#include "ui/ColorScheme.h"
#include "ui/LoadImageResources.h"

namespace {

std::u16string Decimal(int value) {
    std::u16string text;
    for (char ch : std::to_string(value)) {
        text.push_back(static_cast<char16_t>(ch));
    }
    return text;
}

}  // namespace

uint32_t HistoryColourOf(int32_t type) {
    switch (type) {
        case 1:
            return CHistoryWidget::kMarkedColour;
        case 2:
            return CHistoryWidget::kContactColour;
        case 5:
            return CHistoryWidget::kSmsColour;
        default:
            return CHistoryWidget::kUserColour;
    }
}

int HistoryImageOf(int32_t type) {
    return type == 2 || type == 5 ? CHistoryWidget::kContactImageId : CHistoryWidget::kOtherImageId;
}

std::u16string HistoryTimeText(uint64_t utcFileTime, bool afterHeader) {
    platform::SYSTEMTIME local{};
    FileTimeToLocalSystemTime(local, utcFileTime);
    return u" (" + Decimal(local.wHour) + u":" + Decimal(local.wMinute) + u") :" +
           (afterHeader ? u"\r\n" : u" ");
}

CHistoryWidget::CHistoryWidget() {
    SetClickable(true);
    SetEditable(false);
    SetCornerRadius(0);
}

CHistoryWidget::~CHistoryWidget() = default;

int CHistoryWidget::Create() {
    SetBackgroundColor(ColorSchemeOf(this).colors[5]);
    const int result = CRtfEdit::Create();
    if (GetScrollView() != nullptr) {
        GetScrollView()->SetCornerRadius(0);
    }
    return result;
}

void CHistoryWidget::Draw(CMemDC& dc) {
    CRtfEdit::Draw(dc);
}

void CHistoryWidget::AppendMessage(const HistoryMsgRecord* record) {
    if (record == nullptr) {
        return;
    }
    // One repaint for the whole message: a message of many smiles would
    // otherwise repaint the view for each picture, as a chat or the archive
    // opens with it.
    const CRepaintHold oneRepaint(*this);
    const uint32_t colour = HistoryColourOf(record->type);
    const bool header = record->type != m_lastType || record->sender != m_lastSender;
    if (header) {
        AppendHeader(*record, colour);
    }
    AppendText(ZENTO_CString(HistoryTimeText(record->time, header)), colour, &GetDefaultFont());
    AppendBody(record->message);
}

std::vector<CRtfEdit::CChunk*> CHistoryWidget::AppendNote(const std::u16string& text,
                                                          uint32_t colour) {
    const CRepaintHold oneRepaint(*this);
    std::vector<CChunk*> note;
    // A chunk a character, as the view keeps text: each can go again.
    for (char16_t c : text) {
        if (CChunk* chunk =
                AppendTextChunk(ZENTO_CString(std::u16string(1, c)), colour, &GetDefaultFont())) {
            note.push_back(chunk);
        }
    }
    if (CChunk* end = AppendTextChunk(ZENTO_CString(u"\r\n"), colour, &GetDefaultFont())) {
        note.push_back(end);
    }
    NotifyChanged();
    return note;
}

void CHistoryWidget::RemoveNote(const std::vector<CChunk*>& note) {
    const CRepaintHold oneRepaint(*this);
    // Last first: the break goes before the line it ends is emptied.
    for (auto chunk = note.rbegin(); chunk != note.rend(); ++chunk) {
        RemoveChunk(*chunk);
    }
}

void CHistoryWidget::AppendHeader(const HistoryMsgRecord& record, uint32_t colour) {
    m_lastType = record.type;
    m_lastSender = record.sender;
    if (CMemDC* separator = Separator()) {
        InsertImage(separator, ZENTO_CString());
    }
    InsertLineBreak();
    CResourceStrorage* skin = CResourceStrorage::GetInstance(nullptr);
    if (skin != nullptr) {
        InsertImage(skin->GetImage(HistoryImageOf(record.type)), ZENTO_CString());
    }
    if (!record.sender.empty()) {
        AppendText(ZENTO_CString(record.sender), colour, &GetDefaultFont());
    }
}

CMemDC* CHistoryWidget::Separator() {
    const int width = GetWidth() > 0 ? GetWidth() : 1;
    for (const auto& separator : m_separators) {
        if (separator->GetWidth() == width) {
            return separator.get();
        }
    }
    auto separator = std::make_unique<CMemDC>();
    BitmapFormat format;
    format.width = width;
    format.height = 1;
    if (separator->Create(format) != 0) {
        return nullptr;
    }
    separator->DrawLine(0, 0, format.width, 0, kSeparatorColour, true);
    m_separators.push_back(std::move(separator));
    return m_separators.back().get();
}

void CHistoryWidget::AppendBody(const std::u16string& message) {
    std::u16string body = message;
    if (body.size() < 2 || body.compare(body.size() - 2, 2, u"\r\n") != 0) {
        body += u"\r\n";
    }
    COvtpSmileParser parser(body);
    for (;;) {
        SmileCodeEntry smile;
        const std::u16string piece = parser.GetNextToken(smile);
        if (!piece.empty()) {
            AppendText(ZENTO_CString(piece), kTextColour, &GetDefaultFont());
            continue;
        }
        if (smile.id == 0) {
            return;
        }
        // The table's last text, empty for every smile, is the picture's text.
        InsertImage(GetSmileImage(smile.id), ZENTO_CString());
    }
}
