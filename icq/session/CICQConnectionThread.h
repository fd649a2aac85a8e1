#pragma once
// The ICQ session of one account: its connection thread, the OSCAR engine
// that the thread drives, and the account's protocol base through which the
// screens see it. Only the connection thread uses the engine; the screens'
// requests reach it as commands in the send queue.
//
// The socket loop (Process), one body whatever the state:
//
//   signing on ──> reading <──────> held back          (ReadingBehind)
//                     │   screens past     │
//                     │   their bound      │
//                     ├────────────────────┴──> stopping ──> (thread ends)
//                     │     stop event                CloseAtStop
//                     └──> run over ──> run again ──> signing on
//                  lost link, sign-off   Connect meanwhile  (RunAgain)
//
// - reading: waits up to kLoopTurnMs on the stop event, m_commandWake and
//   the socket; hands on what arrived, a command after each SNAC, then the
//   link check.
// - held back: what waits for the screens, and the chat kept for them, is
//   past kScreensBacklogBytes. The socket is not read (TCP holds the server
//   back); the loop waits kBacklogLookMs on the stop event and
//   m_commandWake, hands on only what it took in already, and still runs
//   commands and the link check. The engine's reading clock stands still
//   (ICQLib::HoldReading), so neither a command's reply limit nor a link
//   deadline runs; a command's wait holds in the same way (WaitUntilCaughtUp)
//   and hands chat on as it reads (KeepOrHandOn, HandsChatOnAtOnce once
//   m_looping).
// - stopping: the stop event; what the server hands over is read on as
//   CStopReadOn says, past the screens' bound up to the stop's
//   (kStopBacklogBytes), for the store at the end, and while a sent message
//   or a "Да" waits for its answer; typing notices are passed over by their
//   headers. What was taken in is handed on before the close.
// - run over (m_runOver): a lost link (m_linkLost, a failed read or write),
//   a sign-off (m_serverSignedOff) or a failed sign-on ended the run; what
//   was taken in is handed on (EndLostConnection) and the screens are told.
// - run again (m_runAgain): a sign-on asked for while the run was over and
//   the thread not yet ended; the same thread signs on again.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ZENTO_CIMConnectionThread.h"
#include "foundation/IAction.h"
#include "foundation/ZENTO_CIMMessage.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MessageEnvelope.h"
#include "icq/session/CRequestOrder.h"
#include "imcore/CImProtocol.h"
#include "imcore/CWaitingRows.h"
#include "imcore/ChatMessage.h"
#include "platform/WaitSet.h"

// A command of the send queue. Its reply record receives the outcome; the
// maker may keep a share of it and read it once `answered` is set.
class CICQCommand : public ZENTO_CIMMessage {
public:
    using ZENTO_CIMMessage::ZENTO_CIMMessage;
    // Frees fetched details that nobody took out of parameter 1.
    ~CICQCommand() override;

    std::shared_ptr<CICQCommand> reply;
    // Of a reply: the engine operation's result.
    std::atomic<std::int32_t> result{0};
    // Of a reply: set after every field of the outcome is written.
    std::atomic<bool> answered{false};
    // Of a command whose maker waits for its answer: the number its target
    // is kept under among the session's pending answers (0: nobody waits).
    std::uint32_t answerSequence = 0;
    // Of a chat message (kind 19): the time the chat shows it at, and the
    // stored record that keeps it until the server has it (0: none).
    std::uint64_t m_shownTime = 0;
    std::int64_t m_waitingId = 0;
    // Of a save of phones (kind 27) kept until the server has it: which
    // (0: none kept).
    std::uint64_t m_phonesSave = 0;
    // Of a "Да" (kind 18): the text the request came with, to ask again
    // with, and whether the requester's add follows it (he was not listed).
    std::u16string m_requestReason;
    bool m_grantAdds = false;
    // Of an add (kind 8): the contact was listed when it was written, so a
    // list shows it whatever became of the add.
    bool m_addsListedContact = false;
    // Of a deletion of stored messages (kind 103): the batch the screens
    // stored.
    std::uint64_t m_offlineBatch = 0;

    // Of a reply of kind 25: the fetched details go into parameter 1, and
    // the reply holds them until they are taken. A reader that takes the
    // pointer out of parameter 1 by hand owns it and sets parameter 1 to 0.
    void HandOverFetchedDetails(std::unique_ptr<ICQUserDetails> details);
    std::unique_ptr<ICQUserDetails> TakeFetchedDetails();

private:
    bool m_holdsFetchedDetails = false;
};

class CICQConnectionThread : public ZENTO_CIMConnectionThread, public ICQLib, public CImProtocol {
public:
    using CImProtocol::GetLogin;
    using CImProtocol::GetPassword;

