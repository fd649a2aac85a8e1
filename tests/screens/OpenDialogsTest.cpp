// The open chats page: routing of received messages, parking, the rows and
// the unread badge, closing chats of contacts that went away.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/CContactWidget.h"
#include "imcore/ChatMessage.h"
#include "imcore/storage/CAppDatabase.h"
#include "ovtp/CVelotakContact.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/HeapBytes.h"
#include "ui/CResourceStrorage.h"
#include "ui/ColorScheme.h"
#include "ui/CKey.h"
#include "ui/CKeyboardLayout.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CListWidget.h"

namespace {

TEST_F(ChatTest, AFirstMessageOpensAParkedChatWithARowAndTheBadge) {
    StartWithContacts();
    m_session->Deliver(m_anna, u"привет");
    Deliver();
    ASSERT_EQ(Page().GetChatCount(), 1u);
    CMessageDlg* chat = Chat();
    EXPECT_EQ(chat->GetX(), CWidget::kParkedX);
    EXPECT_EQ(chat->GetParent(), &Win());
    EXPECT_EQ(Page().GetRowList()->m_items.size(), 1u);
    EXPECT_EQ(Badge(), u"1");
    EXPECT_EQ(Pending(m_anna), 1u);
    // Parked: the long pulse and the received-message sound.
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].pulseKind, kParkedPulseKind);
    EXPECT_EQ(m_notices[0].soundFile, SoundFilePath(kSoundMessageReceived, 3));
    EXPECT_NE(Shown(chat).find(u"привет"), std::u16string::npos);

    // The row brings it on screen, read.
    Win().ShowDialogsTab(0, 0);
    Win().GetTabWidget()->FinishSlide();
    Paint();  // a row takes a tap where it was last painted
    TapOn(Page().GetRowList()->m_items[0]);
    EXPECT_EQ(chat->GetX(), 0);
    EXPECT_EQ(Pending(m_anna), 0u);
    EXPECT_EQ(chat->GetUnreadCount(), 0u);
    EXPECT_EQ(Badge(), u"");
}

// Strangers may be many: each one's first message gives "Диалоги" a row and
// stores the text once, but no chat is made (nothing in the window) until
// its row is tapped; any of them then opens with its texts read back from
// the database. Without saved history nothing is stored, and the texts the
// conversation kept open with its chat instead.
TEST_F(ChatTest, StrangersChatsWaitUnbuiltUntilOpenedAndAnyOpensWithItsTexts) {
    constexpr int kStrangers = 300;
    struct Case {
        const char* what;
        bool saveHistory;
    };
    const Case cases[] = {{"history saved", true}, {"history not saved", false}};
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(first);
        SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
        settings.fSaveHistory = c.saveHistory;
        CSettingStorage::GetInstance()->SaveSettings(settings);
        StartWithContacts();
        const size_t windowChildren = Win().GetChildren().size();
        std::vector<CKindContact*> strangers;
        const auto uidOf = [](int i) {
            const std::string uid = "s" + std::to_string(i) + "@example.ru";
            return std::u16string(uid.begin(), uid.end());
        };
        for (int i = 0; i < kStrangers; ++i) {
            CKindContact* stranger = AddKindContact(m_session, uidOf(i), u"", m_group);
            stranger->temporary = true;
            strangers.push_back(stranger);
            m_session->Deliver(stranger, u"текст " + uidOf(i));
            // Two texts from the first: one chat, both stored.
            if (i == 0) {
                m_session->Deliver(stranger, u"второй " + uidOf(i));
            }
        }
        Deliver();
        ASSERT_EQ(Page().GetChatCount(), static_cast<size_t>(kStrangers));
        EXPECT_EQ(Page().GetRowList()->m_items.size(), static_cast<size_t>(kStrangers));
        EXPECT_EQ(Badge(), u"301");
        EXPECT_EQ(Page().GetChats().size(), 0u);
        EXPECT_EQ(Win().GetChildren().size(), windowChildren);
        for (int i = 0; i < kStrangers; ++i) {
            EXPECT_EQ(Stored(uidOf(i)).size(), c.saveHistory ? (i == 0 ? 2u : 1u) : 0u) << i;
        }

        // The last row, one in the middle and the first: each opens on
        // screen with its own texts, read.
        Win().ShowDialogsTab(0, 0);
        Win().GetTabWidget()->FinishSlide();
        for (int i : {kStrangers - 1, kStrangers / 2, 0}) {
            CMessageDlg* chat = Open(strangers[i]);
            ASSERT_NE(chat, nullptr);
            EXPECT_EQ(chat->GetX(), 0);
            EXPECT_EQ(chat, Chat(i));
            EXPECT_NE(Shown(chat).find(u"текст " + uidOf(i)), std::u16string::npos);
            EXPECT_EQ(Pending(strangers[i]), 0u);
            chat->Park();
        }
        EXPECT_NE(Shown(Chat(0)).find(u"второй " + uidOf(0)), std::u16string::npos);
        if (c.saveHistory) {
            // Opening read them back; nothing was stored twice.
            EXPECT_EQ(Stored(uidOf(0)).size(), 2u);
            EXPECT_EQ(Stored(uidOf(kStrangers - 1)).size(), 1u);
        }
        EXPECT_EQ(Badge(), u"297");
    }
}

