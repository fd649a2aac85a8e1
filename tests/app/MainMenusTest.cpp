// The shell's menus on the main window: the entries per number of accounts,
// connecting and setting a status (with the password prompt when no password
// is at hand), the options menu and the account choice for a new contact.
#include <filesystem>
#include <string>
#include <vector>

#include "app/CAddContactDlg.h"
#include "app/CAskPassConnectDlg.h"
#include "app/CStatusBar.h"
#include "app/MainMenus.h"
#include "app/MenuActions.h"
#include "app/StatusImages.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "ui/CRtfEdit.h"

namespace {

// Drives the main window's menus with taps and key presses and reads the outcome from fake
// sessions instead of a server. Tests that need accounts store their rows before Start, and then
// find a fake session in FakeAppSession::Made() for each row whose protocol has a factory. From
// there a test opens a menu, picks entries by their text and compares the entries, the count of
// Connect calls, the status or the screen that opened. Menu texts are collected in button order,
// so comparing two lists checks the order of the entries as well as their wording.
std::vector<std::u16string> Items(const CMenuBar* menu) {
    std::vector<std::u16string> texts;
    for (const CButton* item : menu->m_buttons) {
        texts.push_back(Text(item->GetText()));
    }
    return texts;
}

// Adds menu handling to the main window fixture. The helpers work on the window, so the tests call
// Start before using them.
class MainMenus : public MainWinTest {
protected:
    // Opens the main menu as the contacts tab's "Меню" button does.
    CPopupMenu* OpenMainMenu() {
        // Each call starts with a new action. A test that wants the second run, which closes the
        // menu, calls Execute on m_mainMenu itself instead of coming through here.
        m_mainMenu = std::make_unique<CShowMainMenu>(&Win());
        m_mainMenu->Execute(nullptr);
        Turn();
        return m_mainMenu->GetMenu();
    }
    // Taps an entry and lets a sliding menu arrive.
    void Choose(const CMenuBar* menu, const std::u16string& text) {
        CButton* item = Item(menu, text);
        // A fatal assertion leaves only the function it stands in, so a missing entry ends this
        // helper without a tap while the calling test goes on to its own checks.
        ASSERT_NE(item, nullptr) << std::string(text.begin(), text.end());
        TapOn(item);
        // A tap during a slide only ends the slide, so the next Choose needs a menu that has
        // already arrived.
        Tick(5);
    }
    // A menu that a test opened: any menu bar but the contacts tab's own.
    CMenuBar* OpenMenu() {
        // The contacts tab's own bar is told apart by its address, since it is a CMenuBar like the
        // others. A null result therefore means that no popup, submenu or status list is left
        // open.
        const CMenuBar* tabBar = Win().GetContactsPage()->GetMenuBar();
        return Find<CMenuBar>([&](CMenuBar& menu) { return &menu != tabBar; });
    }
    // Sends one key event per UTF-16 unit to the window, not to a field. The text lands where the
    // focus is, so the wanted field must have the focus before the call.
    void Type(const std::u16string& text) {
        for (char16_t ch : text) {
            Win().DispatchKey(kKeyChar, ch);
        }
        Turn();
    }
    // The prompt's connect button: the picture button at its bottom left.
    void ConnectAtPrompt(CAskPassConnectDlg* prompt) {
        // The button has no text to search for, so its place identifies it: a direct child of the
        // prompt, at x 0, in the lower half.
        CButton* connect = Find<CButton>(
            [&](CButton& b) {
                return b.GetParent() == prompt && b.GetX() == 0 && b.GetText().IsEmpty() &&
                       b.GetY() > prompt->GetHeight() / 2;
            },
            prompt);
        TapOn(connect);
    }

