// The first start of the program in an empty folder: the welcome, the new
// account, the sign-in, the server's contacts, a chat both ways, and a
// message of another contact waiting under the "Диалоги" badge.
#include "screens/CAccountsDlg.h"
#include "screens/CSplashPromtAccountDlg.h"
#include "tests/app/ScreenSizes.h"
#include "tests/flows/FlowFixture.h"

namespace flows {
namespace {

// At both screen sizes: every tap lands where that size puts its target.
class FirstStartFlow : public FlowTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    void Run();
};

TEST_P(FirstStartFlow, WelcomeAccountSignInChatAndTheUnreadBadge) {
    OnScreen(GetParam(), [&] { Run(); });
}

void FirstStartFlow::Run() {
    StartServer(FlowScenario());
    Start();

    // The welcome comes first, the account screen waiting behind it.
    auto* welcome = Find<CSplashPromtAccountDlg>();
    ASSERT_NE(welcome, nullptr);
    TapAndSettle(welcome->GetContinueButton());
    EXPECT_EQ(Find<CSplashPromtAccountDlg>(), nullptr);
    auto* account = Find<CAccountsDlg>();
    ASSERT_NE(account, nullptr);
    ASSERT_TRUE(account->IsOwnProtocol());

    TypeInto(account->GetLoginEdit(), u"me");
    TypeInto(account->GetPasswordEdit(), u"secret");
    TapAndSettle(PictureButton(account, kSaveImage));
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(Text(Box()->m_note), u"Подключиться к сети сейчас?");
    TapAndSettle(Button(u"Да", Box()));
    EXPECT_EQ(Find<CAccountsDlg>(), nullptr);

    // Signed in: the server's contacts with their presence.
    ASSERT_TRUE(TurnUntil([&] { return Row(u"gleb@example.ru") != nullptr; }));
    ASSERT_NE(m_server->WaitForLogin("me@velotak.ru", std::chrono::seconds(0)), nullptr);
    Paint();
    EXPECT_EQ(StatusOf(u"anna@example.ru").substr(0, 6), u"В сети");
    EXPECT_EQ(StatusOf(u"vera@example.ru").substr(0, 6), u"Отошел");
    EXPECT_EQ(StatusOf(u"gleb@example.ru").substr(0, 8), u"Отключен");
    EXPECT_EQ(Text(Row(u"anna@example.ru")->GetNameLabel()->GetText()), u"Анна");

    // A chat with Анна both ways.
    TapAndSettle(Row(u"anna@example.ru"));
    CMessageDlg* chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat, ChatWith(u"anna@example.ru"));
    TypeInto(chat->GetInput(), u"Привет, Анна");
    Choose(chat->GetMenuStrip(), u"Отправить");
    ASSERT_TRUE(TurnUntil([&] { return !SentTo(u"anna@example.ru").empty(); }));
    EXPECT_EQ(SentTo(u"anna@example.ru"), std::vector<std::u16string>{u"Привет, Анна"});
    EXPECT_TRUE(Shows(chat, u"Привет, Анна"));
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"Привет! Как ты?"));
    ASSERT_TRUE(TurnUntil([&] { return Shows(chat, u"Привет! Как ты?"); }));
    EXPECT_EQ(Badge(), u"");

    // Parked; Борис writes meanwhile.
    CShieldWidget* shield = Win().GetShield();
    const int shieldX = shield->GetAbsX() + shield->GetWidth() / 2;
    const int shieldY = shield->GetAbsY() + shield->GetHeight() / 2;
    Choose(chat->GetMenuStrip(), u"Назад");
    EXPECT_EQ(ShownChat(), nullptr);
    Paint();
    const uint32_t withoutBadge = Pixel(shieldX, shieldY);
    ASSERT_TRUE(SendFrom(u"boris@example.ru", u"Ты где?"));
    ASSERT_TRUE(TurnUntil([&] { return Badge() == u"1"; }));
    // The badge counts messages, not chats.
    ASSERT_TRUE(SendFrom(u"boris@example.ru", u"Ответь!"));
    ASSERT_TRUE(TurnUntil([&] { return Badge() == u"2"; }));
    EXPECT_EQ(ShownChat(), nullptr);
    EXPECT_TRUE(shield->IsVisible());
    Paint();
    EXPECT_NE(Pixel(shieldX, shieldY), withoutBadge);
    TapAndSettle(TabButton(u"Диалоги"));
    ASSERT_EQ(Dialogs().GetRowList()->m_items.size(), 2u);
    auto* borisRow = Find<CContactWidget>(
        [](CContactWidget& row) { return row.GetContact()->uid == u"boris@example.ru"; },
        Dialogs().GetRowList());
    ASSERT_NE(borisRow, nullptr);
    TapAndSettle(borisRow);
    CMessageDlg* boris = ShownChat();
    ASSERT_NE(boris, nullptr);
    EXPECT_EQ(boris, ChatWith(u"boris@example.ru"));
    EXPECT_TRUE(Shows(boris, u"Ты где?"));
    EXPECT_TRUE(Shows(boris, u"Ответь!"));
    EXPECT_EQ(Badge(), u"");
    EXPECT_FALSE(shield->IsVisible());

    // Both conversations are in the database file.
    EXPECT_EQ(StoredWith(u"anna@example.ru"),
              (std::vector<std::u16string>{u"Привет, Анна", u"Привет! Как ты?"}));
    EXPECT_EQ(StoredWith(u"boris@example.ru"),
              (std::vector<std::u16string>{u"Ты где?", u"Ответь!"}));
    EXPECT_TRUE(m_server->Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstStartFlow, kBothScreenSizes, ScreenSizeName);

}  // namespace
}  // namespace flows
