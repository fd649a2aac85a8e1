#include "screens/COpenDialogs.h"

#include <algorithm>

#include "app/CCntListWidget.h"
#include "app/CMainWin.h"
#include "foundation/CEvent.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/CCntList.h"
#include "app/CContactWidget.h"
#include "app/MenuActions.h"
#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/CaseFold.h"
#include "screens/CHistoryWidget.h"
#include "ui/CButton.h"
#include "ui/CListWidget.h"
#include "ui/CMenuBar.h"
#include "ui/CScrollableWidget.h"
#include "ui/CShieldWidget.h"
#include "ui/CTextFont.h"
#include "ui/ScreenInfo.h"

namespace {

IIm* OwnerOf(CContact* contact) {
    if (contact == nullptr) {
        return nullptr;
    }
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    return contact->owner;
}

bool SameLetters(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && platform::ToLowerChar(a[i]) != platform::ToLowerChar(b[i])) {
            return false;
        }
    }
    return true;
}

// A stranger: the contact of someone who wrote without being listed.
bool IsStranger(CContact* contact) {
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    return contact->IsTemporary();
}

// Opens the chat of a row's contact.
class CActionShowChatRow : public IAction {
public:
    CActionShowChatRow(COpenDialogs* page, CContact* contact) : m_page(page), m_contact(contact) {}
    int Execute(CWidget*) override {
        m_page->OpenDialog(m_contact);
        return 0;
    }
    int IsDeferred() override { return 1; }

private:
    COpenDialogs* m_page;
    CContact* m_contact;
};

}  // namespace

COpenDialogsPage* MakeOpenDialogs(CMainWin* mainWin) {
    return new COpenDialogs(mainWin);
}

COpenDialogs::~COpenDialogs() {
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
}

CContact* COpenDialogs::Conversation::Contact() const {
    return chat != nullptr ? chat->GetContact() : unbuilt->GetContact();
}

CMessageDlg::Peer COpenDialogs::Conversation::Peer() const {
    return chat != nullptr ? chat->ReadPeer() : unbuilt->ReadPeer();
}

std::vector<CMessageDlg*> COpenDialogs::GetChats() const {
    std::vector<CMessageDlg*> chats;
    for (const Conversation& open : m_open) {
        if (open.chat != nullptr) {
            chats.push_back(open.chat);
        }
    }
    return chats;
}

CMessageDlg* COpenDialogs::GetChatAt(size_t index) const {
    return index < m_open.size() ? m_open[index].chat : nullptr;
}

const CUnbuiltChat* COpenDialogs::GetUnbuiltAt(size_t index) const {
    return index < m_open.size() ? m_open[index].unbuilt.get() : nullptr;
}

int COpenDialogs::Create() {
    const int s = GetScale();
    const int w = GetWidth();
    const int h = GetHeight();
    const bool portrait = h > w + 10 * s;

    m_scroll = new CScrollableWidget;
    m_scroll->SetWidth(portrait ? w : w - 100 * s);
    m_scroll->SetHeight(portrait ? h - 63 * s : h);
    m_scroll->SetBarMode(CScrollableWidget::kBarDisabledWhileFits);
    m_scroll->SetContentWidth(m_scroll->GetWidth());
    AddChild(m_scroll);

    m_rows = new CListWidget;
    m_rows->SetWidth(m_scroll->GetWidth() - 12 * s);
    m_scroll->AddChild(m_rows);

    auto* strip = new CMenuBar;
    if (portrait) {
        strip->SetWidth(w);
        strip->SetHeight(25 * s);
        strip->SetY(h - 25 * s);
    } else {
        strip->SetWidth(100 * s);
        strip->SetHeight(50 * s);
        strip->SetX(w - 100 * s);
    }
    AddChild(strip);

    m_signIn = new CButton;
    m_signIn->SetHeight(30 * s);
    m_signIn->SetWidth(150 * s);
    m_signIn->SetX((w - m_signIn->GetWidth()) / 2);
    m_signIn->SetY((h - m_signIn->GetHeight()) / 2);
    CWidget* container = m_mainWin != nullptr ? static_cast<CWidget*>(m_mainWin) : GetParent();
    m_signIn->m_actions.push_back(new CActionShowAcountManager(container, nullptr));
    m_signIn->SetText(u"Выполнить вход", 0x00FFFFFF, &GetDefaultFont());
    AddChild(m_signIn);
    return 0;
}

void COpenDialogs::Draw(CMemDC& dc) {
    if (m_signIn != nullptr) {
        m_signIn->SetVisible(CAccounts::GetInstance()->sessions.empty());
    }
    CWidget::Draw(dc);
}

