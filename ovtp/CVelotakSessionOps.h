#pragma once
// The contact-list, incoming-message and request side of an OVTP session.
// The session owns one of these and hands it its protocol base and the way
// into its send queue; everything here then runs on the thread the session
// calls it from (incoming packets on the session thread, requests on the GUI
// thread). Kept apart from the socket side so that it can be driven with
// bodies alone.
//
// Lock order: contact list, then the waiting changes' lock, then group or
// contact, then message queue; the send queue's lock comes last of all. The
// waiter makes events under the list lock, which is safe because it never
// runs a handler with its own lock held.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/ZENTO_CIMMessage.h"
#include "imcore/CCntList.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "imcore/ImRecords.h"
#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakContact.h"

// A request whose answer is awaited: the sequence of its packet and the
// caller's target.
class CVelotakAwaitingResult : public CImProtocol::CAwaitingAnswer {
public:
    CVelotakAwaitingResult(uint32_t sequence_, const AnswerTarget& target_) {
        sequence = sequence_;
        target = target_;
    }
};

class CVelotakSessionOps {
public:
    using COvtpMessage = CVelotakConnectionThread::COvtpMessage;
    using QueueFunction = std::function<void(std::unique_ptr<COvtpMessage>)>;
    // Readers and handlers that other parts of the session supply.
    using RecordReader = std::function<bool(ZENTO_CIMMessage& record)>;
    using BodyHandler = std::function<void(COvtpMessage& bodyRecord)>;

    // Messages kept while no contact list has arrived yet.
    static constexpr size_t kMaxHeldMessages = 1000;

    // The session's id (read when a record is made) and its request counter.
    using SessionIdFunction = std::function<int32_t()>;
    CVelotakSessionOps(CImProtocol& protocol, SessionIdFunction sessionId,
                       std::atomic<uint32_t>& requestCounter, QueueFunction queue);
    CVelotakSessionOps(const CVelotakSessionOps&) = delete;
    CVelotakSessionOps& operator=(const CVelotakSessionOps&) = delete;

    // ---- request counter ----
    // The preset sequence of the next counted request; never 0, so that the
    // packet carries exactly this number.
    uint32_t TakeRequestSequence();
    void CountIncoming() { counter_.fetch_add(1); }

    // ---- dispatcher rows (session thread) ----
    // Handles the rows that are not the session's own; true when the code
    // is one of them (also the codes that are received without effect).
    bool DispatchPacket(const unsigned char* header, const unsigned char* body,
                        uint32_t bodyLength);
    // Null when it cannot be made.
    std::unique_ptr<ZENTO_CIMMessage> ReadRawPacketRecord(const unsigned char* header,
                                                          const unsigned char* body,
                                                          uint32_t bodyLength);
    void HandleIncomingPacket(const unsigned char* header, const unsigned char* body,
                              uint32_t bodyLength);
    void HandleOfflineLetter(const unsigned char* header, const unsigned char* body,
                             uint32_t bodyLength);
    void HandleServerNotice(const unsigned char* header, const unsigned char* body,
                            uint32_t bodyLength);
    void QueueServerNotice(const ZENTO_CIMMessage& record);
    // time: the message's moment as a UTC FILETIME count; 0 for now.
    // letter: the number of the offline letter it came in (NoteLetter), 0
    // for a live message; serverId: that letter's id on the server as a
    // number (LetterIdValue).
    void HandleIncomingMessage(const std::u16string& from, const std::u16string& text,
                               uint32_t flags, const std::u16string& rich,
                               const std::u16string& title, const std::u16string& sender,
                               uint64_t time = 0, uint64_t letter = 0, uint64_t serverId = 0);
    // ---- offline letters kept by the server until acknowledged ----
    // A letter read on this connection is acknowledged (0x101E, after which
    // the server deletes it) only once the screens have stored it: its
    // message carries the letter's number (ChatMessage::m_release). GUI
    // thread: these letters are stored.
    void LettersStored(const std::vector<uint64_t>& letters);
    // Session thread: a connection begins; the letters still held for a
    // list go unacknowledged, as the server sends them again.
    void BeginLetters();
    // Session thread: the connection reads on at a stop, or a new one begins.
    void SetStopping(bool stopping) { m_stopping = stopping; }