    // Command kinds of the send queue; each record's fields are listed with
    // its handler.
    static constexpr std::int32_t kCommandAddContact = 8;
    static constexpr std::int32_t kCommandRemoveContact = 9;
    static constexpr std::int32_t kCommandRenameContact = 10;
    static constexpr std::int32_t kCommandAddGroup = 14;
    static constexpr std::int32_t kCommandNoOperation = 15;
    static constexpr std::int32_t kCommandRenameGroup = 16;
    static constexpr std::int32_t kCommandRequestAuthorization = 17;
    static constexpr std::int32_t kCommandAnswerAuthorization = 18;
    static constexpr std::int32_t kCommandSendMessage = 19;
    static constexpr std::int32_t kCommandInvisibleList = 20;
    static constexpr std::int32_t kCommandIgnoreList = 21;
    static constexpr std::int32_t kCommandVisibleList = 22;
    static constexpr std::int32_t kCommandNoOperationToo = 23;
    static constexpr std::int32_t kCommandStatusMessage = 24;
    // The reply's parameter 1 receives the details (see CICQCommand).
    static constexpr std::int32_t kCommandFetchDetails = 25;
    static constexpr std::int32_t kCommandTyping = 26;
    // The contact's phone text (UserBlock string 4) as the numbers SMS go to.
    static constexpr std::int32_t kCommandStorePhones = 27;
    // Always behind every other kind in the queue.
    static constexpr std::int32_t kCommandLast = 28;
    // Parameter 2 points to the ICQUserDetails to save. The queue owns them
    // with the record from QueueMessage on: a record dropped unrun (a new
    // connection, the session's end) frees them too, so no maker is left
    // holding details that a later turn might still read.
    static constexpr std::int32_t kCommandSaveOwnDetails = 30;
    static constexpr std::int32_t kCommandFetchOwnDetails = 31;
    // A directory look-up of one uin (UserBlock string 1).
    static constexpr std::int32_t kCommandSearch = 101;
    // A contact (UserBlock string 1) into the group of id UserBlock integer 7.
    static constexpr std::int32_t kCommandMoveContact = 102;
    // The screens stored the offline batch m_offlineBatch: the server may
    // delete its stored messages, when that batch is this connection's.
    static constexpr std::int32_t kCommandDeleteOfflineMessages = 103;

    // Typing notices to one contact go out at most this often: the first
    // keystroke tells the contact, and one more every few seconds keeps its
    // flag up while the user goes on typing (the peers drop the flag after
    // ten seconds without one, or when the message comes).
    static constexpr std::uint32_t kTypingNoticeIntervalMs = 5000;
    // What the session sends on its own (typing notices, the answers to a
    // peer's type-2 messages: the acknowledgement of a text and the
    // automatic reply) leaves room in the rate class for this many of the
    // user's SNACs right behind it, none of them paced or warned of; what
    // would not is left out. A stranger who floods the user with messages
    // would otherwise spend the class on the answers, and the user's own
    // message would wait seconds behind. Five: a message and a contact edit
    // (edit start, item, group, edit end) in a row.
    static constexpr std::uint32_t kUserSendReserve = 5;

    // Between a status change and its text; a stop within it sends no text.
    static constexpr std::uint32_t kStatusTextPauseMs = 1000;
    // Details are asked for only once this long has passed since sign-on.
    static constexpr std::uint32_t kDetailsQuietMs = 20000;

    // With no silence this long the connection gets a keep-alive frame.
    static constexpr std::uint32_t kKeepAliveIdleMs = 60000;
    // A request the server leaves unanswered this long (a message's
    // acknowledgement, the check after an authorisation answer, any reply a
    // command waits for) fails alone: a server may ignore what it does not
    // serve. The same limit as a list edit's wait for its acknowledgement.
    static constexpr std::uint32_t kAnswerLimitMs = 20000;
    // Then the own-info request, which every server answers, asks whether
    // the link still carries: unanswered this long too, the connection is
    // taken as lost.
    static constexpr std::uint32_t kProbeLimitMs = 10000;
    // Messages counted as sent because the server answered a later request,
    // kept so that an error that still comes for one of them is told.
    static constexpr std::size_t kKeptReadMessages = 64;
    // The loop's turn when nothing wakes it: a stop or a queued command
    // wakes it at once.
    static constexpr std::uint32_t kLoopTurnMs = 100;
    // While the screens are behind, how soon they are looked at again.
    static constexpr std::uint32_t kBacklogLookMs = 20;
    // Reasons of authorisation requests kept to ask again with, at most.
    static constexpr std::size_t kKeptRequestReasons = 256;
    // The group of contacts that write without being on the list.
    static constexpr std::int32_t kNotInListGroupId = 1000001;

    // A null clock is the system's.
    explicit CICQConnectionThread(EngineClock* clock = nullptr);
    CICQConnectionThread(const CICQConnectionThread&) = delete;
    CICQConnectionThread& operator=(const CICQConnectionThread&) = delete;
    // Stops the thread and waits for it however long it takes: the thread
    // runs on this object to its last step.
    ~CICQConnectionThread() override;

