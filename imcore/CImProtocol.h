#pragma once
// The protocol-neutral base of every session: the meeting point of the
// session's connection thread and the GUI thread. The connection thread puts
// what it received into one of four queues, each under its own lock, or
// changes the contact list, and then sets one of the eight events; the GUI
// thread's subscribers take the entries out through the Pop operations.
//
// Lock order: contact list, then message queue; contact list, then contact;
// pending answers, then contact details. A queue lock is held for one append
// or one pop and nothing else is taken under it. Events are set after the
// queue lock has been left.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/IObjectWaiter.h"
#include "foundation/ZENTO_CCriticalSection.h"
#include "imcore/CCntList.h"
#include "imcore/CContactKeep.h"
#include "imcore/CStopReadOn.h"
#include "imcore/IIm.h"

struct AnswerBoard;

// A pointer one thread sets and others read: published atomically, used like
// a plain pointer.
template <class T>
class PublishedPtr {
public:
    PublishedPtr(T* pointer = nullptr) : pointer_(pointer) {}
    PublishedPtr(const PublishedPtr&) = delete;
    PublishedPtr& operator=(const PublishedPtr&) = delete;
    PublishedPtr& operator=(T* pointer) {
        pointer_.store(pointer, std::memory_order_release);
        return *this;
    }
    operator T*() const { return pointer_.load(std::memory_order_acquire); }
    T* operator->() const { return pointer_.load(std::memory_order_acquire); }
    T& operator*() const { return *pointer_.load(std::memory_order_acquire); }

private:
    std::atomic<T*> pointer_;
};

class CImProtocol : public IIm {
public:
    // One request whose answer is still owed; sessions derive their own.
    class CAwaitingAnswer {
    public:
        virtual ~CAwaitingAnswer() = default;
        uint32_t sequence = 0;
        AnswerTarget target;
    };

    CImProtocol();
    CImProtocol(const CImProtocol&) = delete;
    CImProtocol& operator=(const CImProtocol&) = delete;
    // Deletes the events, and whatever is still queued or awaited. The
    // contact list belongs to the derived session, which deletes it.
    ~CImProtocol() override;

    int Disconnect() override;
    int DisconnectAndClearContacts() override;
    bool IsConnected() override;
    void SetClientInfo(ClientInfoRecord info) override;
    void SetStatus(StatusList status) override;
    StatusList GetStatus() override;
    CCntList* GetContactList() override;
    std::unique_ptr<ChatMessage> PopIncomingMessage() override;
    std::unique_ptr<ContactInfoRecord> PopContactInfo() override;
    int GetProtocolType() override;
    int GetAccountId() override;
    void SetProtocolType(int type) override;
    void SetAccountId(int id) override;
    void SetCredentials(std::u16string login, std::u16string password) override;
    std::u16string GetLogin() override;
    std::u16string GetPassword() override;
    // The plain base changes nothing: a target hears that at once.
    void ModifyContact(std::u16string uid, std::u16string nickname, int groupId,
                       std::u16string phones, const AnswerTarget* target = nullptr) override;
    // For a list of the server's groups only: every group takes a contact,
    // and a contact in no group is added with 0.
    bool IsServerGroup(int32_t groupId) override;
    int32_t GetNoGroupId() override;
    void AuthorizeContact(std::u16string uid, const AnswerTarget* target = nullptr) override;
    void RequestContactInfo(std::u16string uid, const AnswerTarget* target) override;
    std::u16string GetLastErrorText() override;
    std::unique_ptr<NewMailRecord> PopMailNotice() override;
    std::unique_ptr<NewMailRecord> PopServerNotice() override;
    int GetDisconnectReason() override;
    int GetConnectionStage() override;
    void WithdrawAnswers(const IObjectSignalHandler* object) override;

    // Every contact offline, each contact's event set (list, then contact).
    void SetAllContactsOffline();

    // --- Set-up by the protocol factory ---
    // Makes the eight events through the GUI thread's waiter and keeps it.
    void InstallEvents(IObjectWaiter* guiWaiter);

    // --- Hand-over from the connection thread ---
    // Sets the event when the events exist.
    void SignalEvent(ImEvent which);
    void QueueIncomingMessage(std::unique_ptr<ChatMessage> message);
    // Several at once, under one hold of the lock: the screens find them
    // all queued together (an offline batch is taken whole).
    void QueueIncomingMessages(std::vector<std::unique_ptr<ChatMessage>> messages);
    // What the screens have not taken yet, past kScreensBacklogBytes: the
    // session reads no more from its socket until they have, so that TCP
    // holds the server back rather than this queue growing without end.
    static constexpr std::size_t kScreensBacklogBytes = 1u << 20;
    bool ScreensBacklogged() const { return m_queuedBytes.load() > kScreensBacklogBytes; }
    // At a stop nothing is shown any more: the session reads on what the
    // server has handed over, for the store at the end, up to this much
    // waiting; past it reading ends and what the socket still holds is lost.
    static constexpr std::size_t kStopBacklogBytes = 8u << 20;
    bool StopBacklogged() const { return m_queuedBytes.load() > kStopBacklogBytes; }
    // How long a stop reads on at most, and how long a quiet socket ends it
    // when nothing is owed (CStopReadOn).
    static constexpr std::uint32_t kStopReadMs = CStopReadOn::kReadMs;
    static constexpr std::uint32_t kStopQuietMs = CStopReadOn::kQuietMs;
    // One answer may carry several records; the event is set once.
    void QueueContactInfo(std::vector<ContactInfoRecord> records);
    void QueueMailNotice(std::unique_ptr<NewMailRecord> notice);
    void QueueServerNotice(std::unique_ptr<NewMailRecord> notice);
    void ReportLoginAccepted();
    void ReportLoginRejected(std::u16string serverText);
    // Connection up or down; down also takes every contact offline.
    void ReportConnection(bool up, int reason, int stage);
    void SetLastErrorText(std::u16string text);
    ClientInfoRecord GetClientInfo();

