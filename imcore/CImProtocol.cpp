/*
 * Gives a protocol session its shared state and the hand-over between its connection thread and
 * the GUI thread. Incoming records go into a locked queue, an event is set, and the GUI side takes
 * them out with the Pop calls. Requests that expect an answer wait in a map under their sequence;
 * once answered, the callback is queued on the waiter and runs on the GUI thread, unless its
 * target has been withdrawn. InstallEvents has to come first: without it records still queue, but
 * nothing is signalled and no answer can be delivered.
 */
#include "imcore/CImProtocol.h"

#include <algorithm>
#include <mutex>

#include "foundation/IAction.h"
#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"

// Answers on their way to the GUI thread. An answer queued on the waiter runs
// only while its number is still here; withdrawing a target strikes the
// numbers of its answers. Shared with the queued answers, so it outlives the
// session when one of them is still queued.
struct AnswerBoard {
    std::mutex mutex;
    // Numbers start at 1 and only go up, so a struck number is not given to a later answer.
    uint64_t nextId = 1;
    std::map<uint64_t, const IObjectSignalHandler*> inFlight;
};

namespace {

// One answer queued for the GUI thread; it frees itself once it has run.
class AnswerDelivery final : public IAction {
public:
    AnswerDelivery(std::shared_ptr<AnswerBoard> board, uint64_t id, AnswerTarget target,
                   std::uintptr_t source, std::uintptr_t parameter,
                   std::function<void(std::uintptr_t)> discard)
        : board_(std::move(board)),
          id_(id),
          target_(target),
          source_(source),
          parameter_(parameter),
          discard_(std::move(discard)) {}

    // Erasing the number both asks whether the answer is still wanted and uses it up: erase
    // returns 1 for a live answer and 0 for a withdrawn one. Either the callback or the discard
    // gets the parameter, not both.
    int Execute(CWidget*) override {
        bool live = false;
        {
            std::lock_guard<std::mutex> lock(board_->mutex);
            live = board_->inFlight.erase(id_) != 0;
        }
        if (live) {
            // Runs after the board's mutex is released: a std::mutex must not be locked twice by
            // one thread, and a callback that withdraws or delivers answers locks the same board.
            target_.callback(target_.object, source_, parameter_);
        } else if (discard_) {
            discard_(parameter_);
        }
        delete this;
        return 0;
    }
    int IsDeferred() override { return 1; }

private:
    ~AnswerDelivery() = default;

    std::shared_ptr<AnswerBoard> board_;
    uint64_t id_;
    AnswerTarget target_;
    std::uintptr_t source_;
    std::uintptr_t parameter_;
    std::function<void(std::uintptr_t)> discard_;
};

// The memory a queued message holds.
std::size_t QueuedBytes(const ChatMessage& message) {
    // Counts capacity rather than length, since that is what is allocated: capacities of 100 for
    // text and 300 for rtf add 400 * 2 = 800 bytes. Queueing and popping must get the same figure,
    // or m_queuedBytes drifts, so the strings of a queued message must not change.
    return sizeof(ChatMessage) +
           (message.text.capacity() + message.rtf.capacity()) * sizeof(char16_t);
}

// Takes the entry at the back (newest) of a queue.
template <typename T>
T TakeBack(std::vector<T>& queue) {
    // back() on an empty vector is undefined, so callers check for that first, under the queue's
    // lock. Taking from the end shifts no other entry but reverses the order: A, B, C come out as
    // C, B, A.
    T entry = std::move(queue.back());
    queue.pop_back();
    return entry;
}

}  // namespace

CImProtocol::CImProtocol() : board(std::make_shared<AnswerBoard>()) {}

CImProtocol::~CImProtocol() {
    if (events) {
        // Each event takes itself off its waiter as it goes.
        for (int i = 0; i < kImEventCount; ++i) {
            delete events[i];
            events[i] = nullptr;
        }
    }
    // Queued records and pending answers are unique_ptrs and go with the
    // members; answers already queued on the waiter still run or discard.
}

// Only records the reason; the base closes no link itself and leaves connected as it is.
int CImProtocol::Disconnect() {
    disconnectReason = ImDisconnectByUser;
    return 0;
}

int CImProtocol::DisconnectAndClearContacts() {
    Disconnect();
    if (contactList != nullptr) {
        contactList->Clear();
        SignalEvent(ImEventContactListChanged);
    }
    return 0;
}

bool CImProtocol::IsConnected() {
    return connected;
}

void CImProtocol::SetClientInfo(ClientInfoRecord info) {
    ZENTO_CAutoCriticalSection guard(&fieldLock);
    clientInfo = std::move(info);
}

ClientInfoRecord CImProtocol::GetClientInfo() {
    ZENTO_CAutoCriticalSection guard(&fieldLock);
    return clientInfo;
}

