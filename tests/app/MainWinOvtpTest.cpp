// The main window with the real OVTP session against the fake server, which
// insists on this client's strings at login.
#include <chrono>

#include "app/CAddContactDlg.h"
#include "imcore/storage/CAccounts.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "tests/app/MainWinFixture.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "ui/CRtfEdit.h"

namespace {

namespace ov = peers::ovtp;

// Each test gets its own server, and the sessions reach it through a redirect. A test changes the
// scenario and stores its account before Start, because an account stored with its second argument
// true signs in with no further call.
class MainWinOvtp : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        RegisterOvtpProtocolFactory();
        // The server is built from this scenario, so the client strings and the account go in
        // first; tests change it later through UpdateScenario. The password "right" is what makes
        // a sign-in with "wrong" fail.
        ov::Scenario scenario = ov::MakeScenario("contact-list");
        scenario.requiredClient = ov::VelotakClientStrings();
        scenario.accounts["known@example.ru"] = ov::Account{"right"};
        m_server = std::make_unique<ov::FakeOvtpServer>(scenario);
        ASSERT_TRUE(m_server->Start());
        testsupport::PointRedirectAt(*m_server);
    }
    void TearDown() override {
        // The base goes first, while the redirect and the server still stand, so whatever it
        // closes still has its peer. The server goes last.
        MainWinTest::TearDown();
        testsupport::ClearRedirect();
        m_server.reset();
    }

    std::unique_ptr<ov::FakeOvtpServer> m_server;
};

TEST_F(MainWinOvtp, TheSessionLogsInWithTheClientStringsAndItsListReachesTheScreen) {
    StoreAccount(u"me@example.ru", true, true);
    CMainWin* win = Start();
    ASSERT_TRUE(TurnUntil([&] { return !win->GetContactList()->GetUids().empty(); }));
    // Zero seconds are enough: the contacts on screen came from the server, so the login is
    // already behind them.
    EXPECT_NE(m_server->WaitForLogin("me@example.ru", std::chrono::seconds(0)), nullptr);
    // Announcing other client strings leaves an entry here, so an empty list means that the
    // strings matched.
    EXPECT_TRUE(m_server->Violations().empty());
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
}

// A server that takes the connection and never answers: the sign-in hangs,
// and all that while the account's button shows it connecting.
TEST_F(MainWinOvtp, ASignInThatHangsShowsConnectingOnTheStatusButtonFromTheStart) {
    // Set before Start, or the server could answer the first hello and the sign-in would move on.
    m_server->UpdateScenario([](ov::Scenario& s) { s.answerHello = false; });
    StoreAccount(u"me@example.ru", true, true);
    CMainWin* win = Start();
    ASSERT_NE(win->GetStatusBar(), nullptr);
    CStatusButton* button = nullptr;
    for (CButton* each : win->GetStatusBar()->GetButtonBar()->m_buttons) {
        // The bar holds plain CButton pointers, so the cast picks out the status button; one
        // account is stored here.
        if (auto* status = dynamic_cast<CStatusButton*>(each)) {
            button = status;
        }
    }
    ASSERT_NE(button, nullptr);
    // Checked before the test turns the loop, then again once the server has the connection, so
    // both ends of the wait are covered.
    EXPECT_EQ(button->GetShownStatus(), ImStatusConnecting);
    ASSERT_NE(m_server->WaitForConnection(std::chrono::seconds(5)), nullptr);
    Turn(2);
    EXPECT_EQ(button->GetShownStatus(), ImStatusConnecting);
}

TEST_F(MainWinOvtp, AWrongPasswordOpensTheLoginErrorBoxWithTheServersAnswer) {
    StoreAccount(u"known@example.ru", true, true, u"wrong");
    Start();
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() != nullptr; }));
    EXPECT_EQ(Text(Find<CAskDlg>()->m_question),
              u"Неправильное имя пользователя\nи/или пароль для known@example.ru\nответ "
              u"сервера:Неверное имя или пароль");
    // A refused password is an ordinary answer, not a breach of the protocol.
    EXPECT_TRUE(m_server->Violations().empty());
}

TEST_F(MainWinOvtp, TheServerRefusesALoginThatAnnouncesAnotherClient) {
    Start();
    auto session =
        testsupport::MakeLoopbackSession(Win().GetWaiter(), testsupport::LoopbackTimings());
    // No account is stored, so the test owns the session and can replace its strings before
    // SetStatus starts the login.
    session->SetClientInfo({u"Other 1.0", u"ru", u"client=\"other\""});
    // Subscribed before the sign-in, so that the refusal reaches the window and opens its box.
    Win().SubscribeSession(session.get());
    session->SetStatus({StatusEntry(ImStatusOnline)});
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() != nullptr; }));
    EXPECT_NE(Text(Find<CAskDlg>()->m_question).find(u"ответ сервера:Неизвестный клиент"),
              std::u16string::npos);
    EXPECT_FALSE(m_server->Violations().empty());
    session->Disconnect();
    session.reset();
}

// The screen opened before the account's list has come offers no group;
// the contact then goes with group 0, which is the server's first group: a
// list always has one (the session refuses a list without groups).
TEST_F(MainWinOvtp, AContactAddedWithoutAPickedGroupGoesToTheServersFirstGroup) {
    m_server->UpdateScenario([](ov::Scenario& s) {
        s.contactList = ov::ContactList{};
        s.contactList->groups = {{0, u"Общие"}, {0, u"Работа"}};
        s.afterLogin.clear();
    });
    // The false keeps the account offline until SetStatus below, so the screen opens with no
    // groups to offer.
    const int account = StoreAccount(u"me@example.ru", false, true);
    Start();
    IIm* session = CAccounts::GetInstance()->FindSession(account);
    ASSERT_NE(session, nullptr);
    auto* screen = new CAddContactDlg(account);
    Win().AddChild(screen);
    EXPECT_TRUE(screen->GetPageGroupIds().empty());

    session->SetStatus({StatusEntry(ImStatusOnline)});
    // Adding waits for the list, so that group 0 has a group to stand for.
    ASSERT_TRUE(TurnUntil([&] { return session->GetConnectionStage() == ImStageListReceived; }));
    screen->GetAddressEdit()->SetText(u"ivan@example.ru");
    screen->StartAdding();
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() != nullptr; }));
    EXPECT_EQ(Text(Find<CAskDlg>()->m_question), u"Пользовательivan@example.ru\nуспешно добавлен.");

    const auto packet = m_server->WaitForPacket(ov::code::kAddContact, std::chrono::seconds(20));
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->bodyError, "");
    const auto add = ov::DecodeAddContact(packet->body);
    ASSERT_TRUE(add) << add.error;
    EXPECT_EQ(add->groupId, 0u);
    EXPECT_EQ(add->address, "ivan@example.ru");
    // Only the address was typed; the packet must carry a nickname all the same.
    EXPECT_EQ(add->nickname, u"Иван");
    EXPECT_TRUE(m_server->Violations().empty());
    // The session files the contact under that group too.
    CCntList* list = session->GetContactList();
    // Held from the search until the group's name is read, as both are raw pointers reached
    // through the list.
    ZENTO_CAutoCriticalSection guard(&list->lock);
    CContact* ivan = list->FindContact(u"ivan@example.ru");
    ASSERT_NE(ivan, nullptr);
    ASSERT_NE(ivan->group, nullptr);
    EXPECT_EQ(ivan->group->nickname, u"Общие");
    session->Disconnect();
}

}  // namespace
