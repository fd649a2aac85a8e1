// What the user sent that the server may not have yet. A chat message is
// stored before the chat shows it and waits until the server acknowledges
// it; on a link that dies unseen it goes again after the next sign-on. A
// "Да" to an authorisation request has no acknowledgement of its own: a
// request sent right after it shows the server read it, and one it may not
// have read brings its question back. The database is the GUI thread's:
// rows are written there, and their deletion is handed there.
#include <algorithm>
#include <list>
#include <optional>

#include "icq/session/CICQConnectionThread.h"
#include "imcore/CCntList.h"
#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"

namespace {

constexpr std::uint16_t kMessageFamily = 0x0004;
constexpr std::uint16_t kErrorSubtype = 0x0001;
constexpr std::uint16_t kServerAcknowledgement = 0x000C;
// The error code of a message whose recipient is not signed on.
constexpr std::uint16_t kNotLoggedOn = 0x0004;
constexpr std::uint16_t kListFamily = 0x0013;
constexpr std::uint16_t kListAcknowledgement = 0x000E;
constexpr std::uint16_t kListAdd = 0x0008;
constexpr std::uint16_t kListChange = 0x0009;
constexpr std::uint16_t kListDelete = 0x000A;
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

// An error of any family, or a list acknowledgement with a non-zero code.
bool Refuses(const SNACData& snac) {
    const bool listRefusal = snac.family == kListFamily && snac.subtype == kListAcknowledgement &&
                             ListCodesRefuse(snac.data);
    return listRefusal || snac.subtype == kErrorSubtype;
}

std::string Utf8(const std::u16string& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(65001);
}

std::string Ansi(const std::u16string& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(0);
}

// The recipient a server acknowledgement (4,0x0C) names: after the cookie
// and the channel, a length byte and the uin. Empty when it holds none.
std::string AcknowledgedRecipient(const SNACData& snac) {
    constexpr std::size_t kUinAt = 11;
    if (snac.data.size() < kUinAt || snac.data.size() - kUinAt < snac.data[kUinAt - 1]) {
        return {};
    }
    return std::string(snac.data.begin() + kUinAt,
                       snac.data.begin() + kUinAt + snac.data[kUinAt - 1]);
}

// An error that says the recipient is not signed on, to a message that
// asked the server to keep it while the contact is offline: kept, not
// refused.
bool KeptForLater(bool storedWhileOffline, const SNACData& error) {
    const std::uint16_t code =
        error.data.size() < 2 ? 0
                              : static_cast<std::uint16_t>((error.data[0] << 8) | error.data[1]);
    return storedWhileOffline && code == kNotLoggedOn;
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
        waiting.waitingId = StoreWaiting(
            WaitingRecord::ForMessage(GetAccountId(), message->to, message->text, message->time));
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
    m_waitingRows.Open(waiter);
    IHistoryStorage* store = GetHistoryStorage();
    const int account = GetAccountId();
    if (store == nullptr || account < 0) {
        return;
    }
    std::vector<WaitingRecord> phones;
    for (const WaitingRecord& record : store->GetWaiting(account)) {
        if (record.kind == kWaitingPhones) {
            phones.push_back(record);
        } else if (record.kind == kWaitingMessage) {
            WaitingMessage message;
            message.to = record.uid;
            message.text = record.text;
            message.shownTime = record.time;
            message.waitingId = record.id;
            QueueMessage(MessageCommand(message).release());
        } else if (record.kind == kWaitingAuthorization) {
            const bool adds = (record.flags & kWaitingGrantAdds) != 0;
            const bool read = adds && (record.flags & kWaitingGrantRead) != 0;
            std::lock_guard<std::mutex> guard(m_carryLock);
            (read ? m_addAgain : m_askAgain)
                .push_back({record.uid, record.text, record.id, 0, 0, adds});
        }
    }
    RestoreSavedPhones(phones);
}

void CICQConnectionThread::ForgetWaiting(std::int64_t waitingId) {
    m_waitingRows.Forget(waitingId);
}

void CICQConnectionThread::SettleMessage(const WaitingMessage& message,
                                         ChatMessage::Delivery delivery) {
    // A refusal is kept with the stored message whether or not a screen
    // hears of it: no contact, a stop or a kill before the notice is read.
    if (delivery == ChatMessage::Delivery::Refused) {
        m_waitingRows.Refuse({message.waitingId, GetAccountId(), message.to, message.shownTime});
    } else {
        ForgetWaiting(message.waitingId);
    }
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

bool CICQConnectionThread::OnSnacArrived(const SNACData& snac) {
    if (snac.requestId == 0 || (snac.requestId & kServerRequestIdBit) != 0) {
        return true;
    }
    // An acknowledgement or an error only a wait takes: one for a write
    // whose operation has ended would be taken by the next operation that
    // writes the same fixed id.
    const bool onlyForAWait = snac.subtype == kErrorSubtype ||
                              (snac.family == kListFamily && snac.subtype == kListAcknowledgement);
    const CRequestOrder::Answer answer = m_requestOrder.Answered(snac.requestId, Refuses(snac));
    // One that more than one open write may own says nothing of any of them
    // yet: no wait takes it, and it settles an edit only once a later answer
    // shows whose it was.
    if (answer.ambiguous) {
        return !onlyForAWait;
    }
    for (const CRequestOrder::Settled& settled : m_requestOrder.TakeSettled()) {
        NoteCommandAnswer(settled.written, settled.refused);
        NoteEditAnswer(settled.written, settled.refused);
    }
    const std::uint64_t written = answer.written;
    NoteCommandAnswer(written, Refuses(snac));
    NoteEditAnswer(written, Refuses(snac));
    NoteMessageAnswer(snac);
    if (written != 0) {
        NoteAnswered(written);
    }
    return !(onlyForAWait && written != 0 && m_requestOrder.Abandoned(written));
}

void CICQConnectionThread::NoteCommandAnswer(std::uint64_t written, bool refused) {
    if (!m_outcome.running || written == 0 ||
        std::find(m_outcome.requests.begin(), m_outcome.requests.end(), written) ==
            m_outcome.requests.end()) {
        return;
    }
    m_outcome.answered.push_back(written);
    if (refused) {
        m_outcome.refused = true;
    }
}

void CICQConnectionThread::NoteCommandWrite(std::uint16_t family, std::uint16_t subtype,
                                            const OscarBytes* data, std::uint64_t written) {
    if (written == 0) {
        m_outcome.unsent = true;
        return;
    }
    m_outcome.requests.push_back(written);
    const bool listItem = subtype == kListAdd || subtype == kListChange || subtype == kListDelete;
    if (family == kListFamily && listItem && data != nullptr) {
        NoteListWrite(subtype, *data, written);
    }
}

void CICQConnectionThread::NoteMessageAnswer(const SNACData& snac) {
    const bool acknowledged =
        snac.family == kMessageFamily && snac.subtype == kServerAcknowledgement;
    const bool refused = snac.family == kMessageFamily && snac.subtype == kErrorSubtype;
    if (!acknowledged && !refused) {
        return;
    }
    std::optional<WaitingMessage> waiting;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        auto found =
            std::find_if(m_unacknowledged.begin(), m_unacknowledged.end(),
                         [&](const WaitingMessage& m) { return m.requestId == snac.requestId; });
        // An acknowledgement names its recipient: one that names another is
        // none of this message's.
        if (found != m_unacknowledged.end() &&
            (!acknowledged || AcknowledgedRecipient(snac) == Ansi(found->to))) {
            waiting = std::move(*found);
            m_unacknowledged.erase(found);
        }
    }
    if (waiting) {
        SettleMessage(*waiting, !refused || KeptForLater(waiting->storedWhileOffline, snac)
                                    ? ChatMessage::Delivery::Delivered
                                    : ChatMessage::Delivery::Refused);
        return;
    }
    // Told sent already because a later request was answered: an error
    // that still comes for it is told.
    auto read =
        std::find_if(m_readUnacknowledged.begin(), m_readUnacknowledged.end(),
                     [&](const WaitingMessage& m) { return m.requestId == snac.requestId; });
    if (read == m_readUnacknowledged.end()) {
        return;
    }
    const WaitingMessage message = std::move(*read);
    m_readUnacknowledged.erase(read);
    if (refused && !KeptForLater(message.storedWhileOffline, snac)) {
        SettleMessage(message, ChatMessage::Delivery::Refused);
    }
}

void CICQConnectionThread::NoteAnswered(std::uint64_t written) {
    // The server answers in the order it reads: whatever was written before
    // the request answered has been read. Request ids do not give that
    // order: a move's go with fixed ids above every other.
    std::vector<WaitingMessage> read;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        while (!m_unacknowledged.empty() && m_unacknowledged.front().written < written) {
            read.push_back(std::move(m_unacknowledged.front()));
            m_unacknowledged.pop_front();
        }
    }
    for (WaitingMessage& message : read) {
        SettleMessage(message, ChatMessage::Delivery::Delivered);
        // Its row is gone: an error that still comes for it deletes nothing.
        message.waitingId = 0;
        m_readUnacknowledged.push_back(std::move(message));
        if (m_readUnacknowledged.size() > kKeptReadMessages) {
            m_readUnacknowledged.pop_front();
        }
    }
    while (!m_unconfirmedGrants.empty() && m_unconfirmedGrants.front().checkWritten != 0 &&
           m_unconfirmedGrants.front().checkWritten <= written) {
        GrantRead(std::move(m_unconfirmedGrants.front()));
        m_unconfirmedGrants.pop_front();
    }
    m_awaitedChecks.erase(m_awaitedChecks.begin(), m_awaitedChecks.upper_bound(written));
    if (m_probeId != 0 && m_probeWritten <= written) {
        m_probeId = 0;
    }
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
        for (SentGrant& grant : m_grantAdds) {
            m_addAgain.push_back(std::move(grant));
        }
    }
    m_unconfirmedGrants.clear();
    m_grantAdds.clear();
    m_awaitedChecks.clear();
    m_readUnacknowledged.clear();
    m_requestOrder.Clear();
    m_probeId = 0;
    if (again.empty()) {
        return;
    }
    // They went before anything still queued: they go first again.
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    sendQueue.items.splice(sendQueue.items.begin(), again);
    m_commandsQueued.store(true, std::memory_order_release);
}