    // Kept after the menu opens because the action remembers its menu: GetMenu and the closing
    // second run both depend on this same object.
    std::unique_ptr<CShowMainMenu> m_mainMenu;
};

// connectOpensMenu tells whether the connect and status entries lead to a choice of account first
// (two or more accounts) or go straight to the only account.
struct MainMenuCase {
    int accounts;
    std::vector<std::u16string> items;
    bool connectOpensMenu;
};

TEST_F(MainMenus, TheMainMenuEntriesFollowTheNumberOfAccounts) {
    const MainMenuCase cases[] = {
        {0, {u"Настройки", u"Выход", u"Назад"}, false},
        {1, {u"Подключить/Отключить", u"Статус", u"Настройки", u"Выход", u"Назад"}, false},
        {2, {u"Подключить/Отключить", u"Статус", u"Настройки", u"Выход", u"Назад"}, true},
        {3, {u"Подключить/Отключить", u"Статус", u"Настройки", u"Выход", u"Назад"}, true},
    };
    for (const MainMenuCase& c : cases) {
        SCOPED_TRACE(c.accounts);
        // The framework has already run SetUp once before the body, so each round tears down the
        // previous program before making its own. The last round is torn down by the framework.
        TearDown();
        SetUp();
        for (int i = 0; i < c.accounts; ++i) {
            StoreAccount(u"user" + std::u16string(1, u'0' + i) + u"@example.ru", false, true);
        }
        Start();
        CPopupMenu* menu = OpenMainMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->GetParent(), &Win());
        EXPECT_EQ(Items(menu), c.items);
        // Without accounts the menu has no connect or status entry to look up below.
        if (c.accounts == 0) {
            continue;
        }
        IAction* connect = Item(menu, u"Подключить/Отключить")->m_actions.back();
        IAction* status = Item(menu, u"Статус")->m_actions.back();
        // Each pair of checks demands one action type and rules out the other. One account expects
        // CConnectAction and CShowStatusListMenu; two or three expect CShowConnectMenu and
        // CShowStatusMenu.
        EXPECT_EQ(dynamic_cast<CShowConnectMenu*>(connect) != nullptr, c.connectOpensMenu);
        EXPECT_EQ(dynamic_cast<CConnectAction*>(connect) != nullptr, !c.connectOpensMenu);
        EXPECT_EQ(dynamic_cast<CShowStatusMenu*>(status) != nullptr, c.connectOpensMenu);
        EXPECT_EQ(dynamic_cast<CShowStatusListMenu*>(status) != nullptr, !c.connectOpensMenu);
    }
}

TEST_F(MainMenus, ASecondRunClosesTheMenuAndExitClosesTheWindow) {
    Start();
    CPopupMenu* menu = OpenMainMenu();
    ASSERT_NE(menu, nullptr);
    // Runs the same action again, not OpenMainMenu, which would replace it with a new one.
    m_mainMenu->Execute(nullptr);
    EXPECT_EQ(m_mainMenu->GetMenu(), nullptr);
    EXPECT_EQ(Find<CPopupMenu>(), nullptr);

    menu = OpenMainMenu();
    Choose(menu, u"Назад");
    EXPECT_EQ(Find<CPopupMenu>(), nullptr);

    menu = OpenMainMenu();
    Choose(menu, u"Выход");
    EXPECT_TRUE(Win().IsDestroyed());
}

TEST_F(MainMenus, WithOneAccountConnectTogglesItWithoutASubmenu) {
    StoreAccount(u"me@example.ru", false, true);
    Start();
    Choose(OpenMainMenu(), u"Подключить/Отключить");
    EXPECT_EQ(Session()->connects, 1);
    EXPECT_TRUE(Session()->IsConnected());
    EXPECT_EQ(OpenMenu(), nullptr);

    Choose(OpenMainMenu(), u"Подключить/Отключить");
    EXPECT_FALSE(Session()->IsConnected());
    // The count staying at 1 shows that the second choice disconnected the session and did not
    // connect it again.
    EXPECT_EQ(Session()->connects, 1);
}

TEST_F(MainMenus, TheConnectMenuOffersEveryAccountAfterKoVsemAndSkipsRowsWithoutASession) {
    StoreAccount(u"first@example.ru", false, true);
    // An ICQ row, whose protocol this program has no session for.
    LoginRecord icq;
    icq.protocol = 1;
    icq.login = u"123456";
    icq.password = u"pw";
    icq.fSavePassword = true;
    icq.fAutoConnect = false;
    // The row goes between the two usable ones, so row and session positions differ: the second
    // account is the third row but Session(1). A menu that mixed up the two would connect the
    // wrong account or list an extra one.
    CHistoryStorage::GetInstance()->AddLogin(icq);
    StoreAccount(u"second@example.ru", false, true);
    Start();
    ASSERT_EQ(FakeAppSession::Made().size(), 2u);
    // Two sessions: the connect entry opens a menu.
    CPopupMenu* main = OpenMainMenu();
    Choose(main, u"Подключить/Отключить");
    CMenuBar* connect = FrontMenu();
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->GetParentMenu(), main);
    EXPECT_EQ(Items(connect), (std::vector<std::u16string>{u"Ко всем", u"first@example.ru",
                                                           u"second@example.ru", u"Назад"}));
    Choose(connect, u"Ко всем");
    EXPECT_EQ(Session(0)->connects, 1);
    EXPECT_EQ(Session(1)->connects, 1);
    // The whole chain is closed.
    EXPECT_EQ(OpenMenu(), nullptr);

    // One account alone; "Назад" slides back to the main menu.
    main = OpenMainMenu();
    Choose(main, u"Подключить/Отключить");
    Choose(FrontMenu(), u"second@example.ru");
    // Both sessions were connected by the choice for all accounts, so choosing one account toggles
    // only that one off.
    EXPECT_TRUE(Session(0)->IsConnected());
    EXPECT_FALSE(Session(1)->IsConnected());
    main = OpenMainMenu();
    Choose(main, u"Подключить/Отключить");
    Choose(FrontMenu(), u"Назад");
    EXPECT_EQ(FrontMenu(), main);
    // A connect submenu left behind after sliding back would make this 3.
    EXPECT_EQ(Count<CMenuBar>(), 2);  // the open menu and the contacts tab's own
}

