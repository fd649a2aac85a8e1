// The screens' requests: each becomes a command in the send queue, and the
// connection thread runs one per loop turn, so the engine is only ever used
// from that one thread.
#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "icq/session/CICQConnectionThread.h"

namespace {

int QueueRank(std::int32_t kind) {
    if (kind == CICQConnectionThread::kCommandLast) {
        return 2;
    }
    return kind == CICQConnectionThread::kCommandTyping ? 1 : 0;
}

}  // namespace

void CICQConnectionThread::QueueTypingNotice(const std::u16string& uid) {
    const ZENTO_CString contact(uid);
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    for (const ZENTO_CIMMessage* queued : sendQueue.items) {
        if (queued->kind == kCommandTyping && queued->sixStrings.string1 == contact) {
            return;
        }
    }
    const std::uint32_t now = Clock().Now();
    auto last = m_typingQueued.find(uid);
    if (last != m_typingQueued.end() && now - last->second < kTypingNoticeIntervalMs) {
        return;
    }
    m_typingQueued[uid] = now;
    auto typing = MakeCommand(kCommandTyping);
    typing->sixStrings.string1 = contact;
    typing->sixStrings.integer3 = 1;
    QueueMessage(typing.release());
}

void CICQConnectionThread::DropQueuedTypingNotices(const std::u16string& uid) {
    const ZENTO_CString contact(uid);
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    sendQueue.items.remove_if([&](ZENTO_CIMMessage* queued) {
        if (queued->kind != kCommandTyping || queued->sixStrings.string1 != contact) {
            return false;
        }
        DeleteQueuedRecord(queued);
        return true;
    });
}

void CICQConnectionThread::AddContact(std::u16string uid, std::u16string nickname, int groupId,
                                      std::u16string authText, const AnswerTarget* target) {
    auto command = MakeCommand(kCommandAddContact);
    command->user.string1 = ZENTO_CString(uid);
    command->user.string2 = ZENTO_CString(nickname);
    command->user.integer5 = groupId;
    command->user.integer11 = 0;
    // The text typed with the request goes with the authorisation request
    // that follows when the contact needs one.
    command->user.string5 = ZENTO_CString(authText);
    AwaitAnswer(*command, target);
    QueueMessage(command.release());
}

void CICQConnectionThread::SearchContacts(SearchQuery query, const AnswerTarget* target) {
    if (target == nullptr || target->callback == nullptr) {
        return;
    }
    auto command = std::make_unique<CICQCommand>(0, kCommandSearch, 0, 0, ZENTO_CString());
    command->user.string1 = ZENTO_CString(query.fields[0]);
    AwaitAnswer(*command, target);
    QueueMessage(command.release());
}

void CICQConnectionThread::DeleteContact(std::u16string uid, const AnswerTarget* target) {
    auto command = MakeCommand(kCommandRemoveContact);
    command->user.string1 = ZENTO_CString(uid);
    AwaitAnswer(*command, target);
    QueueMessage(command.release());
}

void CICQConnectionThread::ModifyContact(std::u16string uid, std::u16string nickname, int groupId,
                                         std::u16string phones, const AnswerTarget* target) {
    CCntList* list = contactList;
    if (list == nullptr) {
        AnswerEdit(target, false);
        return;
    }
    // Asked before the list is read: an older write that settles in between
    // is in the list by the time it is no longer open.
    const bool phonesOpen = EditOpen(kCommandStorePhones, uid);
    const bool nicknameOpen = EditOpen(kCommandRenameContact, uid);
    const bool groupOpen = EditOpen(kCommandMoveContact, uid);
    std::u16string oldNickname, oldPhones;
    int oldGroup = 0;
    bool listed = false;
    {
        ZENTO_CAutoCriticalSection listGuard(&list->lock);
        CContact* contact = list->FindContact(uid);
        if (contact == nullptr) {
            AnswerEdit(target, false);
            return;
        }
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        oldNickname = contact->nickname;
        oldPhones = contact->phones;
        oldGroup = contact->group != nullptr ? contact->group->id : groupId;
        listed = !contact->IsTemporary();
    }
    std::vector<std::unique_ptr<CICQCommand>> changes;
    CICQCommand* store = nullptr;
    // A value put back while an older write of it may still be done is
    // written again, or the server would end with the older one.
    if (phones != oldPhones || phonesOpen) {
        changes.push_back(MakeCommand(kCommandStorePhones));
        store = changes.back().get();
        store->user.string1 = ZENTO_CString(uid);
        store->user.string4 = ZENTO_CString(phones);
    }
    if (!nickname.empty() && (nickname != oldNickname || nicknameOpen)) {
        auto rename = MakeCommand(kCommandRenameContact);
        rename->user.string1 = ZENTO_CString(uid);
        rename->user.string3 = ZENTO_CString(nickname);
        changes.push_back(std::move(rename));
    }
    if (groupId != oldGroup || groupOpen) {
        auto move = MakeCommand(kCommandMoveContact);
        move->user.string1 = ZENTO_CString(uid);
        move->user.integer7 = groupId;
        changes.push_back(std::move(move));
    }
    if (changes.empty()) {
        AnswerEdit(target, true);  // the list holds it already
        return;
    }
    // The queue keeps their order: the last one's answer comes after the others ran.
    AwaitAnswer(*changes.back(), target);
    // A stranger's numbers stay with its contact here: no server holds them.
    if (store != nullptr && listed) {
        KeepSavedPhones(*store, oldPhones);
    }
    for (auto& change : changes) {
        QueueMessage(change.release());
    }
}

