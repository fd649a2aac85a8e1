// Adding a contact: the screen for one account of the account list, the
// progress box that asks the session's directory, and the outcomes the
// directory can give, against a session that answers when the test says.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CAddContactDlg.h"
#include "app/CAskDlg.h"
#include "imcore/storage/CAccounts.h"
#include "platform/Config.h"
#include "tests/app/FakeAppSession.h"
#include "tests/support/ui/HeadlessRoot.h"
#include "tests/ui/SkinImages.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CMenuBar.h"
#include "ui/CRtfEdit.h"
#include "ui/CShowWidgetButton.h"
#include "ui/CTabSelectBox.h"
#include "ui/CWidgetRef.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

#include <gtest/gtest.h>

namespace {

// The key of the session in the account list and the id the screen is opened with; the two must
// agree for the screen to find its session.
constexpr int kAccountId = 7;
// As the request box gives it back: its line breaks read as CR LF.
const std::u16string kRequestText =
    u"Здравствуйте. \r\nПожалуйста, добавьте меня \r\nв список ваших контактов.";

// A directory entry with just an address and a nickname; the other fields keep their defaults.
ContactInfoRecord Found(const std::u16string& uid, const std::u16string& nickname) {
    ContactInfoRecord record;
    record.uid = uid;
    record.nickname = nickname;
    return record;
}

// Holds the skin, a headless root and the screen under test. A test makes an account, opens the
// screen, types and taps, then has the fake session answer and calls Deliver to let that answer
// reach the widgets. The session has to be in the account list before Open, since the screen is
// given nothing but the account's id.
class AddContactDlgTest : public ::testing::Test {
protected:
    AddContactDlgTest() : m_skin(kBlueSchemeKey, GetScale()) {
        ui.Root().UseColorScheme(&BlueColorScheme());
    }
    // The boxes still speak to their session as they close, and the
    // sessions' events to the root's waiter as they go.
    ~AddContactDlgTest() override {
        // A copy of the child list, because closing a widget can change the root's own list while
        // the loop runs.
        const std::vector<CWidget*> open = ui.Root().GetChildren();
        for (CWidget* widget : open) {
            widget->Close();
        }
        // Comes after the boxes are closed and before the members go, so the sessions still find
        // the root's waiter alive.
        CAccounts::ReleaseInstance();
    }

    // The account's session, in the account list under kAccountId.
    FakeAppSession* MakeAccount(int protocol = kProtocolOvtp) {
        // The account list owns the session and frees it in ReleaseInstance; the pointer handed
        // back is for the test to look at and must not be used after that.
        auto* session = new FakeAppSession;
        session->InstallEvents(ui.Root().GetObjectWaiter());
        session->SetProtocolType(protocol);
        session->SetAccountId(kAccountId);
        CAccounts::GetInstance()->sessions[kAccountId] = session;
        return session;
    }
    // The user's two groups and the three the session keeps for itself.
    FakeAppSession* MakeAccountWithGroups() {
        // Added out of order on purpose: ids 1 and 2 are the user's groups, while 1000001, 1000003
        // and 1000004 are the session's. A chooser that merely copied the list would show five
        // pages and start with the wrong one.
        FakeAppSession* session = MakeAccount();
        session->AddGroup(1000001, u"Без группы");
        session->AddGroup(2, u"Работа");
        session->AddGroup(1000003, u"Телефонные");
        session->AddGroup(1, u"Друзья");
        session->AddGroup(1000004, u"Конференции");
        return session;
    }

    CAddContactDlg* Open() {
        // The root takes the screen. m_screen is a plain pointer that dangles once the screen
        // closes, so tests ask m_screenRef, which turns null then, whether the screen is still
        // there.
        m_screen = ui.Add(new CAddContactDlg(kAccountId));
        m_screenRef.Reset(m_screen);
        return m_screen;
    }