COpenDialogs::Conversation* COpenDialogs::Find(IIm* session, const std::u16string& uid) {
    for (Conversation& open : m_open) {
        // The uid it began with first, a letter's case aside: a thousand
        // strangers' contacts need not each be read for one text.
        if (!SameLetters(open.uid, uid) || open.Contact() == nullptr) {
            continue;
        }
        // Under the contact's lock: the session's thread writes both again
        // with every list it merges.
        const CMessageDlg::Peer peer = open.Peer();
        if (peer.uid == uid && peer.session == session) {
            return &open;
        }
    }
    return nullptr;
}

COpenDialogs::Conversation* COpenDialogs::FindChat(const CMessageDlg* chat) {
    auto found = std::find_if(m_open.begin(), m_open.end(),
                              [chat](const Conversation& open) { return open.chat == chat; });
    return found != m_open.end() ? &*found : nullptr;
}

CMessageDlg* COpenDialogs::OpenDialog(CContact* contact) {
    if (contact == nullptr) {
        return nullptr;
    }
    IIm* session = OwnerOf(contact);
    std::u16string uid;
    {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        uid = contact->uid;
    }
    CMessageDlg* chat = nullptr;
    if (Conversation* open = Find(session, uid)) {
        if (open->unbuilt != nullptr) {
            MakeChatFrom(*open);
        }
        chat = open->chat;
        chat->BringForward();
        chat->MarkRead();
    } else {
        chat = MakeChat(contact, session, false);
    }
    UpdateUnreadCount();
    Invalidate(nullptr);
    return chat;
}

COpenDialogs::Conversation& COpenDialogs::Begin(CContact* contact, IIm* session) {
    const bool stranger = IsStranger(contact);
    // Strangers may be many: theirs waits as a record until the user opens
    // it, whether history is saved or not (a built chat would cost far more,
    // and would keep him listed).
    if (!stranger) {
        MakeChat(contact, session, true);
        return m_open.back();
    }
    const bool saveHistory = CSettingStorage::GetInstance()->GetSettings().fSaveHistory;
    // A flood of strangers outruns the changes of their list that reach
    // the page: the conversations whose stranger has gone from it are
    // swept as new ones come, not only at the next change.
    if (++m_unbuiltSinceSweep >= kSweepEvery) {
        m_unbuiltSinceSweep = 0;
        DropForgottenUnbuilt();
    }
    // The row is built from the contact's pictures.
    if (m_mainWin != nullptr && m_mainWin->GetContactList() != nullptr) {
        m_mainWin->GetContactList()->EnsureImageSet(contact);
    }
    Conversation open;
    open.unbuilt = std::make_unique<CUnbuiltChat>(contact, saveHistory);
    open.order = ++m_begun;
    open.uid = open.unbuilt->ReadPeer().uid;
    m_open.push_back(std::move(open));
    WatchSession(session);
    AppendRow(contact);
    return m_open.back();
}

CMessageDlg* COpenDialogs::MakeChat(CContact* contact, IIm* session, bool parked) {
    // The header and the row are built from the contact's pictures.
    if (m_mainWin != nullptr && m_mainWin->GetContactList() != nullptr) {
        m_mainWin->GetContactList()->EnsureImageSet(contact);
    }
    CMessageDlg* chat = NewChat(contact, parked);
    Conversation open;
    open.chat = chat;
    open.order = ++m_begun;
    open.uid = CMessageDlg::PeerOf(contact).uid;
    m_open.push_back(std::move(open));
    Build(chat);
    WatchSession(session);
    AppendRow(contact);
    return chat;
}

CMessageDlg* COpenDialogs::NewChat(CContact* contact, bool parked) {
    auto* chat = new CMessageDlg(contact, this);
    chat->SetWidth(GetWidth());
    chat->SetHeight(GetHeight());
    // Parked before it is built, so that it never takes the focus from
    // the screen the user is on.
    if (parked) {
        chat->SetX(CWidget::kParkedX);
    }
    return chat;
}