bool CICQConnectionThread::EditOpen(std::int32_t kind, const std::u16string& uid) {
    const ZENTO_CString contact(uid);
    {
        // Queued and running under one lock: a command moving from one to
        // the other is seen in either.
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        if (m_runningKind == kind && m_runningUid == uid) {
            return true;
        }
        for (const ZENTO_CIMMessage* queued : sendQueue.items) {
            if (queued->kind == kind && queued->user.string1 == contact) {
                return true;
            }
        }
    }
    // A running command is kept as unsettled before it stops running; saved
    // phones stay open until the server has answered the newest save.
    std::lock_guard<std::mutex> guard(m_carryLock);
    return std::any_of(m_unsettledEdits.begin(), m_unsettledEdits.end(),
                       [&](const UnsettledEdit& e) { return e.kind == kind && e.uid == uid; }) ||
           (kind == kCommandStorePhones && FindSavedPhones(uid) != m_savedPhones.end());
}

void CICQConnectionThread::AuthorizeContact(std::u16string uid, const AnswerTarget* target) {
    auto answer = MakeCommand(kCommandAnswerAuthorization);
    answer->user.string1 = ZENTO_CString(uid);
    answer->user.integer9 = 1;
    AwaitAnswer(*answer, target);
    // Kept until the server shows it read the answer: else, after a close
    // or a kill, the question comes back at the next sign-on.
    std::u16string reason;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        auto found = m_requestReasons.find(uid);
        if (found != m_requestReasons.end()) {
            reason = found->second;
        }
    }
    answer->m_requestReason = reason;
    // A requester not listed is added behind the reply (the screens queue
    // it): the "Да" is done once the list holds him.
    CCntList* list = contactList;
    answer->m_grantAdds = list == nullptr || !list->HasListedContact(uid);
    bool taking = false;
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        taking = m_takingCommands;
    }
    if (taking) {
        WaitingRecord record;
        record.account = GetAccountId();
        record.kind = kWaitingAuthorization;
        record.uid = uid;
        record.text = reason;
        record.flags = answer->m_grantAdds ? kWaitingGrantAdds : 0;
        answer->m_waitingId = StoreWaiting(std::move(record));
    }
    QueueMessage(answer.release());
}

void CICQConnectionThread::MessagesStored(std::vector<std::uint64_t> releases) {
    // A command, so that the deletion goes on the connection thread, and
    // only in a turn after the screens' commit. Noted first: a stop asked
    // for after this writes the deletion whatever became of the command.
    for (std::uint64_t batch : releases) {
        m_storedBatch = batch;
    }
    for (std::uint64_t batch : releases) {
        auto command = MakeCommand(kCommandDeleteOfflineMessages);
        command->m_offlineBatch = batch;
        QueueMessage(command.release());
    }
}

