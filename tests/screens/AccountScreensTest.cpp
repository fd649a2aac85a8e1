// The account manager and the account screen on the main window, with the
// real screens installed: the first start, new accounts and their checks,
// editing, deleting, and the way back from a refused login.
#include <filesystem>
#include <string>
#include <vector>

#include "app/CAskDlg.h"
#include "app/CAskPassConnectDlg.h"
#include "app/MenuActions.h"
#include "platform/Window.h"
#include "screens/CAccountsDlg.h"
#include "screens/CAccountsListDlg.h"
#include "screens/CSplashPromtAccountDlg.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ScreensOnMainWin.h"
#include "tests/support/FullDisk.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CScrollableWidget.h"

namespace {

// Works the account manager and the account screen through taps, keys and direct calls, then
// compares three things: the widgets on show, the stored LoginRecords and the fake sessions. Tests
// that begin with existing accounts store them before Start, because Start builds its screens and
// sessions from what is stored. The others start empty, usually clear the first-run screens, open
// the manager and reach the account screen through NewAccount. Picture button 44 saves on the
// account screen and closes the manager on the manager's own. The derived fixtures add a full
// disk, a parameter or a screen size and reuse the helpers here.
class AccountScreens : public ScreensOnMainWin {
protected:
    // Sends one kKeyChar per UTF-16 unit, with no key-down or release, and turns the loop once
    // after the whole text. The event names no widget, so the target box must have been tapped
    // before, as TypeInto does.
    void Type(const std::u16string& text) {
        for (char16_t ch : text) {
            Win().DispatchKey(kKeyChar, ch);
        }
        Turn();
    }
    // Taps a text box and types into it.
    void TypeInto(CRtfEdit* edit, const std::u16string& text) {
        Paint();
        TapOn(edit);
        Type(text);
    }
    // The manager opened from the menus, over the main window.
    CAccountsListDlg* OpenManager() {
        CActionShowAcountManager open(&Win(), nullptr);
        open.Execute(nullptr);
        Turn();
        // Relies on the manager being the last child of the main window, that is, the one opened
        // most recently. If something else is last the cast gives null, which callers must check
        // before they use the pointer.
        return dynamic_cast<CAccountsListDlg*>(Win().GetChildren().back());
    }
    // Clears what a start without accounts puts up: the welcome first, then the manager with the
    // account screen inside it. The loop looks the welcome up afresh each time, so it ends only
    // because Close takes it out of Find's reach at once, before the Turn below.
    void CloseFirstRunScreens() {
        while (Find<CSplashPromtAccountDlg>() != nullptr) {
            Find<CSplashPromtAccountDlg>()->Close();
        }
        if (CWidget* manager = Win().GetAccountManager()) {
            manager->Close();
        }
        Turn();
    }
    // Matches the whole text exactly, line breaks included, and looks only below the given widget.
    // Null means no such label.
    CLableWidget* Label(const std::u16string& text, CWidget* from) {
        return Find<CLableWidget>([&](CLableWidget& l) { return Text(l.GetText()) == text; }, from);
    }
    static std::u16string Shown(CRtfEdit* edit) { return Text(edit->GetText()); }
    // Returns a copy, so a vector kept in a local shows the records as they were at that moment.
    // Call it again after a save or a delete to see the change.
    static std::vector<LoginRecord> Stored() { return CHistoryStorage::GetInstance()->GetLogins(); }
};

// The account screen already lies open inside the manager while the welcome covers both. No box or
// domain page is touched here, so the record at the end also pins the defaults: "echo" gets
// "@velotak.ru", saving the password and connecting at start are on, showing the password is off.
TEST_F(AccountScreens, TheFirstStartLeadsThroughTheWelcomeToAConnectedAccount) {
    Start();
    auto* manager = dynamic_cast<CAccountsListDlg*>(Win().GetAccountManager());
    ASSERT_NE(manager, nullptr);
    auto* splash = dynamic_cast<CSplashPromtAccountDlg*>(Win().GetChildren().back());
    ASSERT_NE(splash, nullptr);
    auto* screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetParent(), manager);
    EXPECT_EQ(screen->GetAccountId(), CAccountsListDlg::kNewOvtpAccount);
    EXPECT_TRUE(screen->IsOwnProtocol());
    EXPECT_NE(Label(u"ВАС ПРИВЕТСТВУЕТ\nМОБИЛЬНЫЙ ВЕЛОТАК", splash), nullptr);

    TapAndSettle(splash->GetContinueButton());
    EXPECT_EQ(Find<CSplashPromtAccountDlg>(), nullptr);
    EXPECT_EQ(Win().GetChildren().back(), manager);

