// The main window built in an empty program folder: what it builds, what a
// session is given, and where each of the sessions' events ends up.
#include <algorithm>
#include <filesystem>

#include "app/CAddContactDlg.h"
#include "app/CAskPassConnectDlg.h"
#include "app/CAuthRequestBox.h"
#include "app/CContactWidget.h"
#include "app/CUserInfoDlg.h"
#include "tests/app/MainWinFixture.h"
#include "ui/CRtfEdit.h"
#include "ui/ColorScheme.h"

namespace {

// Compared as a whole record wherever a test looks at what a session was given, so a difference in
// any one field, even the build number inside the last string, fails both the stored and the added
// accounts.
const ClientInfoRecord kClient{u"MobileVelotak 3.1.7", u"ru",
                               u"client=\"velotak\" version=\"3.1.7\" build=\"1107\""};

TEST_F(MainWinTest, AFirstStartBuildsTheTwoTabScreenUnderTheAccountManager) {
    CMainWin* win = Start();
    EXPECT_TRUE(std::filesystem::exists(m_home->Path() / "data" / "vqz.dbs"));
    EXPECT_TRUE(std::filesystem::is_directory(m_home->Path() / "data" / "Avatars"));

    // The order of the children matters as much as their number: the last one lies on top and
    // takes the taps, so the account manager has to come after the tab bar.
    const std::vector<CWidget*> children = win->GetChildren();
    ASSERT_EQ(children.size(), 6u);
    EXPECT_EQ(children[0], win->GetBackground());
    EXPECT_EQ(children[1], win->GetTabWidget());
    EXPECT_EQ(children[2], win->GetContactsPage());
    EXPECT_EQ(children[3], win->GetOpenDialogs());
    EXPECT_EQ(children[4], win->GetTabBar());
    EXPECT_EQ(children[5], win->GetAccountManager());
    EXPECT_NE(win->GetAccountManager(), nullptr);
    // "Контакты" is shown, "Диалоги" parked.
    EXPECT_EQ(win->GetTabWidget()->GetActivePage(), win->GetContactsPage());
    EXPECT_EQ(win->GetContactsPage()->GetX(), 0);
    // The parked page stays a child of the window and is only placed far to the left, so its
    // position, not its presence, tells it from the shown page at 0.
    EXPECT_LT(win->GetOpenDialogs()->GetX(), -5000);
    EXPECT_EQ(win->GetColorScheme(), &BlueColorScheme());
    ASSERT_NE(win->GetWindow(), nullptr);
    char16_t title[32];
    // GetText fills the buffer and returns the length, and both arguments are evaluated before the
    // string is built from them, so the string covers just the characters written.
    EXPECT_EQ(std::u16string(title, win->GetWindow()->GetText(title, 32)), u"Mobile Velotak");

    // Its close button leaves the main screen.
    TapOn(Find<CButton>({}, win->GetAccountManager()));
    // The getter has to turn null along with the widget, or later code would use a closed manager;
    // the child count falls from six back to five.
    EXPECT_EQ(win->GetAccountManager(), nullptr);
    EXPECT_EQ(win->GetChildren().size(), 5u);
}

TEST_F(MainWinTest, APortraitScreenHasTheTabBarAtTheBottomAndTheStatusBar) {
    CMainWin* win = Start();
    CButtonBar* bar = win->GetTabBar();
    EXPECT_EQ(bar->GetY(), 320 - 25 - 36);
    EXPECT_EQ(bar->GetWidth(), 240);
    EXPECT_FALSE(bar->m_vertical);
    ASSERT_NE(win->GetStatusBar(), nullptr);
    EXPECT_EQ(win->GetStatusBar()->GetParent(), win->GetContactsPage());
    EXPECT_EQ(win->GetContactList()->GetY(), 30);
    // The list has to end exactly where the bar begins: the bar's top is at 320 - 25 - 36 = 259,
    // and a list starting at 30 is therefore 229 high.
    EXPECT_EQ(win->GetContactList()->GetHeight(), bar->GetY() - 30);
    // The badge sits on the "Диалоги" tab.
    CButton* dialogs = Button(u"Диалоги");
    ASSERT_NE(dialogs, nullptr);
    EXPECT_EQ(win->GetShield()->GetParent(), dialogs);
}

TEST_F(MainWinTest, EveryStoredAccountGetsTheClientStringsBeforeItConnects) {
    // The second argument makes the account connect at the start, the third stores its password
    // with it. Both accounts are stored before Start(), so the start itself makes their sessions.
    StoreAccount(u"first@example.ru", true, true);
    StoreAccount(u"second@example.ru", false, true);
    CMainWin* win = Start();
    ASSERT_EQ(FakeAppSession::Made().size(), 2u);
    // The account manager opens by itself only when there is no account to show, as in the
    // first-start test.
    EXPECT_EQ(win->GetAccountManager(), nullptr);
    for (FakeAppSession* session : FakeAppSession::Made()) {
        EXPECT_EQ(session->GetClientInfo(), kClient);
    }
    // Only the account that connects at start connected, already knowing them.
    ASSERT_EQ(Session(0)->connects, 1);
    // clientAtConnect keeps what the session held at the moment it connected. GetClientInfo()
    // alone would also pass if the strings had arrived just after the connection, too late for the
    // sign-on.
    EXPECT_EQ(Session(0)->clientAtConnect.front(), kClient);
    EXPECT_EQ(Session(1)->connects, 0);
}

TEST_F(MainWinTest, AnAccountThatConnectsAtStartWithoutItsPasswordAsksForItFirst) {
    StoreAccount(u"me@example.ru", true, false);
    CMainWin* win = Start();
    ASSERT_NE(Session(), nullptr);
    // The account asks to connect but has no stored password, so the prompt has to come before any
    // attempt; a connection counted here would have gone out without one.
    EXPECT_EQ(Session()->connects, 0);
    auto* prompt = dynamic_cast<CAskPassConnectDlg*>(win->GetChildren().back());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->GetSession(), Session());
}

