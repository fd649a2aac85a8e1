#pragma once
// The protocol session of one account as the screens, the account list and
// the main window know it. The session's connection thread fills its queues
// and sets one of the eight events; the GUI thread takes the entries out
// through the Pop operations. Requests go the other way and return at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/IObjectSignalHandler.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/ImRecords.h"
#include "imcore/NewMailRecord.h"

class CCntList;
struct ChatMessage;
class CContactKeep;

// Index into a session's eight events; each only says that something of its
// kind is waiting.
enum ImEvent : int {
    ImEventContactListChanged = 0,    // read GetContactList
    ImEventLoginSucceeded = 1,        // the event is the news
    ImEventLoginFailed = 2,           // read GetLastErrorText
    ImEventMessageReceived = 3,       // PopIncomingMessage until null
    ImEventContactInfoReceived = 4,   // PopContactInfo until null
    ImEventMailNoticeReceived = 5,    // PopMailNotice until null
    ImEventServerNoticeReceived = 6,  // PopServerNotice until null
    ImEventConnectionStateChanged = 7,
};

inline constexpr int kImEventCount = 8;

// Disconnect reasons.
enum ImDisconnectReason : int {
    ImDisconnectNone = 0,
    ImDisconnectLoginRejected = 1,
    ImDisconnectUsedElsewhere = 2,
    ImDisconnectAntiSpam = 3,
    ImDisconnectByUser = 4,
};

// Connection stages as the sessions report them.
enum ImConnectionStage : int {
    ImStageIdle = 0,
    ImStageFailed = 1,
    ImStageConnecting = 2,
    ImStageConnected = 3,
    ImStageLoggedIn = 4,
    ImStageListReceived = 5,
};

// Who to call when the answer to a request arrives: callback(object, 0,
// parameter) runs on the GUI thread. No answer is awaited when callback is
// null. An object that goes away before its answer calls
// IIm::WithdrawAnswers(this) on every session it asked, before it leaves
// the waiter (IObjectWaiter::UnsubscribeAll).
struct AnswerTarget {
    IObjectSignalHandler* object = nullptr;
    SignalCallback callback = nullptr;
    std::uintptr_t reserved = 0;  // kept with the target, not used

    bool operator==(const AnswerTarget&) const = default;
};

// The source word of an answer: the request was answered (the parameter
// carries the answer), or it never left the program, the connection being
// gone before its turn (the parameter is then 0).
inline constexpr std::uintptr_t kAnswerReceived = 0;
inline constexpr std::uintptr_t kAnswerNotSent = 1;
// It left, but no answer came: the wait ran out or the connection ended
// first. The server may well have done it; the session answers the same
// target once more, kEditTaken or kEditNotDone, when the late answer comes
// on the same connection or else after its next sign-on.
inline constexpr std::uintptr_t kAnswerNoReply = 2;

// The parameter of an answered contact edit (AddContact, ModifyContact,
// AuthorizeContact, DeleteContact): the server took it or refused it. A
// session that keeps edits until it can send them answers "taken" at once.
inline constexpr std::uintptr_t kEditRefused = 0;
inline constexpr std::uintptr_t kEditTaken = 1;
// The program could not make the request (nothing went to the server, the
// connection being sound): no refusal of the server's.
inline constexpr std::uintptr_t kEditFailed = 2;
// After a kAnswerNoReply: the late answer or the next sign-on's list shows it not done, or
// cannot show it done (an add of a listed contact); kEditTaken says that it was done.
inline constexpr std::uintptr_t kEditNotDone = 3;
// Not written: by the next sign-on the server's list held something else
// than what the edit was made over, changed from another client meanwhile.
inline constexpr std::uintptr_t kEditChangedElsewhere = 4;

// What became of phones the user saved for a contact when no screen waits
// for the answer any more (the program was closed or killed before it
// came): the server refused them (kEditRefused), or they were not written
// (kEditChangedElsewhere).
struct PhonesOutcome {
    std::u16string uid;
    std::uintptr_t parameter = kEditRefused;
    bool operator==(const PhonesOutcome&) const = default;
};

// What IIm::SendMessage answers: the message went, or it waits for the
// server's acknowledgement, which the session tells the screens about
// (ChatMessage::m_delivery) once it comes.
inline constexpr int kMessageSent = 0;
inline constexpr int kMessageWaiting = 1;

class IIm {
public:
    // Deleting a session through this interface destroys the whole session.
    virtual ~IIm() = default;

