// What the program keeps per stranger once he has left the list: his
// contact, its picture set, the screens' copy of it and the store's note of
// his avatar time go once nothing shows him, so that many distinct strangers
// passing through cost a bounded amount; and nothing that still shows or
// carries him (a queued message, a row, an unbuilt conversation, a box, a
// dialog, an open chat) ever reads a freed contact (the address sanitizer
// sees any such read).
#include <algorithm>
#include <string>
#include <vector>

#include "app/CAuthRequestBox.h"
#include "app/CCntListWidget.h"
#include "app/CUserInfoDlg.h"
#include "imcore/storage/CHistoryStorage.h"
#include "tests/screens/ChatFixture.h"
#include "ui/CListWidget.h"

namespace {

std::u16string UidOf(int i) {
    const std::string uid = "s" + std::to_string(i) + "@example.ru";
    return std::u16string(uid.begin(), uid.end());
}

class StrangersKeepTest : public ChatTest {
protected:
    CCntList* List() { return m_session->CreateContactList(); }
    size_t Alive() { return m_session->GetContactKeep()->Size(); }
    size_t TemporariesListed() {
        CCntList* list = List();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        size_t count = 0;
        for (const auto& [uid, contact] : list->contacts) {
            count += contact->IsTemporary() ? 1 : 0;
        }
        return count;
    }

    // A stranger's temporary contact as the session makes it: in the
    // list's group of strangers, noted so that the oldest give way.
    CKindContact* Stranger(int i) {
        CKindContact* stranger = AddKindContact(m_session, UidOf(i), u"", m_strangers);
        stranger->temporary = true;
        stranger->event = m_session->waiter != nullptr ? m_session->waiter->CreateEvent() : nullptr;
        CCntList* list = List();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        m_strangers->AddContact(stranger);
        list->NoteTemporaryContact(stranger);
        return stranger;
    }
    // Strangers from..to-1 write once each, a batch to a change of the
    // list; the window takes the batch in as many turns as fit its texts.
    void Write(int from, int to) {
        for (int i = from; i < to; ++i) {
            m_session->Deliver(Stranger(i), u"текст " + UidOf(i));
        }
        m_session->SignalEvent(ImEventContactListChanged);
        EXPECT_TRUE(TurnUntil([&] { return !Stored(UidOf(to - 1)).empty(); }));
    }
    // The list's picture sets and the store's notes, as the widget keeps them.
    CCntListWidget& Rows() { return *Win().GetContactList(); }