TEST_F(MainWinTest, AnAccountAddedLaterIsGivenTheClientStringsBeforeItsConnection) {
    Start();
    LoginRecord record;
    record.protocol = kProtocolOvtp;
    record.login = u"new@example.ru";
    record.password = u"pw";
    // The account goes in through the account list, not through the window, and is connected by
    // the same call. The window therefore has to hear of the new session before that connection
    // starts.
    CAccounts::GetInstance()->AddAccount(record, 1);
    ASSERT_EQ(FakeAppSession::Made().size(), 1u);
    ASSERT_EQ(Session()->connects, 1);
    EXPECT_EQ(Session()->clientAtConnect.front(), kClient);
}

// Gives its tests a running window with one connected account and two contacts in one group. The
// tests make the session raise events, let the window take them with Deliver(), and then look at
// the widgets or the database.
class SessionEvents : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        m_accountId = StoreAccount(u"me@example.ru", true, true);
        Start();
        m_session = Session();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // m_session without checking it again.
        ASSERT_NE(m_session, nullptr);
        // The group's id, 7, comes back in the contact that the authorisation box is expected to
        // add.
        m_group = m_session->AddGroup(7, u"Друзья");
        m_anna = m_session->AddContactToList(u"anna@example.ru", u"Анна", m_group);
        m_boris = m_session->AddContactToList(u"boris@example.ru", u"Борис", m_group);
        // Lets the window take the list before the test body starts; otherwise the first Deliver()
        // of a test would mix these events with its own.
        Deliver();
    }

    int m_accountId = 0;
    FakeAppSession* m_session = nullptr;
    CContactGroup* m_group = nullptr;
    CContact* m_anna = nullptr;
    CContact* m_boris = nullptr;
};