    // ---- IIm (GUI thread) ----
    // The first connection of the session also takes up what an earlier
    // run left waiting for the server.
    int Connect(const char16_t* host) override;
    int Disconnect() override;
    // "Отключен": the screens hear at once that the session is offline and
    // go on; the connection ends in its own time (CloseAtStop), and a
    // sign-on asked for meanwhile follows its end.
    void GoOffline();
    void RequestStop() override { RequestThreadStop(); }
    void WaitUntilStopped() override;
    void SetStatus(StatusList status) override;
    // A chat message waits, stored, until the server acknowledges it
    // (kMessageWaiting); the screens hear of it through m_delivery.
    int SendMessage(ChatMessage* message, const AnswerTarget* target) override;
    bool KeepsMessagesWaiting() override { return true; }
    // The offline batch is deleted on the server in a later turn of the
    // connection that fetched it, or by its stop; a batch of an earlier
    // connection deletes nothing (the messages are fetched again and known
    // by their key).
    void MessagesStored(std::vector<std::uint64_t> releases) override;
    // Only the batch of the connection that stands and is not stopping: the
    // deletion of any other could never go.
    bool CanRelease(const std::vector<std::uint64_t>& releases) override;
    // The contact edits answer their target once the server has answered
    // (kEditTaken or kEditRefused), or with kAnswerNotSent when the
    // connection is gone before their turn: nothing waits for a next
    // sign-on, which would drop them.
    void AddContact(std::u16string uid, std::u16string nickname, int groupId,
                    std::u16string authText, const AnswerTarget* target = nullptr) override;
    // Answers with the records found, or 0 when none was; kAnswerNotSent
    // when the connection went before the search's turn.
    void SearchContacts(SearchQuery query, const AnswerTarget* target) override;
    void DeleteContact(std::u16string uid, const AnswerTarget* target = nullptr) override;
    bool DeletionOpen(const std::u16string& uid) override {
        return EditOpen(kCommandRemoveContact, uid);
    }
    // Only strangers sit in a group the server does not hold.
    bool IsServerGroup(int32_t groupId) override { return groupId != kNotInListGroupId; }
    // An add into a group the server does not hold goes to its first group.
    int32_t GetNoGroupId() override { return kNotInListGroupId; }
    // The group made for the first contact of a list without any group.
    static constexpr char16_t kFirstGroupName[] = u"Общие";
    std::u16string GetFirstGroupName() override { return kFirstGroupName; }
    // Sends what differs from the contact as the list holds it: the phones,
    // the nickname, the group. A field the list holds already is sent too
    // while an older write of it may still be done (queued, running, or
    // told that no answer came): the server holds what was saved last.
    void ModifyContact(std::u16string uid, std::u16string nickname, int groupId,
                       std::u16string phones, const AnswerTarget* target = nullptr) override;
    // Accepts the contact's authorisation request.
    void AuthorizeContact(std::u16string uid, const AnswerTarget* target = nullptr) override;
    std::vector<PhonesOutcome> TakePhonesOutcomes() override;

    // ---- thread ----
    void SetOptions(std::uint32_t flags) override;
    int Stop() override;
    int Initialize() override;
    int ConnectToServer() override;
    int OnConnectResult(int result) override;
    int Process() override;
    // The connection is over: what is queued for it is answered as not sent,
    // and no command is taken until the next one begins.
    void OnThreadExit() override;
    // Under the thread's state lock: a sign-on asked for after this run told
    // the screens it was over runs on this thread.
    bool RunAgain() override;
    // Any thread; the queue owns the record from here on. A command whose
    // maker waits for an answer is answered as not sent at once while no
    // connection takes commands; chat messages wait for the next one.
    void QueueMessage(ZENTO_CIMMessage* record) override;
    // Writes a registration image into the data folder; nothing reports.
    virtual void SaveRegistrationImage(const OscarBytes* image, std::string mimeType);
    // The thread part's last slot, kept for what later sessions add: it does
    // nothing and answers 0.
    virtual int ReservedThreadOperation() { return 0; }