bool CICQConnectionThread::KeepGrantForNextConnection(const CICQCommand& command) {
    if (command.kind != kCommandAnswerAuthorization || command.user.integer9 == 0 ||
        command.m_waitingId == 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_carryLock);
    m_askAgain.push_back({command.user.string1.ToStdString(), command.m_requestReason,
                          command.m_waitingId, 0, 0, command.m_grantAdds});
    return true;
}

void CICQConnectionThread::AskAgainAfterSignOn() {
    std::vector<SentGrant> grants;
    std::vector<SentGrant> adds;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        grants.swap(m_askAgain);
        adds.swap(m_addAgain);
    }
    for (const SentGrant& grant : grants) {
        // Its add is written behind the reply: the list holding the
        // requester shows the server read both.
        if (grant.adds && FindContactIndexByUIN(Ansi(grant.uid)) >= 0) {
            ForgetWaiting(grant.waitingId);
            continue;
        }
        // Its question is back on screen: what the user answers now counts.
        ForgetWaiting(grant.waitingId);
        OnAuthorizationRequest(Utf8(grant.uid), Utf8(grant.reason));
    }
    // Read, and the add cut off behind it: the add is written, not the
    // reply asked for again.
    for (SentGrant& grant : adds) {
        if (FindContactIndexByUIN(Ansi(grant.uid)) < 0) {
            auto add = MakeCommand(kCommandAddContact);
            add->user.string1 = ZENTO_CString(grant.uid);
            add->user.string2 = ZENTO_CString(grant.uid);
            add->user.integer5 = kNotInListGroupId;
            QueueMessage(add.release());
        }
        m_grantAdds.push_back(std::move(grant));
    }
    SettleGrantAdds();
}

void CICQConnectionThread::GrantRead(SentGrant grant) {
    if (!grant.adds || FindContactIndexByUIN(Ansi(grant.uid)) >= 0) {
        ForgetWaiting(grant.waitingId);
        return;
    }
    m_waitingRows.Mark(grant.waitingId, kWaitingGrantRead);
    m_grantAdds.push_back(std::move(grant));
}

void CICQConnectionThread::GrantAddRefused(const std::u16string& uid) {
    std::erase_if(m_grantAdds, [&](const SentGrant& grant) {
        if (grant.uid != uid) {
            return false;
        }
        ForgetWaiting(grant.waitingId);
        return true;
    });
}

void CICQConnectionThread::SettleGrantAdds() {
    std::erase_if(m_grantAdds, [this](const SentGrant& grant) {
        if (FindContactIndexByUIN(Ansi(grant.uid)) < 0) {
            return false;
        }
        ForgetWaiting(grant.waitingId);
        return true;
    });
}