TEST_F(SessionEvents, AContactListReachesTheListAndDropsTheChatsOfContactsItLost) {
    const std::vector<std::u16string> shown = Win().GetContactList()->GetUids();
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"anna@example.ru", u"boris@example.ru"}));

    // A message is enough to open a chat, without a tap. It is needed here so that the removal
    // below has something to drop.
    m_session->Deliver(m_boris, u"привет");
    Deliver();
    ASSERT_EQ(Win().GetOpenDialogs()->GetChatCount(), 1u);
    m_session->RemoveFromList(m_boris);
    Deliver();
    EXPECT_EQ(Win().GetOpenDialogs()->GetChatCount(), 0u);
}

TEST_F(SessionEvents, MessagesGoToTheOpenChatsInOrderAndShowOnTheBadge) {
    m_session->Deliver(m_anna, u"раз");
    m_session->Deliver(m_anna, u"два");
    m_session->Deliver(m_boris, u"wake", false, false, true);
    Deliver();
    auto* chats = dynamic_cast<COpenDialogsStandIn*>(Win().GetOpenDialogs());
    ASSERT_NE(chats, nullptr);
    EXPECT_EQ(chats->GetTexts(m_session, u"anna@example.ru"),
              (std::vector<std::u16string>{u"раз", u"два"}));
    EXPECT_EQ(chats->GetTexts(m_session, u"boris@example.ru"),
              (std::vector<std::u16string>{u"wake"}));
    // The badge counts chats with something unread, not messages: three messages in two chats give
    // 2, and reading Anna's chat, which holds two of them, leaves 1.
    EXPECT_EQ(Text(Win().GetShield()->GetCaption()), u"2");

    // A tapped contact row opens its chat, which is then read; the tab
    // under it stays the contact list.
    TapOn(Win().GetContactList()->FindRow(u"anna@example.ru"));
    // The tab widget changes pages by sliding, so the slide is brought to its end before the
    // active page is checked.
    Win().GetTabWidget()->FinishSlide();
    EXPECT_EQ(Text(Win().GetShield()->GetCaption()), u"1");
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), Win().GetContactsPage());
}

// Phones saved before the program last ended that the server refused, or
// that were not written because the list had changed elsewhere, are told
// once the account has signed on again: each in a box of its own, naming
// the contact.
TEST_F(SessionEvents, PhonesSavedBeforeTheLastEndAreToldWhenNotWritten) {
    m_session->TellPhonesOutcome(u"boris@example.ru", kEditChangedElsewhere);
    m_session->TellPhonesOutcome(u"gone@example.ru", kEditRefused);
    Deliver();
    std::vector<std::u16string> told;
    for (;;) {
        // The one on top, whose "Да" the tap reaches.
        CAskDlg* box = nullptr;
        // The predicate refuses every box, so the search runs through all of them and leaves the
        // last one visited in box, which is the topmost.
        Find<CAskDlg>([&](CAskDlg& each) {
            box = &each;
            return false;
        });
        if (box == nullptr) {
            break;
        }
        EXPECT_EQ(Text(box->m_title), u"Телефоны");
        told.push_back(Text(box->m_question) + u" " + Text(box->m_note));
        // The tap has to close the box, since the loop ends only when no box is found.
        TapOn(Button(u"Да", box));
    }
    // The order in which the boxes come up is not part of the rule. After sorting, the text with
    // "gone" is first, because Latin letters have lower codes than Cyrillic ones. That contact is
    // not on the list and is named by its address, Boris by his name.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::u16string>{
                        u"Телефоны контакта \"gone@example.ru\" не сохранены:\nсервер отказал. "
                        u"Попробуйте позже.",
                        u"Телефоны контакта \"Борис\" не сохранены:\nсписок контактов изменен "
                        u"в другом месте. Проверьте номера и сохраните их снова."}));
    // Another change of the list gives the window a new reason to look at the outcomes, and those
    // already told must not come back.
    m_session->AddContactToList(u"vera@example.ru", u"Вера", m_group);
    Deliver();
    EXPECT_EQ(Find<CAskDlg>(), nullptr) << "each told once";
}