TEST_F(MainMenus, AStatusChosenBeforeThePasswordIsTheStatusItConnectsWith) {
    const int id = StoreAccount(u"me@example.ru", false, false);
    Start();
    Choose(OpenMainMenu(), u"Статус");
    CMenuBar* list = FrontMenu();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"В сети", u"Отсутствую", u"Невидим",
                                                        u"Отключен", u"Назад"}));
    Choose(list, u"Отсутствую");
    EXPECT_EQ(OpenMenu(), nullptr);
    // The fake session connects by itself when it is given a status other than offline while
    // disconnected. A count of 0 therefore shows that the status was held back until the password
    // is known, not merely that no connect was asked for.
    EXPECT_EQ(Session()->connects, 0);
    auto* prompt = Find<CAskPassConnectDlg>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->GetSession(), Session());

    prompt->GetPasswordField()->SetFocus();
    Type(u"typed");
    ConnectAtPrompt(prompt);
    EXPECT_EQ(Find<CAskPassConnectDlg>(), nullptr);
    // Connect records the password the session holds at that moment, so this also proves that the
    // typed password was set before connecting.
    EXPECT_EQ(Session()->connectedWith, std::vector<std::u16string>{u"typed"});
    ASSERT_FALSE(Session()->GetStatus().empty());
    EXPECT_EQ(Session()->GetStatus().front().id, ImStatusAway);
    // The typed password stays out of the stored row.
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetLogins().front().password, u"");
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetLogins().front().id, id);
}

TEST_F(MainMenus, OfflineNeedsNoPasswordAndAConnectedAccountJustChangesStatus) {
    StoreAccount(u"me@example.ru", false, false);
    Start();
    Choose(OpenMainMenu(), u"Статус");
    Choose(FrontMenu(), u"Отключен");
    EXPECT_EQ(Find<CAskPassConnectDlg>(), nullptr);
    EXPECT_EQ(Session()->connects, 0);

    // Connects the session directly, without the menus. From here on a new status finds it
    // connected, so the fake only stores the status.
    Session()->SetCredentials(u"me@example.ru", u"typed");
    Session()->Connect(nullptr);
    Choose(OpenMainMenu(), u"Статус");
    Choose(FrontMenu(), u"Невидим");
    EXPECT_EQ(Find<CAskPassConnectDlg>(), nullptr);
    EXPECT_EQ(Session()->GetStatus().front().id, ImStatusInvisible);
}

TEST_F(MainMenus, AStoredPasswordThatCannotBeReadIsAskedFor) {
    StoreAccount(u"first@example.ru", false, true);
    StoreAccount(u"second@example.ru", false, true);
    // Another installation's key: the sealed passwords cannot be opened.
    CHistoryStorage::ReleaseInstance();
    CSettingStorage::ReleaseInstance();
    std::filesystem::remove(m_home->Path() / "data" / "vqz.key");
    Start();
    ASSERT_EQ(FakeAppSession::Made().size(), 2u);
    // Removing a file that does not exist is no error, so this is what proves that the stored
    // passwords really became unreadable.
    ASSERT_TRUE(CHistoryStorage::GetInstance()->GetLogins().front().fPasswordUnreadable);

    Choose(OpenMainMenu(), u"Подключить/Отключить");
    Choose(FrontMenu(), u"first@example.ru");
    EXPECT_EQ(Session(0)->connects, 0);
    EXPECT_EQ(Count<CAskPassConnectDlg>(), 1);

    Choose(OpenMainMenu(), u"Статус");
    Choose(FrontMenu(), u"second@example.ru");
    // The first choice picked the account and brought its status list to the front, so FrontMenu
    // now returns a different menu.
    Choose(FrontMenu(), u"В сети");
    EXPECT_EQ(Session(1)->connects, 0);
    // The first account's prompt was never answered and is still open, so the second one adds to
    // it.
    EXPECT_EQ(Count<CAskPassConnectDlg>(), 2);

    // The password typed is kept again, with the new key: the next start
    // does not ask for it.
    auto* prompt = Find<CAskPassConnectDlg>(
        [&](CAskPassConnectDlg& p) { return p.GetPasswordField()->IsFocused(); });
    ASSERT_NE(prompt, nullptr);
    Type(u"typed");
    ConnectAtPrompt(prompt);
    EXPECT_EQ(Session(1)->connects, 1);
    const std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(logins.size(), 2u);
    // Saving one account's password leaves the other row as it was: the first prompt got no
    // answer, so that password stays unreadable.
    EXPECT_TRUE(logins[0].fPasswordUnreadable);
    EXPECT_FALSE(logins[1].fPasswordUnreadable);
    EXPECT_EQ(logins[1].password, u"typed");
}

