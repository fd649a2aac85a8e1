// Typing flags and the avatar pass: timers of the same period that must not
// end one another, and a typing flag that outlives its contact's account.
#include "tests/app/MainWinFixture.h"

namespace {

// Counts the avatar passes the window's timer runs.
class CCountingMainWin : public CMainWin {
public:
    void LoadAvatars() override { ++passes; }
    int passes = 0;
};

class TypingFlags : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        StoreAccount(u"me@example.ru", true, true);
        m_win = Start<CCountingMainWin>();
        m_session = Session();
        ASSERT_NE(m_session, nullptr);
        CContactGroup* group = m_session->AddGroup(1, u"Все");
        m_anna = m_session->AddContactToList(u"anna@example.ru", u"Анна", group);
        m_boris = m_session->AddContactToList(u"boris@example.ru", u"Борис", group);
        Deliver();
    }

    bool Typing(CContact* contact) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        return contact->typing != 0;
    }

    CCountingMainWin* m_win = nullptr;
    FakeAppSession* m_session = nullptr;
    CContact* m_anna = nullptr;
    CContact* m_boris = nullptr;
};

TEST_F(TypingFlags, ANoticeSetsTheFlagForAHundredTicksAndReachesNoChat) {
    m_session->Deliver(m_anna, u"", false, true);
    Deliver();
    EXPECT_TRUE(Typing(m_anna));
    EXPECT_EQ(Win().GetOpenDialogs()->GetChatCount(), 0u);
    Tick(CMainWin::kTypingTicks - 1);
    EXPECT_TRUE(Typing(m_anna));
    Tick();
    EXPECT_FALSE(Typing(m_anna));
    EXPECT_EQ(Win().GetTypingFlags().Count(), 0u);
}

TEST_F(TypingFlags, EachNoticeCountsItsOwnTicksAndTheAvatarPassGoesOn) {
    m_session->Deliver(m_anna, u"", false, true);
    Deliver();
    Tick(40);
    m_session->Deliver(m_boris, u"", false, true);
    Deliver();
    Tick(60);
    // Anna's time is up; Boris's notice came 40 ticks later.
    EXPECT_FALSE(Typing(m_anna));
    EXPECT_TRUE(Typing(m_boris));
    Tick(40);
    EXPECT_FALSE(Typing(m_boris));
    // The pass of the same period still runs every 100 ticks.
    const int before = m_win->passes;
    Tick(CMainWin::kAvatarPassTicks);
    EXPECT_EQ(m_win->passes, before + 1);
}

TEST_F(TypingFlags, AMessageClearsTheFlagAtOnce) {
    m_session->Deliver(m_anna, u"", false, true);
    Deliver();
    m_session->Deliver(m_anna, u"готово");
    Deliver();
    EXPECT_FALSE(Typing(m_anna));
    EXPECT_EQ(Win().GetTypingFlags().Count(), 0u);
}

TEST_F(TypingFlags, TheFlagOfAContactWhoseAccountWentIsNotTouched) {
    m_session->Deliver(m_anna, u"", false, true);
    Deliver();
    CAccounts::GetInstance()->RemoveAccount(Session()->GetAccountId());
    Deliver();
    Tick(CMainWin::kTypingTicks);
    // The contact object lives on in its keep; nothing cleared its flag.
    EXPECT_TRUE(Typing(m_anna));
    EXPECT_EQ(Win().GetTypingFlags().Count(), 0u);
}

}  // namespace