    // ---- engine ----
    int SendSnac(std::uint16_t family, std::uint16_t subtype, std::uint32_t* requestIdOut = nullptr,
                 const OscarBytes* data = nullptr, std::uint32_t requestId = 0) override;
    void OnMessage(ICQLibMsg message) override;
    // The batch goes to the screens whole, each message with its send date
    // as its time; its deletion waits until they say it is stored.
    void OnOfflineMessages(ZENTO_CVector<ICQLibMsg> messages) override;
    void OnContactStatus(std::string contactUin, std::uint32_t statusWord, std::uint16_t status,
                         std::uint8_t invisible) override;
    void OnContactStatusTexts(std::string contactUin, std::string mood, std::string note,
                              std::string extra) override;
    void OnTypingNotification(std::string contactUin, std::uint16_t state) override;
    void OnAuthorizationRequest(std::string contactUin, std::string reason) override;
    void OnContactListChanged() override;
    // A changed icon only makes sure the icon connection stands; no image is
    // fetched.
    void OnContactIconChanged(std::string contactUin) override;
    void OnOwnIconChanged() override;
    void OnServerSignOff(std::uint16_t reason, std::string text) override;
    // What the server answers: acknowledgements and refusals of messages,
    // refusals of the command that runs, and the proof that it read what was
    // sent before the request answered.
    // An acknowledgement or error for a command that has ended goes no
    // further: a later command writing the same fixed id does not take it.
    bool OnSnacArrived(const SNACData& snac) override;
    // After sign-on an error SNAC that carries the awaited request id ends
    // the wait as a refusal (OscarResult::Refused); a wait that runs out
    // fails its request alone and has the server asked whether it answers at
    // all. Only a server that answers nothing ends the wait as a lost link.
    int WaitSnac(SNACData* expected, std::uint32_t timeoutMs,
                 ZENTO_CVector<SNACData>* alternatives = nullptr,
                 std::uint32_t* index = nullptr) override;
    // Kept for a later loop turn, behind every queued command.
    void OnType2AnswerDue(std::string contactUin, const unsigned char* cookie,
                          std::uint8_t type) override;
    // Once signed on: what waits for the screens, with what the chat kept
    // for them will cost, is past kScreensBacklogBytes. Never while signing
    // on, which must read its replies.
    bool ReadingBehind() override;
    // Once the loop runs; before, the offline messages come first.
    bool HandsChatOnAtOnce() override { return m_looping; }

    // A command of kind with its reply record, for the caller to fill and queue.
    static std::unique_ptr<CICQCommand> MakeCommand(std::int32_t kind);
    // One command off the queue: false when it was empty.
    bool RunCommandTurn();
    // The keep-alive rule of one quiet loop turn: 1 when a frame went out.
    int KeepAliveTurn();
    bool SigningOn() const { return m_signingOn; }
    std::size_t QueuedCommandCount();
    // Chat messages sent on this connection whose acknowledgement has not come.
    std::size_t UnacknowledgedCount();
    // The server is being asked whether it answers at all, after a request
    // it left unanswered.
    bool AskingWhetherServerAnswers() const { return m_probeId != 0; }
    // Rows of what the server now has, not deleted yet.
    std::size_t WaitingRowsToDelete() { return m_waitingRows.Pending(); }
    // Reasons of authorisation requests kept to ask again with.
    std::size_t KeptRequestReasonCount();

protected:
    // After sign-on, what arrives while a SNAC waits for its pace is taken
    // in every loop turn: an acknowledgement settles its message then, not
    // seconds later once the paced SNAC is out. A flood stays on the socket
    // beyond kPacedTakeInBytes kept, or past the screens' bound.
    bool PauseForPacing(std::uint32_t milliseconds) override;
    static constexpr std::size_t kPacedTakeInBytes = 256 * 1024;
    // Hands every complete SNAC to the engine's dispatch: 1 to go on,
    // anything else ends the loop with that result.
    virtual int DispatchReceived();
    // Sends one chat message asking for the server's acknowledgement: 1
    // when it went out, its request id in requestId.
    virtual int SendChatMessage(ICQLibMsg message, std::uint32_t* requestId);

private:
    // Command: a command was queued.
    enum class LoopWake { Socket, Command, Quiet, Stop, Failure };

    // A chat message of the user's from its queueing until the server has
    // it; the command it goes out with is made from it.
    struct WaitingMessage {
        std::u16string to;
        std::u16string text;
        std::uint64_t shownTime = 0;
        std::int64_t waitingId = 0;
        std::uint32_t requestId = 0;  // of its (4,6) on this connection
        std::uint64_t written = 0;    // its place in the connection's order of writing
        std::uint32_t sentTick = 0;   // on the reading clock
        // It went asking the server to keep it while the contact is offline.
        bool storedWhileOffline = false;
    };
    // A list item the command wrote (add, change or delete), kept until its
    // answer: a late answer that takes it changes the roster as the server did.
    struct ListWrite {
        std::uint64_t written = 0;
        std::uint16_t subtype = 0;
        OscarBytes data;
        std::string contact;  // the uin of its contact item; empty for none
    };
    // What the server did with the requests of the command that runs, read
    // from their own answers; what the session writes for itself while it
    // runs (the link probe) is none of its.
    struct CommandOutcome {
        bool running = false;
        std::vector<std::uint64_t> requests;  // the places of its writes
        std::vector<std::uint64_t> answered;  // of those, the ones answered
        std::vector<ListWrite> listWrites;
        bool unanswered = false;  // a wait for one of them ended without it
        bool unsent = false;      // a write of its failed
        bool refused = false;     // an error, or a non-zero list code, for one of them