    TypeInto(screen->GetLoginEdit(), u"echo");
    TypeInto(screen->GetPasswordEdit(), u"pw");
    EXPECT_EQ(Shown(screen->GetLoginEdit()), u"echo");
    EXPECT_EQ(Shown(screen->GetPasswordEdit()), u"pw");
    TapAndSettle(PictureButton(screen, 44));
    auto* box = Find<CAskDlg>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetParent(), &Win());
    // The question belongs to the main window, not to the manager, and the manager is hidden while
    // it is up. Compare the notice of a failed save, which lies on the account screen with the
    // manager still visible.
    EXPECT_FALSE(manager->IsVisible());
    EXPECT_EQ(Text(box->m_title), u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ");
    EXPECT_EQ(Text(box->m_question), u"Настройка успешно завершена");
    EXPECT_EQ(Text(box->m_note), u"Подключиться к сети сейчас?");
    ASSERT_EQ(box->GetButtonBar()->m_buttons.size(), 3u);
    // Stored before the answer, and not connected yet.
    ASSERT_EQ(Stored().size(), 1u);
    // The session is made together with the record, before any answer. The count is still one
    // after "Да", which shows that the answer connects this session and does not make a second.
    ASSERT_EQ(FakeAppSession::Made().size(), 1u);
    EXPECT_EQ(Session()->connects, 0);

    TapAndSettle(Button(u"Да", box));
    ASSERT_EQ(FakeAppSession::Made().size(), 1u);
    EXPECT_EQ(Session()->GetLogin(), u"echo@velotak.ru");
    EXPECT_EQ(Session()->connectedWith, std::vector<std::u16string>{u"pw"});
    EXPECT_EQ(Win().GetAccountManager(), nullptr);
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
    EXPECT_EQ(Win().GetChildren().back(), Win().GetTabBar());
    const std::vector<LoginRecord> stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].login, u"echo@velotak.ru");
    EXPECT_EQ(stored[0].protocol, kProtocolOvtp);
    EXPECT_TRUE(stored[0].fSavePassword);
    EXPECT_TRUE(stored[0].fAutoConnect);
    EXPECT_FALSE(stored[0].fShowPassword);
}

// With the disk full the account is not stored: instead of the question the
// screen stays as typed and says so, and so does a change of a stored
// account; with room again the same save works.
class AccountScreensOnAFullDisk : public AccountScreens {
protected:
    // The FullDisk exists before the base sets up and goes only after the base has torn down, so
    // it spans all file work of the fixture. It has room until a test calls SetFull(true), so
    // Start and the opening of the screens run normally.
    void SetUp() override {
        m_disk = std::make_unique<testsupport::FullDisk>();
        AccountScreens::SetUp();
    }
    void TearDown() override {
        AccountScreens::TearDown();
        m_disk.reset();
    }
    // Call it right after a save that failed. It checks that the very same screen object is still
    // there, so the typed fields were not rebuilt, and that a single notice lies on it; then it
    // dismisses the notice. An ASSERT that fails here leaves only this helper, and the calling
    // test goes on.
    void ExpectToldAndBack(CAccountsListDlg* manager, CAccountsDlg* screen) {
        EXPECT_TRUE(manager->IsVisible());
        ASSERT_EQ(Find<CAccountsDlg>(), screen);
        ASSERT_EQ(Count<CAskDlg>(), 1);
        auto* told = Find<CAskDlg>();
        EXPECT_EQ(told->GetParent(), screen);
        EXPECT_EQ(Text(told->m_title), u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ");
        EXPECT_EQ(Text(told->m_question), u"Не удалось сохранить\nучетную запись");
        EXPECT_EQ(Text(told->m_note), u"Проверьте место на диске.");
        TapAndSettle(Button(u"Да", told));
        EXPECT_EQ(Find<CAskDlg>(), nullptr);
    }

    std::unique_ptr<testsupport::FullDisk> m_disk;
};

TEST_F(AccountScreensOnAFullDisk, ANewAccountThatCannotBeStoredIsToldInsteadOfTheQuestion) {
    Start();
    CloseFirstRunScreens();
    CAccountsListDlg* manager = OpenManager();
    CAccountsDlg* screen = manager->NewAccount(CAccountsListDlg::kNewOvtpAccount);
    Turn();
    screen->GetLoginEdit()->SetText(u"echo");
    screen->GetPasswordEdit()->SetText(u"pw");
    m_disk->SetFull(true);
    TapAndSettle(PictureButton(screen, 44));
    // A session is made only for an account that was stored, so a failed save must leave none
    // behind.
    EXPECT_TRUE(FakeAppSession::Made().empty());
    ExpectToldAndBack(manager, screen);
    EXPECT_EQ(Shown(screen->GetLoginEdit()), u"echo");
    EXPECT_EQ(Shown(screen->GetPasswordEdit()), u"pw");
    m_disk->SetFull(false);
    // Read after room is back: the failed save must not have left a record behind that shows up
    // once writing works again.
    EXPECT_TRUE(Stored().empty());

    // With room the same save stores it and asks.
    TapAndSettle(PictureButton(screen, 44));
    ASSERT_EQ(Stored().size(), 1u);
    TapAndSettle(Button(u"Да", Find<CAskDlg>()));
    ASSERT_EQ(FakeAppSession::Made().size(), 1u);
    EXPECT_EQ(Session()->connects, 1);
    EXPECT_EQ(Win().GetAccountManager(), nullptr);
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);

