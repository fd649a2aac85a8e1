// What the user sent that the server may not have yet. A chat message is
// stored before the chat shows it and waits until the server acknowledges
// it; on a link that dies unseen it goes again after the next sign-on. A
// "Да" to an authorisation request has no acknowledgement of its own: a
// request sent right after it shows the server read it, and one it may not
// have read brings its question back. The database is the GUI thread's:
// rows are written there, and their deletion is handed there.
#include <algorithm>
#include <list>

#include "icq/session/CICQConnectionThread.h"
#include "imcore/CCntList.h"
#include "imcore/IHistoryStorage.h"

namespace {

constexpr std::uint16_t kMessageFamily = 0x0004;
constexpr std::uint16_t kErrorSubtype = 0x0001;
constexpr std::uint16_t kListFamily = 0x0013;
constexpr std::uint16_t kListAcknowledgement = 0x000E;
// Request ids with the high bit are the server's own, answering nothing of ours.
constexpr std::uint32_t kServerRequestIdBit = 0x80000000u;

bool ListCodesRefuse(const OscarBytes& data) {
    for (std::size_t at = 0; at + 2 <= data.size(); at += 2) {
        if (data[at] != 0 || data[at + 1] != 0) {
            return true;
        }
    }
    return false;
}

std::string Utf8(const std::u16string& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(65001);
}

}  // namespace

std::unique_ptr<CICQCommand> CICQConnectionThread::MessageCommand(const WaitingMessage& message) {
    auto command = MakeCommand(kCommandSendMessage);
    command->message.recipient = ZENTO_CString(message.to);
    command->message.text = ZENTO_CString(message.text);
    command->m_shownTime = message.shownTime;
    command->m_waitingId = message.waitingId;
    return command;
}

CICQConnectionThread::WaitingMessage CICQConnectionThread::FromCommand(
    const ZENTO_CIMMessage& command) {
    WaitingMessage message;
    message.to = command.message.recipient.ToStdString();
    message.text = command.message.text.ToStdString();
    if (const auto* made = dynamic_cast<const CICQCommand*>(&command)) {
        message.shownTime = made->m_shownTime;
        message.waitingId = made->m_waitingId;
    }
    return message;
}

int CICQConnectionThread::SendMessage(ChatMessage* message, const AnswerTarget*) {
    if (message == nullptr) {
        return kMessageSent;
    }
    // The chat's typing notice: the contact sees that the user types.
    if (message->fTyping) {
        QueueTypingNotice(message->to);
        return kMessageSent;
    }
    // ICQ carries no SMS: a number is no UIN, and nothing may pretend that
    // it was sent.
    if (message->fSms) {
        return -1;
    }
    if (message->text.empty()) {
        return kMessageSent;
    }
    WaitingMessage waiting;
    waiting.to = message->to;
    waiting.text = message->text;
    waiting.shownTime = message->time;
    // The chat stores it with its history row; anything else, here.
    waiting.waitingId = message->m_waitingId;
    if (!message->m_keptWaiting) {
        WaitingRecord record;
        record.account = GetAccountId();
        record.kind = kWaitingMessage;
        record.uid = message->to;
        record.text = message->text;
        record.time = message->time;
        waiting.waitingId = StoreWaiting(std::move(record));
    }
    DropQueuedTypingNotices(message->to);
    QueueMessage(MessageCommand(waiting).release());
    return kMessageWaiting;
}

std::int64_t CICQConnectionThread::StoreWaiting(WaitingRecord record) {
    IHistoryStorage* store = GetHistoryStorage();
    if (store == nullptr || record.account < 0) {
        return 0;
    }
    return store->AddWaiting(record);
}

void CICQConnectionThread::LoadWaiting() {
    if (m_waitingLoaded) {
        return;
    }
    m_waitingLoaded = true;
    IHistoryStorage* store = GetHistoryStorage();
    const int account = GetAccountId();
    if (store == nullptr || account < 0) {
        return;
    }
    for (const WaitingRecord& record : store->GetWaiting(account)) {
        if (record.kind == kWaitingMessage) {
            WaitingMessage message;
            message.to = record.uid;
            message.text = record.text;
            message.shownTime = record.time;
            message.waitingId = record.id;
            QueueMessage(MessageCommand(message).release());
        } else if (record.kind == kWaitingAuthorization) {
            std::lock_guard<std::mutex> guard(m_carryLock);
            m_askAgain.push_back({record.uid, record.text, record.id, 0, 0});
        }
    }
}

void CICQConnectionThread::ForgetWaiting(std::int64_t waitingId) {
    if (waitingId == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        m_rowsToForget.push_back(waitingId);
    }
    if (waiter != nullptr && !m_storePosted.exchange(true)) {
        waiter->PostAction(&m_storeAction);
    }
}

int CICQConnectionThread::CStoreAction::Execute(CWidget*) {
    m_session.RunStoreChanges();
    return 0;
}

