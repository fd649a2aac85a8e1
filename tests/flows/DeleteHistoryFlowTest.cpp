// "Удалить историю" from a chat's menu: that contact's messages leave the
// database file; every other conversation stays.
#include "screens/CHistoryDlg.h"
#include "tests/flows/FlowFixture.h"

namespace flows {
namespace {

using DeleteHistoryFlow = FlowTest;

TEST_F(DeleteHistoryFlow, OnlyThatContactsMessagesLeaveTheDatabaseFile) {
    ASSERT_NO_FATAL_FAILURE(SignIn());

    // Two conversations: Анна both ways, Борис one message.
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"Анна пишет"));
    ASSERT_TRUE(SendFrom(u"boris@example.ru", u"Борис пишет"));
    ASSERT_TRUE(TurnUntil([&] { return Badge() == u"2"; }));
    // Opened from the contact list, Анна's chat is read: one unread left.
    TapAndSettle(Row(u"anna@example.ru"));
    CMessageDlg* chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    ASSERT_EQ(chat, ChatWith(u"anna@example.ru"));
    EXPECT_EQ(Badge(), u"1");
    TypeInto(chat->GetInput(), u"Ответ Анне");
    Choose(chat->GetMenuStrip(), u"Отправить");
    ASSERT_TRUE(TurnUntil([&] { return !SentTo(u"anna@example.ru").empty(); }));
    ASSERT_EQ(StoredWith(u"anna@example.ru"),
              (std::vector<std::u16string>{u"Анна пишет", u"Ответ Анне"}));
    ASSERT_EQ(StoredWith(u"boris@example.ru"), std::vector<std::u16string>{u"Борис пишет"});

    // The archive holds both conversations' messages with Анна.
    TapAndSettle(chat->GetHeader());
    Choose(Find<CPopupMenu>({}, chat), u"Архив сообщений...");
    auto* archive = Find<CHistoryDlg>();
    ASSERT_NE(archive, nullptr);
    EXPECT_NE(ShownIn(*archive->GetHistoryView()).find(u"Анна пишет"), std::u16string::npos);
    EXPECT_NE(ShownIn(*archive->GetHistoryView()).find(u"Ответ Анне"), std::u16string::npos);
    TapAndSettle(Button(u"Закрыть", archive));
    ASSERT_EQ(ShownChat(), chat);

    // The chat's menu opens from its header.
    TapAndSettle(chat->GetHeader());
    auto* menu = Find<CPopupMenu>({}, chat);
    ASSERT_NE(menu, nullptr);
    Choose(menu, u"Дополнительно");
    CMenuBar* more = Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
    ASSERT_NE(more, nullptr);
    Choose(more, u"Удалить историю");

    EXPECT_TRUE(StoredWith(u"anna@example.ru").empty());
    EXPECT_EQ(StoredWith(u"boris@example.ru"), std::vector<std::u16string>{u"Борис пишет"});
    // The chat stays open with what it showed; its archive is empty.
    EXPECT_EQ(ShownChat(), chat);
    EXPECT_TRUE(Shows(chat, u"Ответ Анне"));
    TapAndSettle(chat->GetHeader());
    Choose(Find<CPopupMenu>({}, chat), u"Архив сообщений...");
    archive = Find<CHistoryDlg>();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ShownIn(*archive->GetHistoryView()).find(u"Анн"), std::u16string::npos);
    TapAndSettle(Button(u"Закрыть", archive));
    EXPECT_EQ(ShownChat(), chat);

    // The store itself and a later message agree.
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"Снова Анна"));
    ASSERT_TRUE(TurnUntil([&] { return Shows(chat, u"Снова Анна"); }));
    EXPECT_EQ(StoredWith(u"anna@example.ru"), std::vector<std::u16string>{u"Снова Анна"});
    EXPECT_EQ(StoredWith(u"boris@example.ru"), std::vector<std::u16string>{u"Борис пишет"});
}

}  // namespace
}  // namespace flows
