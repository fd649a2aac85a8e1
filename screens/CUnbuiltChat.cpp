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
        Keep(CMessageDlg::RecordOf(std::move(*message), ReadPeer(), true));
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

size_t CUnbuiltChat::ChunksOf(const HistoryMsgRecord& record) {
    return record.message.size() + record.MessageRtf.size() + sizeof(HistoryMsgRecord) / 16 + 1;
}

void CUnbuiltChat::Keep(HistoryMsgRecord record) {
    m_keptChunks += ChunksOf(record);
    m_kept.push_back(std::move(record));
    // The oldest go whole, as from a chat's view; the newest always stays.
    while (m_keptChunks > kKeptChunks && m_kept.size() > 1) {
        m_keptChunks -= ChunksOf(m_kept.front());
        m_kept.pop_front();
    }
}

size_t CUnbuiltChat::HandOverUnread() {
    return std::exchange(m_unread, 0);
}

std::vector<HistoryMsgRecord> CUnbuiltChat::HandOverKept() {
    std::vector<HistoryMsgRecord> kept(std::make_move_iterator(m_kept.begin()),
                                       std::make_move_iterator(m_kept.end()));
    m_kept.clear();
    m_keptChunks = 0;
    return kept;
}