void COpenDialogs::MakeChatFrom(Conversation& conversation) {
    ForgetKept(conversation);
    ForgetUnread(conversation);
    const std::unique_ptr<CUnbuiltChat> unbuilt = std::move(conversation.unbuilt);
    CMessageDlg* chat = NewChat(unbuilt->GetContact(), false);
    chat->SetSavesHistory(unbuilt->SavesHistory());
    conversation.chat = chat;
    if (unbuilt->SavesHistory()) {
        // Before it is built: it opens on at least as many stored texts.
        chat->TakeOverUnread(unbuilt->HandOverUnread());
        Build(chat);
    } else {
        // As a chat made with the first text would show them: the newest
        // stored before, then what came, which only the record kept.
        Build(chat);
        chat->TakeOverUnread(unbuilt->HandOverUnread());
        // Where what came lost texts to a bound: the user is told.
        if (unbuilt->LostTexts()) {
            chat->GetHistory()->AppendLostNote();
        }
        for (HistoryMsgRecord& record : unbuilt->HandOverKept()) {
            chat->ShowMessage(&record);
        }
        chat->GetHistory()->ScrollToEnd();
    }
    if (unbuilt->StoreFailed()) {
        chat->NoteStored(false);
    }
}

void COpenDialogs::Build(CMessageDlg* chat) {
    if (chat->GetParent() != nullptr) {
        return;
    }
    CWidget* window = m_mainWin != nullptr ? static_cast<CWidget*>(m_mainWin) : GetParent();
    if (window != nullptr) {
        window->AddChild(chat);
    } else {
        // A page in no window still gives every chat its parts.
        chat->Create();
    }
}

void COpenDialogs::WatchSession(IIm* session) {
    auto* base = dynamic_cast<CImProtocol*>(session);
    IObjectWaiter* waiter = GetObjectWaiter();
    if (base == nullptr || base->events == nullptr || waiter == nullptr ||
        !m_watched.insert(session).second) {
        return;
    }
    m_waiter = waiter;
    waiter->Subscribe(IObjectWaiter::SourceOf(base->events[ImEventContactListChanged]), this,
                      &COpenDialogs::OnContactListChanged,
                      reinterpret_cast<std::uintptr_t>(session));
}

int COpenDialogs::OnContactListChanged(IObjectSignalHandler* object, std::uintptr_t,
                                       std::uintptr_t parameter) {
    static_cast<COpenDialogs*>(object)->CloseDialogsOfMissingContacts(
        reinterpret_cast<IIm*>(parameter));
    return 0;
}

void COpenDialogs::ForgetWaiting(std::int64_t id) {
    m_waitingRows.Open(GetObjectWaiter());
    m_waitingRows.Forget(id);
    m_waitingRows.Drain();
}

void COpenDialogs::NoteDelivery(const ChatMessage& notice) {
    // The session has stored the refusal with the message already: a chat
    // only shows it.
    IIm* session = OwnerOf(notice.peer);
    Conversation* open = Find(session, notice.from);
    if (open != nullptr && open->chat != nullptr) {
        open->chat->NoteDelivery(notice.time, notice.m_delivery);
    }
}

void COpenDialogs::NoteStored(CContact* contact, bool stored) {
    for (Conversation& open : m_open) {
        if (open.Contact() != contact) {
            continue;
        }
        if (open.chat != nullptr) {
            open.chat->NoteStored(stored);
        } else {
            open.unbuilt->NoteStored(stored);
        }
        return;
    }
}

void COpenDialogs::StoreUnshown(std::vector<std::unique_ptr<ChatMessage>> messages) {
    std::vector<HistoryMsgRecord> records;
    for (std::unique_ptr<ChatMessage>& message : messages) {
        if (message == nullptr) {
            continue;
        }
        if (message->m_delivery != ChatMessage::Delivery::None) {
            NoteDelivery(*message);
            continue;
        }
        // Each text moves into its row: no second copy while they are stored.
        if (std::optional<HistoryMsgRecord> record =
                CMessageDlg::UnshownRecord(std::move(*message))) {
            records.push_back(std::move(*record));
        }
        message.reset();
    }
    IHistoryStorage* store = GetHistoryStorage();
    if (store != nullptr && !records.empty()) {
        store->AddMessages(std::move(records));
    }
}

void COpenDialogs::AddIncomingMessage(std::unique_ptr<ChatMessage> message) {
    if (message == nullptr) {
        return;
    }
    IIm* session = OwnerOf(message->peer);
    Conversation* open = Find(session, message->from);
    const bool known = open != nullptr;
    if (open == nullptr) {
        if (message->peer == nullptr) {
            return;  // nobody to open a chat with
        }
        // A sender whose address differs from its contact's (a phone
        // contact's SMS) may have its chat open already: it stays where it
        // is.
        std::u16string peerUid;
        {
            ZENTO_CAutoCriticalSection guard(&message->peer->lock);
            peerUid = message->peer->uid;
        }
        if (peerUid != message->from) {
            open = Find(session, peerUid);
        }
        if (open == nullptr) {
            open = &Begin(message->peer, session);
        }
    }
    if (open->chat != nullptr) {
        open->chat->Receive(std::move(message));
    } else {
        const size_t before = open->unbuilt->GetKeptBytes();
        const size_t unreadBefore = open->unbuilt->GetUnreadCount();
        open->unbuilt->Receive(std::move(message), *this);
        m_unbuiltUnread += open->unbuilt->GetUnreadCount() - unreadBefore;
        NoteKept(*open, before);
    }
    UpdateUnreadCount();
    if (!known) {
        Invalidate(nullptr);
    }
}