    CContactGroup* m_strangers = nullptr;
};

// Distinct strangers write once each, far past what the list and "Диалоги"
// keep: the objects alive stay within the conversations' bound (100 in the
// list, 1,000 set aside with their rows), however many passed through.
// About 15 s under the address sanitizer: every batch redraws the list and
// 1,100 rows on "Диалоги", which the bound needs to be passed.
TEST_F(StrangersKeepTest, DistinctStrangersPassingThroughLeaveABoundedNumberOfObjects) {
    constexpr int kStrangers = 2000;
    constexpr int kBatch = 200;
    // Past the conversations' bound and the two batches whose forgotten
    // conversations go a change later: no more may stay alive after it.
    constexpr size_t kSteady = 1400 / kBatch - 1;
    StartWithContacts();
    m_strangers = m_session->AddGroup(1000001, u"Без группы");
    const size_t listed = Alive();
    // The conversations' own bound, and a batch that came since the last
    // change let their oldest go.
    const size_t bound = CCntList::kTemporaryContactLimit + CCntList::kSetAsideLimit + kBatch;
    std::vector<size_t> aliveAt;
    for (int i = 0; i < kStrangers; i += kBatch) {
        Write(i, i + kBatch);
        aliveAt.push_back(Alive() - listed);
    }
    // One more change lets the last forgotten conversations' contacts go.
    m_session->SignalEvent(ImEventContactListChanged);
    Deliver();
    const size_t alive = Alive() - listed;
    EXPECT_LE(alive, bound) << "contacts alive after " << kStrangers << " strangers";
    EXPECT_LE(aliveAt.back(), aliveAt[kSteady]) << "still growing past the first 1,400";
    EXPECT_LE(Rows().GetImageSetCount(), bound + 10);
    EXPECT_LE(CHistoryStorage::GetInstance()->RememberedAvatarStamps(), bound + 10);
    // The screens' copy holds none of the strangers that left.
    EXPECT_EQ(Rows().FindContact(m_accountId, UidOf(0)), nullptr);
    EXPECT_NE(Rows().FindContact(m_accountId, UidOf(kStrangers - 1)), nullptr);
    // Every text was stored once; the newest conversations keep their rows.
    EXPECT_EQ(Stored(UidOf(0)).size(), 1u);
    EXPECT_EQ(Stored(UidOf(kStrangers - 1)).size(), 1u);
    EXPECT_LE(Page().GetChatCount(), bound);
    EXPECT_GE(Page().GetChatCount(), CCntList::kTemporaryContactLimit + CCntList::kSetAsideLimit);
}

// A flood of strangers outruns the changes of their list: every stranger is
// entered, and gives way, before the window takes the first text, and no
// change of the list reaches it meanwhile. The conversations whose stranger
// has gone, and their contacts, still go as new ones come.
TEST_F(StrangersKeepTest, ConversationsOfStrangersWhoHaveGoneGiveWayBetweenChangesOfTheList) {
    constexpr int kStrangers = 2500;
    StartWithContacts();
    m_strangers = m_session->AddGroup(1000001, u"Без группы");
    Deliver();
    const size_t listed = Alive();
    for (int i = 0; i < kStrangers; ++i) {
        m_session->Deliver(Stranger(i), u"текст " + UidOf(i));
    }
    const int lastStored = kStrangers - 1;
    // As many turns as the texts need: a turn takes what fits in a frame.
    ASSERT_TRUE(TurnUntil([&] { return !Stored(UidOf(lastStored)).empty(); }));
    // Listed or set aside: the newest 1,100; and those begun since the
    // last sweep.
    const size_t bound = CCntList::kTemporaryContactLimit + CCntList::kSetAsideLimit + 100;
    EXPECT_LE(Page().GetChatCount(), bound);
    EXPECT_GE(Page().GetChatCount(), CCntList::kTemporaryContactLimit + CCntList::kSetAsideLimit);
    EXPECT_EQ(Page().GetRowList()->m_items.size(), Page().GetChatCount());
    EXPECT_LE(Alive() - listed, bound) << "contacts alive after " << kStrangers << " strangers";
    // The newest conversation stays; every text was stored once.
    ASSERT_NE(Page().GetUnbuiltAt(Page().GetChatCount() - 1), nullptr);
    EXPECT_EQ(Page().GetUnbuiltAt(Page().GetChatCount() - 1)->ReadPeer().uid, UidOf(lastStored));
    for (int i : {0, kStrangers / 2, lastStored}) {
        EXPECT_EQ(Stored(UidOf(i)).size(), 1u) << i;
    }
}

// Strangers set aside whose chats the user opened from their rows, then
// 1,150 newer strangers: every one of them is forgotten, and with him his
// conversation, except a chat in front of the user or holding what he typed,
// which stays with its text however many changes of the list come. Left
// with nothing typed, a forgotten stranger's chat goes as his record would.
// About 8 s under the address sanitizer: the set-aside bound must be passed.
TEST_F(StrangersKeepTest, AChatTheUserOpenedStaysWithItsTextWhileInFrontOfHimOrTypedIn) {
    constexpr int kNewer = 1150;
    StartWithContacts();
    m_strangers = m_session->AddGroup(1000001, u"Без группы");
    // Three strangers, then enough newer ones that all three are set aside.
    Write(0, 3 + static_cast<int>(CCntList::kTemporaryContactLimit));
    CCntList* list = List();
    {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(list->WasSetAside(UidOf(i))) << i;
        }
    }
    Win().ShowDialogsTab(0, 0);
    Win().GetTabWidget()->FinishSlide();
    // The second: opened, typed in, left behind the screens.
    CMessageDlg* typed = Open(Page().GetUnbuiltAt(1)->GetContact());
    ASSERT_NE(typed, nullptr);
    TypeInto(typed, u"ещё");
    typed->Park();
    // The third: opened, read, left with nothing typed.
    CMessageDlg* left = Open(Page().GetUnbuiltAt(2)->GetContact());
    ASSERT_NE(left, nullptr);
    left->Park();
    // The first: in front of the user, a reply half typed.
    CMessageDlg* shown = Open(Page().GetUnbuiltAt(0)->GetContact());
    ASSERT_NE(shown, nullptr);
    TypeInto(shown, u"привет");
    ASSERT_TRUE(shown->IsOnScreen());