void CImProtocol::SetStatus(StatusList newStatus) {
    // Every caller passes a main state; an empty list changes nothing.
    if (newStatus.empty()) {
        return;
    }
    // Offline is neither stored nor saved, so GetStatus goes on returning the last other status.
    // SetCredentials relies on this to come back with the status the user had.
    if (newStatus.front().id == ImStatusOffline) {
        disconnectReason = ImDisconnectByUser;
        return;
    }
    {
        ZENTO_CAutoCriticalSection guard(&fieldLock);
        status = newStatus;
    }
    SaveLastStatus(newStatus);
}

// Loads the account's whole login row and changes just LastStatus, because UpdateLogin takes a
// complete record; the other fields go back as they were read.
void CImProtocol::SaveLastStatus(const StatusList& saved) {
    IHistoryStorage* store = GetHistoryStorage();
    if (store == nullptr) {
        return;
    }
    const int32_t id = accountId;
    std::vector<LoginRecord> logins = store->GetLogins();
    auto found = std::find_if(logins.begin(), logins.end(),
                              [id](const LoginRecord& row) { return row.id == id; });
    // No row of ours: an empty record with id 0 updates nothing.
    LoginRecord record = found != logins.end() ? *found : LoginRecord{};
    record.LastStatus = saved;
    store->UpdateLogin(record);
}

StatusList CImProtocol::GetStatus() {
    ZENTO_CAutoCriticalSection guard(&fieldLock);
    return status;
}

CCntList* CImProtocol::GetContactList() {
    // A list the session made by hand gets the session's keep the first time
    // the screens look at it, while the session is certainly alive.
    if (contactList != nullptr) {
        ZENTO_CAutoCriticalSection guard(&contactList->lock);
        if (!contactList->keep) {
            contactList->keep = keep;
        }
    }
    return contactList;
}

// Takes the oldest message, so that messages come out in the order they were queued; null means
// the queue is empty. The byte count falls under the same lock as the removal, which is what
// brings ScreensBacklogged and StopBacklogged back to false.
std::unique_ptr<ChatMessage> CImProtocol::PopIncomingMessage() {
    ZENTO_CAutoCriticalSection guard(&messageLock);
    if (messageQueue.empty()) {
        return nullptr;
    }
    std::unique_ptr<ChatMessage> message = std::move(messageQueue.front());
    messageQueue.pop_front();
    m_queuedBytes -= QueuedBytes(*message);
    return message;
}

// Hands out the newest record first. One event can stand for several records, so a taker has to
// pop until it gets null.
std::unique_ptr<ContactInfoRecord> CImProtocol::PopContactInfo() {
    ZENTO_CAutoCriticalSection guard(&contactInfoLock);
    if (contactInfoQueue.empty()) {
        return nullptr;
    }
    return std::make_unique<ContactInfoRecord>(TakeBack(contactInfoQueue));
}

int CImProtocol::GetProtocolType() {
    return protocolType;
}

int CImProtocol::GetAccountId() {
    return accountId;
}

void CImProtocol::SetProtocolType(int type) {
    protocolType = type;
}

void CImProtocol::SetAccountId(int id) {
    accountId = id;
}

// Login and password change under one hold of the lock, so they are replaced together. The lock is
// left before the reconnect, where Disconnect and SetStatus are virtual and a derived session's
// own versions run.
void CImProtocol::SetCredentials(std::u16string newLogin, std::u16string newPassword) {
    {
        ZENTO_CAutoCriticalSection guard(&fieldLock);
        login = std::move(newLogin);
        password = std::move(newPassword);
    }
    if (!connected) {
        return;
    }
    // Reconnect with the new credentials and the status we had.
    Disconnect();
    SetStatus(GetStatus());
}

std::u16string CImProtocol::GetLogin() {
    ZENTO_CAutoCriticalSection guard(&fieldLock);
    return login;
}

std::u16string CImProtocol::GetPassword() {
    ZENTO_CAutoCriticalSection guard(&fieldLock);
    return password;
}

void CImProtocol::ModifyContact(std::u16string, std::u16string, int, std::u16string,
                                const AnswerTarget* target) {
    AnswerEdit(target, false);
}

bool CImProtocol::IsServerGroup(int32_t) {
    return true;
}

int32_t CImProtocol::GetNoGroupId() {
    return 0;
}

void CImProtocol::AuthorizeContact(std::u16string, const AnswerTarget* target) {
    AnswerEdit(target, false);
}

void CImProtocol::RequestContactInfo(std::u16string uid, const AnswerTarget* target) {
    SearchQuery query;
    query.fields[0] = std::move(uid);
    SearchContacts(std::move(query), target);
}

std::u16string CImProtocol::GetLastErrorText() {
    ZENTO_CAutoCriticalSection guard(&fieldLock);
    return lastErrorText;
}