        // No answer tells what became of it.
        bool Unsettled() const { return unanswered || unsent; }
        // What its maker hears then: nothing left (not sent), or something
        // left that got no answer.
        std::uintptr_t UnsettledSource() const {
            return requests.empty() ? kAnswerNotSent : kAnswerNoReply;
        }
    };
    // The user's "Да" to a request, until something the server sends shows
    // that it read it: else the question comes back after the next sign-on.
    // One that adds the requester waits for his add as well: the server's
    // list showing him shows both done.
    struct SentGrant {
        std::u16string uid;
        std::u16string reason;
        std::int64_t waitingId = 0;
        // The place of the request written after it to have it shown (0: none).
        std::uint64_t checkWritten = 0;
        std::uint32_t sentTick = 0;  // on the reading clock
        bool adds = false;
    };
    // An edit that left but got no answer, and the answer target that still
    // waits to hear whether it was done: told by the late answers to its list
    // items on the same connection, else checked after the next sign-on.
    struct UnsettledEdit {
        std::int32_t kind = 0;
        std::u16string uid;
        std::u16string nickname;
        std::u16string phones;
        std::int32_t groupId = 0;
        std::uint32_t answerSequence = 0;
        // Of saved phones kept until the server has them: which (0: none).
        std::uint64_t phonesSave = 0;
        // An add of a contact listed when it was written: only its own
        // answers tell whether it was done.
        bool listedBefore = false;
        // List items still without their answer; those the server took.
        std::vector<ListWrite> awaited;
        std::vector<ListWrite> taken;
        bool refused = false;  // a late answer refused one of its items

        // Every list item it wrote has its answer now.
        bool AnsweredLate() const { return awaited.empty() && (refused || !taken.empty()); }
    };
    // The unanswered saves of one listed contact's phones (see
    // SavedPhones.cpp), each stored as a kWaitingPhones row.
    struct SavedPhones {
        struct Save {
            std::u16string phones;
            std::int64_t row = 0;  // 0: not stored
            std::uint64_t id = 0;
        };
        std::u16string uid;
        // What the list held when the first of them was saved.
        std::u16string over;
        std::int64_t overRow = 0;
        // Oldest first: the newest is what the server is to hold.
        std::vector<Save> saves;
        // A command writes the newest (queued or under way); else it waits
        // for the next sign-on's list.
        bool writing = false;
        // Whom the newest answers (0: nobody waits).
        std::uint32_t answerSequence = 0;
    };
    // An answer to a type-2 message that waits for its turn.
    struct Type2Answer {
        std::string contactUin;
        std::array<unsigned char, kCookieSize> cookie;
        std::uint8_t type;
    };

    // waits: the stop event, m_commandWake, and the socket when reading.
    LoopWake WaitForWork(platform::WaitSet& waits, std::uint32_t milliseconds);
    // One queued command, or when there is none one answer to a type-2 message.
    void RunLoopTurn();
    // One answer to a type-2 message: false when none was waiting. One that
    // would not leave kUserSendReserve is left out.
    bool RunType2AnswerTurn();
    void EndLostConnection(int result);
    // The run is over: the screens are told the session is offline, and a
    // sign-on asked for from now on is kept for this thread to run.
    void ReportRunOver(int reason);
    // At a stop: reads on what the server hands over, hands on what was
    // taken in and closes.
    void CloseAtStop(platform::HANDLE socketEvent);
    // Dispatches what arrives as CStopReadOn says, from start (real time),
    // within the stop's bound, going on while AwaitingAnswers.
    void ReadOnAtStop(platform::HANDLE socketEvent, platform::DWORD start);
    // Anything sent still waits for its answer (an acknowledgement, or the
    // check that shows a "Да" read).
    bool AwaitingAnswers();
    // Dispatches every SNAC the queue holds.
    void HandOnTakenIn();

    // ---- the link's health (Link.cpp) ----
    // Its deadlines run on the engine's reading clock: time in which the
    // session read nothing never counts against the server.
    // True when the loop must end the connection as lost: a write failed,
    // or the server answered nothing, not even the own-info request.
    bool LinkLost();
    // Asks the own-info request once a request went unanswered for
    // kAnswerLimitMs; the link is lost once that goes kProbeLimitMs
    // unanswered. False when it is lost.
    bool CheckLink();
    // Milliseconds until CheckLink has something new to decide.
    std::uint32_t MsUntilLinkCheck();
    void AskWhetherServerAnswers();
    // What the running command wrote (written 0: a write that failed).
    void NoteCommandWrite(std::uint16_t family, std::uint16_t subtype, const OscarBytes* data,
                          std::uint64_t written);
    // Writes a SNAC for the session itself: the place it took in the order
    // of writing in written (0 when it did not go out).
    int WriteRequest(std::uint16_t family, std::uint16_t subtype, std::uint32_t* requestIdOut,
                     const OscarBytes* data, std::uint32_t requestId, std::uint64_t* written);
    // The wait of a request after sign-on, in slices that let the link's
    // deadlines be kept while it runs.
    int WaitAnswer(SNACData* expected, std::uint32_t timeoutMs,
                   ZENTO_CVector<SNACData>* alternatives, std::uint32_t* index);
    // The result of a wait after sign-on, noted for the running command.
    int EndOfWait(int result);

