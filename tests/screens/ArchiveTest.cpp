// The message archive and the chat menu's side actions over a chat, with a
// real database file: the whole stored conversation listed, "Закрыть" back
// to the chat, the stored history deleted, the avatar asked for again and
// the phone editor slid in.
#include <string>
#include <vector>

#include "app/CContactWidget.h"
#include "app/CEditUserPhoneDlg.h"
#include "screens/CHistoryDlg.h"
#include "screens/CHistoryWidget.h"
#include "screens/CMessageDlg.h"
#include "screens/ChatSideActions.h"
#include "tests/app/ContactScreenWorld.h"
#include "ui/CRtfEdit.h"
#include "ui/CWidgetRef.h"

namespace {

constexpr const char16_t* kMe = u"me@example.ru";
constexpr const char16_t* kAnna = u"anna@example.ru";

HistoryMsgRecord Message(const std::u16string& from, const std::u16string& to,
                         const std::u16string& text) {
    HistoryMsgRecord record;
    record.account = ContactScreenWorld::kAccountId;
    record.message_from = from;
    record.message_to = to;
    record.sender = from;
    record.message = text;
    record.time = 133'000'000'000'000'000ULL;
    record.type = from == kMe ? 3 : 2;
    return record;
}

// Forty messages with Anna, every other one hers, and two with Boris.
void StoreConversations(IHistoryStorage* store) {
    for (int i = 0; i < 40; ++i) {
        const std::u16string text =
            u"сообщение " + std::u16string(1, u'A' + i % 26) + std::u16string(1, u'0' + i / 26);
        store->AddMessage(i % 2 == 0 ? Message(kAnna, kMe, text) : Message(kMe, kAnna, text));
    }
    store->AddMessage(Message(u"boris@example.ru", kMe, u"привет от Бориса"));
    store->AddMessage(Message(kMe, u"boris@example.ru", u"и тебе"));
}

// How many messages with this text start a view shows.
size_t CountShown(CHistoryWidget& view, const std::u16string& start) {
    const std::u16string shown = view.GetText().ToStdString();
    size_t count = 0;
    for (size_t at = shown.find(start); at != std::u16string::npos;
         at = shown.find(start, at + start.size())) {
        ++count;
    }
    return count;
}

// A chat with no main window behind it: the avatar requests are counted.
class CCountingChat : public CMessageDlg {
public:
    explicit CCountingChat(CContact* contact) : CMessageDlg(contact, nullptr) {}
    void RequestAvatar() override { ++avatarRequests; }
    int avatarRequests = 0;
};

size_t StoredWith(const std::u16string& uid) {
    auto stored = ContactScreenWorld::Store()->GetMessages(ContactScreenWorld::kAccountId, uid);
    return stored != nullptr ? stored->size() : 0;
}

// A chat with Anna holding a typed draft, and a menu open over it.
struct ChatWithMenu {
    explicit ChatWithMenu(ContactScreenWorld& w) : chat(w.OpenSized(new CCountingChat(w.anna))) {
        chat->GetInput()->SetFocus();
        w.ui.Type(u"черновик");
        menu = new CWidget;
        chat->AddChild(menu);
    }
    std::u16string Draft() const { return chat->GetInput()->GetText().ToStdString(); }

    CCountingChat* chat;
    CWidget* menu;
};

TEST(HistoryDlg, ListsTheWholeStoredConversationWithTheContact) {
    ContactScreenWorld w;
    StoreConversations(w.Store());
    // The header shows the avatar even when the list's rows do not.
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    settings.fShowAvatar = false;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    CMessageDlg* chat = w.OpenSized(new CMessageDlg(w.anna, nullptr));
    auto* archive = new CHistoryDlg(w.anna);
    chat->AddChild(archive);

    CHistoryWidget* view = archive->GetHistoryView();
    EXPECT_EQ(CountShown(*view, u"сообщение "), 40u);
    const std::u16string shown = view->GetText().ToStdString();
    // In stored order, up to the last one.
    const size_t first = shown.find(u"сообщение A0");
    const size_t second = shown.find(u"сообщение B0");
    const size_t last = shown.find(u"сообщение N1");
    ASSERT_NE(last, std::u16string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, last);
    EXPECT_EQ(shown.find(u"Бориса"), std::u16string::npos);
    EXPECT_EQ(view->GetY(), ContactScreenWorld::S(50));
    EXPECT_EQ(view->GetHeight(), w.ui.Height() - ContactScreenWorld::S(85));
    auto* header = w.ui.Find<CContactWidget>({}, archive);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetContact(), w.anna);
    EXPECT_TRUE(header->ShowsAvatar());
}