void CImProtocol::SetLastErrorText(std::u16string text) {
    ZENTO_CAutoCriticalSection guard(&fieldLock);
    lastErrorText = std::move(text);
}

std::unique_ptr<NewMailRecord> CImProtocol::PopMailNotice() {
    ZENTO_CAutoCriticalSection guard(&mailLock);
    if (mailQueue.empty()) {
        return nullptr;
    }
    return TakeBack(mailQueue);
}

std::unique_ptr<NewMailRecord> CImProtocol::PopServerNotice() {
    ZENTO_CAutoCriticalSection guard(&serverNoticeLock);
    if (serverNoticeQueue.empty()) {
        return nullptr;
    }
    return TakeBack(serverNoticeQueue);
}

int CImProtocol::GetDisconnectReason() {
    return disconnectReason;
}

int CImProtocol::GetConnectionStage() {
    return connectionStage;
}

void CImProtocol::SetAllContactsOffline() {
    if (contactList == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection listGuard(&contactList->lock);
    for (auto& [uid, contact] : contactList->contacts) {
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        contact->statusId = ImStatusOffline;
        contact->Signal();
    }
}

void CImProtocol::InstallEvents(IObjectWaiter* guiWaiter) {
    if (guiWaiter == nullptr || events) {
        return;
    }
    waiter = guiWaiter;
    events = std::make_unique<CEvent*[]>(kImEventCount);
    for (int i = 0; i < kImEventCount; ++i) {
        events[i] = waiter->CreateEvent();
    }
}

// A signal before InstallEvents is dropped, though the entry it announces stays in its queue. The
// range is checked because the value indexes the array.
void CImProtocol::SignalEvent(ImEvent which) {
    if (!events || which < 0 || which >= kImEventCount || events[which] == nullptr) {
        return;
    }
    events[which]->Set();
}

void CImProtocol::QueueIncomingMessage(std::unique_ptr<ChatMessage> message) {
    std::vector<std::unique_ptr<ChatMessage>> one;
    one.push_back(std::move(message));
    QueueIncomingMessages(std::move(one));
}

// Null entries are skipped, and a batch without a real message sets no event. The event follows
// the release of the lock, so that the thread it wakes does not run straight into it.
void CImProtocol::QueueIncomingMessages(std::vector<std::unique_ptr<ChatMessage>> messages) {
    // Each waits here for the screens, a stranger's flood hundreds of them:
    // without the spare room a text built piece by piece has.
    for (const std::unique_ptr<ChatMessage>& message : messages) {
        if (message) {
            message->text.shrink_to_fit();
            message->rtf.shrink_to_fit();
        }
    }
    bool queued = false;
    {
        ZENTO_CAutoCriticalSection guard(&messageLock);
        for (std::unique_ptr<ChatMessage>& message : messages) {
            if (message) {
                // Counted before the move, which leaves message null, and after the shrinking
                // above, so that the pop subtracts the same figure.
                m_queuedBytes += QueuedBytes(*message);
                messageQueue.push_back(std::move(message));
                queued = true;
            }
        }
    }
    if (queued) {
        SignalEvent(ImEventMessageReceived);
    }
}

void CImProtocol::QueueContactInfo(std::vector<ContactInfoRecord> records) {
    if (records.empty()) {
        return;
    }
    {
        ZENTO_CAutoCriticalSection guard(&contactInfoLock);
        for (ContactInfoRecord& record : records) {
            contactInfoQueue.push_back(std::move(record));
        }
    }
    SignalEvent(ImEventContactInfoReceived);
}

void CImProtocol::QueueMailNotice(std::unique_ptr<NewMailRecord> notice) {
    if (!notice) {
        return;
    }
    {
        ZENTO_CAutoCriticalSection guard(&mailLock);
        mailQueue.push_back(std::move(notice));
    }
    SignalEvent(ImEventMailNoticeReceived);
}

void CImProtocol::QueueServerNotice(std::unique_ptr<NewMailRecord> notice) {
    if (!notice) {
        return;
    }
    {
        ZENTO_CAutoCriticalSection guard(&serverNoticeLock);
        serverNoticeQueue.push_back(std::move(notice));
    }
    SignalEvent(ImEventServerNoticeReceived);
}

void CImProtocol::ReportLoginAccepted() {
    SetLastErrorText({});
    connectionStage = ImStageLoggedIn;
    SignalEvent(ImEventLoginSucceeded);
}

// Reason, text and stage are in place before the event is set, so whoever it wakes reads the
// finished state.
void CImProtocol::ReportLoginRejected(std::u16string serverText) {
    disconnectReason = ImDisconnectLoginRejected;
    SetLastErrorText(std::move(serverText));
    connectionStage = ImStageIdle;
    SignalEvent(ImEventLoginFailed);
}

void CImProtocol::ReportConnection(bool up, int reason, int stage) {
    connected = up;
    disconnectReason = reason;
    connectionStage = stage;
    SignalEvent(ImEventConnectionStateChanged);
    if (!up) {
        SetAllContactsOffline();
    }
}

// Checks and creates without a lock, so it belongs on the session thread alone; other threads see
// the pointer through PublishedPtr once the list is fully built.
CCntList* CImProtocol::CreateContactList() {
    if (contactList == nullptr) {
        contactList = new CCntList(this, keep);
    }
    return contactList;
}

bool CImProtocol::RegisterAnswer(std::unique_ptr<CAwaitingAnswer> entry) {
    if (!entry || entry->target.callback == nullptr) {
        return false;
    }
    ZENTO_CAutoCriticalSection guard(&answerLock);
    const uint32_t sequence = entry->sequence;
    // An entry already waiting under this sequence is replaced and destroyed unanswered, so a
    // session must not reuse a number while its answer is owed.
    pendingAnswers[sequence] = std::move(entry);
    return true;
}

std::unique_ptr<CImProtocol::CAwaitingAnswer> CImProtocol::TakeAnswer(uint32_t sequence) {
    ZENTO_CAutoCriticalSection guard(&answerLock);
    auto found = pendingAnswers.find(sequence);
    if (found == pendingAnswers.end()) {
        return nullptr;
    }
    std::unique_ptr<CAwaitingAnswer> entry = std::move(found->second);
    pendingAnswers.erase(found);
    return entry;
}

bool CImProtocol::DeliverAnswer(const AnswerTarget& target, std::uintptr_t parameter,
                                std::function<void(std::uintptr_t)> discard,
                                std::uintptr_t source) {
    // The waiter is null until InstallEvents. The parameter goes to discard here, so a caller that
    // gave one must not free it again after false.
    if (target.callback == nullptr || waiter == nullptr) {
        if (discard) {
            discard(parameter);
        }
        return false;
    }
    ZENTO_CAutoCriticalSection guard(&answerLock);
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(board->mutex);
        id = board->nextId++;
        // Entered before the delivery is queued: the GUI thread may run it at once, and would take
        // a missing number for a withdrawn answer.
        board->inFlight[id] = target.object;
    }
    waiter->QueueAction(
        new AnswerDelivery(board, id, target, source, parameter, std::move(discard)));
    return true;
}

