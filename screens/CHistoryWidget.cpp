#include "screens/CHistoryWidget.h"

#include <algorithm>
#include <span>

#include "foundation/DateTime.h"
#include "imcore/SmileCodes.h"
#include "ui/CResourceStrorage.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"
#include "ui/CTextFont.h"
#include "ui/ColorScheme.h"
#include "ui/LoadImageResources.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr char16_t kWaitingNote[] = u"ожидает отправки";
constexpr char16_t kRefusedNote[] = u"не доставлено";
// Above a chat whose oldest messages went: the archive menu's own words,
// broken after the dash where the line would reach the scroll bar.
constexpr char16_t kCutNote[] = u"Ранние сообщения — в «Архив сообщений»";
constexpr char16_t kCutNoteStart[] = u"Ранние сообщения —";
constexpr char16_t kCutNoteEnd[] = u"в «Архив сообщений»";
constexpr uint32_t kCutNoteColour = 0xFF808080;
// Where texts were let go that nothing else kept, in the same look.
constexpr char16_t kLostNote[] = u"Ранние сообщения не сохранены";
constexpr char16_t kLostNoteStart[] = u"Ранние сообщения";
constexpr char16_t kLostNoteEnd[] = u"не сохранены";
// Pixels, times the scale, the note keeps clear of the scroll bar.
constexpr int kCutNoteRoom = 2;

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
    // A note taken out from between two messages leaves them as a view
    // built afresh shows them.
    SetRejoinsLines(true);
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

void CHistoryWidget::Clear() {
    m_shown.clear();
    CRtfEdit::Clear();
}

void CHistoryWidget::AppendMessage(const HistoryMsgRecord* record) {
    if (record == nullptr) {
        return;
    }
    // One repaint for the whole message: a message of many smiles would
    // otherwise repaint the view for each picture, as a chat or the archive
    // opens with it.
    const CRepaintHold oneRepaint(*this);
    // Everything shown ends with a break: the message starts a line of its own.
    const std::vector<RtfParagraph>& lines = GetLines().paragraphs;
    const bool empty = lines.size() == 1 && lines[0].chunks.size() == 1;
    const size_t start = empty ? 0 : lines.size();
    const uint32_t colour = HistoryColourOf(record->type);
    const bool header = record->type != m_lastType || record->sender != m_lastSender;
    if (header) {
        AppendHeader(*record, colour);
    }
    AppendText(ZENTO_CString(HistoryTimeText(record->time, header)), colour, &GetDefaultFont());
    AppendBody(record->message);
    Shown shown;
    shown.time = record->time;
    shown.headed = header;
    shown.type = record->type;
    if (header) {
        shown.sender = record->sender;
    }
    shown.first = start < lines.size() ? lines[start].chunks.front() : nullptr;
    if ((record->flags & kHistoryRefused) != 0) {
        shown.mark = Mark::Refused;
        shown.note = InsertNote(Mark::Refused);
    }
    m_shown.push_back(std::move(shown));
    DropOldest();
}

int CHistoryWidget::GetShownTop(size_t index) const {
    if (index >= m_shown.size() || m_shown[index].first == nullptr) {
        return -1;
    }
    return GetChunkY(m_shown[index].first);
}

std::deque<CHistoryWidget::Shown>::iterator CHistoryWidget::FindShown(uint64_t time) {
    for (auto shown = m_shown.end(); shown != m_shown.begin();) {
        if ((--shown)->time == time) {
            return shown;
        }
    }
    return m_shown.end();
}

CHistoryWidget::Mark CHistoryWidget::GetMark(uint64_t time) const {
    for (auto shown = m_shown.rbegin(); shown != m_shown.rend(); ++shown) {
        if (shown->time == time) {
            return shown->mark;
        }
    }
    return Mark::None;
}