    const int from = 3 + static_cast<int>(CCntList::kTemporaryContactLimit);
    for (int i = from; i < from + kNewer; i += 200) {
        Write(i, std::min(i + 200, from + kNewer));
    }
    {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (int i = 0; i < 3; ++i) {
            ASSERT_FALSE(list->WasSetAside(UidOf(i))) << i;
            ASSERT_EQ(list->FindContact(UidOf(i)), nullptr) << i;
        }
    }
    const std::vector<CMessageDlg*> chats = Page().GetChats();
    const auto open = [&](CMessageDlg* chat) {
        return std::find(chats.begin(), chats.end(), chat) != chats.end();
    };
    ASSERT_TRUE(open(shown)) << "the chat in front of the user was closed";
    EXPECT_EQ(shown->GetParent(), &Win());
    EXPECT_TRUE(shown->IsOnScreen());
    EXPECT_EQ(Text(shown->GetInput()->GetText()), u"привет");
    EXPECT_NE(Shown(shown).find(u"текст " + UidOf(0)), std::u16string::npos);
    ASSERT_TRUE(open(typed)) << "a chat holding typed text was closed";
    EXPECT_EQ(Text(typed->GetInput()->GetText()), u"ещё");
    EXPECT_FALSE(open(left));
    // Their rows stay with them; the user still types into the one shown.
    EXPECT_EQ(Page().GetRowList()->m_items.size(), Page().GetChatCount());
    TypeInto(shown, u"!");
    EXPECT_EQ(Text(shown->GetInput()->GetText()), u"привет!");
}

// A stranger's contact replaced by another object of his uid between two
// changes of the list: the list's copy, which still pointed to the old one,
// lets go of it before the texts' turn frees it.
TEST_F(StrangersKeepTest, AStrangerReplacedBetweenChangesOfTheListIsNeverReadFreed) {
    StartWithContacts();
    const std::u16string uid = UidOf(1);
    // Outside any group: no row of the list holds him.
    CKindContact* first = AddKindContact(m_session, uid, u"", nullptr);
    first->temporary = true;
    m_session->SignalEvent(ImEventContactListChanged);
    Deliver();
    ASSERT_EQ(Rows().FindContact(m_accountId, uid), first);
    const size_t released = m_session->GetContactKeep()->ReleasedCount();

    CKindContact* second = AddKindContact(m_session, uid, u"", nullptr);
    second->temporary = true;
    ASSERT_EQ(m_session->GetContactKeep()->ReleasedCount(), released + 1);
    m_session->Deliver(second, u"снова я");
    Deliver();
    EXPECT_EQ(m_session->GetContactKeep()->ReleasedCount(), released);
    CContact* copied = Rows().FindContact(m_accountId, uid);
    EXPECT_NE(copied, first);
    if (copied != nullptr) {
        ZENTO_CAutoCriticalSection guard(&copied->lock);
        EXPECT_EQ(copied->uid, uid);
    }
    EXPECT_EQ(Stored(uid).size(), 1u);
    // The window, and with it the list's copy, goes: nothing it reads is freed.
    m_win.reset();
}