    // ---- contact list (session thread unless noted) ----
    // 1 when the list was merged, 0 when it was ignored or ended early.
    int HandleContactList(const unsigned char* body, int size);
    // The caller holds the list's lock.
    void AddConferenceContact(const std::u16string& uid, const std::u16string& name);
    // GUI thread.
    void DeleteContact(const std::u16string& uid);
    // The caller holds the list's lock; returns the new contact.
    CVelotakContact* CreateContact(const std::u16string& uid, int32_t groupId, bool temporary);
    // A temporary contact in the not-in-list group, which is made when
    // missing; the caller holds the list's lock.
    CVelotakContact* CreateNotInListContact(const std::u16string& uid);

    // ---- requests (GUI thread unless noted) ----
    int SendMessage(ChatMessage* message, const AnswerTarget* target);
    void AddContact(const std::u16string& uid, const std::u16string& nickname, int32_t groupId,
                    const std::u16string& authText);
    int SendAddContact(const std::u16string& uid, const std::u16string& nickname,
                       const std::u16string& phones, const std::u16string& authText,
                       uint32_t contactFlags, uint32_t groupId, uint32_t trailingValue);
    int SendModifyContact(const std::u16string& uid, const std::u16string& nickname,
                          const std::u16string& phones, uint32_t contactFlags, uint32_t groupId);
    int SendAuthorize(const std::u16string& uid);
    int SendAuthorizationRequest(const std::u16string& uid, const std::u16string& nickname,
                                 const std::u16string& text);
    int SendAddConferenceRequest(const std::u16string& address, const std::u16string& name);
    // ---- changes of listed contacts on their way to the server ----
    // A change is kept until the server acknowledges it (0x101A for an add,
    // 0x101C for a change; they answer a connection's adds and changes in
    // the order sent), and laid over every list merged meanwhile: the list
    // of a login was made before the server read what the login sends.
    // At each new connection the changes not acknowledged wait for its list
    // and then go out once, in their latest form, with the ids of that list.
    // Session thread: the packet has gone out whole.
    void NoteSent(const COvtpMessage& packet);
    // Session thread: the server's answer to an add or a change.
    void HandleListEditAnswer(uint32_t code);
    // Session thread: a connection begins.
    void BeginConnection();
    // True while the deletion of uid waits to reach the server; takes the
    // lock of the changes.
    bool IsDeletionWaiting(const std::u16string& uid);
    // What the database keeps of the change of uid, and the number of the
    // edit it is (edits are numbered upwards); none when no change waits.
    struct StoredChange {
        WaitingRecord record;
        uint64_t edit = 0;
    };
    std::optional<StoredChange> StoredChangeOf(const std::u16string& uid);
    // A change stored by an earlier run, waiting for the next list; returns
    // its edit number, 0 when a change of the contact is here already.
    uint64_t RestoreChange(const WaitingRecord& record);
    // The change of uid up to that edit is on the server, or has nothing
    // left to change there; called on the session thread.
    std::function<void(const std::u16string& uid, uint64_t edit)> onChangeDone;
    // Takes the packets of these preset sequences out of the send queue.
    std::function<void(const std::vector<uint32_t>& sequences)> takeOutQueued;

    // The IIm operations of the same names.
    void ModifyContact(const std::u16string& uid, const std::u16string& nickname, int32_t groupId,
                       const std::u16string& phones);
    void AuthorizeContact(const std::u16string& uid);

    // ---- hooks for rows that other parts of the session handle ----
    RecordReader readOfflineLetter;  // null: every letter is refused (and still acknowledged)
    BodyHandler onStatusChange;      // 0x100F
    BodyHandler onUserInfo;          // 0x1028
    BodyHandler onNewMail;           // 0x1048

private:
    // The last change of a contact the server has not acknowledged.
    struct WaitingChange {
        uint64_t edit = 0;
        // Its packet's preset sequence; 0 while it waits for the next list.
        uint32_t sequence = 0;
        uint32_t authorizeSequence = 0;  // an add's 0x1020
        bool sent = false;               // on the current connection
        bool removed = false;
        bool added = false;
        std::u16string nickname, phones, authText;
        int32_t groupId = 0;
    };
    // A contact the list holds whose deletion waits for it, as listed.
    struct ListedDeletion {
        std::u16string uid;
        int32_t id = 0;
        uint32_t flags = 0;
    };
    // The waiting change of uid, or null; the caller holds m_changesLock.
    const WaitingChange* WaitingChangeOf(const std::u16string& uid) const;
    // A new edit of uid: its change, emptied but for an add not yet
    // acknowledged, which the edit keeps unless it deletes; the caller holds
    // m_changesLock.
    WaitingChange& EnterChange(const std::u16string& uid, bool removing);
    // What the change did to the contact when it was made, done again.
    void LayChangeOver(CCntList& list, CContact& contact, const WaitingChange& change);
    // An add's packets with the change that waits for their answer; the
    // caller holds the list's lock.
    void QueueAddition(const std::u16string& uid, const std::u16string& nickname, int32_t groupId,
                       const std::u16string& authText, bool plea);
    void QueueAdditionPackets(const std::u16string& uid, WaitingChange& change, bool plea);
    uint32_t QueueAddPacket(const std::u16string& uid, const std::u16string& nickname,
                            const std::u16string& phones, const std::u16string& authText,
                            uint32_t contactFlags, uint32_t groupId, uint32_t trailingValue);
    uint32_t QueueAuthorizePacket(const std::u16string& uid);
    uint32_t QueueModifyPacket(const std::u16string& uid, int32_t id, const WaitingChange& change,
                               uint32_t contactFlags);
    // After a whole list: each change that waits for it goes out, or is
    // done when the list leaves it nothing to change. The caller holds the
    // list's lock and m_changesLock.
    void SendHeldChanges(CCntList& list);
    // False when the change is done without a packet.
    bool SendHeldChange(CCntList& list, const std::u16string& uid, WaitingChange& change);