void CICQConnectionThread::RunStoreChanges() {
    m_storePosted = false;
    std::vector<std::int64_t> rows;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        rows.swap(m_rowsToForget);
    }
    IHistoryStorage* store = GetHistoryStorage();
    if (store == nullptr) {
        return;
    }
    for (std::int64_t id : rows) {
        store->DeleteWaiting(id);
    }
}

void CICQConnectionThread::SettleMessage(const WaitingMessage& message,
                                         ChatMessage::Delivery delivery) {
    ForgetWaiting(message.waitingId);
    auto notice = std::make_unique<ChatMessage>();
    notice->from = message.to;
    notice->text = message.text;
    notice->time = message.shownTime;
    notice->m_delivery = delivery;
    CCntList* list = contactList;
    if (list != nullptr) {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        notice->peer = list->FindContact(message.to);
    }
    // Without a contact no chat shows the message.
    if (notice->peer != nullptr) {
        QueueIncomingMessage(std::move(notice));
    }
}

std::size_t CICQConnectionThread::UnacknowledgedCount() {
    std::lock_guard<std::mutex> guard(m_carryLock);
    return m_unacknowledged.size();
}

std::size_t CICQConnectionThread::KeptRequestReasonCount() {
    std::lock_guard<std::mutex> guard(m_carryLock);
    return m_requestReasons.size();
}

void CICQConnectionThread::OnSnacArrived(const SNACData& snac) {
    if (snac.family == kListFamily && snac.subtype == kListAcknowledgement &&
        ListCodesRefuse(snac.data)) {
        m_serverRefused = true;
    }
    if (snac.subtype == kErrorSubtype) {
        m_serverRefused = true;
    }
    NoteAnswered(snac);
}

void CICQConnectionThread::NoteAnswered(const SNACData& snac) {
    if (snac.requestId == 0 || (snac.requestId & kServerRequestIdBit) != 0 ||
        snac.requestId < m_answeredUpTo) {
        return;
    }
    m_answeredUpTo = snac.requestId;
    // The server answers in the order it reads: whatever went before the
    // request answered has been read, and any answer of its own came first.
    std::vector<WaitingMessage> settled;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        while (!m_unacknowledged.empty() && m_unacknowledged.front().requestId <= m_answeredUpTo) {
            settled.push_back(std::move(m_unacknowledged.front()));
            m_unacknowledged.pop_front();
        }
    }
    for (const WaitingMessage& message : settled) {
        const bool refused = message.requestId == snac.requestId && snac.family == kMessageFamily &&
                             snac.subtype == kErrorSubtype;
        SettleMessage(message,
                      refused ? ChatMessage::Delivery::Refused : ChatMessage::Delivery::Delivered);
    }
    while (!m_unconfirmedGrants.empty() && m_unconfirmedGrants.front().checkId != 0 &&
           m_unconfirmedGrants.front().checkId <= m_answeredUpTo) {
        ForgetWaiting(m_unconfirmedGrants.front().waitingId);
        m_unconfirmedGrants.pop_front();
    }
    m_awaitedChecks.erase(m_awaitedChecks.begin(), m_awaitedChecks.upper_bound(m_answeredUpTo));
}

bool CICQConnectionThread::LinkLost() {
    if (m_linkLost) {
        return true;
    }
    const std::uint32_t now = Clock().Now();
    std::uint32_t longest = 0;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        if (!m_unacknowledged.empty()) {
            longest = now - m_unacknowledged.front().sentTick;
        }
    }
    if (!m_awaitedChecks.empty()) {
        longest = std::max(longest, now - m_awaitedChecks.begin()->second);
    }
    if (longest >= kAnswerLimitMs) {
        m_linkLost = true;
    }
    return m_linkLost;
}

void CICQConnectionThread::KeepUnsettledForNextConnection() {
    std::list<ZENTO_CIMMessage*> again;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        for (const WaitingMessage& message : m_unacknowledged) {
            ZENTO_CIMMessage* command = MessageCommand(message).release();
            command->queued = 1;
            again.push_back(command);
        }
        m_unacknowledged.clear();
        for (SentGrant& grant : m_unconfirmedGrants) {
            m_askAgain.push_back(std::move(grant));
        }
    }
    m_unconfirmedGrants.clear();
    m_awaitedChecks.clear();
    m_answeredUpTo = 0;
    if (again.empty()) {
        return;
    }
    // They went before anything still queued: they go first again.
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    sendQueue.items.splice(sendQueue.items.begin(), again);
    m_commandsQueued.store(true, std::memory_order_release);
}

void CICQConnectionThread::AskAgainAfterSignOn() {
    std::vector<SentGrant> grants;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        grants.swap(m_askAgain);
    }
    for (const SentGrant& grant : grants) {
        // Its question is back on screen: what the user answers now counts.
        ForgetWaiting(grant.waitingId);
        OnAuthorizationRequest(Utf8(grant.uid), Utf8(grant.reason));
    }
}
