// Long texts in the chat screen: a long message that opens its chat by
// itself is shown whole without a widget per character; a long chat's bar
// takes the finger to its first message.
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/ui/ScrollbarRows.h"
#include "ui/CScrollbar.h"
#include "ui/SkinImages.h"

namespace {

bool IsUnder(const CWidget& widget, const CWidget* ancestor) {
    for (const CWidget* w = widget.GetParent(); w != nullptr; w = w->GetParent()) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}

TEST_F(ChatTest, ALongMessageOpensItsChatWholeAndShowsItsEnd) {
    StartWithContacts();
    std::u16string text;
    for (int i = 0; i < 60000; ++i) {
        text += i % 500 == 499 ? u'\n' : u"Привет, how are you? "[i % 21];
    }
    text += u"\nконец";
    m_session->Deliver(m_anna, text);
    Deliver();
    CMessageDlg* chat = Chat();
    ASSERT_NE(chat, nullptr);
    EXPECT_FALSE(chat->IsOnScreen());
    CHistoryWidget* history = chat->GetHistory();
    EXPECT_LT(Count<CWidget>([&](CWidget& w) { return IsUnder(w, history); }), 10);
    const std::u16string shown = history->GetText().ToStdString();
    EXPECT_EQ(shown.size() - shown.rfind(u"конец"), 7u);
    // Brought forward, the chat shows the end of the message at the bottom
    // of its history.
    Open(m_anna);
    Tick(20);
    ASSERT_TRUE(chat->IsOnScreen());
    const auto& lines = history->GetLines().paragraphs;
    const WidgetRect last = history->GetChunkScreenRect(lines.back().chunks.front());
    EXPECT_EQ(history->GetChunkText(lines.back().chunks.front()).ToStdString(), u"к");
    EXPECT_GE(last.top, history->GetAbsY());
    EXPECT_LE(last.bottom, history->GetAbsY() + history->GetHeight());
}

// A stranger's long texts one after another into the chat they opened: the
// chat keeps its newest within its bound, whole and in order, the oldest
// gone from it; the database keeps every one, for the archive.
TEST_F(ChatTest, LongTextsLeaveTheChatItsNewestWithinItsBoundAndTheStoreEveryOne) {
    StartWithContacts();
    constexpr size_t kTexts = 12;
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < kTexts; ++i) {
        std::u16string text =
            u"Текст " + std::u16string(1, u'A' + static_cast<char16_t>(i)) + u": ";
        while (text.size() < 8000) {
            text += u"Купи слона! Buy an elephant. ";
        }
        texts.push_back(text);
        m_session->Deliver(m_anna, text);
        Deliver();
        ASSERT_NE(Chat(), nullptr);
        EXPECT_LE(Chat()->GetHistory()->GetChunkCount(), CMessageDlg::kKeptChunks) << i;
    }
    CHistoryWidget* history = Chat()->GetHistory();
    const size_t kept = history->GetShownCount();
    ASSERT_GE(kept, 2u);
    ASSERT_LT(kept, kTexts);
    const std::u16string shown = history->GetText().ToStdString();
    size_t at = 0;
    for (size_t i = kTexts - kept; i < kTexts; ++i) {
        at = shown.find(texts[i], at);
        ASSERT_NE(at, std::u16string::npos) << i;
    }
    EXPECT_EQ(shown.find(texts[kTexts - kept - 1].substr(0, 9)), std::u16string::npos);
    EXPECT_EQ(Stored(u"anna@example.ru").size(), kTexts);
    EXPECT_EQ(Badge(), u"12");
}

// Long texts that came all at once are taken a few a turn, each turn
// storing the rows it showed once its picture is out: what a turn holds
// back stays small, and every text arrives, in order.
TEST_F(ChatTest, LongTextsThatCameAtOnceAreTakenAFewATurnAndAllStored) {
    StartWithContacts();
    constexpr size_t kTexts = 10;
    for (size_t i = 0; i < kTexts; ++i) {
        std::u16string text(20001, u'ж');
        text[0] = static_cast<char16_t>(u'A' + i);
        m_session->Deliver(m_anna, text);
    }
    size_t stored = 0;
    for (int turn = 0; turn < 40 && stored < kTexts; ++turn) {
        Turn();
        const size_t now = Stored(u"anna@example.ru").size();
        EXPECT_LE(now - stored, 4u) << "rows of one turn";
        stored = now;
    }
    const std::vector<HistoryMsgRecord> rows = Stored(u"anna@example.ru");
    ASSERT_EQ(rows.size(), kTexts);
    for (size_t i = 0; i < kTexts; ++i) {
        EXPECT_EQ(rows[i].message[0], u'A' + static_cast<char16_t>(i));
    }
}

// A chat of many texts, open at its newest: a tap just below the up arrow
// of its bar (the row the arrow's margin leaves to the track) or at the
// lower edge of the track's first thumb-height shows the first message at
// the top, at once. (The arrow took the row of its margin and stepped a
// little; paging from the other row stopped a page down.)
class LongChatBar : public ChatTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(LongChatBar, ATapBelowTheUpArrowShowsTheFirstMessage) {
    OnScreen(GetParam(), [&] {
        StartWithContacts();
        constexpr size_t kTexts = 40;
        for (size_t i = 0; i < kTexts; ++i) {
            std::u16string text =
                u"Текст " + std::u16string(1, u'A' + static_cast<char16_t>(i % 26)) + u":";
            while (text.size() < 120) {
                text += u" Купи слона!";
            }
            m_session->Deliver(m_anna, text);
        }
        ASSERT_TRUE(TurnUntil(
            [&] { return Chat() != nullptr && Chat()->GetHistory()->GetShownCount() == kTexts; }));
        CMessageDlg* chat = Open(m_anna);
        Tick(20);
        Paint();
        CHistoryWidget* history = chat->GetHistory();
        CScrollableWidget* scroll = history->GetScrollView();
        CScrollbar* bar = scroll->GetBar();
        ASSERT_TRUE(bar != nullptr && bar->IsVisible() && bar->GetTravel() > 0);
        const int up = SkinImage(CScrollbar::kUpArrowImage)->GetHeight();
        const int thumb = bar->GetThumbHeight();
        const int end = scroll->GetHeight() - scroll->GetContentHeight();
        ASSERT_EQ(scroll->GetContentY(), end) << "the chat opens at its newest";
        const testsupport::PixelReader pixel = [&](int x, int y) { return Pixel(x, y); };
        const int highest = testsupport::HighestTrackRow(pixel, *bar, up);
        ASSERT_GT(highest, 0);
        for (int row : {highest, up + thumb - 1}) {
            scroll->ScrollTo(scroll->GetContentX(), end);
            Paint();
            ASSERT_GT(bar->GetThumbY(), up + thumb);
            Tap(bar->GetAbsX() + bar->GetWidth() / 2, bar->GetAbsY() + row);
            EXPECT_EQ(scroll->GetContentY(), 0) << "a tap at row " << row;
            EXPECT_EQ(bar->GetThumbY(), up) << "a tap at row " << row;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongChatBar,
                         ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"480x640", 2},
                                           ScreenSize{"320x240", 1}),
                         ScreenSizeName);

}  // namespace
