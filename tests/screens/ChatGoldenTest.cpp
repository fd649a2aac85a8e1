// Pictures of a conversation with smiles on the chat screen, portrait and
// landscape, at both screen scales, and of the message archive over it.
#include <stdlib.h>
#include <time.h>

#include <functional>

#include "imcore/SmileCodes.h"
#include "platform/Time.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ChatFixture.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"

namespace {

using ChatScreen = ScreenSize;

uint64_t At(int hour, int minute) {
    return LocalTimeOn(12, 14, hour, minute);
}

HistoryMsgRecord Record(int account, int type, const std::u16string& sender,
                        const std::u16string& text, uint64_t time) {
    HistoryMsgRecord record;
    record.message_from = type == CMessageDlg::kTypeContact ? u"anna@example.ru" : sender;
    record.message_to = type == CMessageDlg::kTypeContact ? u"me@example.ru" : u"anna@example.ru";
    record.sender = sender;
    record.message = text;
    record.account = account;
    record.type = type;
    record.time = time;
    return record;
}

class ChatPictures : public ChatTest, public ::testing::WithParamInterface<ChatScreen> {};

TEST_P(ChatPictures, AConversationWithSmiles) {
    OnScreen(GetParam(), [&] {
        // Times are shown in local time: the pictures use UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        StartWithContacts();
        const std::u16string anna = u"anna@example.ru";
        const std::u16string me = u"me@example.ru";
        IHistoryStorage* store = CHistoryStorage::GetInstance();
        store->AddMessage(Record(m_accountId, CMessageDlg::kTypeContact, anna,
                                 u"Привет! " + FormatSmileTag(401) + u" Как дела?", At(9, 5)));
        store->AddMessage(
            Record(m_accountId, CMessageDlg::kTypeContact, anna, u"Ты тут?", At(9, 6)));
        store->AddMessage(Record(m_accountId, CMessageDlg::kTypeUser, me,
                                 u"Отлично " + FormatSmileTag(426) + FormatSmileTag(400),
                                 At(14, 7)));
        store->AddMessage(
            Record(m_accountId, CMessageDlg::kTypeSms, u"", u"Смс для Анны", At(14, 8)));
        CMessageDlg* chat = Open(m_anna);
        TypeInto(chat, u"Жду");
        Tick(5);
        Paint();
        EXPECT_TRUE(
            testsupport::MatchesGolden("screens", std::string("chat_") + GetParam().name, View()));
    });
}

// Where a tool bar button's picture starts in its cell: the first column of
// the middle row, past the cell's edge, that differs from the background at
// the cell's right end.
int PictureOffset(const CButton& button, const std::function<uint32_t(int, int)>& pixel) {
    const int x = button.GetAbsX();
    const int y = button.GetAbsY() + button.GetHeight() / 2;
    const uint32_t background = pixel(x + button.GetWidth() - 1, y);
    for (int i = 1; i < button.GetWidth(); ++i) {
        if (pixel(x + i, y) != background) {
            return i;
        }
    }
    return -1;
}

// The quote switch places its picture as a check box does and the other two
// centre theirs; all three must still sit alike in their cells.
TEST_P(ChatPictures, TheToolBarButtonsSitAlikeInTheirCells) {
    OnScreen(GetParam(), [&] {
        StartWithContacts();
        CMessageDlg* chat = Open(m_anna);
        Tick(5);
        Paint();
        const auto& buttons = chat->GetToolBar()->m_buttons;
        ASSERT_EQ(buttons.size(), 3u);
        const auto pixel = [&](int x, int y) { return Pixel(x, y); };
        const int smile = PictureOffset(*buttons[0], pixel);
        EXPECT_GT(smile, 0);
        EXPECT_EQ(PictureOffset(*buttons[1], pixel), smile);
        EXPECT_EQ(PictureOffset(*buttons[2], pixel), smile);
    });
}

// Beside the history and the input the tool bar's first column shows the
// screen's background, not a second dark frame line, on a landscape screen,
// also once arriving messages have scrolled the history.
TEST_P(ChatPictures, NoDarkColumnBesideTheToolBar) {
    OnScreen(GetParam(), [&] {
        StartWithContacts();
        CMessageDlg* chat = Open(m_anna);
        for (int i = 0; i < 12; ++i) {
            m_session->Deliver(m_anna, u"Сообщение " + std::u16string(1, u'а' + i));
        }
        Deliver();
        Tick(5);
        Paint();
        CWidget* history = chat->GetHistory();
        const int x = history->GetAbsX() + history->GetWidth();
        if (x >= Win().GetWidth()) {
            return;  // portrait: the column lies beyond the screen
        }
        const uint32_t background = chat->GetBackgroundColor() & 0xFFFFFF;
        const int bottom = chat->GetInput()->GetAbsY() + chat->GetInput()->GetHeight();
        for (int y = history->GetAbsY(); y <= bottom; ++y) {
            ASSERT_EQ(Pixel(x, y) & 0xFFFFFF, background) << y;
        }
    });
}

// The same column, mended for the chat itself, lies under whatever opens
// over the chat: the chat menu veils it as it veils the rest of the chat,
// so no pixel of it keeps the chat's bare background.
TEST_P(ChatPictures, TheMendedColumnStaysUnderTheChatMenu) {
    OnScreen(GetParam(), [&] {
        StartWithContacts();
        CMessageDlg* chat = Open(m_anna);
        CWidget* history = chat->GetHistory();
        const int x = history->GetAbsX() + history->GetWidth();
        if (x >= Win().GetWidth()) {
            return;  // portrait: the column lies beyond the screen
        }
        const uint32_t background = chat->GetBackgroundColor() & 0xFFFFFF;
        ASSERT_NE(OpenChatMenu(chat), nullptr);
        Paint();
        const int bottom = chat->GetInput()->GetAbsY() + chat->GetInput()->GetHeight();
        for (int y = history->GetAbsY(); y <= bottom; ++y) {
            ASSERT_NE(Pixel(x, y), background) << y;
        }
    });
}

// The top of a chat whose cap let its oldest messages go, all of one
// sender: the line that says where they are, then the first kept under its
// sender's header. Landscape lays the history out no differently.
class CutTopPictures : public ChatPictures {};

TEST_P(CutTopPictures, TheTopOfAChatThatLetItsOldestMessagesGo) {
    OnScreen(GetParam(), [&] {
        setenv("TZ", "UTC", 1);
        tzset();
        StartWithContacts();
        IHistoryStorage* store = CHistoryStorage::GetInstance();
        // Each text of words, about a third of what the chat keeps.
        constexpr int kTexts = 5;
        for (int i = 0; i < kTexts; ++i) {
            std::u16string text = u"Текст " + std::u16string(1, u'A' + i) + u":";
            while (text.size() < CMessageDlg::kKeptChunks / 3) {
                text += u" Купи слона!";
            }
            store->AddMessage(
                Record(m_accountId, CMessageDlg::kTypeContact, u"anna@example.ru", text, At(9, i)));
        }
        CMessageDlg* chat = Open(m_anna);
        CHistoryWidget* history = chat->GetHistory();
        ASSERT_LT(history->GetShownCount(), static_cast<size_t>(kTexts));
        history->GetScrollView()->ScrollTo(history->GetScrollView()->GetContentX(), 0);
        Tick(5);
        Paint();
        EXPECT_TRUE(testsupport::MatchesGolden(
            "screens", std::string("chat_cut_top_") + GetParam().name, View()));
        // The line stands clear of the scroll bar: nothing is drawn in the
        // two units before the bar along the view's first line (the whole
        // line, or its start when broken after the dash).
        const CScrollableWidget* scroll = history->GetScrollView();
        const CScrollbar* bar = scroll->GetBar();
        ASSERT_TRUE(bar != nullptr && bar->IsVisible());
        const int s = GetScale();
        const auto& first = history->GetLines().paragraphs.at(0);
        const int top = scroll->GetAbsY() + scroll->GetContentY() + first.y;
        for (int y = top; y < top + first.height; ++y) {
            for (int x = bar->GetAbsX() - 2 * s; x < bar->GetAbsX(); ++x) {
                ASSERT_EQ(Pixel(x, y), 0xFFFFFFu) << "ink by the bar at " << x << "," << y;
            }
        }
    });
}

// The message archive slid in from the chat menu, over a conversation of
// both directions.
class ArchivePictures : public ChatPictures {};

TEST_P(ArchivePictures, TheWholeConversationUnderTheContactsRow) {
    OnScreen(GetParam(), [&] {
        setenv("TZ", "UTC", 1);
        tzset();
        StartWithContacts();
        const std::u16string anna = u"anna@example.ru";
        const std::u16string me = u"me@example.ru";
        IHistoryStorage* store = CHistoryStorage::GetInstance();
        store->AddMessage(
            Record(m_accountId, CMessageDlg::kTypeContact, anna, u"Привет! Как дела?", At(9, 5)));
        store->AddMessage(
            Record(m_accountId, CMessageDlg::kTypeUser, me, u"Хорошо, спасибо.", At(9, 6)));
        store->AddMessage(Record(m_accountId, CMessageDlg::kTypeUser, me,
                                 u"А у тебя? " + FormatSmileTag(401), At(9, 6)));
        store->AddMessage(
            Record(m_accountId, CMessageDlg::kTypeContact, anna, u"Тоже хорошо", At(14, 7)));
        CMessageDlg* chat = Open(m_anna);
        Choose(OpenChatMenu(chat), u"Архив сообщений...");
        Tick(5);
        Paint();
        EXPECT_TRUE(testsupport::MatchesGolden("screens", std::string("archive_") + GetParam().name,
                                               View()));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ArchivePictures,
                         ::testing::Values(ChatScreen{"240x320", 1}, ChatScreen{"480x640", 2}),
                         [](const auto& info) {
                             return std::string(info.param.name).replace(3, 1, "_");
                         });

INSTANTIATE_TEST_SUITE_P(Sizes, CutTopPictures,
                         ::testing::Values(ChatScreen{"240x320", 1}, ChatScreen{"480x640", 2}),
                         [](const auto& info) {
                             return std::string(info.param.name).replace(3, 1, "_");
                         });

INSTANTIATE_TEST_SUITE_P(Sizes, ChatPictures,
                         ::testing::Values(ChatScreen{"240x320", 1}, ChatScreen{"320x240", 1},
                                           ChatScreen{"480x640", 2}, ChatScreen{"640x480", 2}),
                         [](const auto& info) {
                             return std::string(info.param.name).replace(3, 1, "_");
                         });

}  // namespace