    // The session's own list, made on first use with this session as its
    // owner and the session's keep as the owner of its objects.
    CCntList* CreateContactList();
    CContactKeepPtr GetContactKeep() const override { return keep; }

    // --- Pending answers ---
    // Enters the entry under its sequence; an entry whose target has no
    // callback is dropped (no answer is awaited) and false returned.
    bool RegisterAnswer(std::unique_ptr<CAwaitingAnswer> entry);
    // Takes the entry of that sequence out of the map; null when none.
    std::unique_ptr<CAwaitingAnswer> TakeAnswer(uint32_t sequence);
    // The answer to the request of that sequence has arrived: takes its
    // entry out and delivers parameter to its target (DeliverAnswer). False
    // when no entry waits for it; the caller then queues the result itself.
    bool CompleteAnswer(uint32_t sequence, std::uintptr_t parameter,
                        std::function<void(std::uintptr_t)> discard = {},
                        std::uintptr_t source = kAnswerReceived);
    // Queues callback(object, source, parameter) for the GUI thread. When the
    // target is withdrawn before it runs, or has no callback, discard (if
    // given) gets the parameter instead. False when nothing was queued.
    // A caller that took the entry out itself holds answerLock from
    // TakeAnswer to here, so that a withdrawal cannot slip in between.
    bool DeliverAnswer(const AnswerTarget& target, std::uintptr_t parameter,
                       std::function<void(std::uintptr_t)> discard = {},
                       std::uintptr_t source = kAnswerReceived);
    // Delivers parameter to the target of that sequence and keeps the
    // entry, for a second, final answer (CompleteAnswer) or TakeAnswer.
    // False when no entry waits for it.
    bool AnswerAndKeep(uint32_t sequence, std::uintptr_t parameter, std::uintptr_t source);
    // Answers an edit's target, when one is given, with kEditTaken or
    // kEditRefused as ok says.
    void AnswerEdit(const AnswerTarget* target, bool ok);

    // --- Fields the sessions use directly ---
    std::unique_ptr<CEvent*[]> events;  // kImEventCount entries; null until installed
    IObjectWaiter* waiter = nullptr;    // the GUI thread's; not owned
    // Made by the session thread, which deletes it; the GUI thread reads it.
    PublishedPtr<CCntList> contactList;

    // The memory messageQueue holds, changed under messageLock.
    std::atomic<std::size_t> m_queuedBytes{0};
    ZENTO_CCriticalSection messageLock;
    std::deque<std::unique_ptr<ChatMessage>> messageQueue;
    ZENTO_CCriticalSection contactInfoLock;
    std::vector<ContactInfoRecord> contactInfoQueue;
    ZENTO_CCriticalSection mailLock;
    std::vector<std::unique_ptr<NewMailRecord>> mailQueue;
    ZENTO_CCriticalSection serverNoticeLock;
    std::vector<std::unique_ptr<NewMailRecord>> serverNoticeQueue;

    std::atomic<int32_t> protocolType{0};
    std::atomic<int32_t> accountId{-1};
    std::atomic<bool> connected{false};
    std::atomic<int32_t> disconnectReason{ImDisconnectNone};
    std::atomic<int32_t> connectionStage{ImStageIdle};
    // The user chose offline and the connection ends in its own time: what
    // it still reads of contacts' presence is shown no more. Cleared when a
    // connection starts.
    std::atomic<bool> m_offlineChosen{false};

    ZENTO_CCriticalSection answerLock;
    std::map<uint32_t, std::unique_ptr<CAwaitingAnswer>> pendingAnswers;

protected:
    // Login, password, client info, status and error text are written on one
    // thread and read on the other; they are read and written under this.
    ZENTO_CCriticalSection fieldLock;
    std::u16string login;
    std::u16string password;
    ClientInfoRecord clientInfo;
    std::u16string lastErrorText;
    StatusList status{StatusEntry(ImStatusOnline)};

private:
    void SaveLastStatus(const StatusList& saved);

    CContactKeepPtr keep = std::make_shared<CContactKeep>();
    std::shared_ptr<AnswerBoard> board;
};
