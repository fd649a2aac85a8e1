// Long texts in the chat screen: a long message that opens its chat by
// itself is shown whole without a widget per character.
#include "tests/screens/ChatFixture.h"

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

}  // namespace