    // ---- waiting messages, grants and unsettled edits (Waiting.cpp) ----
    static std::unique_ptr<CICQCommand> MessageCommand(const WaitingMessage& message);
    static WaitingMessage FromCommand(const ZENTO_CIMMessage& command);
    // Takes up what an earlier run stored as waiting; GUI thread, once.
    void LoadWaiting();
    // Keeps the record durably (GUI thread): its id, 0 when not stored.
    std::int64_t StoreWaiting(WaitingRecord record);
    // The row goes on the GUI thread at once.
    void ForgetWaiting(std::int64_t waitingId);
    // The server has the message, or refused it: the row goes, the chat hears.
    void SettleMessage(const WaitingMessage& message, ChatMessage::Delivery delivery);
    // The message's own acknowledgement (4,0x0C) or error (4,1).
    void NoteMessageAnswer(const SNACData& snac);
    // An answer to the write at that place: the server read everything
    // written before it.
    void NoteAnswered(std::uint64_t written);
    // An answer to a request of the running command; refused: an error or
    // a refusing list code.
    void NoteCommandAnswer(std::uint64_t written, bool refused);
    // A list item the running command wrote, kept until its answer.
    void NoteListWrite(std::uint16_t subtype, const OscarBytes& data, std::uint64_t written);
    // An answer to a list item: one that refused nothing is taken; a late
    // one settles the unsettled edit that wrote it.
    void NoteEditAnswer(std::uint64_t written, bool refused);
    // Sent messages not acknowledged and grants not shown read, back for
    // the next connection; connection thread, as the connection ends.
    void KeepUnsettledForNextConnection();
    // Questions whose answer the server may not have read, asked again; a
    // "Да" whose requester the list now holds is done, and one whose reply
    // was read has its add written again.
    void AskAgainAfterSignOn();
    // A "Да" shown read: done, or, when its add is not in the roster yet,
    // kept (marked read) until it is.
    void GrantRead(SentGrant grant);
    // Between commands: each "Да" waiting for its add that the roster now
    // shows is done.
    void SettleGrantAdds();
    // The server refused uid's add: a "Да" waiting for it is done with.
    void GrantAddRefused(const std::u16string& uid);
    // A "Да" (kind 18 granting, with its stored row) that did not leave is
    // asked again after the next sign-on, its row kept till then: false for
    // any other command.
    bool KeepGrantForNextConnection(const CICQCommand& command);
    // The edit that just ran got no answer: it is told so, and checked
    // against the list after the next sign-on.
    void KeepUnsettledEdit(const ZENTO_CIMMessage& command, std::uint32_t answerSequence);
    // After sign-on: each unsettled edit the list shows done is answered so.
    void SettleEditsByList();