// Strangers leave the list while something still shows or carries each of
// them; each of those is then used, and only once it is gone does the
// contact go. Under the address sanitizer a read of a freed contact fails.
TEST_F(StrangersKeepTest, AStrangerWhoLeftIsReadSafelyByWhateverStillShowsHim) {
    StartWithContacts();
    m_strangers = m_session->AddGroup(1000001, u"Без группы");
    const size_t listed = Alive();

    // A message queued when its stranger leaves: the window takes it after
    // the list that no longer holds him.
    CKindContact* queued = Stranger(1);
    m_session->Deliver(queued, u"в очереди");
    m_session->RemoveFromList(queued);
    Deliver();
    // His conversation came after he left: nobody lists him, so it goes at
    // the next change, and he with it.
    EXPECT_EQ(Stored(UidOf(1)).size(), 1u);

    // An unbuilt conversation (its row on "Диалоги") of a stranger set aside.
    CKindContact* unbuilt = Stranger(2);
    m_session->Deliver(unbuilt, u"отложен");
    m_session->SignalEvent(ImEventContactListChanged);
    Deliver();
    // An authorisation box of a stranger, and a profile opened on another.
    CKindContact* asking = Stranger(3);
    m_session->Deliver(asking, u"добавь меня", true);
    CKindContact* profiled = Stranger(4);
    m_session->SignalEvent(ImEventContactListChanged);
    Deliver();
    auto* profile = new CUserInfoDlg(profiled);
    Win().AddChild(profile);
    // An open chat.
    CKindContact* chatting = Stranger(5);
    m_session->Deliver(chatting, u"открыт");
    m_session->SignalEvent(ImEventContactListChanged);
    Deliver();
    CMessageDlg* chat = Open(chatting);
    ASSERT_NE(chat, nullptr);

    // Past the list's bound every one of them that no screen counts as
    // shown gives way; the box's and the chat's are taken out by hand.
    Write(100, 100 + static_cast<int>(CCntList::kTemporaryContactLimit) + 5);
    for (CKindContact* gone : {unbuilt, profiled, asking}) {
        m_session->RemoveFromList(gone);
    }
    for (int turn = 0; turn < 3; ++turn) {
        m_session->SignalEvent(ImEventContactListChanged);
        Deliver();
    }

    // Each holder reads its contact again.
    CAuthRequestBox* box = nullptr;
    for (CWidget* child : Win().GetChildren()) {
        if (auto* found = dynamic_cast<CAuthRequestBox*>(child)) {
            box = found;
        }
    }
    ASSERT_NE(box, nullptr);
    Paint();
    profile->Invalidate(nullptr);
    Paint();
    for (CWidget* row : Page().GetRowList()->m_items) {
        row->Invalidate(nullptr);
    }
    Win().ShowDialogsTab(0, 0);
    Win().GetTabWidget()->FinishSlide();
    Paint();
    Page().UpdateUnreadCount();

    // Then each goes; with them the strangers' contacts.
    box->Close();
    profile->Close();
    Turn(3);
    const size_t closing = Page().GetChatCount();
    while (Page().GetChatCount() != 0) {
        CMessageDlg* open = Page().OpenDialog(Page().GetChatAt(0) != nullptr
                                                  ? Page().GetChatAt(0)->GetContact()
                                                  : Page().GetUnbuiltAt(0)->GetContact());
        ASSERT_NE(open, nullptr);
        Page().CloseDialog(open);
        Turn(2);
    }
    EXPECT_GT(closing, 0u);
    m_session->SignalEvent(ImEventContactListChanged);
    Deliver();
    // Only the list's own strangers are left, none of those that went.
    EXPECT_EQ(Alive() - listed, TemporariesListed());
    EXPECT_EQ(m_session->GetContactKeep()->ReleasedCount(), 0u);
}

}  // namespace
