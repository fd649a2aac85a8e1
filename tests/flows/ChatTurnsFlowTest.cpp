// The ways into and out of a chat: "Назад" returns to the tab it was opened
// from.
#include "tests/flows/FlowFixture.h"

namespace flows {
namespace {

using ChatTurnsFlow = FlowTest;

TEST_F(ChatTurnsFlow, BackFromAChatReturnsToTheTabItWasOpenedFrom) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    CWidget* contacts = Win().GetContactsPage();
    TapAndSettle(Row(u"anna@example.ru"));
    CMessageDlg* chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), contacts);
    Choose(chat->GetMenuStrip(), u"Назад");
    EXPECT_EQ(ShownChat(), nullptr);
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), contacts);
    // The list is in front again: its rows take taps.
    TapAndSettle(Row(u"boris@example.ru"));
    EXPECT_EQ(ShownChat(), ChatWith(u"boris@example.ru"));
    Choose(ShownChat()->GetMenuStrip(), u"Назад");

    // From the "Диалоги" tab it returns there.
    TapAndSettle(TabButton(u"Диалоги"));
    TapAndSettle(Find<CContactWidget>({}, Dialogs().GetRowList()));
    ASSERT_EQ(ShownChat(), chat);
    Choose(chat->GetMenuStrip(), u"Назад");
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), &Dialogs());
}

}  // namespace
}  // namespace flows