// A double tap as a finger makes it: the second tap where the first one
// landed, before the slide that the first one started has taken a step, or
// 40, 80 and 150 ms after the first against the loop's 100 ms beat. The
// list that slides in has "Отсутствую" where "Статус" was; the second tap
// only ends the slide, and the list stays for the user to choose from.
TEST_F(MainMenus, ADoubleTapOnStatusChoosesNothingInTheListItBrings) {
    for (const uint32_t gapMs : {0u, 40u, 80u, 150u}) {
        SCOPED_TRACE(gapMs);
        TearDown();
        SetUp();
        StoreAccount(u"me@example.ru", false, true);
        Start();
        Session()->SetCredentials(u"me@example.ru", u"typed");
        Session()->Connect(nullptr);
        Deliver();
        // The start must be online: a second tap that chose the entry under the finger would then
        // show up as a change to away.
        ASSERT_EQ(Session()->GetStatus().front().id, ImStatusOnline);
        CButton* status = Item(OpenMainMenu(), u"Статус");
        ASSERT_NE(status, nullptr);
        Tick(5);
        Paint();
        // The point is taken before the first tap, because the slide moves the menu and both taps
        // must land on the same spot.
        const int x = status->GetAbsX() + status->GetWidth() / 2;
        const int y = status->GetAbsY() + status->GetHeight() / 2;
        Wait(30);
        Tap(x, y);
        // If no slide were running, the second tap would not be the case under test and the checks
        // below would prove nothing.
        ASSERT_TRUE(Win().IsSliding());
        Wait(gapMs);
        Tap(x, y);
        Tick(5);
        CMenuBar* list = FrontMenu();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"В сети", u"Отсутствую", u"Невидим",
                                                            u"Отключен", u"Назад"}));
        EXPECT_EQ(Session()->GetStatus().front().id, ImStatusOnline);
        EXPECT_EQ(Session()->connects, 1);
        EXPECT_EQ(Find<CAskPassConnectDlg>(), nullptr);
        // The list then takes the user's tap.
        Choose(list, u"Невидим");
        EXPECT_EQ(Session()->GetStatus().front().id, ImStatusInvisible);
    }
}

TEST_F(MainMenus, TheStatusMenuGivesAllAccountsOrOneAStatus) {
    StoreAccount(u"first@example.ru", false, true);
    StoreAccount(u"second@example.ru", false, true);
    Start();
    CPopupMenu* main = OpenMainMenu();
    Choose(main, u"Статус");
    CMenuBar* status = FrontMenu();
    EXPECT_EQ(Items(status), (std::vector<std::u16string>{u"Все", u"first@example.ru",
                                                          u"second@example.ru", u"Назад"}));
    Choose(status, u"Все");
    CMenuBar* list = FrontMenu();
    EXPECT_EQ(list->GetParentMenu(), status);
    Choose(list, u"Отсутствую");
    for (FakeAppSession* session : FakeAppSession::Made()) {
        // Setting the status is enough to make a disconnected fake session connect, so exactly 1
        // also rules out a second, separate connect for the same choice.
        EXPECT_EQ(session->connects, 1);
        EXPECT_EQ(session->GetStatus().front().id, ImStatusAway);
    }
    EXPECT_EQ(OpenMenu(), nullptr);
}