    // Tapped as the user taps: on what the screen shows.
    void TapCentre(CWidget* widget) {
        // A failed ASSERT leaves just this helper, not the test that called it; the failure is
        // recorded and the test's next lines still run.
        ASSERT_NE(widget, nullptr);
        // Painted first so that the tap lands on the widgets as they are laid out now, not as they
        // were before the last change.
        ui.Paint();
        ui.Tap(widget->GetAbsX() + widget->GetWidth() / 2,
               widget->GetAbsY() + widget->GetHeight() / 2);
        ui.Turn(2);
    }
    // `from` limits the search to one widget's subtree. It matters when a box lies over the screen
    // and both could hold the same text; without it the search is not limited to either.
    void TapText(const std::u16string& text, CWidget* from = nullptr) {
        TapCentre(ui.FindByText(text, from));
    }
    void TypeAddress(const std::u16string& address) {
        // Typed keys go to the focused widget, so the address box needs the focus before the text
        // is typed.
        m_screen->GetAddressEdit()->SetFocus();
        ui.Type(address);
    }
    // Lets the session's answer, queued for the GUI thread, run.
    void Deliver() { ui.Turn(3); }

    // Both finders look the box up afresh on each call and give null when there is none, so a test
    // can ask again after a tap without keeping a pointer to a closed box.
    CAddingCntDlg* Progress() { return ui.Find<CAddingCntDlg>(); }
    CAskDlg* Box() { return ui.Find<CAskDlg>(); }
    std::u16string BoxQuestion() {
        CAskDlg* box = Box();
        return box != nullptr ? box->m_question.ToStdString() : u"(no box)";
    }
    // The captions the group chooser offers, in the order of its page buttons. The button is the
    // key to its page; a page that is not a label reads as "?", so it shows up in the comparison
    // rather than being skipped.
    std::vector<std::u16string> Pages() {
        std::vector<std::u16string> texts;
        CTabSelectBox* selector = m_screen->GetGroupSelector();
        for (CButton* button : selector->m_pageButtons) {
            auto* label = dynamic_cast<CLableWidget*>(selector->m_tabWidget->m_pages[button]);
            texts.push_back(label != nullptr ? label->GetText().ToStdString() : u"?");
        }
        return texts;
    }
    int S(int v) const { return v * GetScale(); }