void CHistoryWidget::SetMark(uint64_t time, Mark mark) {
    const auto shown = FindShown(time);
    if (shown == m_shown.end() || shown->mark == mark) {
        return;
    }
    const CRepaintHold oneRepaint(*this);
    const bool atEnd = IsScrolledToEnd();
    const int y = GetScrollView() != nullptr ? GetScrollView()->GetContentY() : 0;
    RemoveNote(shown->note);
    shown->mark = mark;
    if (mark != Mark::None) {
        // Right under the message: in front of the next one's first line.
        const auto next = shown + 1;
        if (next != m_shown.end() && next->first != nullptr) {
            SetCaret(GetPreviousChunk(next->first));
        }
        shown->note = InsertNote(mark);
        CaretToEnd();
    }
    if (atEnd) {
        ScrollToEnd();
    } else if (GetScrollView() != nullptr) {
        GetScrollView()->ScrollTo(GetScrollView()->GetContentX(), y);
    }
}

std::vector<CRtfEdit::CChunk*> CHistoryWidget::InsertNote(Mark mark) {
    const std::u16string text = mark == Mark::Refused ? kRefusedNote : kWaitingNote;
    const uint32_t colour = mark == Mark::Refused ? kRefusedNoteColour : kWaitingNoteColour;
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

void CHistoryWidget::RemoveNote(std::vector<CChunk*>& note) {
    // Last first: the break goes before the line it ends is emptied.
    for (auto chunk = note.rbegin(); chunk != note.rend(); ++chunk) {
        RemoveChunk(*chunk);
    }
    note.clear();
}

void CHistoryWidget::CaretToEnd() {
    const std::vector<RtfParagraph>& lines = GetLines().paragraphs;
    const std::vector<CChunk*>& last = lines.back().chunks;
    if (last.size() >= 2) {
        SetCaret(last[last.size() - 2]);
    } else {
        SetCaret(lines.size() >= 2 ? lines[lines.size() - 2].chunks.back() : nullptr);
    }
}

bool CHistoryWidget::IsScrolledToEnd() const {
    const CScrollableWidget* view = GetScrollView();
    return view == nullptr ||
           view->GetContentY() <= std::min(0, view->GetHeight() - view->GetContentHeight());
}

void CHistoryWidget::DropOldest() {
    if (m_keptChunks == 0 || m_shown.size() < 2 || GetChunkCount() <= m_keptChunks) {
        return;
    }
    // Down to three quarters at once: each drop renumbers every line kept.
    const size_t goal = m_keptChunks / 4 * 3;
    const std::vector<RtfParagraph>& lines = GetLines().paragraphs;
    size_t above = 0;
    int line = 0;
    size_t keep = 0;
    for (size_t i = 1; i < m_shown.size(); ++i) {
        if (m_shown[i].first == nullptr) {
            continue;
        }
        for (const int start = m_shown[i].first->GetLine(); line < start; ++line) {
            above += lines[line].chunks.size() - 1;
        }
        keep = i;
        if (GetChunkCount() - above <= goal) {
            break;
        }
    }
    if (keep == 0) {
        return;
    }
    TakeRunSender(keep);
    RemoveLinesAbove(m_shown[keep].first->GetLine());
    m_shown.erase(m_shown.begin(), m_shown.begin() + static_cast<ptrdiff_t>(keep));
    MarkCutTop();
}

void CHistoryWidget::TakeRunSender(size_t index) {
    // A message that shared a header is of the sender of the one that made it.
    for (size_t i = index; !m_shown[index].headed && i-- > 0;) {
        if (m_shown[i].headed) {
            m_shown[index].sender = m_shown[i].sender;
            return;
        }
    }
}

void CHistoryWidget::MarkCutTop() {
    CScrollableWidget* scroll = GetScrollView();
    const bool atEnd = IsScrolledToEnd();
    const int y = scroll != nullptr ? scroll->GetContentY() : 0;
    const int height = scroll != nullptr ? scroll->GetContentHeight() : 0;
    SetCaret(nullptr);  // in front of everything
    const char16_t* const broken[] = {kCutNoteStart, kCutNoteEnd};
    CChunk* end = InsertNoteLines(kCutNote, broken);
    if (end != nullptr && !m_shown.front().headed) {
        HeadFirstKept(m_shown.front(), *end);
    }
    CaretToEnd();
    NotifyChanged();
    // What was in sight stays in sight, below the lines put above it.
    if (atEnd) {
        ScrollToEnd();
    } else if (scroll != nullptr) {
        scroll->ScrollTo(scroll->GetContentX(), y - (scroll->GetContentHeight() - height));
    }
}

CRtfEdit::CChunk* CHistoryWidget::InsertNoteLines(const char16_t* whole,
                                                  std::span<const char16_t* const> broken) {
    const char16_t* const one[] = {whole};
    const std::span<const char16_t* const> lines =
        FitsOneLine(whole) ? std::span<const char16_t* const>(one) : broken;
    CChunk* end = nullptr;
    for (const char16_t* line : lines) {
        // A chunk a character, as the view keeps text.
        for (char16_t c : std::u16string(line)) {
            AppendTextChunk(ZENTO_CString(std::u16string(1, c)), kCutNoteColour, &GetDefaultFont());
        }
        end = AppendTextChunk(ZENTO_CString(u"\r\n"), kCutNoteColour, &GetDefaultFont());
    }
    return end;
}

bool CHistoryWidget::FitsOneLine(const char16_t* text) const {
    // The bar, where it shows, may stand a little left of the lines' limit.
    int edge = LineLimit();
    const CScrollableWidget* scroll = GetScrollView();
    if (scroll != nullptr && scroll->GetBar() != nullptr && scroll->GetBar()->IsVisible()) {
        edge = std::min(edge, scroll->GetBar()->GetX() - kCutNoteRoom * GetScale());
    }
    return MeasureText(GetDefaultFont(), ZENTO_CString(text)) <= edge;
}

void CHistoryWidget::AppendLostNote() {
    const CRepaintHold oneRepaint(*this);
    CaretToEnd();
    const char16_t* const broken[] = {kLostNoteStart, kLostNoteEnd};
    InsertNoteLines(kLostNote, broken);
    CaretToEnd();
    NotifyChanged();
    // What follows makes its own header, whoever wrote before the note.
    ContinueAfter(0, u"");
}

void CHistoryWidget::HeadFirstKept(Shown& first, const CChunk& noteEnd) {
    CChunk* time = first.first;
    if (time == nullptr) {
        return;
    }
    // The header as the message would have made it: its time then ends
    // the header's line instead of running into the text.
    HistoryMsgRecord record;
    record.type = first.type;
    record.sender = first.sender;
    const uint32_t colour = HistoryColourOf(first.type);
    const int32_t lastType = m_lastType;
    const std::u16string lastSender = m_lastSender;
    AppendHeader(record, colour);
    m_lastType = lastType;
    m_lastSender = lastSender;
    CChunk* blank = time;
    for (size_t i = 1; blank != nullptr && i < HistoryTimeText(first.time, false).size(); ++i) {
        blank = NextChunk(blank);
    }
    first.first = NextChunk(&noteEnd);
    first.headed = true;
    if (blank == nullptr || GetChunkText(blank).ToStdString() != u" ") {
        return;
    }
    CChunk* before = GetPreviousChunk(blank);
    RemoveChunk(blank);
    SetCaret(before);
    AppendTextChunk(ZENTO_CString(u"\r\n"), colour, &GetDefaultFont());
}

CRtfEdit::CChunk* CHistoryWidget::NextChunk(const CChunk* chunk) const {
    const std::vector<RtfParagraph>& lines = GetLines().paragraphs;
    for (size_t line = static_cast<size_t>(chunk->GetLine()),
                index = static_cast<size_t>(chunk->GetIndex()) + 1;
         line < lines.size(); ++line, index = 0) {
        // Each line ends with its filler, which is no content.
        if (index + 1 < lines[line].chunks.size()) {
            return lines[line].chunks[index];
        }
    }
    return nullptr;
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