    // ---- saved phones (SavedPhones.cpp) ----
    // GUI thread: the save that store is to write, made over listed (what
    // the list holds), is stored and kept until the server has it.
    void KeepSavedPhones(CICQCommand& store, const std::u16string& listed);
    // GUI thread: the runs an earlier program left, from their rows.
    void RestoreSavedPhones(const std::vector<WaitingRecord>& records);
    // Under m_carryLock.
    std::vector<SavedPhones>::iterator FindSavedPhones(const std::u16string& uid);
    void ForgetSavedPhonesRows(const SavedPhones& run);
    // The save was answered, or the user told what became of it: when it
    // is its run's newest, the run ends and its rows go (true).
    bool EndSavedPhones(std::uint64_t save);
    // The newest save of its run got no answer, or was cut by a stop: the
    // next sign-on's list decides. False for any other save.
    bool AwaitSignOnForSavedPhones(std::uint64_t save);
    // The answer to whom sequence names, or, when nobody waits any more, an
    // outcome for the main window.
    void TellPhonesOutcome(const std::u16string& uid, std::uint32_t sequence,
                           std::uintptr_t parameter);
    // After sign-on: every run that waits for it is done, written again, or
    // not written because the list changed elsewhere.
    void CheckSavedPhones();
    void CheckSavedPhonesRun(const SavedPhones& run);
    // A command that will not run (no connection takes it, or the
    // connection ended first) is answered as not sent; the newest save of a
    // run cut by a stop is answered as unanswered and kept for the next
    // sign-on instead.
    void AnswerUnrun(ZENTO_CIMMessage& command);
    // Between commands: each unsettled edit whose list items have all been
    // answered late changes the roster as the server did and is answered.
    // An item of a contact that a later write the server took has changed
    // since is not applied: that write holds.
    void SettleEditsByLateAnswers();
    // Whether the roster shows the edit done.
    bool RosterShowsDone(const UnsettledEdit& edit);
    // A move whose late answers show its deletion taken and its add
    // refused: the old item goes back rather than the contact going.
    static bool PutsBackItsDeletion(const UnsettledEdit& edit);
    // Whether a command of kind for uid is queued, runs, or is unsettled:
    // what the server will hold of the contact may differ from the list.
    // Any thread; a command that leaves one of the three has entered the
    // next, or the list shows it, before this can miss it.
    bool EditOpen(std::int32_t kind, const std::u16string& uid);
    // After sign-on: every contact is named in its group's member list, so
    // that an add cut short between its item and its group is finished.
    void CompleteGroupMembers();
    // Builds or refreshes the IM core's list from the engine's roster.
    void MergeRoster();
    // Contacts gone from the server's list, and groups left empty that it
    // does not hold, leave the list; strangers' temporary contacts stay.
    void DropContactsNotInRoster(CCntList& list);
    CContact* MakeNotInListContact(CCntList& list, const std::u16string& uid);
    // Takes a stranger's temporary contact out of the list: false when uid
    // is no such contact.
    bool RemoveTemporaryContact(const std::u16string& uid);
    // Keeps the phone text with a stranger's temporary contact, which no
    // server list holds: false when uid is no such contact.
    bool KeepTemporaryPhones(const std::u16string& uid, const std::u16string& phones);
    // The phone text kept with uid's temporary contact; empty for any other.
    std::u16string TemporaryPhones(const std::u16string& uid);
    CContactGroup* EnsureGroup(CCntList& list, std::int32_t id, const std::u16string& name);
    CEvent* NewEvent();
    // Gives the message its contact (a temporary one for a stranger) and
    // queues it for the screens.
    void DeliverToScreens(std::unique_ptr<ChatMessage> chat);
    // The recipient, the time (now, unless it has one) and the contact.
    void AddressToScreens(ChatMessage& chat);
    // A received text as the screens take it.
    static std::unique_ptr<ChatMessage> ChatOf(const ICQLibMsg& message);
    // The offline batch of the command is this connection's: its stored
    // messages are deleted on the server.
    void HandleDeleteOfflineMessages(ZENTO_CIMMessage& command);
    // At a stop: the deletion of the batch the screens released, which the
    // stop came before, is written before the link closes. Nothing of the
    // connection's batch may be released from here on.
    void WriteDeletionOwedAtStop();
    // The status and its text as kind 24.
    void QueueStatusChange(std::uint32_t flags, const std::u16string& text);
    // Kind 26 for the contact, unless one for it is queued or was queued
    // within kTypingNoticeIntervalMs.
    void QueueTypingNotice(const std::u16string& uid);
    // Takes the queued typing notices for the contact off the queue: its
    // message goes first, and a notice after it would say it types again.
    void DropQueuedTypingNotices(const std::u16string& uid);
    void RunCommand(ZENTO_CIMMessage& command);
    void HandleAddContact(ZENTO_CIMMessage& command);
    void HandleRemoveContact(ZENTO_CIMMessage& command);
    void HandleRenameContact(ZENTO_CIMMessage& command);
    void HandleMoveContact(ZENTO_CIMMessage& command);
    void HandleAddGroup(ZENTO_CIMMessage& command);
    void HandleRenameGroup(ZENTO_CIMMessage& command);
    void HandleRequestAuthorization(ZENTO_CIMMessage& command);
    void HandleAnswerAuthorization(ZENTO_CIMMessage& command);
    void HandleSendMessage(ZENTO_CIMMessage& command);
    void HandlePrivacyList(ZENTO_CIMMessage& command);
    void HandleStatusMessage(ZENTO_CIMMessage& command);
    void HandleFetchDetails(ZENTO_CIMMessage& command);
    void HandleTyping(ZENTO_CIMMessage& command);
    void HandleStorePhones(ZENTO_CIMMessage& command);
    // The phone text as the numbers of the contact's list item.
    int StorePhonesOnServer(const std::string& contactUin, const ZENTO_CString& phones);
    void HandleSaveOwnDetails(ZENTO_CIMMessage& command);
    void HandleFetchOwnDetails(ZENTO_CIMMessage& command);
    void HandleSearch(CICQCommand& command);
    // After a list edit the server accepted: the IM core's list follows.
    void AfterListEdit(int result);
    // Registers the target, when one is given, as the command's answer.
    void AwaitAnswer(CICQCommand& command, const AnswerTarget* target);
    // The answer of a command that ran, from its handler's outcome and the
    // server's answers to its own requests, unless the handler answered
    // itself (a search).
    void AnswerRanCommand(ZENTO_CIMMessage& command);
    static void AnswerNotSent(CImProtocol& session, ZENTO_CIMMessage& command);
    // Takes the queue's commands off it: chat messages stay for the next
    // connection (they were shown as sent); each other command is deleted,
    // its waiting maker told that it was not sent; a "Да" is asked again
    // after the next sign-on.
    void DropQueuedCommands();
    void DeleteQueuedCommands();
    // Deletes a record the queue owns, with what its parameters hand over.
    static void DeleteQueuedRecord(ZENTO_CIMMessage* record);

