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
#include "imcore/IHistoryStorage.h"
#include "imcore/storage/CAccounts.h"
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
    // Built chats are the window's children; unbuilt ones are the page's.
    for (CMessageDlg* chat : m_chats) {
        if (!chat->IsBuilt() && chat->GetParent() == nullptr) {
            delete chat;
        }
    }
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

CMessageDlg* COpenDialogs::FindChat(IIm* session, const std::u16string& uid) const {
    for (CMessageDlg* chat : m_chats) {
        if (chat->GetContact() == nullptr) {
            continue;
        }
        // Under the contact's lock: the session's thread writes both again
        // with every list it merges.
        const CMessageDlg::Peer peer = chat->ReadPeer();
        if (peer.uid == uid && peer.session == session) {
            return chat;
        }
    }
    return nullptr;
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
    CMessageDlg* chat = FindChat(session, uid);
    if (chat != nullptr) {
        Build(chat);
        chat->BringForward();
        chat->MarkRead();
    } else {
        chat = MakeChat(contact, session, false);
    }
    UpdateUnreadCount();
    Invalidate(nullptr);
    return chat;
}

CMessageDlg* COpenDialogs::MakeChat(CContact* contact, IIm* session, bool parked) {
    // The header and the row are built from the contact's pictures.
    if (m_mainWin != nullptr && m_mainWin->GetContactList() != nullptr) {
        m_mainWin->GetContactList()->EnsureImageSet(contact);
    }
    auto* chat = new CMessageDlg(contact, this);
    chat->SetWidth(GetWidth());
    chat->SetHeight(GetHeight());
    // Parked before it is built, so that it never takes the focus from
    // the screen the user is on.
    if (parked) {
        chat->SetX(CWidget::kParkedX);
    }
    m_chats.push_back(chat);
    // Strangers may be many: theirs waits unbuilt until the user opens it.
    // Without saved history its messages live only in the view, so it is
    // built at once.
    bool stranger = false;
    {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        stranger = contact->IsTemporary();
    }
    if (!parked || !stranger || !chat->SavesHistory()) {
        Build(chat);
    }
    WatchSession(session);
    AppendRow(chat);
    return chat;
}

void COpenDialogs::Build(CMessageDlg* chat) {
    if (chat->IsBuilt() || chat->GetParent() != nullptr) {
        return;
    }
    if (m_mainWin != nullptr) {
        m_mainWin->AddChild(chat);
    } else if (GetParent() != nullptr) {
        GetParent()->AddChild(chat);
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
    for (CMessageDlg* chat : m_chats) {
        const CMessageDlg::Peer peer = chat->ReadPeer();
        if (peer.uid == notice.from && peer.session == session) {
            chat->NoteDelivery(notice.time, notice.m_delivery);
            return;
        }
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
    for (CMessageDlg* chat : m_chats) {
        const CMessageDlg::Peer peer = chat->ReadPeer();
        if (peer.uid != message->from || peer.session != session) {
            continue;
        }
        chat->OnMessage(chat->TakeUnread(std::move(message)));
        UpdateUnreadCount();
        return;
    }
    if (message->peer == nullptr) {
        return;  // nobody to open a chat with
    }
    // A sender whose address differs from its contact's (a phone contact's
    // SMS) may have its chat open already: it stays where it is.
    std::u16string peerUid;
    {
        ZENTO_CAutoCriticalSection guard(&message->peer->lock);
        peerUid = message->peer->uid;
    }
    CMessageDlg* chat = FindChat(session, peerUid);
    if (chat == nullptr) {
        chat = MakeChat(message->peer, session, true);
    }
    chat->OnMessage(chat->TakeUnread(std::move(message)));
    UpdateUnreadCount();
    Invalidate(nullptr);
}

bool COpenDialogs::Drop(CMessageDlg* chat) {
    auto found = std::find(m_chats.begin(), m_chats.end(), chat);
    if (found == m_chats.end()) {
        return false;
    }
    m_chats.erase(found);
    RebuildList();
    return true;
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
    size_t count = 0;
    for (CMessageDlg* chat : m_chats) {
        CContact* contact = chat->GetContact();
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        count += contact->unread.size();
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
    if (list == nullptr) {
        return;
    }
    std::vector<CMessageDlg*> gone;
    {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (CMessageDlg* chat : m_chats) {
            if (chat->GetContact() == nullptr) {
                continue;
            }
            const CMessageDlg::Peer peer = chat->ReadPeer();  // list, then contact
            // A stranger set aside for room keeps his chat.
            if (peer.session == list->owner && list->FindContact(peer.uid) == nullptr &&
                !list->WasSetAside(peer.uid)) {
                gone.push_back(chat);
            }
        }
    }
    for (CMessageDlg* chat : gone) {
        CloseDialog(chat);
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
    for (CMessageDlg* chat : m_chats) {
        AddRow(chat);
    }
    LayOutRows();
}

void COpenDialogs::AppendRow(CMessageDlg* chat) {
    if (m_rows == nullptr) {
        return;
    }
    AddRow(chat);
    LayOutRows();
}

void COpenDialogs::AddRow(CMessageDlg* chat) {
    CContact* contact = chat->GetContact();
    auto* row = new CContactWidget;
    row->SetContact(contact);
    row->m_actions.push_back(new CActionShowChatRow(this, contact));
    row->SetWidth(m_rows->GetWidth());
    // Laid out before it is built: the row fits its texts to its width then.
    m_rows->AddItem(row, true, true);
}

void COpenDialogs::LayOutRows() {
    m_rows->Layout();
    if (m_scroll != nullptr) {
        m_scroll->SetContentHeight(m_rows->GetHeight());
    }
    Invalidate(nullptr);
}