TEST_F(SessionEvents, ContactDetailsAreStoredForTheAccount) {
    ContactInfoRecord record;
    record.account_id = m_accountId;
    record.uid = u"anna@example.ru";
    record.nickname = u"Аня";
    record.city = u"Тверь";
    m_session->QueueContactInfo({record});
    Deliver();
    std::unique_ptr<ContactInfoRecord> stored =
        CHistoryStorage::GetInstance()->GetContactInfo(m_accountId, u"anna@example.ru");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->nickname, u"Аня");
    EXPECT_EQ(stored->city, u"Тверь");
    // Null shows that the window took the record out of the session's queue, so it is not stored
    // again at the next event.
    EXPECT_EQ(m_session->PopContactInfo(), nullptr);
}

TEST_F(SessionEvents, ALoginFailureAsksWhetherToChangeTheAccount) {
    m_session->RefuseLogin(u"Неверное имя или пароль");
    Deliver();
    CAskDlg* box = Find<CAskDlg>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Text(box->m_title), u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ");
    EXPECT_EQ(Text(box->m_question),
              u"Неправильное имя пользователя\nи/или пароль для "
              u"me@example.ru\nответ сервера:Неверное имя или пароль");
    EXPECT_EQ(Text(box->m_note), u"Изменить учетную запись?");
    ASSERT_EQ(box->GetButtonBar()->m_buttons.size(), 2u);

    TapOn(Button(u"Да", box));
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
    CScreenStandIn* screen = Find<CScreenStandIn>();
    ASSERT_NE(screen, nullptr);
    // The screen behind "Да" has to be opened for the account that failed; with several accounts a
    // wrong id would let the user edit another one.
    EXPECT_EQ(screen->GetAccountId(), m_accountId);
}

struct DisconnectCase {
    int reason;
    const char16_t* text;  // null: no box
};

TEST_F(SessionEvents, ForcedDisconnectionsAreToldAndOtherReasonsAreNot) {
    const DisconnectCase cases[] = {
        {ImDisconnectAntiSpam,
         u"Ваш аккаунт me@example.ru\nзаблокирован анти-спам системой.\n Для разблокировки "
         u"необходимо\n сменить пароль от почтового ящика."},
        {ImDisconnectUsedElsewhere,
         u"Учетная запись me@example.ru\nиспользуется на другом\nкомпьютере или устройстве."},
        {ImDisconnectNone, nullptr},
        {ImDisconnectLoginRejected, nullptr},
        {ImDisconnectByUser, nullptr},
    };
    for (const DisconnectCase& c : cases) {
        m_session->DropConnection(c.reason);
        Deliver();
        CAskDlg* box = Find<CAskDlg>();
        if (c.text == nullptr) {
            EXPECT_EQ(box, nullptr) << "reason " << c.reason;
            continue;
        }
        ASSERT_NE(box, nullptr) << "reason " << c.reason;
        EXPECT_EQ(Text(box->m_title), u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ");
        EXPECT_EQ(Text(box->m_question), c.text);
        EXPECT_TRUE(box->m_note.IsEmpty());
        ASSERT_EQ(box->GetButtonBar()->m_buttons.size(), 1u);
        // The cases share one window, so each box is closed before the next reason is tried; a box
        // left open would be found by the cases that expect none.
        TapOn(Button(u"Да", box));
        EXPECT_EQ(Find<CAskDlg>(), nullptr) << "reason " << c.reason;
    }
}

// A session signals its connection event more than once for one logout, and
// the window may take them in one turn or in several, before or after "Да":
// one box, whichever it is. A failed attempt that still reports the old
// reason is no new logout; one after a new sign-in is, and has its box.
TEST_F(SessionEvents, OneLogoutShowsOneBoxHoweverOftenItsEventComes) {
    for (int reason : {ImDisconnectUsedElsewhere, ImDisconnectAntiSpam}) {
        SCOPED_TRACE(reason);
        m_session->AcceptLogin();
        Deliver();
        m_session->DropConnection(reason);
        Deliver();
        m_session->DropConnection(reason);
        Deliver();
        EXPECT_EQ(Count<CAskDlg>(), 1);
        TapOn(Button(u"Да", Find<CAskDlg>()));
        m_session->DropConnection(reason);
        Deliver();
        EXPECT_EQ(Find<CAskDlg>(), nullptr);

        // Unlike the first half, which delivers after each step, the sign-in and both drops are
        // taken in one turn here. The new sign-in must still count although the reason is the same
        // as last time and the connection is already down when the window looks.
        m_session->AcceptLogin();
        m_session->DropConnection(reason);
        m_session->DropConnection(reason);
        Deliver();
        EXPECT_EQ(Count<CAskDlg>(), 1);
        TapOn(Button(u"Да", Find<CAskDlg>()));
        EXPECT_EQ(Find<CAskDlg>(), nullptr);
    }
}

// --- authorisation requests ---------------------------------------------------

TEST_F(SessionEvents, AnAuthorisationRequestOpensItsBoxOverTheContactsTabNotAChat) {
    // The dialogs tab is brought to the front first, so that the contacts page being active
    // afterwards proves that the request switched to it.
    Win().ShowDialogsTab(0, 0);
    Win().GetTabWidget()->FinishSlide();
    m_session->Deliver(m_anna, u"Добавь меня, пожалуйста", true);
    Deliver();
    Win().GetTabWidget()->FinishSlide();
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), Win().GetContactsPage());
    EXPECT_EQ(Win().GetOpenDialogs()->GetChatCount(), 0u);
    auto* box = Find<CAuthRequestBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Text(box->m_title), u"ЗАПРОС АВТОРИЗАЦИИ");
    EXPECT_EQ(Text(box->m_question),
              u"Пользователь anna@example.ru\nзапрашивает авторизацию:\nДобавь меня, пожалуйста");
    EXPECT_EQ(Text(box->m_note), u"Авторизовать контакт?");
    EXPECT_EQ(Win().GetChildren().back(), box);
}