bool COpenDialogs::Drop(CMessageDlg* chat) {
    Conversation* open = FindChat(chat);
    if (open == nullptr) {
        return false;
    }
    Erase(static_cast<size_t>(open - m_open.data()));
    LayOutRows();
    return true;
}

void COpenDialogs::NoteKept(const Conversation& conversation, size_t before) {
    CUnbuiltChat& unbuilt = *conversation.unbuilt;
    m_keptTextBytes = m_keptTextBytes + unbuilt.GetKeptBytes() - before;
    if (unbuilt.GetKeptCount() > 1) {
        m_droppable.emplace(conversation.order, &unbuilt);
    }
    while (m_keptTextBytes > kKeptTextBytes && !m_droppable.empty()) {
        const auto oldest = m_droppable.begin();
        m_keptTextBytes -= oldest->second->DropOldest(m_keptTextBytes - kKeptTextBytes);
        if (oldest->second->GetKeptCount() <= 1) {
            m_droppable.erase(oldest);
        }
    }
}

void COpenDialogs::ForgetKept(const Conversation& conversation) {
    if (conversation.unbuilt == nullptr) {
        return;
    }
    m_keptTextBytes -= std::min(m_keptTextBytes, conversation.unbuilt->GetKeptBytes());
    m_droppable.erase(conversation.order);
}

void COpenDialogs::ForgetUnread(const Conversation& conversation) {
    if (conversation.unbuilt == nullptr) {
        return;
    }
    m_unbuiltUnread -= std::min(m_unbuiltUnread, conversation.unbuilt->GetUnreadCount());
}

void COpenDialogs::Erase(size_t index) {
    // The rows follow the conversations one for one; only the gone one's
    // row goes, as remaking a thousand strangers' rows for each that goes
    // would cost the screens far more than his text.
    const bool rowsFollow = m_rows != nullptr && m_rows->m_items.size() == m_open.size();
    ForgetKept(m_open[index]);
    ForgetUnread(m_open[index]);
    m_open.erase(m_open.begin() + static_cast<ptrdiff_t>(index));
    if (rowsFollow) {
        m_rows->RemoveItem(m_rows->m_items[index]);
    } else {
        RebuildList();
    }
}

void COpenDialogs::RemoveDialog(CMessageDlg* chat) {
    Drop(chat);
}

void COpenDialogs::ShowDialogsTab(int first, int second) {
    if (m_mainWin != nullptr) {
        m_mainWin->ShowDialogsTab(first, second);
    }
}

void COpenDialogs::UpdateUnreadCount() {
    // Only a conversation's own record counts what its contact has unread
    // until its chat is made: a thousand strangers' contacts are not read
    // for each text.
    size_t count = m_unbuiltUnread;
    for (const Conversation& open : m_open) {
        if (open.chat == nullptr) {
            continue;
        }
        CContact* contact = open.Contact();
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        count += contact->unread;
    }
    m_unreadCount = static_cast<int>(count);
    if (m_shield != nullptr) {
        ZENTO_CString caption;
        if (count != 0) {
            caption.Format(u"%d", m_unreadCount);
        }
        m_shield->SetCaption(caption);
        if (m_shield->GetParent() != nullptr) {
            m_shield->GetParent()->Invalidate(nullptr);
        }
    }
    if (m_mainWin != nullptr) {
        m_mainWin->OnUnreadCountChanged();
    }
}

void COpenDialogs::CloseDialog(CMessageDlg* chat) {
    if (chat == nullptr) {
        return;
    }
    Drop(chat);
    chat->SetOwner(nullptr);
    chat->Close();
    UpdateUnreadCount();
}

void COpenDialogs::CloseDialogsOfRemovedContacts(CCntList* list) {
    CloseForgotten(list, false);
}

void COpenDialogs::DropForgottenUnbuilt() {
    std::set<IIm*> sessions;
    for (const Conversation& open : m_open) {
        if (open.unbuilt != nullptr) {
            sessions.insert(open.Peer().session);
        }
    }
    for (IIm* session : sessions) {
        if (session != nullptr) {
            CloseForgotten(session->GetContactList(), true);
        }
    }
}