TEST_F(MainMenus, TheOptionsMenuOpensTheScreensInPlaceOfTheMenus) {
    Start();
    Choose(OpenMainMenu(), u"Настройки");
    CMenuBar* options = FrontMenu();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(Items(options),
              (std::vector<std::u16string>{u"Общие...", u"Учетные записи...", u"Интерфейс...",
                                           u"Список контактов...", u"Уведомления...", u"Назад"}));
    Choose(options, u"Учетные записи...");
    Tick(5);
    EXPECT_EQ(OpenMenu(), nullptr);
    auto* manager = dynamic_cast<CScreenStandIn*>(Win().GetChildren().back());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetTitle(), u"Учетные записи");

    Choose(OpenMainMenu(), u"Настройки");
    Choose(FrontMenu(), u"Уведомления...");
    Tick(5);
    EXPECT_EQ(OpenMenu(), nullptr);
    auto* notify = dynamic_cast<CScreenStandIn*>(Win().GetChildren().back());
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->GetTitle(), u"Уведомления");
}

TEST_F(MainMenus, NewContactGoesStraightToTheOnlyAccountOrAsksWhichOne) {
    Start();
    // With no account the action must add neither a screen nor a menu, which comparing the number
    // of children covers for both.
    const size_t before = Win().GetChildren().size();
    CActionAddContact none(&Win());
    none.Execute(nullptr);
    Turn();
    EXPECT_EQ(Win().GetChildren().size(), before);
    TearDown();

    SetUp();
    const int only = StoreAccount(u"me@example.ru", false, true);
    Start();
    CActionAddContact one(&Win());
    one.Execute(nullptr);
    Turn();
    auto* screen = Find<CAddContactDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetAccountId(), only);
    TearDown();

    SetUp();
    StoreAccount(u"first@example.ru", false, true);
    const int second = StoreAccount(u"second@example.ru", false, true);
    Start();
    CActionAddContact two(&Win());
    two.Execute(nullptr);
    Turn();
    auto* choice = Find<CPopupMenu>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(Items(choice),
              (std::vector<std::u16string>{u"first@example.ru", u"second@example.ru", u"Назад"}));
    Choose(choice, u"second@example.ru");
    EXPECT_EQ(Find<CPopupMenu>(), nullptr);
    screen = Find<CAddContactDlg>();
    ASSERT_NE(screen, nullptr);
    // Picking the second entry shows that the chosen text leads to its own account's id and not
    // simply to the first account.
    EXPECT_EQ(screen->GetAccountId(), second);
}

TEST(StatusImages, EachProtocolHasItsOwnPictures) {
    struct Case {
        int protocol;
        int status;
        int image;
    };
    // A status without a picture of its own falls back to its protocol's offline picture: status
    // 42 of protocol 0 gives 97 and status -1 of protocol 1 gives 105, the same as their offline
    // rows. Statuses 5 and 6 of protocol 0 share picture 103.
    const Case cases[] = {
        {0, ImStatusOffline, 97},
        {0, ImStatusOnline, 96},
        {0, ImStatusAway, 99},
        {0, 5, 103},
        {0, 6, 103},
        {0, ImStatusInvisible, 102},
        {0, ImStatusConnecting, 98},
        {1, ImStatusOffline, 105},
        {1, ImStatusOnline, 104},
        {1, ImStatusAway, 107},
        {1, 6, 111},
        {1, 7, 110},
        {1, ImStatusConnecting, 106},
        {0, 42, 97},
        {1, -1, 105},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetStatusImageId(c.protocol, c.status), c.image) << c.protocol << "/" << c.status;
    }
}

}  // namespace

namespace {

// One size per test, so that a copy OnScreen starts runs this size alone.
class MenuPictures : public MainMenus, public ::testing::WithParamInterface<ScreenSize> {};

// The size comes through WithParamInterface because MainMenus is already a test fixture;
// TestWithParam would bring in a second ::testing::Test base.
TEST_P(MenuPictures, TheMainMenuAndTheStatusListOfAStatusBarButton) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"first@example.ru", false, true);
        StoreAccount(u"second@example.ru", false, true);
        Start();
        Deliver();
        OpenMainMenu();
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("main_menu_") + GetParam().name));
        // The second run closes the main menu, so that it is not in the status list's picture.
        m_mainMenu->Execute(nullptr);

        // The button is found by its session's login, so the test does not depend on where the
        // status bar places each account.
        CStatusButton* second = Find<CStatusButton>(
            [](CStatusButton& b) { return b.GetSession()->GetLogin() == u"second@example.ru"; });
        Paint();
        TapOn(second);
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("status_list_") + GetParam().name));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, MenuPictures, kBothScreenSizes, ScreenSizeName);

}  // namespace
