/*
 * Stands in for a chat the user has not opened: it notifies, counts unread messages, and either
 * has each text stored or keeps it packed in memory. Kept texts form a queue, oldest first, with
 * running totals in view chunks and in bytes; the first enforces this record's own bound, the
 * second serves a caller that needs memory back. When the real chat is made, the hand-over calls
 * move the count and the texts out. Unread messages not handed over leave the contact's total at
 * destruction.
 */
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
    // The smaller of the two counts is taken, so the unsigned total cannot wrap below 0.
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
        // The message may be moved from, as this branch returns right after; the storing branch
        // below only reads it.
        Keep(CMessageDlg::RecordOf(std::move(*message), ReadPeer(), true));
        return;
    }
    // Storing may finish after the page is gone, so the page is looked up again when the result
    // comes.
    auto told = [shown = CWidgetRef<COpenDialogs>(&page), contact = m_contact](bool stored) {
        if (COpenDialogs* owner = shown.Get()) {
            owner->NoteStored(contact, stored);
        }
    };
    CMessageDlg::StoreReceived(page, page.GetTurn(),
                               CMessageDlg::RecordOf(*message, ReadPeer(), true), told);
}

CUnbuiltChat::Kept CUnbuiltChat::Pack(HistoryMsgRecord record) {
    Kept kept;
    kept.text = CPackedText(record.message);
    // Let go, not only emptied: an emptied string keeps its room.
    std::u16string().swap(record.message);
    std::u16string().swap(record.MessageRtf);
    kept.row = std::move(record);
    return kept;
}

HistoryMsgRecord CUnbuiltChat::Unpack(Kept&& kept) {
    HistoryMsgRecord record = std::move(kept.row);
    record.message = kept.text.Unpack();
    // Only the plain text comes back; MessageRtf was dropped in Pack and stays empty.
    return record;
}

size_t CUnbuiltChat::ChunksOf(const Kept& kept) {
    // One chunk per UTF-16 unit, plus the row's size in 16-byte chunks, plus one for the
    // division's remainder. Were the row 320 bytes, a text of 100 units would cost 100 + 20 + 1 =
    // 121.
    return kept.text.Length() + sizeof(HistoryMsgRecord) / 16 + 1;
}

size_t CUnbuiltChat::BytesOf(const Kept& kept) {
    const HistoryMsgRecord& row = kept.row;
    // Capacities count UTF-16 units, hence the factor 2 for bytes; the packed text reports bytes
    // already.
    return sizeof(Kept) + kept.text.Bytes() +
           2 * (row.message_from.capacity() + row.message_to.capacity() + row.sender.capacity() +
                row.m_peer.capacity());
}

void CUnbuiltChat::Keep(HistoryMsgRecord record) {
    Kept kept = Pack(std::move(record));
    m_keptChunks += ChunksOf(kept);
    m_keptBytes += BytesOf(kept);
    m_kept.push_back(std::move(kept));
    // The oldest go whole, as from a chat's view; the newest always stays.
    while (m_keptChunks > kKeptChunks && m_kept.size() > 1) {
        DropFront();
    }
}

void CUnbuiltChat::DropFront() {
    // Both costs are worked out before the pop, by the functions that added them in Keep. A kept
    // entry must not change while queued, or the totals would drift.
    m_keptChunks -= ChunksOf(m_kept.front());
    m_keptBytes -= BytesOf(m_kept.front());
    m_kept.pop_front();
    // Stays set for good, even after the kept texts are handed over.
    m_lost = true;
}

size_t CUnbuiltChat::DropOldest(size_t wanted) {
    const size_t before = m_keptBytes;
    // Whole texts go, so more than asked may be freed: for 1000 wanted, texts of 600 and 500 bytes
    // free 1100. With a single text left it frees nothing and returns 0.
    while (before - m_keptBytes < wanted && m_kept.size() > 1) {
        DropFront();
    }
    return before - m_keptBytes;
}

size_t CUnbuiltChat::HandOverUnread() {
    return std::exchange(m_unread, 0);
}

std::vector<HistoryMsgRecord> CUnbuiltChat::HandOverKept() {
    std::vector<HistoryMsgRecord> kept;
    kept.reserve(m_kept.size());
    for (Kept& text : m_kept) {
        kept.push_back(Unpack(std::move(text)));
    }
    // The entries were moved from above, so the queue and both totals are reset together.
    m_kept.clear();
    m_keptChunks = 0;
    m_keptBytes = 0;
    return kept;
}