bool CImProtocol::CompleteAnswer(uint32_t sequence, std::uintptr_t parameter,
                                 std::function<void(std::uintptr_t)> discard,
                                 std::uintptr_t source) {
    // Held from the taking to the delivery: in between, the answer is neither in the map nor on
    // the board, and a withdrawal would miss it. TakeAnswer and DeliverAnswer take the same lock
    // again, so it has to be re-entrant.
    ZENTO_CAutoCriticalSection guard(&answerLock);
    std::unique_ptr<CAwaitingAnswer> entry = TakeAnswer(sequence);
    if (!entry) {
        return false;
    }
    DeliverAnswer(entry->target, parameter, std::move(discard), source);
    // True means an entry was found, even if DeliverAnswer could queue nothing. On false, discard
    // has not been called and the parameter is still the caller's.
    return true;
}

bool CImProtocol::AnswerAndKeep(uint32_t sequence, std::uintptr_t parameter,
                                std::uintptr_t source) {
    ZENTO_CAutoCriticalSection guard(&answerLock);
    auto found = pendingAnswers.find(sequence);
    if (found == pendingAnswers.end()) {
        return false;
    }
    // No discard is given, so a parameter whose target is withdrawn first is simply dropped; it
    // must not be the only hold on any memory.
    return DeliverAnswer(found->second->target, parameter, {}, source);
}

void CImProtocol::AnswerEdit(const AnswerTarget* target, bool ok) {
    if (target != nullptr) {
        DeliverAnswer(*target, ok ? kEditTaken : kEditRefused);
    }
}

void CImProtocol::WithdrawAnswers(const IObjectSignalHandler* object) {
    // Entries are taken out rather than silenced, so that a late answer
    // finds no target at all. The answer lock is held throughout: an answer
    // is either still in the map here or already on the board.
    ZENTO_CAutoCriticalSection guard(&answerLock);
    std::erase_if(pendingAnswers,
                  [object](const auto& entry) { return entry.second->target.object == object; });
    // Answer lock first, then the board's mutex, the same order as in DeliverAnswer. Struck
    // answers stay queued on the waiter; when they run they find no number and go to their
    // discard, if they have one.
    std::lock_guard<std::mutex> lock(board->mutex);
    std::erase_if(board->inFlight, [object](const auto& entry) { return entry.second == object; });
}