    // A change of the stored account fails the same way and keeps the screen.
    manager = OpenManager();
    TapAndSettle(Button(u"Изменить...", manager));
    // The earlier screen closed with the successful save, so the old pointer must not be used any
    // more.
    screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    screen->GetPasswordEdit()->SetText(u"new");
    m_disk->SetFull(true);
    TapAndSettle(PictureButton(screen, 44));
    ExpectToldAndBack(manager, screen);
    // The new password must not reach the session when storing it failed, otherwise the session
    // and the stored record would disagree about the account.
    EXPECT_EQ(Session()->GetPassword(), u"pw");
    m_disk->SetFull(false);
}

// Each answer to the question after the account was stored: only "Да" and
// "Доб. новую" connect it, and none stores it again.
TEST_F(AccountScreens, TheAccountIsStoredBeforeTheQuestionAndTheAnswerOnlyConnectsIt) {
    // One row for each button of the question: its caption, how often the session has connected
    // afterwards, and whether the manager is still open. "Доб. новую" is the only answer that both
    // connects and keeps the manager.
    struct Case {
        const char16_t* answer;
        int connects;
        bool managerStays;
    };
    const Case cases[] = {{u"Да", 1, false}, {u"Доб. новую", 1, true}, {u"Нет", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.answer, c.answer + std::char_traits<char16_t>::length(c.answer)));
        // The framework has already run SetUp before the body and runs TearDown after it. Tearing
        // down first and setting up again gives each row an empty store and no sessions, and keeps
        // the calls paired. Without it the counts of one below would fail from the second row on.
        TearDown();
        SetUp();
        Start();
        CloseFirstRunScreens();
        CAccountsListDlg* manager = OpenManager();
        CAccountsDlg* screen = manager->NewAccount(CAccountsListDlg::kNewOvtpAccount);
        Turn();
        screen->GetLoginEdit()->SetText(u"echo");
        screen->GetPasswordEdit()->SetText(u"pw");
        TapAndSettle(PictureButton(screen, 44));
        ASSERT_NE(Find<CAskDlg>(), nullptr);
        ASSERT_EQ(Stored().size(), 1u);
        EXPECT_EQ(Stored()[0].login, u"echo@velotak.ru");
        EXPECT_EQ(Stored()[0].password, u"pw");
        ASSERT_EQ(FakeAppSession::Made().size(), 1u);
        EXPECT_EQ(Session()->connects, 0);

        TapAndSettle(Button(c.answer, Find<CAskDlg>()));
        EXPECT_EQ(Session()->connects, c.connects);
        EXPECT_EQ(FakeAppSession::Made().size(), 1u);
        // Still one record: the answer must not save the account a second time.
        EXPECT_EQ(Stored().size(), 1u);
        EXPECT_EQ(Find<CAskDlg>(), nullptr);
        EXPECT_EQ(Find<CAccountsDlg>(), nullptr);
        EXPECT_EQ(Find<CAccountsListDlg>() != nullptr, c.managerStays);
    }
}

// One new account as the user fills it in, and the login expected in the store. The domain page
// counts from 0 and is used only for id -1, since the screen for -2 has no domain selector.
struct NewAccountCase {
    int id;                 // -1 the maker's network, -2 ICQ
    const char16_t* login;  // as typed
    const char16_t* password;
    bool savePassword;
    int domainPage;
    const char16_t* stored;  // null: nothing is stored
};