    // Null host: the protocol's default server. Returns 0 once started.
    virtual int Connect(const char16_t* host) = 0;
    virtual int Disconnect() = 0;
    // Disconnects and empties the contact list (its objects stay alive).
    virtual int DisconnectAndClearContacts() = 0;
    virtual bool IsConnected() = 0;
    virtual void SetClientInfo(ClientInfoRecord info) = 0;
    // At least one entry; entry 0 is the main state, 0 disconnects.
    virtual void SetStatus(StatusList status) = 0;
    virtual StatusList GetStatus() = 0;
    // The caller keeps the message.
    virtual int SendMessage(ChatMessage* message, const AnswerTarget* target) = 0;
    // True for a session that keeps each chat message until the server
    // acknowledges it (SendMessage answers kMessageWaiting): the chat stores
    // it as waiting (ChatMessage::m_waitingId) with its history row.
    virtual bool KeepsMessagesWaiting() { return false; }
    // Null until the session has made its list; lock the list to walk it.
    virtual CCntList* GetContactList() = 0;
    // The keep that owns the objects of the session's list; null for a
    // session whose objects belong to no keep.
    virtual std::shared_ptr<CContactKeep> GetContactKeep() const { return nullptr; }
    // Oldest first; null when none is waiting.
    virtual std::unique_ptr<ChatMessage> PopIncomingMessage() = 0;
    // The received messages that carried these marks (ChatMessage::m_release)
    // are stored durably, or needed no storing: what the server keeps of
    // them may go. GUI thread; the session acts on it in a later turn of
    // its own, and only for what its current connection fetched.
    virtual void MessagesStored(std::vector<uint64_t> releases) { (void)releases; }
    // Asked on the GUI thread right before the store lets go of what would
    // know these messages again should the server hand them over once more
    // (their keys, IHistoryStorage::ReleaseKeys): whether the session can
    // still have the server release them. False keeps the keys, and the
    // server the messages, which are known when they come again.
    virtual bool CanRelease(const std::vector<uint64_t>& releases) {
        (void)releases;
        return true;
    }
    // Newest first; null when none is waiting.
    virtual std::unique_ptr<ContactInfoRecord> PopContactInfo() = 0;
    virtual int GetProtocolType() = 0;
    virtual int GetAccountId() = 0;
    virtual void SetProtocolType(int type) = 0;
    virtual void SetAccountId(int id) = 0;
    // While connected, reconnects with the new credentials and the same status.
    virtual void SetCredentials(std::u16string login, std::u16string password) = 0;
    virtual std::u16string GetLogin() = 0;
    virtual std::u16string GetPassword() = 0;
    // The edits below answer the target, when one is given, with what
    // became of them (kEditTaken, kEditRefused, or kAnswerNotSent).
    virtual void AddContact(std::u16string uid, std::u16string nickname, int groupId,
                            std::u16string authText, const AnswerTarget* target = nullptr) = 0;
    // False for a group the session keeps on this side only (contacts
    // without a group, phone numbers, conferences, strangers): no contact
    // can be put into it on the server.
    virtual bool IsServerGroup(int32_t groupId) = 0;
    // The group id an add request names for a contact that is in no group.
    virtual int32_t GetNoGroupId() = 0;
    // Where a contact added to a list that has no group of the server's
    // goes: a group of this name, which the session makes first. Empty for
    // a session whose lists always have a group.
    virtual std::u16string GetFirstGroupName() { return {}; }
    virtual void ModifyContact(std::u16string uid, std::u16string nickname, int groupId,
                               std::u16string phones, const AnswerTarget* target = nullptr) = 0;
    virtual void AuthorizeContact(std::u16string uid, const AnswerTarget* target = nullptr) = 0;
    // Results come back as contact details (event 4), or to the target.
    virtual void SearchContacts(SearchQuery query, const AnswerTarget* target) = 0;
    virtual void RequestContactInfo(std::u16string uid, const AnswerTarget* target) = 0;
    virtual std::u16string GetLastErrorText() = 0;
    // Newest first; null when none is waiting.
    virtual std::unique_ptr<NewMailRecord> PopMailNotice() = 0;
    virtual std::unique_ptr<NewMailRecord> PopServerNotice() = 0;
    virtual void DeleteContact(std::u16string uid, const AnswerTarget* target = nullptr) = 0;
    // The outcomes of saved phones that no screen heard, each given once;
    // the session sets event 0 when one is added.
    virtual std::vector<PhonesOutcome> TakePhonesOutcomes() { return {}; }
    // True while a deletion of uid asked for earlier may still be done on
    // the server: queued, under way, or left without its answer. The list
    // shows the contact until the server has answered it, and an add of
    // her then is a new one, not one of a listed contact. GUI thread.
    virtual bool DeletionOpen(const std::u16string& uid) {
        (void)uid;
        return false;
    }
    virtual int GetDisconnectReason() = 0;
    virtual int GetConnectionStage() = 0;
    // Forgets every answer still owed to object, so a late answer never
    // calls an object that has gone away.
    virtual void WithdrawAnswers(const IObjectSignalHandler* object) = 0;
    // At the program's end: asks the connection to end and returns at once,
    // so that several sessions end side by side; WaitUntilStopped then waits
    // however long it takes. Nothing the session queued for the screens is
    // dropped.
    virtual void RequestStop() {}
    virtual void WaitUntilStopped() {}
};