TEST(HistoryDlg, CloseReturnsToTheUnchangedChat) {
    ContactScreenWorld w;
    StoreConversations(w.Store());
    ChatWithMenu open(w);
    CWidgetRef<CWidget> archive(new CHistoryDlg(w.anna));
    open.menu->ReplaceWith(archive.Get(), open.chat, true, false);
    w.ui.Tick(20);
    ASSERT_NE(archive.Get(), nullptr);
    w.TapAndSettle(w.ui.FindByText(u"Закрыть", archive.Get()));
    EXPECT_EQ(archive.Get(), nullptr);
    EXPECT_EQ(w.Top<CMessageDlg>(), open.chat);
    EXPECT_EQ(open.Draft(), u"черновик");
}

// The store deletes the conversation in both directions; the other
// contact's messages and the open chat stay as they were.
TEST(DeleteHistory, RemovesBothDirectionsOfTheConversationFromTheFile) {
    ContactScreenWorld w;
    StoreConversations(w.Store());
    ASSERT_EQ(StoredWith(kAnna), 40u);
    ChatWithMenu open(w);
    CWidgetRef<CWidget> menu(open.menu);
    const size_t chatChildren = open.chat->GetChildren().size();
    CDeletHistoryMsgDlg(open.menu, open.chat, ContactScreenWorld::kAccountId, kAnna)
        .Execute(nullptr);
    w.ui.Turn();
    EXPECT_EQ(menu.Get(), nullptr);
    EXPECT_EQ(open.chat->GetChildren().size(), chatChildren - 1);
    EXPECT_EQ(open.Draft(), u"черновик");

    CHistoryStorage::ReleaseInstance();  // read back from the file
    EXPECT_EQ(StoredWith(kAnna), 0u);
    EXPECT_EQ(StoredWith(u"boris@example.ru"), 2u);
    auto* archive = new CHistoryDlg(w.anna);
    open.chat->AddChild(archive);
    EXPECT_EQ(CountShown(*archive->GetHistoryView(), u"сообщение "), 0u);
}

TEST(LoadAvatar, AsksTheChatForTheAvatarEvenWhileDisconnectedAndClosesTheMenu) {
    ContactScreenWorld w;
    ASSERT_FALSE(w.session->IsConnected());
    ChatWithMenu open(w);
    CWidgetRef<CWidget> menu(open.menu);
    CLoadAvatarMsgDlg(open.menu, open.chat).Execute(nullptr);
    w.ui.Turn();
    EXPECT_EQ(open.chat->avatarRequests, 1);
    EXPECT_EQ(menu.Get(), nullptr);
}

TEST(EditPhones, TheEditorTakesTheMenusPlaceInsideTheChat) {
    ContactScreenWorld w;
    ChatWithMenu open(w);
    CWidgetRef<CWidget> menu(open.menu);
    CActionShowEditPhoneDlg(open.chat, open.menu, w.anna).Execute(nullptr);
    w.ui.Tick(20);
    EXPECT_EQ(menu.Get(), nullptr);
    auto* editor = w.ui.Find<CEditUserPhoneDlg>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetParent(), open.chat);
    EXPECT_EQ(editor->GetContact(), w.anna);
    EXPECT_EQ(editor->GetWidth(), open.chat->GetWidth());
}

}  // namespace
