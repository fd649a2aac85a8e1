// The pickers, the archive and the profile opened from a chat inside the
// main window: what they put into the chat goes out through the chat's own
// send, and what they show comes from the chat's stored conversation.
#include "app/CContactWidget.h"
#include "app/CUserInfoDlg.h"
#include "imcore/ChatMessage.h"
#include "imcore/SmileCodes.h"
#include "screens/CHistoryDlg.h"
#include "screens/CSmileDlg.h"
#include "screens/CTemplateDlg.h"
#include "tests/screens/ChatFixture.h"
#include "ui/CButtonBar.h"
#include "ui/CListWidget.h"
#include "ui/CWidgetRef.h"

namespace {

class ChatPickersTest : public ChatTest {
protected:
    // Taps the tool bar button (0 smiles, 2 templates) and returns the
    // picker it opened over the chat.
    template <class Picker>
    Picker* OpenPicker(CMessageDlg* chat, size_t button) {
        // The index goes through at(), so a missing button ends the test with an exception instead
        // of a tap on a stray pointer.
        TapOn(chat->GetToolBar()->m_buttons.at(button));
        Tick(2);
        // The search starts at the chat, so a picker opened anywhere else in the window counts as
        // not found and comes back as null.
        return Find<Picker>({}, chat);
    }
    void Send(CMessageDlg* chat) { Choose(chat->GetMenuStrip(), u"Отправить"); }
};

TEST_F(ChatPickersTest, AChosenSmileGoesOutAsItsTagAndIsStoredSo) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    TypeInto(chat, u"hi ");
    auto* picker = OpenPicker<CSmileDlg>(chat, 0);
    ASSERT_NE(picker, nullptr);
    CListWidget* list = Find<CListWidget>({}, picker);
    ASSERT_NE(list, nullptr);
    // The expected id is read from the same position that is tapped below, index 2, which ties the
    // order of the picker's list to the order of GetSmileIdList.
    const int third = GetSmileIdList().at(2);
    // The choice closes and destroys the picker, so it is watched through a reference that turns
    // null; the raw pointer must not be used after the tap.
    CWidgetRef<CSmileDlg> ref(picker);
    TapOn(list->m_items.at(2));
    Tick(20);
    EXPECT_EQ(ref.Get(), nullptr);
    Send(chat);
    const std::vector<ChatMessage> texts = SentTexts();
    ASSERT_EQ(texts.size(), 1u);
    // The typed "hi " has to stay in front of the tag: the picker adds to the input and does not
    // replace it.
    EXPECT_EQ(texts[0].text, u"hi " + FormatSmileTag(third));
    EXPECT_EQ(texts[0].to, u"anna@example.ru");
    const std::vector<HistoryMsgRecord> stored = Stored(u"anna@example.ru");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].message, texts[0].text);
    // The chat shows the tag as the smile's picture.
    EXPECT_NE(Shown(chat).find(u"hi [img]"), std::u16string::npos);
    EXPECT_TRUE(chat->GetInput()->GetText().IsEmpty());
}

TEST_F(ChatPickersTest, AChosenTemplateFollowsTheTypedTextAndIsSent) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    TypeInto(chat, u"Ок. ");
    auto* picker = OpenPicker<CTemplateDlg>(chat, 2);
    ASSERT_NE(picker, nullptr);
    CWidgetRef<CTemplateDlg> ref(picker);
    TapOn(Button(u"Привет, как дела?", picker));
    Tick(20);
    EXPECT_EQ(ref.Get(), nullptr);
    // Checked before the send, so that a wrong insertion is told apart from a wrong send. The
    // typed text ends in a space and the template follows it directly.
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"Ок. Привет, как дела?");
    Send(chat);
    const std::vector<ChatMessage> texts = SentTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, u"Ок. Привет, как дела?");
}

TEST_F(ChatPickersTest, TheArchiveListsTheStoredConversationAndClosesBackToTheChat) {
    StartWithContacts();
    // The session's Deliver raises the message and the fixture's own Deliver brings it to the
    // window. It comes before the reply, so it is the older of the two stored texts.
    m_session->Deliver(m_anna, u"от Анны");
    Deliver();
    CMessageDlg* chat = Open(m_anna);
    TypeInto(chat, u"Анне");
    Send(chat);
    // This draft is typed after the send and never sent. It is compared again at the end, to show
    // that opening and closing the archive leaves the input alone.
    TypeInto(chat, u"черновик");
    Choose(OpenChatMenu(chat), u"Архив сообщений...");
    EXPECT_EQ(Find<CPopupMenu>({}, chat), nullptr);
    auto* archive = Find<CHistoryDlg>({}, chat);
    ASSERT_NE(archive, nullptr);
    const std::u16string shown = ChunksOf(*archive->GetHistoryView());
    const size_t received = shown.find(u"от Анны");
    // The two texts differ in the last letter of the name, so this search cannot hit the received
    // one and the two positions can be compared.
    const size_t sent = shown.find(u"Анне");
    ASSERT_NE(received, std::u16string::npos);
    ASSERT_NE(sent, std::u16string::npos);
    EXPECT_LT(received, sent);
    auto* header = Find<CContactWidget>({}, archive);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetContact(), m_anna);

    CWidgetRef<CHistoryDlg> ref(archive);
    TapOn(Button(u"Закрыть", archive));
    Tick(20);
    EXPECT_EQ(ref.Get(), nullptr);
    // The same chat object must still be there: the button closes the archive alone, not the chat
    // that holds it.
    EXPECT_EQ(Chat(), chat);
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"черновик");
}

TEST_F(ChatPickersTest, TheProfileItemOpensTheContactsProfileInsideTheChat) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    Choose(OpenChatMenu(chat), u"Анкета...");
    // The menu has to be gone by the time the profile shows, or it would stay open over the chat.
    EXPECT_EQ(Find<CPopupMenu>({}, chat), nullptr);
    auto* profile = Find<CUserInfoDlg>({}, chat);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->GetContact(), m_anna);
}

}  // namespace