// A stranger's flood into his conversation, its chat not built yet: each
// text is told, counted unread and stored once, and nothing of it is kept,
// so the heap holds no more after 10,000 texts than after the first 1,000
// (the database's cached pages let go before each reading). With history
// not saved the conversation keeps his newest texts instead, no more than a
// chat's view would, and its chat opens on them. When his contact leaves
// the list, his conversation takes its count from the badge at once.
TEST_F(ChatTest, AStrangersFloodIntoAnUnbuiltConversationKeepsACountNotItsTexts) {
    constexpr int kFirst = 1000;
    constexpr int kTexts = 10000;
    constexpr int kBatch = 1000;
    // Far below a record per text, far above what the loop's own queues
    // and the allocator's rounding move.
    constexpr size_t kGrowthBound = 256 * 1024;
    bool first = true;
    for (bool saveHistory : {true, false}) {
        SCOPED_TRACE(saveHistory ? "history saved" : "history not saved");
        Restart(first);
        SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
        settings.fSaveHistory = saveHistory;
        CSettingStorage::GetInstance()->SaveSettings(settings);
        StartWithContacts();
        size_t told = 0;
        SetChatNoticeSink([&told](const Notice&) { ++told; });
        CKindContact* stranger = AddKindContact(m_session, u"flood@example.ru", u"", m_group);
        stranger->temporary = true;
        const size_t windowChildren = Win().GetChildren().size();
        const auto heap = [] {
            CAppDatabase::Shared()->ReleaseCache();
            return testsupport::HeapBytes();
        };
        const auto text = [](size_t i) {
            const std::string number = std::to_string(i);
            return u"текст " + std::u16string(number.begin(), number.end());
        };
        size_t before = 0;
        for (int sent = 0; sent < kTexts; sent += kBatch) {
            if (sent == kFirst) {
                before = heap();
            }
            for (int i = sent; i < sent + kBatch; ++i) {
                m_session->Deliver(stranger, text(i));
            }
            // A turn takes what fits in a frame: as many as the batch needs.
            ASSERT_TRUE(TurnUntil([&] { return told == static_cast<size_t>(sent + kBatch); }));
        }
        const size_t after = heap();
        const size_t grown = after > before ? after - before : 0;
        std::cout << "heap after " << kFirst << " texts " << before << " bytes, after " << kTexts
                  << " " << after << " bytes\n";
        EXPECT_LE(grown, kGrowthBound) << "grown by " << grown << " bytes";
        EXPECT_EQ(told, static_cast<size_t>(kTexts));
        EXPECT_EQ(Pending(stranger), static_cast<size_t>(kTexts));
        EXPECT_EQ(Badge(), u"10000");
        EXPECT_EQ(Stored(u"flood@example.ru").size(), saveHistory ? size_t{kTexts} : 0u);
        ASSERT_EQ(Page().GetChatCount(), 1u);
        ASSERT_NE(Page().GetUnbuiltAt(0), nullptr);
        EXPECT_EQ(Page().GetUnbuiltAt(0)->GetUnreadCount(), static_cast<size_t>(kTexts));
        EXPECT_EQ(Win().GetChildren().size(), windowChildren);
        if (!saveHistory) {
            const size_t kept = Page().GetUnbuiltAt(0)->GetKeptCount();
            EXPECT_GT(kept, 100u);
            EXPECT_LT(kept, static_cast<size_t>(kFirst));
            // Opened, it shows the newest of them, the first long gone.
            CMessageDlg* chat = Open(stranger);
            ASSERT_NE(chat, nullptr);
            EXPECT_NE(Shown(chat).find(text(kTexts - 1)), std::u16string::npos);
            EXPECT_NE(Shown(chat).find(text(kTexts - kept)), std::u16string::npos);
            EXPECT_EQ(Shown(chat).find(text(kTexts - kept - 1) + u"|"), std::u16string::npos);
            EXPECT_EQ(Badge(), u"");
            chat->Park();
        }

        m_session->RemoveFromList(stranger);
        Deliver();
        EXPECT_EQ(Page().GetChatCount(), 0u);
        EXPECT_EQ(Pending(stranger), 0u);
        EXPECT_EQ(Badge(), u"");
    }
}

