// The contacts tab page: the sign-in button without accounts, the hint
// while no account is connected, and its menu bar.
#include "app/CAddContactDlg.h"
#include "app/CCntListTab.h"
#include "ui/CMenuBar.h"
#include "tests/app/ContactListFixture.h"

namespace {

class ContactsTab : public ContactListTest {
protected:
    CCntListTab* Page() { return Win().GetContactsPage(); }
    // Whether the page's last paint left a dark pixel where the hint starts.
    bool HintPainted() {
        const int x0 = Page()->GetAbsX() + Page()->GetWidth() / 3;
        const int y0 = Page()->GetAbsY() + Page()->GetHeight() / 3;
        const int h = GetDefaultFont().textHeight;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + 8 * h; ++x) {
                if (Pixel(x, y) == 0x000000) {
                    return true;
                }
            }
        }
        return false;
    }
};

TEST_F(ContactsTab, WithoutAccountsOnlyTheSignInButtonAndTheMenuBar) {
    Start();
    // The first-run manager lies on top; the page under it is what is tested.
    ASSERT_NE(Win().GetAccountManager(), nullptr);
    Win().GetAccountManager()->Close();
    Paint();
    CButton* signIn = Page()->GetSignInButton();
    EXPECT_TRUE(signIn->IsVisible());
    EXPECT_EQ(Text(signIn->GetText()), u"Выполнить вход");
    const int s = GetScale();
    EXPECT_EQ(signIn->GetWidth(), 150 * s);
    EXPECT_EQ(signIn->GetHeight(), 30 * s);
    EXPECT_EQ(signIn->GetX(), (Page()->GetWidth() - 150 * s) / 2);
    EXPECT_EQ(signIn->GetY(), (Page()->GetHeight() - 30 * s) / 2);
    EXPECT_TRUE(Page()->GetNewContactItem()->IsDisabled());
    EXPECT_FALSE(Page()->ShowsHint());
    EXPECT_FALSE(HintPainted());

    TapOn(signIn);
    Turn(2);
    EXPECT_NE(Find<CScreenStandIn>(
                  [](CScreenStandIn& screen) { return screen.GetTitle() == u"Учетные записи"; }),
              nullptr);
}

TEST_F(ContactsTab, AnAccountNotYetConnectedShowsTheHintAndDisablesNewContact) {
    StoreAccount(u"me@example.ru", false, true);
    Start();
    Paint();
    EXPECT_FALSE(Page()->GetSignInButton()->IsVisible());
    EXPECT_TRUE(Page()->GetNewContactItem()->IsDisabled());
    EXPECT_TRUE(Page()->ShowsHint());
    EXPECT_TRUE(HintPainted());

    Session()->Connect(nullptr);
    Paint();
    EXPECT_FALSE(Page()->ShowsHint());
    EXPECT_FALSE(HintPainted());
    EXPECT_FALSE(Page()->GetNewContactItem()->IsDisabled());
}

TEST_F(ContactsTab, TheMenuBarRunsAlongTheBottomWithItsTwoCommands) {
    StoreAccount(u"me@example.ru", true, true);
    Start();
    CMenuBar* bar = Page()->GetMenuBar();
    const int s = GetScale();
    EXPECT_EQ(bar->GetY(), Page()->GetHeight() - 25 * s);
    EXPECT_EQ(bar->GetHeight(), 25 * s);
    EXPECT_EQ(bar->GetWidth(), Page()->GetWidth());
    EXPECT_NE(Button(u"Меню", bar), nullptr);
    CButton* add = Button(u"Новый контакт", bar);
    ASSERT_EQ(add, Page()->GetNewContactItem());
    TapOn(add);
    Turn(2);
    CAddContactDlg* screen = Find<CAddContactDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetAccountId(), Session()->GetAccountId());
}

TEST_F(ContactsTab, TheMenuCommandOpensTheMainMenu) {
    StoreAccount(u"me@example.ru", true, true);
    Start();
    ASSERT_EQ(Find<CPopupMenu>(), nullptr);
    TapOn(Button(u"Меню", Page()->GetMenuBar()));
    Turn(2);
    CPopupMenu* menu = Find<CPopupMenu>();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(Button(u"Настройки", menu), nullptr);
}

TEST_F(ContactsTab, ALandscapeScreenStacksTheMenuAtTheRightEdge) {
    if (!StartLandscape()) {
        GTEST_SKIP() << "this process measured a larger screen";
    }
    CMenuBar* bar = Page()->GetMenuBar();
    EXPECT_TRUE(bar->m_vertical);
    EXPECT_EQ(bar->GetX(), Page()->GetWidth() - 100);
    EXPECT_EQ(bar->GetY(), 0);
    EXPECT_EQ(bar->GetWidth(), 100);
    EXPECT_EQ(bar->GetHeight(), 50);
}

}  // namespace
