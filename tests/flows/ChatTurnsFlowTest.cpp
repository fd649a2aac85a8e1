// The ways into and out of a chat: "Назад" returns to the tab it was opened
// from, and the sign-in buttons of both tabs open the account manager.
#include "screens/CAccountsDlg.h"
#include "screens/CAccountsListDlg.h"
#include "screens/CSplashPromtAccountDlg.h"
#include "tests/flows/FlowFixture.h"

namespace flows {
namespace {

using ChatTurnsFlow = FlowTest;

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

}  // namespace
}  // namespace flows