bool CICQConnectionThread::CanRelease(const std::vector<std::uint64_t>& releases) {
    // A stop is asked for on this thread too, so none comes between this
    // and the screens' handing the keys' release to the store; a link lost
    // before the deletion is written costs a second copy.
    const std::uint64_t releasable = m_releasableBatch;
    if (releasable == 0 || !connected || m_linkLost || ICQLib::StopRequested()) {
        return false;
    }
    if (!std::all_of(releases.begin(), releases.end(),
                     [releasable](std::uint64_t batch) { return batch == releasable; })) {
        return false;
    }
    // Let go of on the store's word, which a stop asked for meanwhile awaits.
    m_releasePromised = releasable;
    return true;
}

void CICQConnectionThread::AwaitAnswer(CICQCommand& command, const AnswerTarget* target) {
    if (target == nullptr || target->callback == nullptr) {
        return;
    }
    auto entry = std::make_unique<CAwaitingAnswer>();
    entry->sequence = ++m_lastAnswerSequence;
    entry->target = *target;
    command.answerSequence = entry->sequence;
    RegisterAnswer(std::move(entry));
}

void CICQConnectionThread::AnswerRanCommand(ZENTO_CIMMessage& command) {
    auto* withReply = dynamic_cast<CICQCommand*>(&command);
    if (withReply == nullptr || command.kind == kCommandSearch) {
        return;
    }
    // Saved phones are followed whether or not a screen still waits.
    const std::uint64_t saved = withReply->m_phonesSave;
    if (withReply->answerSequence == 0 && saved == 0) {
        return;
    }
    const std::uint32_t sequence = withReply->answerSequence;
    if (withReply->reply && withReply->reply->result != 0) {
        EndSavedPhones(saved);
        CompleteAnswer(sequence, kEditTaken);
        return;
    }
    if (m_outcome.refused) {
        if (EndSavedPhones(saved)) {
            TellPhonesOutcome(command.user.string1.ToStdString(), sequence, kEditRefused);
        } else {
            CompleteAnswer(sequence, kEditRefused);
        }
        return;
    }
    // Told by its own requests alone. No answer is no refusal: what left
    // may well have been done; what never left was not.
    if (m_outcome.Unsettled()) {
        if (m_outcome.UnsettledSource() == kAnswerNoReply) {
            AwaitSignOnForSavedPhones(saved);
            KeepUnsettledEdit(command, sequence);
        } else {
            AnswerUnrun(command);
        }
        return;
    }
    EndSavedPhones(saved);
    CompleteAnswer(sequence, kEditFailed);
}

void CICQConnectionThread::AnswerNotSent(CImProtocol& session, ZENTO_CIMMessage& command) {
    auto* withReply = dynamic_cast<CICQCommand*>(&command);
    if (withReply != nullptr && withReply->answerSequence != 0) {
        session.CompleteAnswer(withReply->answerSequence, 0, {}, kAnswerNotSent);
    }
}

CICQCommand::~CICQCommand() {
    TakeFetchedDetails();
}

void CICQCommand::HandOverFetchedDetails(std::unique_ptr<ICQUserDetails> details) {
    TakeFetchedDetails();
    firstValue = reinterpret_cast<intptr_t>(details.release());
    m_holdsFetchedDetails = firstValue != 0;
}

std::unique_ptr<ICQUserDetails> CICQCommand::TakeFetchedDetails() {
    std::unique_ptr<ICQUserDetails> taken;
    if (m_holdsFetchedDetails) {
        taken.reset(reinterpret_cast<ICQUserDetails*>(firstValue));
        firstValue = 0;
        m_holdsFetchedDetails = false;
    }
    return taken;
}

std::unique_ptr<CICQCommand> CICQConnectionThread::MakeCommand(std::int32_t kind) {
    auto command = std::make_unique<CICQCommand>(0, kind, 0, 0, ZENTO_CString());
    command->reply = std::make_shared<CICQCommand>(0, kind, 0, 0, ZENTO_CString());
    return command;
}