TEST_F(AccountScreens, ANewAccountIsCheckedAndGetsItsDomain) {
    const NewAccountCase cases[] = {
        {-1, u"", u"pw", true, 0, nullptr},
        {-1, u"name", u"", true, 0, nullptr},
        {-1, u"name", u"", false, 0, u"name@velotak.ru"},
        {-1, u"name", u"pw", true, 1, u"name@velotak.com"},
        {-1, u"who@else.org", u"pw", true, 3, u"who@else.org"},
        {-2, u"123456", u"pw", true, 0, u"123456"},
    };
    for (const NewAccountCase& c : cases) {
        SCOPED_TRACE(std::string(c.login, c.login + std::char_traits<char16_t>::length(c.login)));
        // A fresh fixture for each row, because the checks below expect an empty store or exactly
        // one record.
        TearDown();
        SetUp();
        Start();
        CloseFirstRunScreens();
        CAccountsListDlg* manager = OpenManager();
        ASSERT_NE(manager, nullptr);
        CAccountsDlg* screen = manager->NewAccount(c.id);
        // The selector is null for id -2, which is why the Select call below is guarded by the
        // same condition.
        EXPECT_EQ(screen->GetDomainSelector() != nullptr, c.id == -1);
        screen->GetLoginEdit()->SetText(c.login);
        screen->GetPasswordEdit()->SetText(c.password);
        screen->GetSavePasswordBox()->SetChecked(c.savePassword);
        if (c.id == -1) {
            screen->GetDomainSelector()->Select(c.domainPage);
        }
        TapAndSettle(PictureButton(screen, 44));
        auto* box = Find<CAskDlg>();
        // A refused entry puts up no question and stores nothing, and the manager stays visible
        // behind the screen. The next row starts from a new fixture, so nothing has to be closed
        // here.
        if (c.stored == nullptr) {
            EXPECT_EQ(box, nullptr);
            EXPECT_TRUE(manager->IsVisible());
            EXPECT_TRUE(Stored().empty());
            continue;
        }
        ASSERT_NE(box, nullptr);
        TapAndSettle(Button(u"Нет", box));
        const std::vector<LoginRecord> stored = Stored();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].login, c.stored);
        // Maps the page ids to protocol numbers: -1 gives -1 - (-1) = 0, and -2 gives -1 - (-2) =
        // 1.
        EXPECT_EQ(stored[0].protocol, -1 - c.id);
        EXPECT_EQ(stored[0].fSavePassword, c.savePassword);
        // The record holds the password only when saving it was ticked; otherwise it must be
        // empty.
        EXPECT_EQ(stored[0].password, c.savePassword ? c.password : u"");
        // "Нет" stores without connecting and closes the manager.
        EXPECT_EQ(Find<CAccountsListDlg>(), nullptr);
        if (c.id == -1) {
            ASSERT_EQ(FakeAppSession::Made().size(), 1u);
            EXPECT_EQ(Session()->connects, 0);
            // The session gets the password as typed even though "Нет" did not connect it, so a
            // later connect can use it.
            EXPECT_EQ(Session()->GetPassword(), c.password);
        }
    }
}

// The boxes reach within 10 pixels of the right edge, into the column the
// scroll bar takes when it shows; while the fields fit it is hidden and the
// boxes must be painted whole.
TEST_F(AccountScreens, TheBoxesAreNotCutAtTheRightEdge) {
    Start();
    CloseFirstRunScreens();
    CAccountsListDlg* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    CAccountsDlg* screen = manager->NewAccount(-1);
    Tick(10);
    Paint();
    // The right side of the painted rectangle is exclusive: a box at x 20 that is 200 wide must
    // give 220. Any smaller value means the scroll view clipped it.
    for (CRtfEdit* edit : {screen->GetLoginEdit(), screen->GetPasswordEdit()}) {
        EXPECT_EQ(edit->GetPaintedRect().right, edit->GetAbsX() + edit->GetWidth());
    }
}