    std::atomic<bool> m_signingOn{false};
    // Between a run's telling the screens it is offline and its thread's
    // end, Connect cannot start a thread: it asks this one to run again.
    std::atomic<bool> m_runOver{false};
    std::atomic<bool> m_runAgain{false};
    // Set on the connection thread when the link shows itself lost; the
    // loop ends the connection on its next look.
    std::atomic<bool> m_linkLost{false};
    // Connection thread: the command that runs.
    CommandOutcome m_outcome;
    // The own-info request asking whether the server answers at all, and
    // when it went on the reading clock (0: none asked); written on the
    // connection thread only.
    std::atomic<std::uint32_t> m_probeId{0};
    std::uint64_t m_probeWritten = 0;
    std::uint32_t m_probeTick = 0;
    // Connection thread: the order this connection wrote its requests in.
    CRequestOrder m_requestOrder;
    // Under m_carryLock: messages sent and not acknowledged yet, oldest first.
    std::deque<WaitingMessage> m_unacknowledged;
    // Connection thread: messages told sent because a later request was
    // answered, oldest first, at most kKeptReadMessages.
    std::deque<WaitingMessage> m_readUnacknowledged;
    // Connection thread: grants not yet shown read, and those read whose
    // add the roster does not show yet.
    std::deque<SentGrant> m_unconfirmedGrants;
    std::vector<SentGrant> m_grantAdds;
    // Requests of this connection whose answer is awaited (the check after a
    // grant), by their place in the order of writing, with the reading clock when they went.
    std::map<std::uint64_t, std::uint32_t> m_awaitedChecks;
    // Under m_carryLock: grants to ask again after the next sign-on, edits
    // to settle by the next list, reasons of the requests the user may grant.
    std::mutex m_carryLock;
    std::vector<SentGrant> m_askAgain;
    // "Да" answers read by the server whose add is still to be written.
    std::vector<SentGrant> m_addAgain;
    std::vector<UnsettledEdit> m_unsettledEdits;
    // An unsettled edit has all its late answers; under m_carryLock.
    bool m_lateEditAnswers = false;
    std::map<std::u16string, std::u16string> m_requestReasons;
    std::vector<SavedPhones> m_savedPhones;
    std::uint64_t m_lastPhonesSave = 0;
    std::vector<PhonesOutcome> m_phonesOutcomes;
    // Rows of what the server now has, deleted on the GUI thread.
    CWaitingRows m_waitingRows;
    bool m_waitingLoaded = false;  // GUI thread
    // The server signed the session off; the loop ends it on its next turn.
    std::atomic<bool> m_serverSignedOff{false};
    // The flags of the status last chosen, for the next set-up (-1: none).
    std::atomic<std::int64_t> m_chosenFlags{-1};
    // Connection thread: the socket loop of this connection runs.
    bool m_looping = false;
    // The loop reads on at a stop: the stop's bound holds, not the screens'.
    std::atomic<bool> m_stopReading{false};
    // Set whenever a command is queued: the loop runs it at once.
    platform::HANDLE m_commandWake = nullptr;
    // Engine clock ticks of the last frame sent; connection thread only.
    std::uint32_t m_lastSendTick = 0;
    // Whether the queue may hold a command, changed under the queue's lock:
    // a loop turn with nothing queued takes no lock. A command queued while
    // it looks is run on the next turn.
    std::atomic<bool> m_commandsQueued{false};
    // A connection runs that will take queued commands: from the start of
    // its thread until the thread ends. Changed under the queue's lock.
    bool m_takingCommands = false;
    // The command that runs, changed under the queue's lock: its kind and
    // the contact it names (UserBlock string 1). It leaves only once the
    // list shows it done or it is kept as unsettled.
    std::int32_t m_runningKind = 0;
    std::u16string m_runningUid;
    std::atomic<std::uint32_t> m_lastAnswerSequence{0};
    // Engine clock ticks of the last typing notice queued for each contact,
    // under the queue's lock.
    std::map<std::u16string, std::uint32_t> m_typingQueued;
    // Answers to type-2 messages of this connection, oldest first;
    // connection thread only.
    std::deque<Type2Answer> m_type2Answers;
    // Offline batches handed to the screens, numbered over all connections;
    // the one this connection fetched and has not had deleted (0: none).
    std::atomic<std::uint64_t> m_offlineBatches{0};
    std::uint64_t m_fetchedBatch = 0;  // connection thread
    // The batch whose keys the screens may let go of (CanRelease): this
    // connection's, while it stands and no stop came; 0 otherwise.
    std::atomic<std::uint64_t> m_releasableBatch{0};
    // The batch the screens last said stored (MessagesStored), whose keys
    // they let go of.
    std::atomic<std::uint64_t> m_storedBatch{0};
    // The batch whose keys the screens were last told they may let go of.
    std::atomic<std::uint64_t> m_releasePromised{0};
    // How often a stop looks for the screens' word on a batch's keys.
    static constexpr platform::DWORD kWordPollMs = 5;
};
