// A password the server no longer takes: the user sees why, mends it on the
// account screen and signs in; the account and the history stay stored.
#include "app/CAskPassConnectDlg.h"
#include "screens/CAccountsDlg.h"
#include "screens/CSplashPromtAccountDlg.h"
#include "tests/flows/FlowFixture.h"

namespace flows {
namespace {

// The first two tests put an account in storage before Start, so the program finds a saved
// password to try; the last one types its account into the screen. The three share the exact text
// of the refusal.
class WrongPasswordFlow : public FlowTest {
protected:
    // An earlier run's account, with its password saved, and one message.
    int StoreEarlierRun(const std::u16string& password) {
        // The account is stored before the message because the message carries its id. The tests
        // later compare the same id with the account screen and the stored logins.
        const int id = StoreAccount(u"me@velotak.ru", true, true, password);
        HistoryMsgRecord message;
        message.message_from = u"anna@example.ru";
        message.message_to = u"me@velotak.ru";
        // The sender equals message_from and the account's own address is the recipient, which
        // makes this an incoming message.
        message.sender = u"anna@example.ru";
        message.message = u"старое сообщение";
        message.account = id;
        message.time = 1;
        CHistoryStorage::GetInstance()->AddMessage(message);
        // The commit comes before the tests call Start, so the message is in place when the
        // program begins its run.
        CHistoryStorage::GetInstance()->Commit();
        return id;
    }
    // The comparison covers the whole question, line breaks, address and server answer included.
    // The last two literals join into one sentence, so the blank after "Неверное" has to stay.
    const std::u16string kRefused =
        u"Неправильное имя пользователя\nи/или пароль для me@velotak.ru\nответ сервера:Неверное "
        u"имя или пароль";
};

TEST_F(WrongPasswordFlow, TheRefusalLeadsToTheAccountScreenAndTheMendedPasswordSignsIn) {
    StartServer(FlowScenario());
    const int id = StoreEarlierRun(u"old");
    Start();

    // The box comes out of a sign-in attempt, so it is waited for. The ASSERT also guards the
    // lines below, which dereference Box().
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(Text(Box()->m_question), kRefused);
    EXPECT_EQ(Text(Box()->m_note), u"Изменить учетную запись?");
    // A zero wait asks just for a login that has already happened. Null here means the server has
    // accepted none, and the same call gives non-null once the password is mended.
    EXPECT_EQ(m_server->WaitForLogin("me@velotak.ru", std::chrono::seconds(0)), nullptr);
    EXPECT_TRUE(Win().GetContactList()->GetUids().empty());

    TapAndSettle(Button(u"Да", Box()));
    EXPECT_EQ(Box(), nullptr);
    auto* screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    // The equal id shows that the screen edits the stored account instead of starting a new one.
    EXPECT_EQ(screen->GetAccountId(), id);
    EXPECT_EQ(Text(screen->GetLoginEdit()->GetText()), u"me");
    EXPECT_EQ(Text(screen->GetPasswordEdit()->GetText()), u"old");

    Paint();
    TapOn(screen->GetPasswordEdit());
    // Three presses for the three letters of "old"; a letter left over would join "secret" and
    // fail the next check.
    PressBackspace(3);
    Type(u"secret");
    EXPECT_EQ(Text(screen->GetPasswordEdit()->GetText()), u"secret");
    TapAndSettle(PictureButton(screen, kSaveImage));
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);

    // A changed account waits for the user to connect it.
    Paint();
    EXPECT_TRUE(Win().GetContactsPage()->ShowsHint());
    TapAndSettle(Item(ContactsMenu(), u"Меню"));
    Choose(FrontMenu(), u"Подключить/Отключить");
    // The contact's row is the sign that the sign-in went through, since the list was empty while
    // the password was refused.
    ASSERT_TRUE(TurnUntil([&] { return Row(u"anna@example.ru") != nullptr; }));
    EXPECT_EQ(Box(), nullptr);
    EXPECT_NE(m_server->WaitForLogin("me@velotak.ru", std::chrono::seconds(0)), nullptr);
    // The saved password is used, so the user is not asked for it again.
    EXPECT_EQ(Find<CAskPassConnectDlg>(), nullptr);