// On a landscape screen the fields are taller than their scroll view: a tap
// on a box still ticks it, and a drag brings the last one into reach.
TEST_F(AccountScreens, TheBoxesTakeTapsWhereTheFieldsScroll) {
    // Landscape cannot be had in each process. Where it cannot, the test is skipped, not failed,
    // and the skip leaves the body at once.
    if (!StartLandscape()) {
        GTEST_SKIP() << "this process measured a larger screen";
    }
    TapAndSettle(Find<CSplashPromtAccountDlg>()->GetContinueButton());
    auto* screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    auto* fields = Find<CScrollableWidget>({}, screen);
    ASSERT_NE(fields, nullptr);
    // The test means something only if the content is taller than its view; with fields that fit,
    // the drag would have nothing to scroll.
    ASSERT_GT(fields->GetContentHeight(), fields->GetHeight());

    // The box starts ticked, so one tap clears it. The show-password box below starts clear, and
    // its tap sets it.
    TapAndSettle(screen->GetSavePasswordBox());
    EXPECT_FALSE(screen->GetSavePasswordBox()->IsChecked());
    TapAndSettle(screen->GetShowPasswordBox());
    EXPECT_TRUE(screen->GetShowPasswordBox()->IsChecked());
    // A password character of 0 shows the text itself; a masked box has '*'.
    EXPECT_EQ(screen->GetPasswordEdit()->GetPasswordChar(), 0);

    // The connect-at-start box lies below the view until the fields are
    // dragged up.
    CCheckBoxWidget* connect = screen->GetAutoConnectBox();
    EXPECT_GT(connect->GetAbsY(), fields->GetAbsY() + fields->GetHeight());
    const int x = fields->GetAbsX() + fields->GetWidth() / 2;
    // A drag by hand: the press at y 180, five moves from 170 down to 130, and the release at 130,
    // so the finger travels 50 pixels up. It starts and ends inside the fields at their middle
    // column.
    Win().DispatchMouse(kMousePressFirst, x, 180);
    Win().DispatchMouse(kMousePress, x, 180);
    for (int y = 170; y >= 130; y -= 10) {
        Win().DispatchMouse(kMouseMove, x, y);
    }
    Win().DispatchMouse(kMouseUp, x, 130);
    Tick(20);
    // The whole box must be inside the view before it is tapped, so this stops the test if the
    // drag fell short.
    ASSERT_LE(connect->GetAbsY() + connect->GetHeight(), fields->GetAbsY() + fields->GetHeight());
    // The drag began on "Сохранить пароль" and left it as it was.
    EXPECT_FALSE(screen->GetSavePasswordBox()->IsChecked());
    EXPECT_TRUE(connect->IsChecked());
    TapAndSettle(connect);
    EXPECT_FALSE(connect->IsChecked());
}

// The manager was opened while nothing was stored and is not rebuilt by the save. That is why its
// id list is still empty at the end although one account exists and is connected.
TEST_F(AccountScreens, AddAnotherStoresConnectsAndReturnsToTheManager) {
    Start();
    CloseFirstRunScreens();
    CAccountsListDlg* manager = OpenManager();
    CAccountsDlg* screen = manager->NewAccount(CAccountsListDlg::kNewOvtpAccount);
    screen->GetLoginEdit()->SetText(u"echo");
    screen->GetPasswordEdit()->SetText(u"pw");
    TapAndSettle(PictureButton(screen, 44));
    TapAndSettle(Button(u"Доб. новую", Find<CAskDlg>()));
    ASSERT_EQ(FakeAppSession::Made().size(), 1u);
    EXPECT_EQ(Session()->connects, 1);
    EXPECT_TRUE(manager->IsVisible());
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
    // Its pages are those it was built with.
    EXPECT_TRUE(manager->GetAccountIds().empty());
}

TEST_F(AccountScreens, AStoredAccountFillsTheScreenAndKeepsADomainNotOffered) {
    // After the login come connect-at-start, save-password and the password. The first domain is
    // one the selector offers, the second is not. "two" is given for an account that does not save
    // its password, so the screen must not show it.
    const int known = StoreAccount(u"name@velotak.net", false, true, u"one");
    const int foreign = StoreAccount(u"who@elsewhere.org", false, false, u"two");
    Start();
    CAccountsListDlg* manager = OpenManager();
    // The manager lists the accounts in the order they were stored, so page 0 is the first and
    // page 1 the second.
    ASSERT_EQ(manager->GetAccountIds(), (std::vector<int>{known, foreign}));

    manager->EditSelected();
    auto* screen = dynamic_cast<CAccountsDlg*>(manager->GetChildren().back());
    ASSERT_NE(screen, nullptr);
    // An offered domain is split off: "name" goes into the box and "velotak.net" becomes page 2 of
    // the selector. The other account keeps its full address in the box. Saving both untouched
    // must give back the same logins, which is checked at the end.
    EXPECT_EQ(Shown(screen->GetLoginEdit()), u"name");
    EXPECT_EQ(screen->GetDomainSelector()->m_currentIndex, 2);
    EXPECT_EQ(Shown(screen->GetPasswordEdit()), u"one");
    EXPECT_TRUE(screen->GetSavePasswordBox()->IsChecked());
    TapAndSettle(PictureButton(screen, 44));
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);

    // EditSelected opens the account of the selector's current page, so the page has to be chosen
    // first.
    manager->GetSelector()->Select(1);
    manager->EditSelected();
    screen = dynamic_cast<CAccountsDlg*>(manager->GetChildren().back());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Shown(screen->GetLoginEdit()), u"who@elsewhere.org");
    // A password not saved is not shown.
    EXPECT_EQ(Shown(screen->GetPasswordEdit()), u"");
    EXPECT_FALSE(screen->GetSavePasswordBox()->IsChecked());
    TapAndSettle(PictureButton(screen, 44));

    const std::vector<LoginRecord> stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].login, u"name@velotak.net");
    EXPECT_EQ(stored[0].password, u"one");
    EXPECT_EQ(stored[1].login, u"who@elsewhere.org");
    EXPECT_EQ(Session(1)->GetLogin(), u"who@elsewhere.org");
}

