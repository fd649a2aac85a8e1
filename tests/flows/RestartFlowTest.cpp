// The program run twice in one folder: what the first run stored (the
// account, the colour scheme, a conversation) is what the second one starts
// with.
#include "screens/COptInterfaceDlg.h"
#include "tests/flows/FlowFixture.h"
#include "ui/ColorScheme.h"

namespace flows {
namespace {

using RestartFlow = FlowTest;

TEST_F(RestartFlow, TheSecondRunStartsWithWhatTheFirstStored) {
    ov::Scenario scenario = FlowScenario();
    // Two program runs, each starting its numbering afresh.
    scenario.sequenceAcrossLogins = false;
    ASSERT_NO_FATAL_FAILURE(SignIn(std::move(scenario)));
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"Первый запуск"));
    ASSERT_TRUE(TurnUntil([&] { return Badge() == u"1"; }));
    TapAndSettle(Row(u"anna@example.ru"));
    CMessageDlg* chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    TypeInto(chat->GetInput(), u"Ответ в первом");
    Choose(chat->GetMenuStrip(), u"Отправить");
    ASSERT_TRUE(TurnUntil([&] { return !SentTo(u"anna@example.ru").empty(); }));
    Choose(chat->GetMenuStrip(), u"Назад");
    TapAndSettle(TabButton(u"Контакты"));
    auto* options = OpenOptions<COptInterfaceDlg>(u"Интерфейс...");
    ASSERT_NE(options, nullptr);
    TapAndSettle(ChoiceRow(u"Цветовая схема", options)->m_forwardButton);
    TapAndSettle(PictureButton(options, kSaveImage));
    ASSERT_EQ(Win().GetColorScheme(), &BlackColorScheme());

    // "Выход" ends the program; it starts again.
    TapAndSettle(Item(ContactsMenu(), u"Меню"));
    Choose(FrontMenu(), u"Выход");
    EXPECT_EQ(Win().GetHandle(), nullptr);
    m_win.reset();
    ASSERT_TRUE(m_server->WaitForClose(*m_server->Latest(), std::chrono::seconds(10)));
    Start();
    EXPECT_EQ(Win().GetColorScheme(), &BlackColorScheme());
    EXPECT_EQ(Win().GetAccountManager(), nullptr);
    ASSERT_TRUE(TurnUntil([&] { return Row(u"anna@example.ru") != nullptr; }));
    EXPECT_EQ(m_server->ConnectionCount(), 2u);
    EXPECT_EQ(Badge(), u"");
    EXPECT_EQ(Dialogs().GetChatCount(), 0u);
    TapAndSettle(Row(u"anna@example.ru"));
    chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(Shows(chat, u"Первый запуск"));
    EXPECT_TRUE(Shows(chat, u"Ответ в первом"));
    EXPECT_TRUE(m_server->Violations().empty());
}

}  // namespace
}  // namespace flows