void COpenDialogs::CloseForgotten(CCntList* list, bool unbuiltOnly) {
    if (list == nullptr) {
        return;
    }
    IIm* owner = nullptr;  // the session writes it under the list's lock
    std::vector<CContact*> gone;
    Walked walked;
    {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        owner = list->owner;
        walked = Walked{list->DepartureCount(), m_begun};
        // Since a walk found every conversation held, only those whose uid
        // the list noted leaving and those begun since can have gone: the
        // main window and the page's own subscription ask after each change,
        // and a thousand strangers' conversations stand for the one who went.
        const auto last = m_walked.find(list);
        std::vector<std::u16string> departed;
        const bool since = !unbuiltOnly && last != m_walked.end() &&
                           list->DeparturesSince(last->second.departures, departed);
        for (const Conversation& open : m_open) {
            if (since && open.order <= last->second.begun &&
                std::find(departed.begin(), departed.end(), open.uid) == departed.end()) {
                continue;
            }
            CContact* contact = open.Contact();
            if (contact == nullptr || (unbuiltOnly && open.unbuilt == nullptr)) {
                continue;
            }
            // List, then contact; the uid is read where it lies, as a walk
            // over a thousand strangers' conversations comes with each of
            // their changes.
            ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
            // A stranger set aside for room keeps his conversation.
            if (contact->owner == owner && list->FindContact(contact->uid) == nullptr &&
                !list->WasSetAside(contact->uid)) {
                gone.push_back(contact);
            }
        }
    }
    // A removed account's session goes: no chat of it may outlive it.
    const bool accountRemoved = CAccounts::GetInstance()->WasRemoved(owner);
    bool unbuiltGone = false;
    bool keptBack = false;
    for (CContact* contact : gone) {
        const auto found =
            std::find_if(m_open.begin(), m_open.end(),
                         [contact](const Conversation& open) { return open.Contact() == contact; });
        if (found == m_open.end()) {
            continue;
        }
        if (found->chat != nullptr) {
            // A stranger goes only to keep the account's strangers within
            // their bound: his chat in front of the user, or holding what
            // the user typed, is never closed for it. It stays with its row,
            // and a check after the user has left it closes it.
            if (!accountRemoved && IsStranger(contact) && found->chat->IsInUse()) {
                keptBack = true;
                continue;
            }
            CloseDialog(found->chat);
            continue;
        }
        Erase(static_cast<size_t>(found - m_open.begin()));
        unbuiltGone = true;
    }
    if (unbuiltGone) {
        LayOutRows();
        UpdateUnreadCount();
    }
    // A chat kept back is asked after again at the next change, held or not.
    if (!unbuiltOnly && !keptBack) {
        m_walked[list] = walked;
    }
}

void COpenDialogs::CloseDialogsOfMissingContacts(IIm* session) {
    if (session == nullptr) {
        return;
    }
    CloseDialogsOfRemovedContacts(session->GetContactList());
}

void COpenDialogs::RebuildList() {
    if (m_rows == nullptr) {
        return;
    }
    m_rows->Clear();
    for (const Conversation& open : m_open) {
        AddRow(open.Contact());
    }
    LayOutRows();
}

void COpenDialogs::AppendRow(CContact* contact) {
    if (m_rows == nullptr) {
        return;
    }
    AddRow(contact);
    LayOutRows();
}

void COpenDialogs::AddRow(CContact* contact) {
    auto* row = new CContactWidget;
    row->SetContact(contact);
    row->m_actions.push_back(new CActionShowChatRow(this, contact));
    // As wide as the list makes it before it is built: the row fits its
    // texts to its width then. Where it stands the rows' layout says.
    row->SetWidth(m_rows->ItemWidth());
    m_rows->AddItem(row, true, false);
}

void COpenDialogs::SetX(int32_t x) {
    COpenDialogsPage::SetX(x);
    if (m_rowsStale && !IsParked()) {
        LayOutRows();
    }
}

void COpenDialogs::LayOutRows() {
    if (m_rows == nullptr) {
        return;
    }
    // Behind another tab nobody sees or taps them: with a thousand
    // strangers' rows, each that goes would move all the others up.
    if (IsParked()) {
        m_rowsStale = true;
        return;
    }
    m_rowsStale = false;
    m_rows->Layout();
    if (m_scroll != nullptr) {
        m_scroll->SetContentHeight(m_rows->GetHeight());
    }
    Invalidate(nullptr);
}