// A chat on screen takes the message as read at once; the message is shown
// and stored before the chat lets go of it (ASan sees any read after that).
// A stranger's text is counted on the badge without reading the other
// strangers' contacts: with a thousand conversations waiting unbuilt, each
// text would read them all, and a contact that a session's thread holds
// (merging its list) would hold up everyone else's text.
TEST_F(ChatTest, AStrangersTextIsCountedWithoutReadingTheOtherStrangersContacts) {
    StartWithContacts();
    CKindContact* first = AddKindContact(m_session, u"s1@example.ru", u"", m_group);
    first->temporary = true;
    CKindContact* second = AddKindContact(m_session, u"s2@example.ru", u"", m_group);
    second->temporary = true;
    m_session->Deliver(first, u"один");
    m_session->Deliver(second, u"два");
    Deliver();
    ASSERT_EQ(Page().GetChatCount(), 2u);
    ASSERT_EQ(Page().GetChats().size(), 0u) << "both conversations wait unbuilt";
    EXPECT_EQ(Badge(), u"2");

    // Another thread holds the first stranger's contact until the page has
    // taken the second's next text, or for 5 s at most.
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool taken = false;
    bool heldThrough = false;
    std::thread holder([&] {
        ZENTO_CAutoCriticalSection guard(&first->lock);
        std::unique_lock<std::mutex> hold(lock);
        held = true;
        changed.notify_all();
        heldThrough = changed.wait_for(hold, std::chrono::seconds(5), [&] { return taken; });
    });
    {
        std::unique_lock<std::mutex> wait(lock);
        changed.wait(wait, [&] { return held; });
    }
    m_session->Deliver(second, u"три");
    Deliver();
    {
        std::lock_guard<std::mutex> done(lock);
        taken = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_TRUE(heldThrough) << "the text waited for another stranger's contact";
    EXPECT_EQ(Badge(), u"3");
    // Opening one takes its texts off the badge; the other's stay.
    ASSERT_NE(Open(second), nullptr);
    EXPECT_EQ(Badge(), u"1");
}

TEST_F(ChatTest, AMessageForTheChatOnScreenIsShownStoredAndReadAtOnce) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    ASSERT_EQ(chat->GetX(), 0);
    m_session->Deliver(m_anna, u"ты здесь?");
    Deliver();
    EXPECT_EQ(Page().GetChatCount(), 1u);
    EXPECT_NE(Shown(chat).find(u"ты здесь?"), std::u16string::npos);
    EXPECT_EQ(Pending(m_anna), 0u);
    EXPECT_EQ(chat->GetUnreadCount(), 0u);
    EXPECT_EQ(Badge(), u"");
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].pulseKind, kOnScreenPulseKind);
    const std::vector<HistoryMsgRecord> stored = Stored(u"anna@example.ru");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].message, u"ты здесь?");
    EXPECT_EQ(stored[0].type, CMessageDlg::kTypeContact);
    EXPECT_EQ(stored[0].sender, u"anna@example.ru");
}

TEST_F(ChatTest, TheBadgeCountsEveryPendingMessageOfEveryChat) {
    StartWithContacts();
    for (int i = 0; i < 3; ++i) {
        m_session->Deliver(m_anna, u"a");
    }
    m_session->Deliver(m_boris, u"b");
    m_session->Deliver(m_boris, u"b");
    Deliver();
    EXPECT_EQ(Page().GetChatCount(), 2u);
    EXPECT_EQ(Badge(), u"5");
    // Rows in the order the chats were opened.
    EXPECT_EQ(Chat(0)->GetContact(), m_anna);
    EXPECT_EQ(Chat(1)->GetContact(), m_boris);
    Page().OpenDialog(m_boris);
    EXPECT_EQ(Badge(), u"3");
}

