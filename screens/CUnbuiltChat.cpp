#include "screens/CUnbuiltChat.h"

#include <algorithm>
#include <utility>

#include "imcore/CContact.h"
#include "imcore/ChatMessage.h"
#include "imcore/storage/CSettingStorage.h"
#include "screens/COpenDialogs.h"
#include "screens/ChatNotices.h"
#include "ui/CWidgetRef.h"

CUnbuiltChat::CUnbuiltChat(CContact* contact, bool saveHistory)
    : m_contact(contact), m_saveHistory(saveHistory) {}

CUnbuiltChat::~CUnbuiltChat() {
    if (m_contact == nullptr || m_unread == 0) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&m_contact->lock);
    m_contact->unread -= static_cast<uint32_t>(std::min<size_t>(m_contact->unread, m_unread));
}

CMessageDlg::Peer CUnbuiltChat::ReadPeer() const {
    return CMessageDlg::PeerOf(m_contact);
}

void CUnbuiltChat::Receive(std::unique_ptr<ChatMessage> message, COpenDialogs& page) {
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
        message->text = CMessageDlg::kWakeUpShown;
    }
    if (!m_saveHistory) {
        return;
    }
    auto told = [shown = CWidgetRef<COpenDialogs>(&page), contact = m_contact](bool stored) {
        if (COpenDialogs* owner = shown.Get()) {
            owner->NoteStored(contact, stored);
        }
    };
    CMessageDlg::StoreReceived(page, page.GetTurn(),
                               CMessageDlg::RecordOf(*message, ReadPeer(), true), told);
}

size_t CUnbuiltChat::HandOverUnread() {
    return std::exchange(m_unread, 0);
}