// The tap on the box unmasks the field at once, but only the save writes the choice to the record.
// Opening the screen a second time proves that it is read back from there.
TEST_F(AccountScreens, ShowPasswordIsStoredAndShownAgain) {
    const int id = StoreAccount(u"name@velotak.ru", false, true, u"pw");
    Start();
    Win().ShowAccountScreen(id);
    auto* screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetPasswordEdit()->GetPasswordChar(), u'*');
    TapAndSettle(screen->GetShowPasswordBox());
    EXPECT_EQ(screen->GetPasswordEdit()->GetPasswordChar(), 0);
    TapAndSettle(PictureButton(screen, 44));
    EXPECT_TRUE(Stored()[0].fShowPassword);

    Win().ShowAccountScreen(id);
    screen = Find<CAccountsDlg>();
    EXPECT_TRUE(screen->GetShowPasswordBox()->IsChecked());
    EXPECT_EQ(screen->GetPasswordEdit()->GetPasswordChar(), 0);
}

// An account that connects at start without a saved password asks for it, and what is typed lives
// only in the session. The account screen then shows an empty password box, and saving some other
// change must not take that emptiness for a new password.
TEST_F(AccountScreens, EditingAnAccountWithoutASavedPasswordKeepsTheTypedOne) {
    const int id = StoreAccount(u"me@velotak.ru", true, false);
    Start();
    auto* prompt = Find<CAskPassConnectDlg>();
    ASSERT_NE(prompt, nullptr);
    prompt->GetPasswordField()->SetText(u"typed");
    // Runs the prompt's connect action directly instead of tapping its button, so the prompt has
    // to be closed by hand afterwards.
    CAskPassConnectDlg::CActionConnect(prompt->GetPasswordField(), Session()).Execute(nullptr);
    prompt->Close();
    ASSERT_TRUE(Session()->IsConnected());

    Win().ShowAccountScreen(id);
    auto* screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Shown(screen->GetPasswordEdit()), u"");
    screen->GetAutoConnectBox()->SetChecked(false);
    TapAndSettle(PictureButton(screen, 44));
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);

    EXPECT_FALSE(Stored()[0].fAutoConnect);
    EXPECT_EQ(Stored()[0].password, u"");
    EXPECT_EQ(Session()->GetPassword(), u"typed");
    // Goes through all sign-ins of the session, so a reconnect caused by the save would be caught
    // if it used an empty password.
    for (const std::u16string& used : Session()->connectedWith) {
        EXPECT_EQ(used, u"typed");
    }
}

// Saving a changed account hands the new login and password to its session:
// a connected one signs in again with them, one that is not stays offline.
class AccountSaved : public AccountScreens, public ::testing::WithParamInterface<bool> {};

TEST_P(AccountSaved, ReconnectsOnlyWhenTheAccountIsConnected) {
    const bool connected = GetParam();
    const int id = StoreAccount(u"me@velotak.ru", connected, true, u"old");
    Start();
    ASSERT_EQ(Session()->IsConnected(), connected);
    // Kept as the starting point, so the test need not know how the start signed in. A connected
    // account must then have exactly one more entry, "new", and an offline one none at all.
    const std::vector<std::u16string> before = Session()->connectedWith;

    Win().ShowAccountScreen(id);
    auto* screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    screen->GetPasswordEdit()->SetText(u"new");
    TapAndSettle(PictureButton(screen, 44));
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);

    EXPECT_EQ(Stored()[0].password, u"new");
    EXPECT_EQ(Session()->GetPassword(), u"new");
    EXPECT_EQ(Session()->IsConnected(), connected);
    std::vector<std::u16string> expected = before;
    if (connected) {
        expected.push_back(u"new");
    }
    EXPECT_EQ(Session()->connectedWith, expected);
}

// Names the two instances by state instead of by number. The names must differ and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, AccountSaved, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "connected" : "offline");
});

