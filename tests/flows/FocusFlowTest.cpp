// Where typed text goes: always into the box the user sees with its caret,
// never into a chat or a screen he cannot see.
#include "app/CEditUserPhoneDlg.h"
#include "imcore/ChatMessage.h"
#include "screens/CAccountsDlg.h"
#include "screens/CAccountsListDlg.h"
#include "screens/CSplashPromtAccountDlg.h"
#include "tests/flows/FlowFixture.h"
#include "ui/CKey.h"

namespace flows {
namespace {

class FocusFlow : public FlowTest {
protected:
    // Typing notices the client sent to the contact.
    size_t TypingNoticesTo(const std::u16string& uid) {
        size_t count = 0;
        for (const ov::ClientPacket& packet : m_server->PacketsWithCode(ov::code::kChatMessage)) {
            const ov::Decoded<ov::ChatRequest> request = ov::DecodeChatMessage(packet.body);
            count +=
                request && (request->flags & ov::flag::kTyping) != 0 && request->recipient == uid
                    ? 1
                    : 0;
        }
        return count;
    }
    // Waits until the client has acknowledged this many incoming messages,
    // so that whatever it sent before them has reached the server.
    bool ReceiptsReach(size_t count) {
        return TurnUntil(
            [&] { return m_server->PacketsWithCode(ov::code::kReceipt).size() >= count; });
    }
    // The text box shows its caret: it holds the keys.
    static bool ShowsCaret(const CRtfEdit* edit) {
        int x = 0, y = 0, height = 0;
        return edit->GetCaretRect(x, y, height);
    }
};

TEST_F(FocusFlow, AMessageOpensItsChatBehindTheAccountScreenWithoutTakingThePassword) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    TapAndSettle(ManagerButton());
    auto* manager = Find<CAccountsListDlg>();
    ASSERT_NE(manager, nullptr);
    TapAndSettle(Button(u"Новый Велотак..", manager));
    auto* account = Find<CAccountsDlg>();
    ASSERT_NE(account, nullptr);
    // The login box has the keys as the screen opens.
    EXPECT_TRUE(ShowsCaret(account->GetLoginEdit()));
    Type(u"other");
    EXPECT_EQ(Text(account->GetLoginEdit()->GetText()), u"other");

    TypeInto(account->GetPasswordEdit(), u"sec");
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"Ты тут?"));
    ASSERT_TRUE(TurnUntil([&] { return Badge() == u"1"; }));
    CMessageDlg* hidden = ChatWith(u"anna@example.ru");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(ShownChat(), nullptr);
    Type(u"ret");

    EXPECT_EQ(Text(account->GetPasswordEdit()->GetText()), u"secret");
    EXPECT_TRUE(ShowsCaret(account->GetPasswordEdit()));
    EXPECT_EQ(Text(hidden->GetInput()->GetText()), u"");
    EXPECT_FALSE(ShowsCaret(hidden->GetInput()));
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"Ау"));
    ASSERT_TRUE(TurnUntil([&] { return Badge() == u"2"; }));
    ASSERT_TRUE(ReceiptsReach(2));
    EXPECT_EQ(TypingNoticesTo(u"anna@example.ru"), 0u);
}

TEST_F(FocusFlow, AChatBroughtForwardTakesTheKeysAndGivesThemBackWhenParked) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"Привет"));
    ASSERT_TRUE(TurnUntil([&] { return Badge() == u"1"; }));
    CMessageDlg* chat = ChatWith(u"anna@example.ru");
    ASSERT_NE(chat, nullptr);

    // From the contact list: the parked chat comes forward with its caret.
    TapAndSettle(Row(u"anna@example.ru"));
    ASSERT_EQ(ShownChat(), chat);
    Paint();
    EXPECT_TRUE(ShowsCaret(chat->GetInput()));
    Type(u"Да");
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"Да");

    // Parked again, it takes nothing more.
    Choose(chat->GetMenuStrip(), u"Назад");
    ASSERT_EQ(ShownChat(), nullptr);
    Type(u"xyz");
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"Да");
    EXPECT_FALSE(ShowsCaret(chat->GetInput()));

    // From the "Диалоги" tab: forward again, the keys with it.
    TapAndSettle(TabButton(u"Диалоги"));
    auto* row = Find<CContactWidget>({}, Dialogs().GetRowList());
    ASSERT_NE(row, nullptr);
    TapAndSettle(row);
    ASSERT_EQ(ShownChat(), chat);
    EXPECT_TRUE(ShowsCaret(chat->GetInput()));
    Type(u"!");
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"Да!");
    Choose(chat->GetMenuStrip(), u"Отправить");
    ASSERT_TRUE(TurnUntil([&] { return !SentTo(u"anna@example.ru").empty(); }));
    EXPECT_EQ(SentTo(u"anna@example.ru"), std::vector<std::u16string>{u"Да!"});
    // One notice per character typed into the chat, none for "xyz": the
    // notices went out before the message.
    EXPECT_EQ(TypingNoticesTo(u"anna@example.ru"), 3u);
}

TEST_F(FocusFlow, ThePhoneEditorOverAChatTakesTheKeysAndGivesThemBack) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    TapAndSettle(Row(u"anna@example.ru"));
    CMessageDlg* chat = ShownChat();
    ASSERT_NE(chat, nullptr);
    TapAndSettle(chat->GetHeader());
    Choose(Find<CPopupMenu>({}, chat), u"Дополнительно");
    Choose(Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat),
           u"Редактировать телефоны...");
    auto* editor = Find<CEditUserPhoneDlg>({}, chat);
    ASSERT_NE(editor, nullptr);
    const std::vector<CRtfEdit*>& inputs = editor->GetInputs();

    // Typed on the desktop's keys, then on the editor's own digit keys.
    Paint();
    EXPECT_TRUE(ShowsCaret(inputs[0]));
    Type(u"123");
    TapOn(inputs[1]);
    auto* four =
        Find<CKey>([](CKey& key) { return key.CurrentChar() == u'4'; }, editor->GetKeyboard());
    ASSERT_NE(four, nullptr);
    TapOn(four);
    EXPECT_EQ(Text(inputs[0]->GetText()), u"123");
    EXPECT_EQ(Text(inputs[1]->GetText()), u"4");
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"");

    // Saved and gone: the chat's input box has the keys again.
    TapAndSettle(PictureButton(editor, kSaveImage));
    ASSERT_EQ(Find<CEditUserPhoneDlg>(), nullptr);
    Paint();
    EXPECT_TRUE(ShowsCaret(chat->GetInput()));
    Type(u"ок");
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"ок");
}

TEST_F(FocusFlow, AfterTheWelcomeTheLoginBoxTakesTheKeys) {
    StartServer(FlowScenario());
    Start();
    auto* welcome = Find<CSplashPromtAccountDlg>();
    ASSERT_NE(welcome, nullptr);
    TapAndSettle(welcome->GetContinueButton());
    auto* account = Find<CAccountsDlg>();
    ASSERT_NE(account, nullptr);
    Paint();
    EXPECT_TRUE(ShowsCaret(account->GetLoginEdit()));
    Type(u"me");
    EXPECT_EQ(Text(account->GetLoginEdit()->GetText()), u"me");
}

}  // namespace
}  // namespace flows