TEST_F(ChatTest, TheSameAddressInTwoAccountsHasTwoChats) {
    StoreAccount(u"me@example.ru", true, true);
    StoreAccount(u"other@example.ru", true, true);
    Start();
    ASSERT_NE(Session(1), nullptr);
    CContact* first = Session(0)->AddContactToList(u"anna@example.ru", u"Анна", nullptr);
    CContact* second = Session(1)->AddContactToList(u"anna@example.ru", u"Анна", nullptr);
    Deliver();
    Session(0)->Deliver(first, u"один");
    Session(1)->Deliver(second, u"два");
    Deliver();
    ASSERT_EQ(Page().GetChatCount(), 2u);
    EXPECT_NE(Shown(Chat(0)).find(u"один"), std::u16string::npos);
    EXPECT_EQ(Shown(Chat(0)).find(u"два"), std::u16string::npos);
    EXPECT_NE(Shown(Chat(1)).find(u"два"), std::u16string::npos);
    // Opening again never makes a second chat.
    EXPECT_EQ(Page().OpenDialog(second), Chat(1));
    EXPECT_EQ(Page().GetChatCount(), 2u);
}

TEST_F(ChatTest, AChatOfAContactTheListLostClosesEvenOnScreen) {
    StartWithContacts();
    CMessageDlg* anna = Open(m_anna);
    m_session->Deliver(m_boris, u"b");
    Deliver();
    ASSERT_EQ(Page().GetChatCount(), 2u);
    CWidgetRef<CMessageDlg> watch(anna);
    m_session->RemoveFromList(m_anna);
    Deliver();
    EXPECT_EQ(watch.Get(), nullptr);
    ASSERT_EQ(Page().GetChatCount(), 1u);
    EXPECT_EQ(Chat()->GetContact(), m_boris);
    EXPECT_EQ(Page().GetRowList()->m_items.size(), 1u);
    EXPECT_EQ(Badge(), u"1");
}

// An SMS names the number with "+", its contact without: the chat of the
// contact takes it, on screen or parked, and is never moved by it.
TEST_F(ChatTest, AMessageWhoseSenderDiffersFromItsContactGoesToThatContactsChat) {
    StartWithContacts();
    CKindContact* phone = AddKindContact(m_session, u"79161234567", u"Телефон", nullptr);
    phone->phone = true;
    auto deliver = [&](const std::u16string& text) {
        auto message = std::make_unique<ChatMessage>();
        message->peer = phone;
        message->from = u"+79161234567";
        message->text = text;
        message->fSms = true;
        m_session->QueueIncomingMessage(std::move(message));
        Deliver();
    };
    deliver(u"раз");
    ASSERT_EQ(Page().GetChatCount(), 1u);
    EXPECT_EQ(Chat()->GetX(), CWidget::kParkedX);
    deliver(u"два");
    EXPECT_EQ(Page().GetChatCount(), 1u);
    EXPECT_EQ(Chat()->GetX(), CWidget::kParkedX);
    EXPECT_EQ(Badge(), u"2");
    Page().OpenDialog(phone);
    deliver(u"три");
    EXPECT_EQ(Page().GetChatCount(), 1u);
    EXPECT_EQ(Chat()->GetX(), 0);
    EXPECT_EQ(Badge(), u"");
    EXPECT_NE(Shown(Chat()).find(u"три"), std::u16string::npos);
}

TEST_F(ChatTest, RemovingTheAccountClosesItsChats) {
    StartWithContacts();
    CWidgetRef<CMessageDlg> watch(Open(m_anna));
    m_session->Deliver(m_boris, u"b");
    // A stranger's conversation waiting unbuilt goes too.
    CKindContact* stranger = AddKindContact(m_session, u"s@example.ru", u"", m_group);
    stranger->temporary = true;
    m_session->Deliver(stranger, u"s");
    Deliver();
    ASSERT_EQ(Page().GetChatCount(), 3u);
    ASSERT_NE(Page().GetUnbuiltAt(2), nullptr);
    CAccounts::GetInstance()->RemoveAccount(m_accountId);
    Deliver();
    EXPECT_EQ(watch.Get(), nullptr);
    EXPECT_EQ(Page().GetChatCount(), 0u);
    EXPECT_EQ(Badge(), u"");
}

// Counts the contact-list checks the page's own subscriptions run.
class CCountingOpenDialogs : public COpenDialogs {
public:
    using COpenDialogs::COpenDialogs;
    void CloseDialogsOfMissingContacts(IIm* session) override {
        ++checks;
        COpenDialogs::CloseDialogsOfMissingContacts(session);
    }
    int checks = 0;
};