// What one button does: sends means a contact is added on the server, closes that the request box
// goes away, profile that the sender's details open. "Анкета" is no answer, so it neither sends
// nor closes.
struct AnswerCase {
    const char16_t* button;
    bool sends;
    bool closes;
    bool profile;
};

TEST_F(SessionEvents, TheAuthorisationBoxAnswers) {
    const AnswerCase cases[] = {
        {u"Да", true, true, false},
        {u"Нет", false, true, false},
        {u"Анкета", false, false, true},
    };
    for (const AnswerCase& c : cases) {
        m_session->added.clear();
        m_session->Deliver(m_anna, u"можно?", true);
        Deliver();
        auto* box = Find<CAuthRequestBox>();
        ASSERT_NE(box, nullptr);
        // The reference turns null when the box is destroyed, so the closing can be checked below
        // without touching a pointer that may be dangling.
        CWidgetRef<CWidget> ref(box);
        TapOn(Button(c.button, box));
        if (c.sends) {
            // The address stands in the first two fields, although the list knows her as "Анна",
            // and 7 is the group she is already in.
            EXPECT_EQ(m_session->added, (std::vector<FakeAppSession::AddedContact>{
                                            {u"anna@example.ru", u"anna@example.ru", 7, u""}}));
        } else {
            // The loop variable is a reference into the array, so the subtraction gives the index
            // of the case; with a copy it would be meaningless.
            EXPECT_TRUE(m_session->added.empty()) << "answer " << (&c - cases);
        }
        EXPECT_EQ(ref.Get() == nullptr, c.closes) << "answer " << (&c - cases);
        CUserInfoDlg* profile = Find<CUserInfoDlg>();
        EXPECT_EQ(profile != nullptr, c.profile) << "answer " << (&c - cases);
        if (profile != nullptr) {
            EXPECT_EQ(profile->GetContact(), m_anna);
            // Each screen slides in before the user taps it.
            Tick(5);
            TapOn(Find<CButton>({}, profile));
            Tick(5);
            // With the profile closed, the only "Нет" meant here is the one in the request box,
            // which "Анкета" left open underneath.
            TapOn(Button(u"Нет"));
        }
        // All rounds use the same sender, and an open box keeps another request of that sender
        // from opening one, so each round has to end with none left.
        ASSERT_EQ(Find<CAskDlg>(), nullptr) << "answer " << (&c - cases);
    }
}