    struct HeldMessage {
        std::u16string from, text, rich, title, sender;
        uint32_t flags = 0;
        uint64_t time = 0;
        uint64_t letter = 0;
        uint64_t serverId = 0;
    };
    // The number a letter's message carries until the letter is stored.
    uint64_t NoteLetter(const unsigned char* letterId);
    // The 8 bytes of a letter's id, little-endian, as one number.
    static uint64_t LetterIdValue(const unsigned char* letterId);
    // Acknowledges the letter of that number (0: none) now: it is stored,
    // or there is nothing of it to store.
    void AcknowledgeLetter(uint64_t letter);
    void QueueLetterAcknowledgement(const unsigned char* letterId);

    void Queue(uint32_t code, uint32_t presetSequence, std::unique_ptr<COvtpMessage> message);
    std::unique_ptr<COvtpMessage> NewRequest(uint32_t code);
    void QueueRequest(std::unique_ptr<COvtpMessage> message, uint32_t presetSequence);
    // The list, made when the session has none yet.
    CCntList& List();
    CContactGroup* EnsureGroup(int32_t id, const char16_t* name);
    CEvent* NewEvent();
    bool ReadContactRecord(CCntList& list, class ContactListReader& reader, int index);
    // Every column of the record just read into contact.
    void FillListedContact(CCntList& list, class ContactListReader& reader,
                           class CVelotakContact& contact, const std::u16string& uid, int index);
    // Enters the contacts made for an empty map, in its order.
    void EnterMadeContacts(CCntList& list, class ContactListReader& reader);
    // The group a listed contact goes to, made when the list lacks it.
    CContactGroup* ContactGroup(CCntList& list, class ContactListReader& reader, CContact& contact,
                                uint32_t groupId, uint32_t flags);
    CContact* FindSmsPeer(const std::u16string& from);
    void ReplayHeldMessages();

    CImProtocol& im_;
    SessionIdFunction sessionId_;
    std::atomic<uint32_t>& counter_;
    QueueFunction queue_;
    std::vector<HeldMessage> held_;  // session thread only
    bool m_stopping = false;         // session thread only
    // Letters read and not yet stored, by number, with their ids.
    std::mutex m_lettersLock;
    std::map<uint64_t, std::array<unsigned char, 8>> m_unstoredLetters;
    uint64_t m_lastLetter = 0;
    // Where each record of the last list merged stood in the list's map, by
    // record index (the map's end for a record sent as removed): a list sent
    // again in the same order finds each contact without a search. Good
    // while m_slotsList is the list and m_slotsGeneration its generation.
    std::vector<CCntList::ContactSlot> m_lastSlots, m_nextSlots;
    const CCntList* m_slotsList = nullptr;
    uint64_t m_slotsGeneration = 0;
    // By uid. Taken after the contact list's lock and before any group's or
    // contact's, never the other way round.
    std::mutex m_changesLock;
    std::map<std::u16string, WaitingChange> m_changes;
    uint64_t m_lastEdit = 0;
    // The deletions waiting for the list being merged whose contacts it
    // holds (session thread, under the list's lock).
    std::vector<ListedDeletion> m_listedDeletions;
    // The preset sequences of the adds and changes sent on this connection
    // and not yet answered, in the order sent (0 for those no change
    // waits on).
    std::deque<uint32_t> m_addsUnanswered, m_changesUnanswered;
};