    // Nothing stored was lost: one account, its new password, the history.
    const std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
    // ASSERT, because the lines below index the first login. The count also catches an edit stored
    // as a second account.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].id, id);
    EXPECT_EQ(logins[0].login, u"me@velotak.ru");
    EXPECT_EQ(logins[0].password, u"secret");
    EXPECT_TRUE(logins[0].fSavePassword);
    // The password is sealed in the file, the login is not.
    EXPECT_TRUE(FileHolds(u"me@velotak.ru"));
    // The login found just above shows that the search can see plain text in the file, which gives
    // this miss its meaning.
    EXPECT_FALSE(FileHolds(u"secret"));
    EXPECT_EQ(StoredWith(u"anna@example.ru"), std::vector<std::u16string>{u"старое сообщение"});
    EXPECT_TRUE(m_server->Violations().empty());
}

TEST_F(WrongPasswordFlow, DecliningTheChangeKeepsTheAccountAndTheHistoryAsTheyWere) {
    StartServer(FlowScenario());
    const int id = StoreEarlierRun(u"old");
    Start();
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(Text(Box()->m_question), kRefused);
    TapAndSettle(Button(u"Нет", Box()));
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);
    Paint();
    EXPECT_TRUE(Win().GetContactsPage()->ShowsHint());

    const std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].id, id);
    // Declining leaves even the refused password as it was.
    EXPECT_EQ(logins[0].password, u"old");
    EXPECT_EQ(StoredWith(u"anna@example.ru"), std::vector<std::u16string>{u"старое сообщение"});
}

// The same refusal on the very first start, right after the welcome: the
// account typed there is kept, and mending its password signs in.
TEST_F(WrongPasswordFlow, AWrongPasswordTypedAtTheFirstStartIsMendedTheSameWay) {
    // No account is stored beforehand, so the run opens with the welcome screen, whose button
    // leads to an empty account screen.
    StartServer(FlowScenario());
    Start();
    TapAndSettle(Find<CSplashPromtAccountDlg>()->GetContinueButton());
    auto* account = Find<CAccountsDlg>();
    ASSERT_NE(account, nullptr);
    TypeInto(account->GetLoginEdit(), u"me");
    TypeInto(account->GetPasswordEdit(), u"typo");
    TapAndSettle(PictureButton(account, kSaveImage));
    // This box follows the saving and comes before the refusal. It must be answered first, so that
    // the wait below meets the refusal box, which its text confirms.
    TapAndSettle(Button(u"Да", Box()));

    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(Text(Box()->m_question), kRefused);
    TapAndSettle(Button(u"Да", Box()));
    auto* screen = Find<CAccountsDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Text(screen->GetLoginEdit()->GetText()), u"me");
    EXPECT_EQ(Text(screen->GetPasswordEdit()->GetText()), u"typo");
    Paint();
    TapOn(screen->GetPasswordEdit());
    // Four presses for the four letters of "typo".
    PressBackspace(4);
    Type(u"secret");
    TapAndSettle(PictureButton(screen, kSaveImage));
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);

    TapAndSettle(Item(ContactsMenu(), u"Меню"));
    Choose(FrontMenu(), u"Подключить/Отключить");
    ASSERT_TRUE(TurnUntil([&] { return Row(u"anna@example.ru") != nullptr; }));
    EXPECT_EQ(Box(), nullptr);
    const std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].login, u"me@velotak.ru");
    EXPECT_EQ(logins[0].password, u"secret");
    EXPECT_TRUE(m_server->Violations().empty());
}

}  // namespace
}  // namespace flows