COpenDialogsPage* MakeCounting(CMainWin* mainWin) {
    return new CCountingOpenDialogs(mainWin);
}

TEST_F(ChatTest, OneContactListSubscriptionPerSessionHoweverManyChatsOpen) {
    SetOpenDialogsFactory(&MakeCounting);
    StartWithContacts();
    auto& page = static_cast<CCountingOpenDialogs&>(Page());
    Open(m_anna);
    Open(m_boris);
    Page().CloseDialog(Chat(0));
    Open(m_anna);
    page.checks = 0;
    m_session->AddContactToList(u"vera@example.ru", u"Вера", m_group);
    Deliver();
    EXPECT_EQ(page.checks, 1);
    EXPECT_EQ(Page().GetChatCount(), 2u);
}

TEST_F(ChatTest, ClosingAChatDropsItsRowAndTheNextMessageOpensANewParkedOne) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    CWidgetRef<CMessageDlg> watch(chat);
    CMenuBar* menu = OpenChatMenu(chat);
    ASSERT_NE(menu, nullptr);
    Choose(menu, u"Закрыть диалог");
    EXPECT_EQ(watch.Get(), nullptr);
    EXPECT_EQ(Page().GetChatCount(), 0u);
    EXPECT_TRUE(Page().GetRowList()->m_items.empty());
    m_session->Deliver(m_anna, u"снова");
    Deliver();
    ASSERT_EQ(Page().GetChatCount(), 1u);
    EXPECT_EQ(Chat()->GetX(), CWidget::kParkedX);
}

// "Диалоги", then a contact's row tapped before the tab's slide has taken a
// step: the contact list is still whole on screen, and the row drawn under
// the finger opens that contact's chat, never the chat whose row the
// coming page has there. A tab tapped during the slide still switches.
TEST_F(ChatTest, ARowTappedBeforeTheTabSlidesOpensItsOwnChat) {
    StartWithContacts();
    CContact* alex = m_session->AddContactToList(u"alex@example.ru", u"Alex Smith", m_group);
    m_session->Deliver(m_anna, u"привет");
    Deliver();
    CMessageDlg* annas = Chat();
    ASSERT_NE(annas, nullptr);
    ASSERT_EQ(annas->GetX(), CWidget::kParkedX);
    Tick(5);
    Paint();
    CWidget* row = Win().GetContactList()->FindRow(u"alex@example.ru");
    ASSERT_NE(row, nullptr);
    Wait(30);
    TapOn(Button(u"Диалоги"));
    ASSERT_TRUE(Win().GetTabWidget()->IsSliding());
    TapOn(row);
    Tick(20);
    EXPECT_EQ(annas->GetX(), CWidget::kParkedX) << "Анна's chat came forward";
    ASSERT_EQ(Page().GetChatCount(), 2u);
    CMessageDlg* alexs = nullptr;
    for (CMessageDlg* chat : Page().GetChats()) {
        alexs = chat->GetContact() == alex ? chat : alexs;
    }
    ASSERT_NE(alexs, nullptr) << "no chat with Alex Smith";
    EXPECT_EQ(alexs->GetX(), 0);

    // Back to the list; during the slide to "Диалоги" a tap on "Контакты"
    // ends it and slides the list back, let go in a turn whose beat came
    // first: the new slide starts from its first picture.
    alexs->Park();
    Tick(5);
    Paint();
    TapOn(Button(u"Контакты"));
    Tick(5);
    ASSERT_EQ(Win().GetTabWidget()->GetActivePage(), Win().GetContactsPage());
    TapOn(Button(u"Диалоги"));
    Wait(40);
    ASSERT_TRUE(Win().GetTabWidget()->IsSliding());
    CButton* contacts = Button(u"Контакты");
    const int x = contacts->GetAbsX() + contacts->GetWidth() / 2;
    const int y = contacts->GetAbsY() + contacts->GetHeight() / 2;
    Win().DispatchMouse(kMousePressFirst, x, y);
    Win().DispatchMouse(kMousePress, x, y);
    Win().RunTurn();
    Win().OnTimer();
    Win().DispatchMouse(kMouseUp, x, y);
    Turn();
    EXPECT_TRUE(Win().GetTabWidget()->IsSliding());
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), Win().GetOpenDialogs());
    EXPECT_EQ(Win().GetContactsPage()->GetX(), Win().GetTabWidget()->GetWidth())
        << "the slide back took a step on the beat of the one it ended";
    Tick(5);
    EXPECT_FALSE(Win().GetTabWidget()->IsSliding());
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), Win().GetContactsPage());
    EXPECT_EQ(Win().GetContactsPage()->GetX(), 0);
}

