/*
 * Receives messages for a contact while no chat view takes them: it notifies the user, counts them
 * unread and, with history saved, sends a record to storage. Unread messages are counted twice,
 * here and in the contact's shared total, which is touched under the contact's lock. Both rise
 * together, and what is still counted here at destruction is taken off the shared total.
 */
#include "screens/CParkedChat.h"

#include <algorithm>
#include <utility>

#include "app/CMessageTurn.h"
#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "screens/COpenDialogs.h"
#include "screens/ChatNotices.h"
#include "ui/CWidgetRef.h"

CParkedChat::CParkedChat(CContact* contact, bool saveHistory)
    : m_contact(contact), m_saveHistory(saveHistory) {}

CParkedChat::~CParkedChat() {
    if (m_contact == nullptr || m_unread == 0) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&m_contact->lock);
    // Clamped because the total is unsigned: with 2 left there and 3 counted here, it subtracts 2
    // and ends at 0 instead of wrapping round.
    m_contact->unread -= static_cast<uint32_t>(std::min<size_t>(m_contact->unread, m_unread));
}

CMessageDlg::Peer CParkedChat::ReadPeer() const {
    return CMessageDlg::PeerOf(m_contact);
}

void CParkedChat::Receive(std::unique_ptr<ChatMessage> message, COpenDialogs& page) {
    if (message == nullptr) {
        return;
    }
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    TellUser(IncomingMessageNotice(settings, message->fWakeup, CWidget::kParkedX));
    if (m_contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        ++m_contact->unread;
    }
    ++m_unread;
    if (message->fTyping) {
        return;
    }
    if (message->fWakeup) {
        // Must come before RecordOf, which builds the stored record from this message.
        message->text = CMessageDlg::kWakeUpShown;
    }
    if (m_saveHistory) {
        Store(CMessageDlg::RecordOf(*message, ReadPeer(), true), page);
    }
}

void CParkedChat::Store(const HistoryMsgRecord& record, COpenDialogs& page) {
    // The result may arrive after the page has gone, so the page is held by a reference that is
    // asked again, not by a bare pointer.
    auto told = [shown = CWidgetRef<COpenDialogs>(&page), contact = m_contact](bool stored) {
        if (COpenDialogs* owner = shown.Get()) {
            owner->NoteStored(contact, stored);
        }
    };
    // A received text: stored with the rest of its turn, in one step.
    if (CMessageTurn* turn = page.GetTurn()) {
        turn->Add(record, told);
        return;
    }
    // The record is captured by value, as the caller's one may be gone when this runs.
    page.AfterHeldPaint([record, told] {
        IHistoryStorage* store = GetHistoryStorage();
        if (store == nullptr) {
            return;
        }
        store->AddMessage(record);
        told(store->LastChangeStored());
    });
}

size_t CParkedChat::HandOverUnread() {
    // Only the count here is zeroed; the contact's total stays, and the destructor then has
    // nothing to subtract.
    return std::exchange(m_unread, 0);
}