TEST_F(AccountScreens, ARefusedLoginOpensTheAccountScreenOfThatAccount) {
    const int id = StoreAccount(u"me@velotak.ru", true, true, u"wrong");
    Start();
    Session()->RefuseLogin(u"Неверный пароль");
    // The refusal only reaches the screens when it is delivered; before that there is no box to
    // answer.
    Deliver();
    TapAndSettle(Button(u"Да", Find<CAskDlg>()));
    auto* screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    // Opened this way the screen lies straight on the main window, with no manager behind it. On
    // the first start its parent is the manager.
    EXPECT_EQ(screen->GetParent(), &Win());
    EXPECT_EQ(screen->GetAccountId(), id);
    EXPECT_EQ(Shown(screen->GetLoginEdit()), u"me");
    EXPECT_EQ(Shown(screen->GetPasswordEdit()), u"wrong");

    screen->GetPasswordEdit()->SetText(u"right");
    TapAndSettle(PictureButton(screen, 44));
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);
    EXPECT_EQ(Session()->GetPassword(), u"right");
    EXPECT_EQ(Stored()[0].password, u"right");
    // The save after a refusal signs in again, and with the corrected password, not the refused
    // one.
    EXPECT_EQ(Session()->connectedWith.back(), u"right");

    // Cancel leaves everything as it was.
    Win().ShowAccountScreen(id);
    screen = Find<CAccountsDlg>();
    screen->GetPasswordEdit()->SetText(u"other");
    // Picture button 42 closes the screen without saving, so "other" must not reach the record.
    TapAndSettle(PictureButton(screen, 42));
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);
    EXPECT_EQ(Stored()[0].password, u"right");
}

// Deletes the selected account, which is the first page, down to an empty list. After each
// deletion the records, the manager's ids and the page buttons must shrink together.
TEST_F(AccountScreens, DeletingAsksFirstAndTheSelectorFollows) {
    StoreAccount(u"first@velotak.ru", false, true);
    StoreAccount(u"second@velotak.ru", false, true);
    Start();
    CAccountsListDlg* manager = OpenManager();
    ASSERT_EQ(manager->GetSelector()->m_pageButtons.size(), 2u);
    EXPECT_FALSE(manager->GetDeleteButton()->IsDisabled());

    TapAndSettle(Button(u"Удалить", manager));
    auto* box = Find<CAskDlg>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetParent(), manager);
    EXPECT_EQ(Text(box->m_question), u"Вы действительно хотите\nудалить учетную запись?");
    TapAndSettle(Button(u"Нет", box));
    EXPECT_EQ(Stored().size(), 2u);
    EXPECT_EQ(Find<CAskDlg>(), nullptr);

    TapAndSettle(Button(u"Удалить", manager));
    TapAndSettle(Button(u"Да", Find<CAskDlg>()));
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0].login, u"second@velotak.ru");
    EXPECT_FALSE(Session(0)->IsConnected());
    ASSERT_EQ(manager->GetSelector()->m_pageButtons.size(), 1u);
    // The deleted page was the current one; the account that followed it moves up to page 0 and is
    // now selected.
    EXPECT_EQ(manager->GetSelector()->m_currentIndex, 0);
    EXPECT_EQ(manager->GetAccountIds().size(), 1u);

    TapAndSettle(Button(u"Удалить", manager));
    TapAndSettle(Button(u"Да", Find<CAskDlg>()));
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(manager->GetSelector()->m_pageButtons.empty());
    EXPECT_TRUE(manager->GetDeleteButton()->IsDisabled());
    EXPECT_TRUE(manager->GetEditButton()->IsDisabled());
    // Disabled, and doing nothing when run.
    manager->EditSelected();
    // A direct call passes by the disabled buttons, so both methods have to cope with a list that
    // has no selected account.
    manager->DeleteSelected();
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);

    // The close button slides back to the main screen.
    TapAndSettle(PictureButton(manager, 44));
    EXPECT_EQ(Find<CAccountsListDlg>(), nullptr);
}

// Backspace from a keyboard (the key, its control character, the release;
// not the on-screen key, whose keyboard repaints over the box) is shown at
// once: after "abcWWW" and two of them the login box looks as after "abcW".
TEST_F(AccountScreens, BackspaceFromAKeyboardShowsInTheLoginBox) {
    Start();
    CloseFirstRunScreens();
    CAccountsListDlg* manager = OpenManager();
    ASSERT_NE(manager, nullptr);
    CAccountsDlg* screen = manager->NewAccount(CAccountsListDlg::kNewOvtpAccount);
    Tick(10);
    CRtfEdit* login = screen->GetLoginEdit();
    // Reads the pixels of the login box row by row. No Paint is called between the keys and this
    // reading, so the box must have been redrawn by the key handling and the Turn alone.
    const auto shown = [&] {
        std::vector<uint32_t> pixels;
        for (int y = login->GetAbsY(); y < login->GetAbsY() + login->GetHeight(); ++y) {
            for (int x = login->GetAbsX(); x < login->GetAbsX() + login->GetWidth(); ++x) {
                pixels.push_back(Pixel(x, y));
            }
        }
        return pixels;
    };
    TypeInto(login, u"abcW");
    const std::vector<uint32_t> typed = shown();
    Type(u"WW");
    // Guards the last comparison: if the two extra letters changed no pixel, the pictures would
    // match at the end even with nothing redrawn.
    ASSERT_NE(shown(), typed);
    for (int i = 0; i < 2; ++i) {
        // One press arrives as three events but must delete one character. Were both the key and
        // its control character to delete, two presses would take four of the six letters and
        // leave "ab" instead of "abcW".
        Win().DispatchKey(kKeyDown, static_cast<int>(platform::VK_BACK));
        Win().DispatchKey(kKeyChar, u'\b');
        Win().DispatchKey(kKeyUp, static_cast<int>(platform::VK_BACK));
        Turn();
    }
    EXPECT_EQ(Shown(login), u"abcW");
    EXPECT_EQ(shown(), typed);
}