TEST_F(ChatTest, BackParksTheChatAndTheRowBringsItBackUnchanged) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    TypeInto(chat, u"черновик");
    Choose(chat->GetMenuStrip(), u"Назад");
    EXPECT_EQ(chat->GetX(), CWidget::kParkedX);
    EXPECT_EQ(Page().GetChatCount(), 1u);
    Page().OpenDialog(m_anna);
    EXPECT_EQ(chat->GetX(), 0);
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"черновик");
}

// A chat opened by a message keeps its keyboard's keys unbuilt until it
// comes on screen; then the keyboard looks and types as one built at once.
TEST_F(ChatTest, AParkedChatBuildsItsKeysOnScreenAndTheyLookAndTypeTheSame) {
    StartWithContacts();
    CMessageDlg* atOnce = Open(m_boris);
    ASSERT_TRUE(atOnce->GetKeyboard()->IsLayoutBuilt());
    CKeyboardWidget* keyboard = atOnce->GetKeyboard();
    Paint();
    std::vector<uint32_t> expected;
    for (int y = 0; y < keyboard->GetHeight(); ++y) {
        for (int x = 0; x < keyboard->GetWidth(); ++x) {
            expected.push_back(Pixel(keyboard->GetAbsX() + x, keyboard->GetAbsY() + y));
        }
    }
    Choose(atOnce->GetMenuStrip(), u"Назад");

    m_session->Deliver(m_anna, u"привет");
    Deliver();
    ASSERT_EQ(Page().GetChatCount(), 2u);
    CMessageDlg* parked = Chat(1);
    ASSERT_NE(parked, nullptr);
    ASSERT_EQ(parked->GetX(), CWidget::kParkedX);
    EXPECT_FALSE(parked->GetKeyboard()->IsLayoutBuilt());
    EXPECT_TRUE(parked->GetKeyboard()->GetLayout()->GetKeys().empty());

    Page().OpenDialog(m_anna);
    ASSERT_EQ(parked->GetX(), 0);
    keyboard = parked->GetKeyboard();
    ASSERT_TRUE(keyboard->IsLayoutBuilt());
    EXPECT_EQ(keyboard->GetLayout()->GetKeys().size(),
              atOnce->GetKeyboard()->GetLayout()->GetKeys().size());
    Paint();
    size_t at = 0;
    for (int y = 0; y < keyboard->GetHeight(); ++y) {
        for (int x = 0; x < keyboard->GetWidth(); ++x, ++at) {
            ASSERT_EQ(Pixel(keyboard->GetAbsX() + x, keyboard->GetAbsY() + y), expected[at])
                << x << "," << y;
        }
    }
    for (char16_t ch : std::u16string(u"да")) {
        CKey* key = Find<CKey>([ch](CKey& k) { return k.CurrentChar() == ch; }, keyboard);
        ASSERT_NE(key, nullptr);
        TapAndSettle(key, 2);
    }
    EXPECT_EQ(Text(parked->GetInput()->GetText()), u"да");
}

TEST_F(ChatTest, TheSignInButtonShowsOnlyWithoutAccounts) {
    Start();
    Win().ShowDialogsTab(0, 0);
    Win().GetTabWidget()->FinishSlide();
    Paint();
    ASSERT_NE(Page().GetSignInButton(), nullptr);
    EXPECT_TRUE(Page().GetSignInButton()->IsVisible());
    EXPECT_EQ(Text(Page().GetSignInButton()->GetText()), u"Выполнить вход");
    LoginRecord record;
    record.protocol = kProtocolOvtp;
    record.login = u"me@example.ru";
    CAccounts::GetInstance()->AddAccount(record, false);
    Paint();
    EXPECT_FALSE(Page().GetSignInButton()->IsVisible());
}

