// The ways into and out of a chat: "Назад" returns to the tab it was opened
// from, the sign-in buttons of both tabs open the account manager, and an
// SMS sent from a chat stays with that chat.
#include "screens/CAccountsDlg.h"
#include "screens/CAccountsListDlg.h"
#include "screens/CHistoryDlg.h"
#include "screens/CSplashPromtAccountDlg.h"
#include "tests/flows/FlowFixture.h"

namespace flows {
namespace {

class ChatTurnsFlow : public FlowTest {
protected:
    // The chat's menu, then an entry of it.
    void ChooseInChatMenu(CMessageDlg* chat, const std::u16string& entry) {
        TapAndSettle(chat->GetHeader());
        Choose(Find<CPopupMenu>({}, chat), entry);
    }
    // The sub-menu that slid in over the chat's menu.
    CMenuBar* SubMenu(CMessageDlg* chat) {
        return Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
    }
    std::vector<std::u16string> AllStoredTexts() const {
        std::vector<std::u16string> texts;
        for (const StoredMessage& row : StoredMessages()) {
            texts.push_back(row.text);
        }
        return texts;
    }
};

TEST_F(ChatTurnsFlow, BackFromAChatReturnsToTheTabItWasOpenedFrom) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    CWidget* contacts = Win().GetContactsPage();
    TapAndSettle(Row(u"anna@example.ru"));
    CMessageDlg* chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), contacts);
    Choose(chat->GetMenuStrip(), u"Назад");
    EXPECT_EQ(ShownChat(), nullptr);
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), contacts);
    // The list is in front again: its rows take taps.
    TapAndSettle(Row(u"boris@example.ru"));
    EXPECT_EQ(ShownChat(), ChatWith(u"boris@example.ru"));
    Choose(ShownChat()->GetMenuStrip(), u"Назад");

    // From the "Диалоги" tab it returns there.
    TapAndSettle(TabButton(u"Диалоги"));
    TapAndSettle(Find<CContactWidget>({}, Dialogs().GetRowList()));
    ASSERT_EQ(ShownChat(), chat);
    Choose(chat->GetMenuStrip(), u"Назад");
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), &Dialogs());
}

TEST_F(ChatTurnsFlow, SignInOnEitherTabOpensTheAccountManager) {
    StartServer(FlowScenario());
    Start();
    // The first start's screens put away without an account.
    TapAndSettle(Find<CSplashPromtAccountDlg>()->GetContinueButton());
    TapAndSettle(PictureButton(Find<CAccountsDlg>(), kCancelImage));
    TapAndSettle(PictureButton(Find<CAccountsListDlg>(), kSaveImage));
    ASSERT_EQ(Find<CAccountsListDlg>(), nullptr);

    for (const char16_t* tab : {u"Диалоги", u"Контакты"}) {
        SCOPED_TRACE(Utf8(tab));
        TapAndSettle(TabButton(tab));
        CWidget* page = Win().GetTabWidget()->GetActivePage();
        CButton* signIn = Button(u"Выполнить вход", page);
        ASSERT_NE(signIn, nullptr);
        TapAndSettle(signIn);
        auto* manager = Find<CAccountsListDlg>();
        ASSERT_NE(manager, nullptr);
        EXPECT_NE(Button(u"Новый Велотак..", manager), nullptr);
        TapAndSettle(PictureButton(manager, kSaveImage));
        EXPECT_EQ(Find<CAccountsListDlg>(), nullptr);
    }
}

TEST_F(ChatTurnsFlow, AnSmsStaysInItsContactsChatAndArchiveAndGoesWithItsHistory) {
    ov::Scenario scenario = FlowScenario();
    scenario.contactList->contacts[0].phones = u"+79161234567";  // Анна
    ASSERT_NO_FATAL_FAILURE(SignIn(std::move(scenario)));
    TapAndSettle(Row(u"anna@example.ru"));
    CMessageDlg* chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    TypeInto(chat->GetInput(), u"Смс Анне");
    ChooseInChatMenu(chat, u"Отправить Смс");
    Choose(SubMenu(chat), u"79161234567");
    ASSERT_TRUE(TurnUntil([&] { return !m_server->PacketsWithCode(ov::code::kSms).empty(); }));
    EXPECT_TRUE(Shows(chat, u"Смс Анне"));
    ASSERT_EQ(AllStoredTexts(), std::vector<std::u16string>{u"Смс Анне"});

    // Closed and opened again, the chat reads it back from the store.
    ChooseInChatMenu(chat, u"Закрыть диалог");
    ASSERT_EQ(ChatWith(u"anna@example.ru"), nullptr);
    TapAndSettle(Row(u"anna@example.ru"));
    chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(Shows(chat, u"Смс Анне"));
    // So does the archive.
    ChooseInChatMenu(chat, u"Архив сообщений...");
    auto* archive = Find<CHistoryDlg>();
    ASSERT_NE(archive, nullptr);
    EXPECT_NE(ShownIn(*archive->GetHistoryView()).find(u"Смс Анне"), std::u16string::npos);
    TapAndSettle(Button(u"Закрыть", archive));

    // "Удалить историю" takes it with the rest of the conversation.
    ChooseInChatMenu(chat, u"Дополнительно");
    Choose(SubMenu(chat), u"Удалить историю");
    EXPECT_TRUE(AllStoredTexts().empty());
}

}  // namespace
}  // namespace flows