// One size per test, so that a copy OnScreen starts runs this size alone.
class AccountPictures : public AccountScreens, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(AccountPictures, TheManagerTheAccountScreenAndTheWelcome) {
    OnScreen(GetParam(), [&] {
        const std::string size = GetParam().name;
        // The welcome appears only when no account is stored, and it is compared at scale 1 alone.
        // The fixture is then restarted, because the two accounts below must be in the store
        // before Start.
        if (GetParam().scale == 1) {
            Start();
            Paint();
            EXPECT_TRUE(testsupport::MatchesGolden("screens", "welcome_" + size, View()));
            CloseFirstRunScreens();
            TearDown();
            SetUp();
        }
        StoreAccount(u"first@velotak.ru", false, true);
        StoreAccount(u"second@velotak.ru", false, true);
        Start();
        CAccountsListDlg* manager = OpenManager();
        Tick(10);
        Paint();
        EXPECT_TRUE(testsupport::MatchesGolden("screens", "account_manager_" + size, View()));

        CAccountsDlg* screen = manager->NewAccount(CAccountsListDlg::kNewOvtpAccount);
        TypeInto(screen->GetLoginEdit(), u"echo");
        TypeInto(screen->GetPasswordEdit(), u"secret");
        // Page 1 is not the default, so the picture also shows that a chosen domain is drawn.
        screen->GetDomainSelector()->Select(1);
        Tick(10);
        Paint();
        EXPECT_TRUE(testsupport::MatchesGolden("screens", "account_screen_" + size, View()));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, AccountPictures, kBothScreenSizes, ScreenSizeName);

// Without its database file the program keeps nothing of the run: the
// account's save says so instead of the success, and still offers to connect.
class AccountNotKept : public AccountScreens, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(AccountNotKept, TheSaveSaysTheAccountIsNotKeptAfterTheProgramEnds) {
    OnScreen(GetParam(), [&] {
        // A directory under the name of the database file keeps that file from being opened. It
        // must be there before Start, and only the last level is created, so "data" has to exist
        // already.
        std::filesystem::create_directory(m_home->Path() / "data" / "vqz.dbs");
        Start();
        // The start puts up a box of its own in this state. It is answered first, and the check
        // below makes sure that no second one covers the welcome.
        TapAndSettle(Button(u"Да", Find<CAskDlg>()));
        ASSERT_EQ(Find<CAskDlg>(), nullptr);
        TapAndSettle(Find<CSplashPromtAccountDlg>()->GetContinueButton());
        auto* screen = Find<CAccountsDlg>();
        ASSERT_NE(screen, nullptr);
        TypeInto(screen->GetLoginEdit(), u"echo");
        TypeInto(screen->GetPasswordEdit(), u"secret");
        TapAndSettle(PictureButton(screen, 44));
        auto* box = Find<CAskDlg>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Text(box->m_title), u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ");
        EXPECT_EQ(Text(box->m_question),
                  u"Учетная запись не сохранится\nпосле выхода из программы");
        EXPECT_EQ(Text(box->m_note), u"Подключиться к сети сейчас?");
        Paint();
        EXPECT_TRUE(testsupport::MatchesGolden(
            "screens", std::string("account_not_kept_") + GetParam().name, View()));

        // It works for this run.
        TapAndSettle(Button(u"Да", box));
        ASSERT_EQ(FakeAppSession::Made().size(), 1u);
        EXPECT_EQ(Session()->connects, 1);
        // The list still holds the account during the run, although it is not kept after the
        // program ends.
        EXPECT_EQ(Stored().size(), 1u);
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, AccountNotKept, kBothScreenSizes, ScreenSizeName);

}  // namespace