// Whoever wrote first, before the list that holds the sender reached the
// window or from a contact the list hides, the chat's row on "Диалоги" and
// the chat's header show the name (the address when there is none), the
// status line and the unread mark, as a listed contact's do.
TEST_F(ChatTest, EveryChatsRowAndHeaderShowItsContactWhoeverWroteFirst) {
    struct Case {
        const char* what;
        const char16_t* uid;
        const char16_t* nickname;
        uint32_t flags;
        bool listFirst;  // the session's list reached the window before the message
    };
    const Case cases[] = {
        {"a stranger", u"stranger@example.ru", u"Незнакомец", VelotakContactFlag::Temporary, false},
        {"a stranger without a name", u"noname@example.ru", u"", VelotakContactFlag::Temporary,
         false},
        {"a hidden contact", u"hidden@example.ru", u"Скрытый", VelotakContactFlag::Hidden, true},
        {"a conference", u"talk@conference.example.ru", u"Беседа", VelotakContactFlag::Conference,
         false},
    };
    const uint32_t nameColour = BlueColorScheme().Extra(2) & 0xFFFFFF;
    const uint32_t statusColour = BlueColorScheme().Extra(3) & 0xFFFFFF;
    // Pixels of exactly this colour inside the widget as painted.
    const auto inkOf = [this](CWidget* widget, uint32_t colour) {
        int count = 0;
        for (int y = 0; y < widget->GetHeight(); ++y) {
            for (int x = 0; x < widget->GetWidth(); ++x) {
                count += Pixel(widget->GetAbsX() + x, widget->GetAbsY() + y) == colour ? 1 : 0;
            }
        }
        return count;
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(first);
        StartWithContacts();
        CBmp* unreadMark = CResourceStrorage::GetInstance(nullptr)->GetImage(60);
        auto* contact = new CVelotakContact;
        contact->uid = c.uid;
        contact->nickname = c.nickname;
        contact->owner = m_session;
        contact->group = m_group;
        contact->contactFlags = c.flags;
        contact->statusId = ImStatusNotAuthorized;
        contact->event = m_session->waiter->CreateEvent();
        {
            CCntList* list = m_session->CreateContactList();
            ZENTO_CAutoCriticalSection guard(&list->lock);
            list->AddContact(contact);
        }
        if (c.listFirst) {
            m_session->SignalEvent(ImEventContactListChanged);
            Deliver();
        }
        m_session->Deliver(contact, u"привет");
        Deliver();
        // The list that holds him comes after: nothing changes for the chat.
        m_session->SignalEvent(ImEventContactListChanged);
        Deliver();
        ASSERT_EQ(Page().GetChatCount(), 1u);
        Win().ShowDialogsTab(0, 0);
        Win().GetTabWidget()->FinishSlide();
        Paint();
        ASSERT_EQ(Page().GetRowList()->m_items.size(), 1u);
        auto* row = dynamic_cast<CContactWidget*>(Page().GetRowList()->m_items[0]);
        ASSERT_NE(row, nullptr);
        // A stranger's chat is not built yet: its header is read
        // once the row opens it.
        const bool unbuilt = Chat() == nullptr;
        EXPECT_EQ(unbuilt, (c.flags & VelotakContactFlag::Temporary) != 0);
        std::vector<CContactWidget*> shownIn = {row};
        if (!unbuilt) {
            auto* header = dynamic_cast<CContactWidget*>(Chat()->GetHeader());
            ASSERT_NE(header, nullptr);
            shownIn.push_back(header);
        }
        const std::u16string name = *c.nickname != u'\0' ? c.nickname : c.uid;
        const bool conference = (c.flags & VelotakContactFlag::Conference) != 0;
        for (CContactWidget* shown : shownIn) {
            ASSERT_NE(shown->GetNameLabel(), nullptr);
            EXPECT_EQ(Text(shown->GetNameLabel()->GetText()), name);
            if (conference) {
                EXPECT_EQ(shown->GetStatusImage(), nullptr);
                continue;
            }
            ASSERT_NE(shown->GetStatusImage(), nullptr);
            EXPECT_EQ(shown->GetStatusImage()->m_image, unreadMark);
            ASSERT_NE(shown->GetStatusLabel(), nullptr);
            EXPECT_EQ(Text(shown->GetStatusLabel()->GetText()), u"Не авторизованный");
        }
        // On the screen: the row's name and status line are painted in
        // their colours, and the unread mark's opaque pixels as they are.
        EXPECT_GT(inkOf(row->GetNameLabel(), nameColour), 0);
        if (conference) {
            continue;
        }
        EXPECT_GT(inkOf(row->GetStatusLabel(), statusColour), 0);
        CImageWidget* mark = row->GetStatusImage();
        int opaque = 0;
        for (int y = 0; y < unreadMark->GetHeight(); ++y) {
            for (int x = 0; x < unreadMark->GetWidth(); ++x) {
                const uint32_t pixel = unreadMark->GetPixel(x, y, false);
                if (unreadMark->HasColourKey() || (unreadMark->HasAlpha() && pixel >> 24 != 0xFF)) {
                    continue;
                }
                ++opaque;
                // Blending an opaque pixel may round each channel down a little.
                const uint32_t painted = Pixel(mark->GetAbsX() + x, mark->GetAbsY() + y);
                for (int shift = 0; shift <= 16; shift += 8) {
                    const int got = static_cast<int>((painted >> shift) & 0xFF);
                    const int want = static_cast<int>((pixel >> shift) & 0xFF);
                    ASSERT_LE(std::abs(got - want), 3) << x << "," << y;
                }
            }
        }
        EXPECT_GT(opaque, 10);
        if (!unbuilt) {
            continue;
        }
        TapOn(row);
        Turn(2);
        auto* header = dynamic_cast<CContactWidget*>(Chat()->GetHeader());
        ASSERT_NE(header, nullptr);
        ASSERT_NE(header->GetNameLabel(), nullptr);
        EXPECT_EQ(Text(header->GetNameLabel()->GetText()), name);
        ASSERT_NE(header->GetStatusLabel(), nullptr);
        EXPECT_EQ(Text(header->GetStatusLabel()->GetText()), u"Не авторизованный");
    }
}

