// The main window with the real OVTP session against the demo network of
// `make run`: the demo's contacts reach the contact list, with their
// presence, and follow its changes.
#include <chrono>

#include "app/CContactWidget.h"
#include "app/CGroupWidject.h"
#include "app/CStatusBar.h"
#include "foundation/AvatarPaths.h"
#include "icq/session/IcqProtocolFactory.h"
#include "imcore/ProtocolFactory.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "tests/app/MainWinFixture.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "tools/localnet/DemoNetwork.h"

namespace {

class MainWinLocalnet : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        RegisterOvtpProtocolFactory();
        localnet::DemoOptions options;
        options.presenceEvery = localnet::Millis(0);
        options.typingEvery = localnet::Millis(0);
        m_network = std::make_unique<localnet::DemoNetwork>(options);
        ASSERT_TRUE(m_network->Start());
        platform::SetConfigOverride("OVTP_REDIRECT_HOST", "127.0.0.1");
        platform::SetConfigOverride("OVTP_REDIRECT_PORTS",
                                    std::to_string(m_network->redirectPort()));
        platform::SetConfigOverride(kAvatarUrlKey, "http://127.0.0.1:9/");
        platform::SetConfigOverride("ICQ_LOGIN_SERVERS",
                                    "127.0.0.1:" + std::to_string(m_network->icqLoginPort()));
    }
    void TearDown() override {
        MainWinTest::TearDown();
        testsupport::ClearRedirect();
        platform::ClearConfigOverride(kAvatarUrlKey);
        platform::ClearConfigOverride("ICQ_LOGIN_SERVERS");
        m_network.reset();
    }

    // A network whose contacts change presence and type all the time.
    void RestartBusyNetwork() {
        m_network.reset();
        localnet::DemoOptions options;
        options.presenceEvery = localnet::Millis(20);
        options.typingEvery = localnet::Millis(30);
        options.replyDelay = localnet::Millis(5);
        m_network = std::make_unique<localnet::DemoNetwork>(options);
        ASSERT_TRUE(m_network->Start());
        platform::SetConfigOverride("OVTP_REDIRECT_PORTS",
                                    std::to_string(m_network->redirectPort()));
        platform::SetConfigOverride("ICQ_LOGIN_SERVERS",
                                    "127.0.0.1:" + std::to_string(m_network->icqLoginPort()));
    }
    int StoreIcqAccount() {
        LoginRecord icq;
        icq.protocol = kProtocolIcq;
        icq.login = u"123456";
        icq.password = u"secret";
        icq.fAutoConnect = true;
        icq.fSavePassword = true;
        CHistoryStorage::GetInstance()->AddLogin(icq);
        return icq.id;
    }

    std::unique_ptr<localnet::DemoNetwork> m_network;
};

TEST_F(MainWinLocalnet, TheDemoContactsShowInTheirGroupsWithTheirPresence) {
    StoreAccount(u"me@velotak.demo", true, true);
    CMainWin* win = Start();
    CCntListWidget* list = win->GetContactList();
    ASSERT_TRUE(TurnUntil([&] { return list->FindRow(u"echo@velotak.demo") != nullptr; }));
    Turn(3);
    Paint();
    const std::vector<std::u16string> shown = list->GetUids();
    EXPECT_GE(shown.size(), 19u);
    for (const char16_t* name : {u"Друзья", u"Работа", u"Семья", u"Учёба"}) {
        EXPECT_NE(Find<CGroupWidject>([&](CGroupWidject& group) {
                      return Text(group.GetHeader()->GetText()) == std::u16string(name) + u" (";
                  }),
                  nullptr);
    }
    // The echo is always there to answer: online, with a status picture.
    CContactWidget* echo = list->FindRow(u"echo@velotak.demo");
    EXPECT_EQ(Text(echo->GetStatusLabel()->GetText()).substr(0, 6), u"В сети");
    EXPECT_NE(echo->GetStatusImage()->m_image, nullptr);
    EXPECT_FALSE(win->GetContactsPage()->ShowsHint());
    if (const char* dump = std::getenv("VELOTAK_LOCALNET_PICTURE")) {
        testsupport::WritePng(dump, View());
    }
}

// An ICQ account beside the OVTP one: both sign on to the demo network and
// their contacts share the list, each with its presence.
TEST_F(MainWinLocalnet, AnIcqAccountSignsOnBesideTheOvtpOne) {
    RegisterIcqProtocolFactory();
    StoreAccount(u"me@velotak.demo", true, true);
    LoginRecord icq;
    icq.protocol = kProtocolIcq;
    icq.login = u"123456";
    icq.password = u"secret";
    icq.fAutoConnect = true;
    icq.fSavePassword = true;
    CHistoryStorage::GetInstance()->AddLogin(icq);
    CMainWin* win = Start();
    CCntListWidget* list = win->GetContactList();
    ASSERT_TRUE(TurnUntil([&] {
        return list->FindRow(u"echo@velotak.demo") != nullptr &&
               list->FindRow(u"100006") != nullptr;
    }));
    ASSERT_TRUE(TurnUntil([&] {
        return Text(list->FindRow(u"100006")->GetStatusLabel()->GetText()).substr(0, 6) ==
               u"В сети";
    }));
    Paint();
    // One status-bar button per account.
    EXPECT_NE(Find<CStatusButton>([](CStatusButton& b) {
                  return b.GetSession() != nullptr &&
                         b.GetSession()->GetProtocolType() == kProtocolIcq;
              }),
              nullptr);
    EXPECT_NE(Find<CStatusButton>([](CStatusButton& b) {
                  return b.GetSession() != nullptr &&
                         b.GetSession()->GetProtocolType() == kProtocolOvtp;
              }),
              nullptr);
}

// Both sessions busy with presence and typing: the ICQ account is deleted
// while its chat, rows and status button show it, then the window closes
// with the OVTP session still connected and its events still coming.
TEST_F(MainWinLocalnet, AnAccountDeletedAndTheWindowClosedWhileSessionsAreBusy) {
    RegisterIcqProtocolFactory();
    RestartBusyNetwork();
    StoreAccount(u"me@velotak.demo", true, true);
    const int icqAccount = StoreIcqAccount();
    CMainWin* win = Start();
    CCntListWidget* list = win->GetContactList();
    ASSERT_TRUE(TurnUntil([&] {
        return list->FindRow(u"echo@velotak.demo") != nullptr &&
               list->FindRow(u"100006") != nullptr;
    }));
    win->ShowChat(list->FindRow(u"100006")->GetContact());
    win->ShowChat(list->FindRow(u"echo@velotak.demo")->GetContact());
    win->ShowContactsTab();
    Paint();
    ASSERT_GE(win->GetOpenDialogs()->GetChatCount(), 2u);

    CAccounts::GetInstance()->RemoveAccount(icqAccount);
    ASSERT_TRUE(TurnUntil([&] { return list->FindRow(u"100006") == nullptr; }));
    // A while of presence and typing on the account that is left.
    int turns = 0;
    ASSERT_TRUE(TurnUntil([&] { return ++turns > 40; }));
    Paint();
    EXPECT_NE(list->FindRow(u"echo@velotak.demo"), nullptr);

    m_win.reset();
    EXPECT_TRUE(CAccounts::GetInstance()->sessions.empty());
}

}  // namespace
