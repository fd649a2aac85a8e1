// The main window with the real OVTP session against the fake server, which
// insists on this client's strings at login.
#include <chrono>

#include "ovtp/OvtpProtocolFactory.h"
#include "tests/app/MainWinFixture.h"
#include "tests/support/OvtpLoopbackSession.h"

namespace {

namespace ov = peers::ovtp;

class MainWinOvtp : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        RegisterOvtpProtocolFactory();
        ov::Scenario scenario = ov::MakeScenario("contact-list");
        scenario.requiredClient = ov::VelotakClientStrings();
        scenario.accounts["known@example.ru"] = ov::Account{"right"};
        m_server = std::make_unique<ov::FakeOvtpServer>(scenario);
        ASSERT_TRUE(m_server->Start());
        testsupport::PointRedirectAt(*m_server);
    }
    void TearDown() override {
        MainWinTest::TearDown();
        testsupport::ClearRedirect();
        m_server.reset();
    }

    // Turns the loop, sleeping on its handles, until done says so; false
    // when a minute went by (a hang, not a slow machine).
    bool TurnUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            m_win->RunTurn();
            std::vector<platform::HANDLE> handles = m_win->GetWaiter().GetHandles();
            const platform::DWORD got = platform::WaitForMultipleObjects(
                static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE, 50);
            if (got < handles.size()) {
                m_win->GetWaiter().Dispatch(handles[got]);
            }
        }
        return true;
    }

    std::unique_ptr<ov::FakeOvtpServer> m_server;
};

TEST_F(MainWinOvtp, TheSessionLogsInWithTheClientStringsAndItsListReachesTheScreen) {
    StoreAccount(u"me@example.ru", true, true);
    CMainWin* win = Start();
    ASSERT_TRUE(TurnUntil([&] { return !win->GetContactList()->GetUids().empty(); }));
    EXPECT_NE(m_server->WaitForLogin("me@example.ru", std::chrono::seconds(0)), nullptr);
    EXPECT_TRUE(m_server->Violations().empty());
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
}

TEST_F(MainWinOvtp, AWrongPasswordOpensTheLoginErrorBoxWithTheServersAnswer) {
    StoreAccount(u"known@example.ru", true, true, u"wrong");
    Start();
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() != nullptr; }));
    EXPECT_EQ(Text(Find<CAskDlg>()->m_question),
              u"Неправильное имя пользователя\nи/или пароль для known@example.ru\nответ "
              u"сервера:Неверное имя или пароль");
    EXPECT_TRUE(m_server->Violations().empty());
}

TEST_F(MainWinOvtp, TheServerRefusesALoginThatAnnouncesAnotherClient) {
    Start();
    auto session =
        testsupport::MakeLoopbackSession(Win().GetWaiter(), testsupport::LoopbackTimings());
    session->SetClientInfo({u"Other 1.0", u"ru", u"client=\"other\""});
    Win().SubscribeSession(session.get());
    session->SetStatus({StatusEntry(ImStatusOnline)});
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() != nullptr; }));
    EXPECT_NE(Text(Find<CAskDlg>()->m_question).find(u"ответ сервера:Неизвестный клиент"),
              std::u16string::npos);
    EXPECT_FALSE(m_server->Violations().empty());
    session->Disconnect();
    session.reset();
}

}  // namespace