void CICQConnectionThread::QueueMessage(ZENTO_CIMMessage* record) {
    if (record == nullptr) {
        return;
    }
    record->queued = 1;
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    auto* command = dynamic_cast<CICQCommand*>(record);
    if (!m_takingCommands && command != nullptr &&
        (command->answerSequence != 0 || command->m_phonesSave != 0)) {
        // Nothing would ever run it: the next connection starts afresh.
        AnswerUnrun(*record);
        DeleteQueuedRecord(record);
        return;
    }
    sendQueue.items.push_back(record);
    // list::sort is stable: typing notices go behind every request the user
    // waits for, kind 28 behind the rest, order kept otherwise.
    sendQueue.items.sort([](const ZENTO_CIMMessage* a, const ZENTO_CIMMessage* b) {
        return QueueRank(a->kind) < QueueRank(b->kind);
    });
    m_commandsQueued.store(true, std::memory_order_release);
    // Not a loop turn later: a message tapped on a quiet link leaves now.
    platform::SetEvent(m_commandWake);
}

std::size_t CICQConnectionThread::QueuedCommandCount() {
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    return sendQueue.items.size();
}

bool CICQConnectionThread::RunCommandTurn() {
    // Nothing goes out on a link known to be lost: it waits for the next one.
    if (!m_commandsQueued.load(std::memory_order_acquire) || m_linkLost) {
        return false;
    }
    ZENTO_CIMMessage* command = nullptr;
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        if (sendQueue.items.empty()) {
            m_commandsQueued.store(false, std::memory_order_relaxed);
            return false;
        }
        command = sendQueue.items.front();
        sendQueue.items.pop_front();
        m_commandsQueued.store(!sendQueue.items.empty(), std::memory_order_relaxed);
        m_runningKind = command->kind;
        m_runningUid = command->user.string1.ToStdString();
    }
    std::unique_ptr<ZENTO_CIMMessage, void (*)(ZENTO_CIMMessage*)> owned(
        command->queued ? command : nullptr, &DeleteQueuedRecord);
    m_outcome = CommandOutcome{};
    m_outcome.running = true;
    RunCommand(*command);
    m_outcome.running = false;
    // No wait takes an answer to what it wrote from here on.
    for (std::uint64_t written : m_outcome.requests) {
        m_requestOrder.Abandon(written);
    }
    AnswerRanCommand(*command);
    // A "Да" waiting for this add has nothing left to do once it is refused.
    if (command->kind == kCommandAddContact && m_outcome.refused) {
        GrantAddRefused(command->user.string1.ToStdString());
    }
    {
        // Done and in the list by now, or kept as unsettled.
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        m_runningKind = 0;
        m_runningUid.clear();
    }
    auto* withReply = dynamic_cast<CICQCommand*>(command);
    if (withReply != nullptr && withReply->reply) {
        withReply->reply->answered.store(true, std::memory_order_release);
        PostEvent(withReply->reply.get());
    }
    return true;
}

void CICQConnectionThread::DeleteQueuedRecord(ZENTO_CIMMessage* record) {
    if (record == nullptr) {
        return;
    }
    if (record->kind == kCommandSaveOwnDetails) {
        delete reinterpret_cast<ICQUserDetails*>(record->secondValue);
        record->secondValue = 0;
    }
    delete record;
}

void CICQConnectionThread::DropQueuedCommands() {
    std::list<ZENTO_CIMMessage*> dropped;
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        for (auto it = sendQueue.items.begin(); it != sendQueue.items.end();) {
            if ((*it)->kind == kCommandSendMessage) {
                ++it;
                continue;
            }
            dropped.push_back(*it);
            it = sendQueue.items.erase(it);
        }
        m_commandsQueued.store(!sendQueue.items.empty(), std::memory_order_relaxed);
        m_typingQueued.clear();
    }
    for (ZENTO_CIMMessage* record : dropped) {
        AnswerUnrun(*record);
        auto* command = dynamic_cast<CICQCommand*>(record);
        // A "Да" that never left keeps its row: the screen that was told
        // may be gone by the next sign-on (a close), and its question must
        // come back then all the same. Saved phones keep theirs with their
        // run, which AnswerUnrun has ended or kept.
        if (command != nullptr && command->kind != kCommandStorePhones &&
            !KeepGrantForNextConnection(*command)) {
            ForgetWaiting(command->m_waitingId);
        }
        DeleteQueuedRecord(record);
    }
}

void CICQConnectionThread::DeleteQueuedCommands() {
    std::list<ZENTO_CIMMessage*> left;
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        left.swap(sendQueue.items);
        m_commandsQueued.store(false, std::memory_order_relaxed);
        m_typingQueued.clear();
    }
    for (ZENTO_CIMMessage* record : left) {
        DeleteQueuedRecord(record);
    }
}