// The profile follows a contact of the list; a sender outside it has none.
TEST_F(SessionEvents, TheProfileOfASenderOutsideTheListDoesNotOpen) {
    // The null contact stands for a sender who is not on the list.
    m_session->Deliver(nullptr, u"можно?", true);
    Deliver();
    auto* box = Find<CAuthRequestBox>();
    ASSERT_NE(box, nullptr);
    TapOn(Button(u"Анкета", box));
    EXPECT_EQ(Find<CUserInfoDlg>(), nullptr);
    EXPECT_NE(Find<CAuthRequestBox>(), nullptr);
}

TEST_F(SessionEvents, ASecondRequestOfTheSameSenderWhileItsBoxIsOpenOpensNoOther) {
    m_session->Deliver(m_anna, u"раз", true);
    m_session->Deliver(m_anna, u"два", true);
    m_session->Deliver(m_boris, u"и я", true);
    Deliver();
    EXPECT_EQ(Count<CAuthRequestBox>(), 2);
    // The first box found is Anna's and still shows "раз": her second request neither opened a box
    // nor replaced the text of the first.
    EXPECT_EQ(Text(Find<CAuthRequestBox>()->m_question).find(u"раз") != std::u16string::npos, true);
    m_session->Deliver(m_anna, u"три", true);
    Deliver();
    EXPECT_EQ(Count<CAuthRequestBox>(), 2);

    // Once its box has closed, the sender may ask again (Boris's box is on
    // top and takes the tap).
    ASSERT_EQ(Find<CAuthRequestBox>(
                  [](CAuthRequestBox& b) { return b.GetRequest().from == u"boris@example.ru"; }),
              Win().GetChildren().back());
    TapOn(Button(u"Нет", Win().GetChildren().back()));
    EXPECT_EQ(Count<CAuthRequestBox>(), 1);
    m_session->Deliver(m_boris, u"снова я", true);
    Deliver();
    EXPECT_EQ(Count<CAuthRequestBox>(), 2);
}

TEST_F(SessionEvents, AuthorisingAContactTheListLostOrOneWithoutAGroupSendsNothing) {
    CContact* loner = m_session->AddContactToList(u"loner@example.ru", u"Один", nullptr);
    Deliver();
    m_session->Deliver(loner, u"без группы", true);
    m_session->Deliver(m_boris, u"ушёл", true);
    Deliver();
    // Boris is still on the list when his box opens and is gone when "Да" is tapped, so it is the
    // list at the time of the answer that decides.
    m_session->RemoveFromList(m_boris);
    Deliver();
    m_session->Deliver(nullptr, u"незнакомец", true);
    Deliver();
    ASSERT_EQ(Count<CAuthRequestBox>(), 3);
    // Every box is answered with "Да", so the empty list below shows that the answers themselves
    // sent nothing, not that nobody agreed.
    while (CAuthRequestBox* box = Find<CAuthRequestBox>()) {
        TapOn(Button(u"Да", box));
    }
    EXPECT_TRUE(m_session->added.empty());
}

}  // namespace

namespace {

// The program ends while a contact is still being added (a search that is
// never answered): the box, going with the window, must find its session.
TEST_F(MainWinTest, ClosingWhileAContactIsBeingAddedEndsCleanly) {
    // The account does not connect at the start.
    const int account = StoreAccount(u"me@example.ru", false, true);
    Start();
    StartAddingContact(account, u"anna@example.ru");
    ASSERT_NE(Find<CAddingCntDlg>(), nullptr);
    ASSERT_EQ(Session()->searches, std::vector<std::u16string>{u"anna@example.ru"});
    // Destroying the window takes the open box with it. The sessions have to last until the box is
    // gone and be released by the end of this call, which the empty list shows.
    m_win.reset();
    EXPECT_TRUE(CAccounts::GetInstance()->sessions.empty());
}

}  // namespace