// The list keeps a bounded number of strangers' temporary contacts. A
// stranger whose chat waits unbuilt holds no place there: past the bound
// the oldest leave the list, set aside, and their rows stay on "Диалоги"
// and open with their texts read back from the database. A stranger whose
// chat the user opened keeps his place; one the list truly lost (removed)
// loses his chat as before.
TEST_F(ChatTest, StrangersWhoseChatsWaitUnbuiltGiveWayPastTheBoundAndKeepTheirRows) {
    StartWithContacts();
    CCntList* list = m_session->CreateContactList();
    const int limit = static_cast<int>(CCntList::kTemporaryContactLimit);
    const auto uidOf = [](int i) {
        const std::string uid = "s" + std::to_string(i) + "@example.ru";
        return std::u16string(uid.begin(), uid.end());
    };
    std::vector<CKindContact*> strangers;
    // Each one's text is taken before the next stranger is noted, as in a
    // flood the window keeps up with: every earlier chat exists by then.
    const auto write = [&](int i) {
        CKindContact* stranger = AddKindContact(m_session, uidOf(i), u"", m_group);
        stranger->temporary = true;
        {
            ZENTO_CAutoCriticalSection guard(&list->lock);
            list->NoteTemporaryContact(stranger);
        }
        m_session->SignalEvent(ImEventContactListChanged);
        m_session->Deliver(stranger, u"текст " + uidOf(i));
        Deliver();
        strangers.push_back(stranger);
    };
    const auto listed = [&](int i) {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        return list->FindContact(uidOf(i)) != nullptr;
    };
    const auto temporaries = [&] {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        int count = 0;
        for (const auto& [uid, contact] : list->contacts) {
            count += contact->IsTemporary() ? 1 : 0;
        }
        return count;
    };
    const int total = limit + 20;
    for (int i = 0; i < total; ++i) {
        write(i);
    }
    EXPECT_EQ(temporaries(), limit);
    ASSERT_EQ(Page().GetChatCount(), static_cast<size_t>(total));
    EXPECT_EQ(Page().GetRowList()->m_items.size(), static_cast<size_t>(total));
    EXPECT_FALSE(listed(0));
    EXPECT_TRUE(listed(20));

    // The first, set aside, opens from his row with his text.
    Win().ShowDialogsTab(0, 0);
    Win().GetTabWidget()->FinishSlide();
    CMessageDlg* first = Open(strangers[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, Chat(0));
    EXPECT_NE(Shown(first).find(u"текст " + uidOf(0)), std::u16string::npos);
    first->Park();

    // The oldest still listed, opened, stays; the next oldest gives way.
    Open(strangers[20])->Park();
    write(total);
    EXPECT_TRUE(listed(20));
    EXPECT_FALSE(listed(21));
    EXPECT_EQ(temporaries(), limit);
    EXPECT_EQ(Page().GetChatCount(), static_cast<size_t>(total + 1));

    // Removed from the list, not set aside: his chat goes.
    m_session->RemoveFromList(strangers[total]);
    Deliver();
    EXPECT_EQ(Page().GetChatCount(), static_cast<size_t>(total));
}

}  // namespace