    // Declared before the root, so the skin is built first and destroyed last: the widgets under
    // the root have their images for as long as they live.
    SkinImages m_skin;
    testsupport::HeadlessRoot ui;
    CAddContactDlg* m_screen = nullptr;
    CWidgetRef<CWidget> m_screenRef;
};

TEST_F(AddContactDlgTest, TheScreenOffersOnlyTheUsersOwnGroupsInTheListsOrder) {
    MakeAccountWithGroups();
    Open();
    EXPECT_EQ(Pages(), (std::vector<std::u16string>{u"Друзья", u"Работа"}));
    // The ids run parallel to the captions: the page at index 0 stands for group 1 and the page at
    // index 1 for group 2. The add relies on this pairing to turn the picked page into a group id.
    EXPECT_EQ(m_screen->GetPageGroupIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(m_screen->GetGroupSelector()->m_currentIndex, 0);
    EXPECT_NE(ui.FindByText(u"E-mail", m_screen), nullptr);
    EXPECT_EQ(m_screen->GetRequestEdit()->GetText().ToStdString(), kRequestText);
    EXPECT_TRUE(m_screen->GetAddressEdit()->GetText().IsEmpty());
}

TEST_F(AddContactDlgTest, ControlsSitWhereTheScreenPutsThem) {
    MakeAccountWithGroups();
    Open();
    const int w = ui.Width();
    const int h = ui.Height();
    struct Place {
        const char* name;
        CWidget* widget;
        int x, y, width, height;
    };
    // Worked out for a 240 by 320 root at scale 1: the request box starts at 135 and is 320 - 128
    // - 135 = 57 high, so it ends at 192; the keyboard runs from 193 to 293 and the menu from 295
    // to 320. The keyboard button is centred in the menu's band, at x = (240 - 40) / 2 = 100.
    const Place places[] = {
        {"group selector", m_screen->GetGroupSelector(), S(10), S(35), w - S(20), S(60)},
        {"address", m_screen->GetAddressEdit(), S(10), S(95), w - S(20), S(22)},
        {"request", m_screen->GetRequestEdit(), S(10), S(135), w - S(20), h - S(128) - S(135)},
        {"keyboard", m_screen->GetKeyboard(), S(5), h - S(127), w - S(10), S(100)},
        {"menu", ui.Find<CMenuBar>({}, m_screen), 0, h - S(25), w, S(25)},
        {"keyboard button", ui.Find<CShowWidgetButton>({}, m_screen), (w - S(40)) / 2, h - S(25),
         S(40), S(25)},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        // A missing control ends the test here, before its position is read through a null
        // pointer.
        ASSERT_NE(p.widget, nullptr);
        EXPECT_EQ(p.widget->GetX(), p.x);
        EXPECT_EQ(p.widget->GetY(), p.y);
        EXPECT_EQ(p.widget->GetWidth(), p.width);
        EXPECT_EQ(p.widget->GetHeight(), p.height);
    }
    // The request box ends just above the keyboard.
    EXPECT_LE(m_screen->GetRequestEdit()->GetY() + m_screen->GetRequestEdit()->GetHeight(),
              m_screen->GetKeyboard()->GetY());
}

// The caption of the address field follows the account's protocol, so the caption of the other
// network must be absent as well.
TEST_F(AddContactDlgTest, AnIcqAccountAsksForANumber) {
    MakeAccount(kProtocolIcq);
    Open();
    EXPECT_NE(ui.FindByText(u"Номер ICQ", m_screen), nullptr);
    EXPECT_EQ(ui.FindByText(u"E-mail", m_screen), nullptr);
}

TEST_F(AddContactDlgTest, AnEmptyAddressAsksForOneAndKeepsTheScreenAsItWas) {
    FakeAppSession* session = MakeAccountWithGroups();
    Open();
    // A text that differs from the default, so that the check after the box closes would notice
    // the screen being rebuilt or reset.
    m_screen->GetRequestEdit()->SetText(u"Привет");
    TapText(u"Добавить", m_screen);
    ASSERT_NE(Box(), nullptr);
    // The box hangs on the screen itself, not on the root: the screen stays open beneath it and no
    // search is started.
    EXPECT_EQ(Box()->GetParent(), m_screen);
    EXPECT_EQ(Box()->m_title.ToStdString(), u"Добавление контактаю");
    EXPECT_EQ(BoxQuestion(), u"Введите email пользователя.");
    EXPECT_TRUE(session->searches.empty());
    EXPECT_EQ(Progress(), nullptr);

    TapText(u"Да", Box());
    EXPECT_EQ(Box(), nullptr);
    ASSERT_NE(m_screenRef.Get(), nullptr);
    EXPECT_EQ(m_screen->GetRequestEdit()->GetText().ToStdString(), u"Привет");
    EXPECT_TRUE(m_screen->GetAddressEdit()->GetText().IsEmpty());
}

TEST_F(AddContactDlgTest, AFoundAddressIsAddedToThePickedGroupUnderTheFirstNicknameFound) {
    FakeAppSession* session = MakeAccountWithGroups();
    Open();
    TypeAddress(u"anna@example.ru");
    // One step forward moves the chooser from group 1 at index 0 to group 2 at index 1; the
    // expected add below therefore carries group id 2.
    TapCentre(m_screen->GetGroupSelector()->m_forwardButton);
    ui.Tick(10);
    TapText(u"Добавить", m_screen);

    ASSERT_NE(m_screenRef.Get(), nullptr);
    EXPECT_FALSE(m_screen->IsVisible()) << "the screen waits behind the box";
    CAddingCntDlg* progress = Progress();
    ASSERT_NE(progress, nullptr);
    EXPECT_NE(ui.FindByText(u"Контакт добавляется...", progress), nullptr);
    EXPECT_EQ(session->searches, std::vector<std::u16string>{u"anna@example.ru"});
    // The search comes first and the add waits for its result, so nothing may have been added yet.
    EXPECT_TRUE(session->added.empty());

    // Two entries for the same address, to show that the nickname comes from the first one and the
    // second is ignored.
    const std::vector<ContactInfoRecord> found = {Found(u"anna@example.ru", u"Анна"),
                                                  Found(u"anna@example.ru", u"Другая")};
    // True means that a request was still waiting for this answer. The result is queued, so the
    // add is visible only after Deliver.
    EXPECT_TRUE(session->AnswerSearch(&found));
    Deliver();
    const std::vector<FakeAppSession::AddedContact> expected = {
        {u"anna@example.ru", u"Анна", 2, kRequestText}};
    EXPECT_EQ(session->added, expected);
    EXPECT_EQ(Progress(), nullptr);
    // The default session answers the add at once, so by now both the progress box and the hidden
    // screen are closed and just the notice is left.
    EXPECT_EQ(m_screenRef.Get(), nullptr);
    // The typed address, not the nickname.
    EXPECT_EQ(BoxQuestion(), u"Пользовательanna@example.ru\nуспешно добавлен.");
    TapText(u"Да", Box());
    EXPECT_EQ(Box(), nullptr);
}

// What the session says of the add decides what stays: an add that could
// not go, or got no answer, brings the screen back with what was typed;
// the answer the next sign-on brings after no answer is told then, and an
// add done after all closes the screen, unless another address was typed.
TEST_F(AddContactDlgTest, AnAddThatGotNoAnswerKeepsTheScreenAndTellsTheLateAnswer) {
    const std::u16string kNoReply =
        u"Пользователь anna@example.ru\nне добавлен:\nнет ответа от сервера.";
    const std::u16string kTaken = u"Пользовательanna@example.ru\nуспешно добавлен.";
    struct Case {
        const char* name;
        // The source tells how the answer came about, or that none came; the parameter is the
        // server's verdict and is 0 where there is no verdict.
        std::uintptr_t source;
        std::uintptr_t parameter;
        std::u16string first;
        bool screenBack;
        // The answer of the next sign-on, after no answer; 0 for none.
        std::uintptr_t late;
        // Put into the address box before the late answer; empty leaves the address as it was
        // typed.
        std::u16string retyped;
        std::u16string lateNotice;
        bool screenAfter;
    };
    const Case cases[] = {
        {"not sent", kAnswerNotSent, 0,
         u"Пользователь anna@example.ru\nне добавлен:\nнет подключения к сети.", true, 0, u"", u"",
         true},
        {"refused", kAnswerReceived, kEditRefused,
         u"Пользователь anna@example.ru\nне добавлен:\nсервер отказал.", false, 0, u"", u"", false},
        {"no reply, then done", kAnswerNoReply, 0, kNoReply, true, kEditTaken, u"", kTaken, false},
        {"no reply, then done, another typed", kAnswerNoReply, 0, kNoReply, true, kEditTaken,
         u"boris@example.ru", kTaken, true},
        {"no reply, then not done", kAnswerNoReply, 0, kNoReply, true, kEditNotDone, u"", u"",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts with a fresh account list, so no session, group or recorded add of the
        // round before is counted. A screen left open by an earlier round may still be there,
        // which is why the taps below search from m_screen, the newest one.
        CAccounts::ReleaseInstance();
        FakeAppSession* session = MakeAccountWithGroups();
        // Holds the add back until AnswerAdd is called; otherwise the session would answer by
        // itself and the case could not choose the outcome.
        session->holdAdds = true;
        Open();
        TypeAddress(u"anna@example.ru");
        m_screen->GetRequestEdit()->SetText(u"Привет");
        TapText(u"Добавить", m_screen);
        const std::vector<ContactInfoRecord> found = {Found(u"anna@example.ru", u"Анна")};
        ASSERT_TRUE(session->AnswerSearch(&found));
        Deliver();
        ASSERT_EQ(session->added.size(), 1u);
        // The last argument is true in the cases that send a second answer, so that the fake keeps
        // the add open for it.
        ASSERT_TRUE(session->AnswerAdd(c.source, c.parameter, c.late != 0));
        Deliver();
        EXPECT_EQ(BoxQuestion(), c.first);
        TapText(u"Да", Box());
        ASSERT_EQ(Box(), nullptr);
        // ASSERT, because the lines below read through m_screen, which is valid only while the
        // reference is not null.
        ASSERT_EQ(m_screenRef.Get() != nullptr, c.screenBack);
        if (c.screenBack) {
            EXPECT_TRUE(m_screen->IsVisible());
            EXPECT_EQ(m_screen->GetAddressEdit()->GetText().ToStdString(), u"anna@example.ru");
            EXPECT_EQ(m_screen->GetRequestEdit()->GetText().ToStdString(), u"Привет");
        }
        // While a late answer may still come the progress box can live on unseen, so a hidden box
        // passes here. Where no answer is due, the next check demands that it is gone.
        EXPECT_TRUE(Progress() == nullptr || !Progress()->IsVisible());
        if (c.late == 0) {
            EXPECT_EQ(Progress(), nullptr);
            continue;
        }
        if (!c.retyped.empty()) {
            m_screen->GetAddressEdit()->SetText(c.retyped.c_str());
        }
        // The late verdict arrives as an ordinary received answer; after it the hidden progress
        // box has nothing left to wait for and must be gone, whatever the verdict.
        ASSERT_TRUE(session->AnswerAdd(kAnswerReceived, c.late));
        Deliver();
        EXPECT_EQ(Progress(), nullptr);
        EXPECT_EQ(m_screenRef.Get() != nullptr, c.screenAfter);
        // With no notice expected there is no box to dismiss, so the round ends here.
        if (c.lateNotice.empty()) {
            EXPECT_EQ(Box(), nullptr);
            continue;
        }
        EXPECT_EQ(BoxQuestion(), c.lateNotice);
        TapText(u"Да", Box());
        EXPECT_EQ(Box(), nullptr);
    }
}

TEST_F(AddContactDlgTest, AnAddressTheDirectoryDoesNotKnowIsNotAdded) {
    const std::vector<ContactInfoRecord> none;
    // The session may answer with an empty list or with no list at all. Both mean that nobody was
    // found, and the null one must not be read through.
    const std::vector<ContactInfoRecord>* answers[] = {&none, nullptr};
    for (const std::vector<ContactInfoRecord>* answer : answers) {
        SCOPED_TRACE(answer == nullptr ? "no list" : "empty list");
        CAccounts::ReleaseInstance();
        FakeAppSession* session = MakeAccountWithGroups();
        Open();
        TypeAddress(u"nobody@example.ru");
        TapText(u"Добавить", m_screen);
        ASSERT_NE(Progress(), nullptr);
        EXPECT_TRUE(session->AnswerSearch(answer));
        Deliver();
        // Without an entry there is no nickname to add under, so the flow ends with the notice and
        // no add is sent.
        EXPECT_TRUE(session->added.empty());
        EXPECT_EQ(Progress(), nullptr);
        EXPECT_EQ(BoxQuestion(), u"Пользователь не найден.");
        TapText(u"Да", Box());
        ASSERT_EQ(Box(), nullptr);
    }
}

TEST_F(AddContactDlgTest, WithoutAGroupOfItsOwnTheAccountGetsGroupZero) {
    FakeAppSession* session = MakeAccount();
    // The session's own group is in the list but is not offered, so the chooser is empty and there
    // is no page to take an id from.
    session->AddGroup(1000001, u"Без группы");
    Open();
    EXPECT_TRUE(Pages().empty());
    TypeAddress(u"boris@example.ru");
    TapText(u"Добавить", m_screen);
    const std::vector<ContactInfoRecord> found = {Found(u"boris@example.ru", u"Борис")};
    EXPECT_TRUE(session->AnswerSearch(&found));
    Deliver();
    ASSERT_EQ(session->added.size(), 1u);
    // The add still goes out, with the id that means no group was picked; the second check pins
    // that id to 0.
    EXPECT_EQ(session->added[0].groupId, CAddContactDlg::kNoGroupPickedId);
    EXPECT_EQ(CAddContactDlg::kNoGroupPickedId, 0);
}

// A session that makes a group for a list without one (ICQ's): the
// chooser shows that group, not a blank between its arrows.
TEST_F(AddContactDlgTest, WithoutAGroupTheChooserShowsTheOneTheSessionWillMake) {
    FakeAppSession* session = MakeAccount(kProtocolIcq);
    session->AddGroup(1000001, u"Без группы");
    // The name of a group that does not exist yet. It is shown as a page, but has no id of its
    // own, so the add at the end still carries kNoGroupPickedId.
    session->firstGroupName = u"Общие";
    session->connected = true;
    Open();
    EXPECT_EQ(Pages(), std::vector<std::u16string>{u"Общие"});
    EXPECT_EQ(m_screen->GetGroupSelector()->m_currentIndex, 0);
    // The page list alone would not show that a page is active, so the label the chooser displays
    // is checked too.
    auto* shown =
        dynamic_cast<CLableWidget*>(m_screen->GetGroupSelector()->m_tabWidget->GetActivePage());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetText().ToStdString(), u"Общие");
    TypeAddress(u"100002");
    TapText(u"Добавить", m_screen);
    const std::vector<ContactInfoRecord> found = {Found(u"100002", u"Лена")};
    EXPECT_TRUE(session->AnswerSearch(&found));
    Deliver();
    ASSERT_EQ(session->added.size(), 1u);
    EXPECT_EQ(session->added[0].groupId, CAddContactDlg::kNoGroupPickedId);
}

// "Отмена" before the answer: the answer that comes later finds no box, adds
// nothing and shows nothing; also when it was already on its way.
TEST_F(AddContactDlgTest, AnAnswerAfterCancelReachesNoBox) {
    FakeAppSession* session = MakeAccountWithGroups();
    const std::vector<ContactInfoRecord> found = {Found(u"anna@example.ru", u"Анна")};

    Open();
    TypeAddress(u"anna@example.ru");
    TapText(u"Добавить", m_screen);
    ASSERT_NE(Progress(), nullptr);
    TapText(u"Отмена", Progress());
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_EQ(m_screenRef.Get(), nullptr) << "given up with the add";
    // False: cancelling withdrew the request, so the session has nobody to give the answer to.
    EXPECT_FALSE(session->AnswerSearch(&found));
    Deliver();

    Open();
    TypeAddress(u"anna@example.ru");
    TapText(u"Добавить", m_screen);
    ASSERT_NE(Progress(), nullptr);
    // The other order: the answer is accepted and queued while the box is open, and the box closes
    // before the queue runs. Calling Deliver before Close would test the ordinary add instead.
    EXPECT_TRUE(session->AnswerSearch(&found));
    Progress()->Close();
    Deliver();

    EXPECT_TRUE(session->added.empty());
    EXPECT_EQ(Box(), nullptr);
}

// An address already in the list, on either network and in any case,
// is said to be there; nothing is asked of the directory or sent, and the
// screen stays for another address.
TEST_F(AddContactDlgTest, AnAddressAlreadyInTheListIsNotAddedAgain) {
    struct Case {
        int protocol;
        std::u16string listed;
        std::u16string typed;
    };
    // The first pair differs only in letter case, so a plain string comparison would miss it and
    // start a search.
    const Case cases[] = {
        {kProtocolOvtp, u"anna@example.ru", u"Anna@Example.ru"},
        {kProtocolIcq, u"123456", u"123456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        CAccounts::ReleaseInstance();
        FakeAppSession* session = MakeAccount(c.protocol);
        CContactGroup* friends = session->AddGroup(1, u"Друзья");
        session->AddContactToList(c.listed, u"Анна", friends);
        Open();
        TypeAddress(c.typed);
        TapText(u"Добавить", m_screen);
        EXPECT_EQ(Progress(), nullptr);
        ASSERT_NE(Box(), nullptr);
        EXPECT_EQ(Box()->GetParent(), m_screen);
        EXPECT_EQ(Box()->m_title.ToStdString(), u"Добавление контактаю");
        EXPECT_EQ(BoxQuestion(), u"Пользователь " + c.typed + u"\nуже есть в списке контактов.");
        EXPECT_TRUE(session->searches.empty());
        EXPECT_TRUE(session->added.empty());
        TapText(u"Да", Box());
        EXPECT_EQ(Box(), nullptr);
        ASSERT_NE(m_screenRef.Get(), nullptr);
        // The screen is meant to stay open, so the round closes it itself, and one turn lets the
        // closing finish before the next round replaces the account list.
        m_screen->Close();
        ui.Turn();
    }
}

// The contact came into the list while the directory was asked.
TEST_F(AddContactDlgTest, AnAddressListedWhileTheDirectoryWasAskedIsNotAddedAgain) {
    FakeAppSession* session = MakeAccountWithGroups();
    Open();
    TypeAddress(u"anna@example.ru");
    TapText(u"Добавить", m_screen);
    ASSERT_NE(Progress(), nullptr);
    // Listed after the check made at the tap has passed, so only a second check, made when the
    // directory answers, can stop the add. The contact is put in without a group.
    session->AddContactToList(u"anna@example.ru", u"Анна", nullptr);
    const std::vector<ContactInfoRecord> found = {Found(u"anna@example.ru", u"Анна")};
    EXPECT_TRUE(session->AnswerSearch(&found));
    Deliver();
    EXPECT_TRUE(session->added.empty());
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_EQ(BoxQuestion(), u"Пользователь anna@example.ru\nуже есть в списке контактов.");
}

// A contact the user deleted stays listed until the server answers the
// deletion. Added again meanwhile, she is added, not said to be there:
// when "Добавить" is tapped and when the directory answers.
TEST_F(AddContactDlgTest, AContactWhoseDeletionIsOpenIsAddedAgain) {
    FakeAppSession* session = MakeAccount(kProtocolIcq);
    CContactGroup* friends = session->AddGroup(1, u"Друзья");
    session->AddContactToList(u"100003", u"Вера", friends);
    // The contact is still in the list, and this entry alone sets it apart from one that is really
    // there. Both checks must look at it: one at the tap, one at the answer.
    session->openDeletions = {u"100003"};
    session->connected = true;
    Open();
    TypeAddress(u"100003");
    TapText(u"Добавить", m_screen);
    // If the add was wrongly refused, the failure message shows the notice's text, turned into
    // UTF-8 (code page 65001) so that the test log can print it.
    ASSERT_NE(Progress(), nullptr) << ZENTO_CString(BoxQuestion()).ToMultiByte(65001);
    EXPECT_EQ(session->searches, std::vector<std::u16string>{u"100003"});
    const std::vector<ContactInfoRecord> found = {Found(u"100003", u"Вера")};
    EXPECT_TRUE(session->AnswerSearch(&found));
    Deliver();
    // Group 1 is the single page of the chooser, so it is picked without a tap.
    EXPECT_EQ(session->added,
              (std::vector<FakeAppSession::AddedContact>{{u"100003", u"Вера", 1, kRequestText}}));
    EXPECT_EQ(BoxQuestion(), u"Пользователь100003\nуспешно добавлен.");
}

// A session that never answers (the ICQ directory) leaves the box open.
TEST_F(AddContactDlgTest, TheProgressBoxWaitsForTheAnswerWithoutATimeLimit) {
    MakeAccountWithGroups();
    Open();
    TypeAddress(u"123456");
    TapText(u"Добавить", m_screen);
    // No answer is given in all these ticks; the box must neither close by itself nor turn into an
    // error notice. The cancel button is then the way out.
    ui.Tick(600);
    EXPECT_NE(Progress(), nullptr);
    TapText(u"Отмена", Progress());
    EXPECT_EQ(Progress(), nullptr);
}

TEST_F(AddContactDlgTest, TheKeyboardButtonGivesTheRequestBoxTheKeyboardsRoom) {
    MakeAccountWithGroups();
    Open();
    CRtfEdit* request = m_screen->GetRequestEdit();
    // The height with the keyboard shown is the base for both checks. Hiding the keyboard adds its
    // scaled height of 100, and the second tap must give back exactly the first height, so
    // repeated taps do not let the box grow or shrink.
    const int shown = request->GetHeight();
    auto* button = ui.Find<CShowWidgetButton>({}, m_screen);
    TapCentre(button);
    EXPECT_FALSE(m_screen->GetKeyboard()->IsVisible());
    EXPECT_EQ(request->GetHeight(), shown + S(100));
    TapCentre(button);
    EXPECT_TRUE(m_screen->GetKeyboard()->IsVisible());
    EXPECT_EQ(request->GetHeight(), shown);
}

TEST_F(AddContactDlgTest, BackClosesTheScreenWithoutAsking) {
    FakeAppSession* session = MakeAccountWithGroups();
    Open();
    // An address is typed first, so that leaving discards real input: the screen must still close
    // at once, with no search started and no progress box.
    TypeAddress(u"anna@example.ru");
    TapText(u"Назад", m_screen);
    EXPECT_EQ(m_screenRef.Get(), nullptr);
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_TRUE(session->searches.empty());
}

}  // namespace
