#pragma once
// The OSCAR engine: one object per OSCAR connection, holding everything the
// protocol side of an ICQ account knows, and reporting what arrives through
// virtual callbacks. Every request of the client is a member operation; the
// operations of each concern live in their own ICQLib*.cpp file and share the
// members below, which is why they are open to the session that derives from
// the engine and to the tests that drive it.
//
// Requests are synchronous on the owning thread:
//     std::uint32_t id = 0;
//     if (SendSnac(0x13, 0x05, &id, &body) != OscarResult::Ok) return 0;
//     SNACData reply;
//     reply.family = 0x13; reply.subtype = 0x0F; reply.requestId = id;
//     if (WaitSnac(&reply, kReplyTimeoutMs) != OscarResult::Ok) return 0;
// Anything but OscarResult::Ok from a wait means no reply was delivered.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ProxySettings.h"
#include "foundation/ZENTO_CSocketConnection.h"
#include "foundation/ZENTO_CString.h"
#include "icq/oscar/EngineClock.h"
#include "icq/oscar/EngineThread.h"
#include "icq/oscar/FLAPFrame.h"
#include "icq/oscar/ICQContactIcon.h"
#include "icq/oscar/ICQRateClass.h"
#include "icq/oscar/ICQUserDetails.h"
#include "icq/oscar/MetaEnvelope.h"
#include "icq/oscar/OscarBytes.h"
#include "icq/oscar/OscarResult.h"
#include "icq/oscar/ReceiveBuffer.h"
#include "icq/oscar/SNACData.h"
#include "icq/oscar/SSIContactList.h"
#include "icq/oscar/SSIEntries.h"
#include "icq/oscar/SnacQueue.h"
#include "platform/Kernel.h"

class ICQIconsService;
class TLVPack;
struct BaseIncomingMsg;

// The reply wait of every request that names no limit of its own.
constexpr std::uint32_t kReplyTimeoutMs = 20000;
// SNACs that no rate class covers go out at least this far apart.
constexpr std::uint32_t kUnratedSpacingMs = 100;
// The shortest pacing wait of a SNAC that a rate class governs.
constexpr std::uint32_t kRatedMinimumWaitMs = 10;
// The longest pacing wait: a rate class whose numbers would hold a SNAC back
// longer (or that wrap around) is not allowed to stall the connection thread.
constexpr std::uint32_t kPacingWaitLimitMs = 3000;
// The engine's own marker for "no status sent yet"; the server never sees it.
constexpr std::uint32_t kOfflineStatusFlags = 0x1000;
constexpr std::uint32_t kOnlineStatusFlags = 0;
// Bit 15 of a SNAC's flags: its data begin with a length-prefixed block.
constexpr std::uint16_t kSnacFlagExtraBlock = 0x8000;

class ICQLib {
public:
    // One ICQ message of the engine, with the kind that names its encoding.
    struct ICQLibMsg {
        ICQLibMsg() = default;
        // Each colour is four bytes read as a number in memory order; null
        // gives the default colour.
        ICQLibMsg(std::string peerUin, std::string body, std::int32_t textKind,
                  std::uint16_t textSubset, std::uint8_t stored, const unsigned char* fg,
                  const unsigned char* bg);

        std::string uin;
        std::string text;
        std::uint32_t foregroundColour = 0;
        std::uint32_t backgroundColour = 0x00FFFFFF;
        std::int32_t kind = 0;
        std::uint16_t subset = 0;
        std::uint8_t offline = 0;
        std::uint32_t time = 0;
        // The text came longer than the client takes and was cut.
        bool m_cut = false;
        // Of a message from the offline store: the send date its record
        // carries (to the minute, UTC) as a FILETIME count; 0 when the
        // record's date is no real one.
        std::uint64_t m_sent = 0;
    };

    // A null clock is the system's.
    explicit ICQLib(EngineClock* clock = nullptr);
    virtual ~ICQLib();
    ICQLib(const ICQLib&) = delete;
    ICQLib& operator=(const ICQLib&) = delete;

    // Waits for the expected SNAC (or the first of the alternatives, whose
    // position goes to index): SNACs queued earlier first, then the socket.
    // A 0 field of a pattern matches anything. Ok with the match filled in;
    // ConnectionFailed, TimedOut, SignedOff, Stopped or QueueFull without.
    virtual int WaitSnac(SNACData* expected, std::uint32_t timeoutMs,
                         ZENTO_CVector<SNACData>* alternatives = nullptr,
                         std::uint32_t* index = nullptr);
    // Fetches one icon image on this engine's connection; a reply for
    // another uin or hash is no answer.
    virtual int RequestIcon(std::string uin, std::uint16_t iconType, OscarBytes hash,
                            std::uint8_t flags, OscarBytes* image);

    // Callbacks, on the connection thread; the defaults do nothing.
    virtual void OnIdle() {}
    virtual void OnTypingNotification(std::string uin, std::uint16_t state);
    virtual void OnMessage(ICQLibMsg message);
    // The stored messages of one fetch, in their order of arrival. The
    // server keeps them until DeleteOfflineMessages: the default hands each
    // to OnMessage and then deletes them; an owner that stores them later
    // deletes them once they are stored.
    virtual void OnOfflineMessages(ZENTO_CVector<ICQLibMsg> messages);
    virtual void OnAuthorizationRequest(std::string uin, std::string reason);
    virtual void OnAuthorizationReply(std::string uin, std::string reason, std::uint8_t accepted);
    virtual void OnContactStatus(std::string uin, std::uint32_t statusFlags, std::uint16_t status,
                                 std::uint8_t invisible);
    virtual void OnContactListChanged() {}
    virtual void OnAddedByUser(std::string uin);
    virtual void OnContactIconChanged(std::string uin);
    virtual void OnOwnIconChanged() {}
    virtual void OnContactStatusTexts(std::string uin, std::string mood, std::string note,
                                      std::string extra);
    // The owner shows the image of a registration and puts the text the user
    // reads from it into answer.
    virtual void OnRegistrationImage(OscarBytes image, std::string mimeType, std::string* answer);
    virtual void OnAutoResponse(ICQLibMsg message, std::uint8_t type);
    // A received type-2 message wants its answer: the acknowledgement of a
    // text (type 1) or the own automatic reply (0xE8 to 0xEC). The default
    // sends it at once; an owner that paces its sending may send it later,
    // or leave it out (the message is reported all the same).
    virtual void OnType2AnswerDue(std::string uin, const unsigned char* cookie, std::uint8_t type);
    virtual void OnServerSignOff(std::uint16_t reason, std::string text);
    virtual void OnConnectionLost() {}
    // Every SNAC read off the connection, before a wait takes it, the queue
    // keeps it or the dispatch hands it on: what the server answers tells
    // its owner that the link still carries. False: it answers a request
    // whose wait is over while a later one with the same id still waits,
    // and goes no further, so that the later wait takes its own answer.
    virtual bool OnSnacArrived(const SNACData& snac) {
        (void)snac;
        return true;
    }
    // The owner's bound on what it holds of what was read: while it is
    // behind, nothing more is read after sign-on (the socket fills and TCP
    // holds the server back) and the reading clock stands still. The
    // default is never behind.
    virtual bool ReadingBehind() { return false; }
    // Whether chat read while a request waits goes to the owner at once,
    // after any chat kept before it, or is kept in arrival order for the
    // dispatch (the default).
    virtual bool HandsChatOnAtOnce() { return false; }

    virtual void SetIconFlag(std::int32_t value) { iconFlag = value; }
    virtual std::int32_t GetIconFlag() { return iconFlag; }
    virtual void SetConnectionOwner(platform::HANDLE stopEvent) { ownerStopEvent = stopEvent; }

    // The pacing wait a SNAC of (family, subtype) would have if it went out
    // now; nothing changes. Lets a sender leave out what is not worth it.
    std::uint32_t PacingWaitNow(std::uint16_t family, std::uint16_t subtype);
    // Whether a SNAC of (family, subtype) sent now leaves room in its rate
    // class for reserve more sent right behind it, none of them paced longer
    // than the shortest step nor warned of by the server. A SNAC of no class
    // always does. Lets a sender of what nobody asked for keep the room for
    // what the user asks.
    bool LeavesRateReserve(std::uint16_t family, std::uint16_t subtype, std::uint32_t reserve);

    // Paces, then writes one SNAC on channel 2. Request id 0 takes the next
    // automatic one; the id used goes to requestIdOut. Ok when the frame was
    // written; ConnectionFailed when the pacing was stopped, the SNAC does not
    // fit a frame or the write failed (sequence and id are spent then).
    virtual int SendSnac(std::uint16_t family, std::uint16_t subtype,
                         std::uint32_t* requestIdOut = nullptr, const OscarBytes* data = nullptr,
                         std::uint32_t requestId = 0);

    // One SNAC without blocking, for the socket loop after sign-on: Ok with
    // the SNAC in pattern; Refused when the server closed; ConnectionFailed;
    // TimedOut while no complete SNAC is there; SignedOff.
    int ReceiveSnac(SNACData& pattern);
    // The engine's clock less every stretch in which reading was held back
    // for the owner: reply limits run on it, and so may the owner's checks
    // of the link, since the server is not late with what lies unread.
    std::uint32_t ReadingClock();
    // Where a stretch of held-back reading starts (true) and ends.
    void HoldReading(bool held);
    // Any thread.
    bool ReadingHeld() const { return m_readingHeld.load(); }
    // Bytes read off the connection since the engine was made, and those
    // with the bytes that have arrived unread (taken off the socket ahead of
    // the reader, or still on it).
    std::uint64_t BytesRead() const { return m_bytesRead; }
    std::uint64_t BytesArrived();
    // Whether what arrived ahead of the reader completes the frame it is
    // at: the socket's readiness then says nothing, the frame is there.
    bool FrameWaiting() const;
    // While on, the server's typing notices are passed over by their
    // headers, neither parsed nor handed on: nobody shows them (a stop),
    // and a stream of them must not keep a reader from what follows.
    void DropTypingNotices(bool on) { m_dropTyping = on; }
    // Keeps an unclaimed SNAC for a later wait: Ok, or QueueFull after
    // dropping the connection.
    int QueueSnac(const SNACData& snac);
    int SendKeepAlive();
    // Ends the connection; roster and caches stay.
    void CloseSession();
    // 1 when (0x13,0x11) / (0x13,0x12) went out, else 0.
    int SendSSIEditStart();
    int SendSSIEditEnd();
    // Asks the server where the icon family lives: 1 with
    // iconServiceAddress and iconServiceCookie filled, else 0.
    int RequestIconServiceAddress();
    // Answers the server's pause of the session (SNAC 1/0x0B): 1 when it
    // resumes, or when the session moved to the server that its migration
    // notice names and was set up there again; else 0 (OnConnectionLost
    // after a failed move).
    int HandleServerPause();

    // ---- sign-on at a login server and the move to the service server ----
    // Authorises at loginServers[*serverIndex] (an index past the list is set
    // to 0) and opens the service connection with the cookie it gets. 1 when
    // the session is up (in authorise-only mode: when authorised), else 0 with
    // the server's refusal code, if any, left in authErrorCode.
    int SignOn(const ProxySettings* proxySettings, std::uint32_t* serverIndex);
    int WaitServerHello();
    int SendClientHello();
    int RequestAuthKey(std::uint32_t* requestId);
    int WaitAuthKey(std::uint32_t requestId, OscarBytes* key);
    int SendLoginRequest(std::uint32_t* requestId, const OscarBytes* key);
    // A reply naming a port outside 0..65535 fails: its low bits would lead
    // somewhere else.
    int WaitLoginReply(std::uint32_t requestId, std::string* host, std::int32_t* port,
                       OscarBytes* cookie);
    int SendSignOffFrame();
    // The older sign-on, no longer used: the UIN and the roasted password in
    // the first frame. 1 when the frame went out.
    int SendRoastedLogin();
    // Its answer: the server's hello, then a channel-4 frame naming the
    // service server and the cookie (a refusal's code and text are kept). 1
    // with all three filled in.
    int ReadLegacyLoginReply(std::string* host, std::int32_t* port, OscarBytes* cookie);
    // Resolves host and connects a new non-blocking socket to it, running
    // OnIdle every 100 ms while the connection is under way: the socket,
    // which the caller owns, or INVALID_SOCKET. The stop event or 10 s
    // without an answer end the attempt.
    platform::SOCKET ConnectTcp(std::string host, unsigned short port);
    // A new password for the own account, through the information service:
    // 1 only when the service confirms it.
    int ChangePassword(std::string newPassword);
    // A new account, on a connection to a login server after the hellos:
    // fetches the registration image, lets OnRegistrationImage answer it,
    // then registers. 1 with the new UIN.
    int RegisterNewUIN(std::string newPassword, std::string* newUin);
    // answer: the text read from the image, or null.
    int SendRegistrationRequest(std::string newPassword, std::string* newUin,
                                const std::string* answer);
    // Connects to the service server, presents the cookie and waits for the
    // server's family list.
    int OpenServiceConnection(const ProxySettings* proxySettings, std::string host,
                              std::int32_t port, const OscarBytes* cookie,
                              std::uint8_t iconServiceFlag);
    int SendCookie(const OscarBytes* cookie);
    // ---- end of sign-on ----

    // ---- set-up on the service server, after the cookie frame ----
    // Each step 1 on success, 0 on failure. Senders give the request id of
    // their SNAC; waiters take the id of the request they answer.
    int WaitServerFamilies();
    int SendFamilyVersions();
    int WaitFamilyVersions();
    int RequestRateClasses(std::uint32_t* requestId);
    int WaitRateClasses(std::uint32_t requestId);
    int AcknowledgeRateClasses();
    int RequestOwnInfo(std::uint32_t* requestId);
    int RequestSSIRights(std::uint32_t* requestId);
    int RequestSSIList(std::uint32_t* requestId);
    int RequestLocateRights(std::uint32_t* requestId);
    int RequestBuddyListRights(std::uint32_t* requestId);
    int RequestICBMParameters(std::uint32_t* requestId);
    int RequestPrivacyRights(std::uint32_t* requestId);
    int WaitLocateRights(std::uint32_t requestId);
    int WaitBuddyListRights(std::uint32_t requestId);
    int WaitICBMParameters(std::uint32_t requestId);
    int WaitPrivacyRights(std::uint32_t requestId);
    int WaitSSIRights(std::uint32_t requestId);
    int SendCapabilities();
    // Succeeds whenever the reply came, readable or not.
    int WaitOwnInfo(std::uint32_t requestId);
    int SendICBMParameters();
    int SendClientReady();
    int ActivateSSI();
    // SNAC 1/0x1E with the flags (first changing the privacy mode that
    // invisibility needs); extra adds the two empty TLVs around the
    // direct-connection block. 1 when it went out.
    int SendStatus(std::uint32_t flags, std::uint8_t extra);
    // The status the user picked (flags as SendStatus takes them). The set-up
    // sequence announces it; with no choice made it announces online, never
    // the offline marker that statusFlags starts with.
    void ChooseStatus(std::uint32_t flags);
    std::uint32_t SetupStatusFlags() const;
    // ---- end of set-up ----

    // ---- roster model: the engine's copy of the server-side list ----
    // Collects the pages of the list answering requestId (SNAC 0x13/6) and
    // replaces the roster with them: 1, or 0 with the roster untouched.
    int LoadSSIList(std::uint32_t requestId);
    // Asks for the whole list again and loads it: 1 or 0.
    int ReloadSSIList();
    // Server notices 0x13/8, 0x13/9 (added, modified) and 0x13/0x0A
    // (deleted): 1 when every item could be read.
    int ApplySSIItemChanges(const ZENTO_CVector<unsigned char>& data);
    int ApplySSIItemDeletions(const ZENTO_CVector<unsigned char>& data);
    int ReadContactItemTLVs(const SSIContactListItem* item, SSIUINEntry* entry);
    // -1 when nothing matches.
    int FindContactIndexByUIN(const std::string& contactUin) const;
    int FindContactIndexByItemId(std::uint16_t itemId) const;
    int FindGroupIndexById(std::uint16_t groupId) const;
    int FindGroupIndexByName(const std::string& name) const;
    // 1 for at least three decimal digits, else 0.
    static int IsValidUIN(const std::string& text);
    // Client-side buddies (SNAC 3/4), sent without awaiting a reply.
    int AddClientBuddies(const ZENTO_CVector<std::string>& uins);
    int AddClientBuddy(const std::string& contactUin);

    // Server-side list edits. Result codes: 0 accepted, 2 unknown group or
    // contact, 4 not sent or not acknowledged, 10 empty group name, 12 no
    // free id, any other the server's first refusal (14: authorisation
    // required). Changes reach the roster only after an acceptance.
    // 1 with the first non-zero code of the acknowledgement of requestId (0
    // when all are 0); 0 when none came, or it carried no code at all.
    int WaitSSIAck(std::uint16_t* code, std::uint32_t requestId);
    // How a list change, or a whole edit transaction, ended: Failed when a
    // request did not go out or its acknowledgement did not come (code 4; an
    // open transaction is left open), Refused when the server or the step
    // refused (the transaction is closed), Done otherwise.
    enum class ListStep { Done, Refused, Failed };
    // Sends one list change; 1 when its SNAC went out, with the request id
    // its acknowledgement will carry.
    using ListChangeSender = std::function<int(std::uint32_t* requestId)>;
    // Sends one change and waits for its acknowledgement, whose code it
    // writes; Refused for a non-zero code.
    ListStep SendAcknowledged(const ListChangeSender& send, std::uint16_t* code);
    // One edit transaction (SNAC 0x13/0x11 ... 0x13/0x12) around steps, then
    // the acknowledged member list of each group the steps put into touched,
    // in ascending order. A step that is not Done ends it at once, Refused
    // with the transaction closed. updateRefused, when given, tells whether
    // the server refused a member list.
    using ListEditSteps = std::function<ListStep(std::set<std::uint16_t>& touched)>;
    ListStep RunListEdit(const ListEditSteps& steps, bool* updateRefused);
    // A group item's change, then the master group's list of group ids, in
    // one transaction; the list goes without TLV 0xC8 when empty.
    ListStep EditGroupAndMaster(const SSIGroupEntry& group, std::uint16_t subtype,
                                const OscarBytes& groupIds, std::uint16_t* code);
    // 0 when every id is taken.
    std::uint16_t GetFreeGroupId() const;
    std::uint16_t GetFreeItemId() const;
    std::uint16_t GetFreeItemIdFromSeed() const;
    // Each 1 when the SNAC 0x13/subtype went out; none waits.
    int SendGroupItem(SSIGroupEntry group, std::uint16_t subtype, std::uint32_t* requestId);
    int SendContactItem(SSIUINEntry entry, std::uint16_t subtype, std::uint32_t* requestId);
    int SendGroupUpdate(std::uint16_t groupId, std::uint32_t* requestId);
    // Appends the item TLVs of roster[index]; 0 for an index out of range.
    int FillContactItemTLVs(std::size_t index, SSIContactListItem& item) const;
    int AddSSIGroup(std::string name, std::uint16_t* newGroupId, std::uint16_t* result);
    int RenameSSIGroup(std::string oldName, std::string newName, std::uint16_t* result);
    // The ...SSIContact operations run inside an edit transaction and keep the
    // group's member list current; the ...ContactItem steps do neither and
    // return 1 whenever an acknowledgement came.
    int AddSSIContact(std::string contactUin, std::string nickname, std::string groupName,
                      std::uint16_t* result);
    int AddContactItem(std::string contactUin, std::string nickname, std::string groupName,
                       std::uint16_t* result);
    int RenameSSIContact(std::string contactUin, std::string nickname, std::uint16_t* result);
    int RenameContactItem(std::string contactUin, std::string nickname, std::uint16_t* result);
    // The rename of an item awaiting authorisation: delete, then add under
    // the new nickname; a refused add puts the old item back.
    int ReAddContactItem(const SSIUINEntry& entry, std::string nickname, std::uint16_t* result);
    int RemoveSSIContact(std::string contactUin, std::uint16_t* result);
    int DeleteContactItem(std::string contactUin, std::uint16_t* result);
    // Sends the full item with the four phone texts and keeps them once the
    // server has acknowledged them: 1 then, else 0 with the entry as it was.
    int UpdateContactPhones(std::string contactUin, std::string text13A, std::string text158,
                            std::string text138, std::string text159);

    // The contact, privacy and icon items this connection added or deleted
    // (0x13/8, 0x13/0x0A) that the server did not refuse: it may hold each
    // added one, or no longer hold each deleted one, before the roster shows
    // it (its answer has not come, or came where the session cannot tell
    // whose it was: two open moves write the same fixed request ids). Their
    // ids go to no new item, a group's member list counts each as its last
    // write says, and a move starts from the item its contact's last add
    // wrote. Kept until the connection ends or the next list load.
    // GroupMemberIds: the item ids of a group's contacts as the server holds
    // them once it has read what this connection wrote, in roster order,
    // then those added since.
    std::vector<std::uint16_t> GroupMemberIds(std::uint16_t groupId) const;
    // One item of an add or a deletion this connection wrote (see
    // GroupMemberIds), with the write it went in.
    struct WrittenListItem {
        enum class State {
            Open,    // no answer yet
            Taken,   // answered without a refusal
            Passed,  // the server answered a later request first: it skipped this one
        };
        std::uint64_t write = 0;
        // Its place among this connection's requests: the request id twice
        // for an id given in turn, one less than the next one's for a fixed
        // id, which is no place.
        std::uint64_t place = 0;
        std::uint32_t requestId = 0;
        std::uint16_t subtype = 0;
        std::string name;
        std::uint16_t groupId = 0;
        std::uint16_t itemId = 0;
        std::uint16_t itemType = 0;
        State state = State::Open;
    };

    // Privacy lists (item types 2, 3, 14) and the privacy-mode item: 1 when
    // the server accepted, or when there was nothing to change.
    int SetPrivacyListItem(ZENTO_CVector<SSIUINEntry>* list, std::uint16_t itemType,
                           std::string contactUin, std::string nickname);
    int RemovePrivacyListItem(ZENTO_CVector<SSIUINEntry>* list, std::uint16_t itemType,
                              std::string contactUin);
    int SetPrivacyMode(std::uint8_t mode);
    int AddToVisibleList(std::string contactUin, std::string nickname);
    int AddToInvisibleList(std::string contactUin, std::string nickname);
    int AddToIgnoreList(std::string contactUin, std::string nickname);
    int RemoveFromVisibleList(std::string contactUin, std::string unused);
    int RemoveFromInvisibleList(std::string contactUin, std::string unused);
    int RemoveFromIgnoreList(std::string contactUin, std::string unused);

    // Batch, move and client-side removal edits.
    struct SSITransactContact {
        std::string uin;
        std::string nickname;
        std::string groupName;
        std::uint16_t result = 0;  // set by the caller, then by the record's step
    };
    // One SNAC 0x13/0x09 with the member list of each group; 0 and nothing
    // sent when a group is unknown.
    int SendGroupUpdates(const ZENTO_CVector<unsigned short>* groupIds, std::uint32_t* requestId);
    int MoveContactItem(std::string contactUin, std::string groupName, std::uint16_t* result);
    int MoveSSIContactToGroup(std::string contactUin, std::string groupName, std::uint16_t* result);
    // 1 when the transaction completed; each record's result tells its fate.
    int AddSSIContacts(ZENTO_CVector<SSITransactContact>* batch);
    int RenameSSIContacts(ZENTO_CVector<SSITransactContact>* batch);
    int RemoveSSIContacts(ZENTO_CVector<SSITransactContact>* batch);
    int RemoveSSIGroup(std::string name, std::uint16_t* result);
    int RemoveClientBuddies(const ZENTO_CVector<std::string>* uins);
    int RemoveClientBuddy(std::string contactUin);
    // ---- end of roster model ----

    // ---- messages, presence, authorisation and the incoming dispatch ----
    // Senders give 1 when the SNAC went out, else 0; nothing is retried.
    // Readers give 1 when the data held what they fill in, else 0, and the
    // dispatch then drops the SNAC.
    int SendICBMMessage(ICQLibMsg message);
    // The same, asking the server to acknowledge the message (TLV 3): it
    // answers (4,0x0C), or an error, under the request id given out.
    int SendAcknowledgedMessage(ICQLibMsg message, std::uint32_t* requestIdOut);
    // A UTF-8 text to a listed contact goes on channel 2; anything else on
    // channel 1, which asks the server to keep it while the contact is
    // offline (TLV 6).
    bool GoesOnChannelOne(const ICQLibMsg& message) const;
    int SendTypingNotification(std::string contactUin, std::uint16_t state);
    // May have a type-2 message answered (OnType2AnswerDue) and report
    // authorisation notices of channel 4; 1 when the record holds a message
    // for OnMessage.
    int ParseIncomingICBM(ICQLibMsg* message, const OscarBytes& data);
    int ParseTypingNotification(std::string* contactUin, std::uint16_t* state,
                                const OscarBytes& data);
    // cookie: the eight bytes of the message answered.
    int SendType2Response(std::string contactUin, const unsigned char* cookie, std::uint8_t type);
    int RequestAutoMessage(std::string contactUin, std::uint8_t type);
    // Fetches the stored messages and hands them over (OnOfflineMessages).
    int FetchOfflineMessages();
    // Asks the server to delete every message it stored: 1 when sent.
    int DeleteOfflineMessages();
    // The same as the one write a stop still owes the server: paced as any
    // other, but neither its pause nor its sending is cut by the stop (the
    // pause is at most kPacingWaitLimitMs).
    int DeleteOfflineMessagesAtStop();
    int SendOfflineMetaRequest(std::uint16_t requestType, std::uint32_t* requestId);
    // 1 when the end-of-messages reply came.
    int CollectOfflineMessages(ZENTO_CVector<ICQLibMsg>* messages, std::uint32_t requestId);

    // statusFlags changes only when the status went out.
    int ChangeStatus(std::uint32_t flags);
    int SendStatusMessage(std::string moodId, std::string title, std::string text);
    int ParseUserOffline(std::string* contactUin, const OscarBytes& data);
    int ParseAutoMessageReply(ICQLibMsg* message, std::uint8_t* type, const OscarBytes& data);
    void RequestStatusMessage(std::string contactUin);
    // Fills the UIN alone; 1 for a status answer whose index is below 33.
    int ParseStatusMessageReply(std::string* contactUin, std::string* title,
                                std::string* description, std::string* extra,
                                const OscarBytes& data);
    int DiscardNextSnac();

    int RequestAuthorization(std::string contactUin, std::string reason);
    int ReplyAuthorization(std::string contactUin, std::string reason, std::uint8_t accept);
    int GrantFutureAuthorization(std::string contactUin, std::string reason);
    int SendAuthorizationRequest(std::string contactUin, std::string reason);
    int SendAuthorizationReply(std::string contactUin, std::string reason, std::uint8_t accept);
    int SendFutureAuthorization(std::string contactUin, std::string reason);
    int ParseAuthorizationRequest(std::string* contactUin, std::string* reason,
                                  const OscarBytes& data);
    int ParseAuthorizationReply(std::string* contactUin, std::string* reason, std::uint8_t* accept,
                                const OscarBytes& data);
    int ParseAddedNotice(std::string* contactUin, const OscarBytes& data);

    // Takes one SNAC (queued first, else from the socket without blocking)
    // and reports it. A SNAC that matches the pattern is queued for its
    // waiter. 1 handled, kept or dropped; 0 the server closed; -1 socket
    // error; -2 nothing complete yet, or an unreadable SNAC dropped; -3
    // signed off.
    int OnSnacReceived(const SNACData* pattern = nullptr);

    // The flags of the last status that went out, whatever thread sent it:
    // whether the user is invisible decides which messages are answered.
    std::atomic<std::uint32_t> m_sentStatusFlags{0};

private:
    static constexpr std::uint32_t kStatusInvisible = 0x0100;
    // The privacy mode in which only the visible list sees the user.
    static constexpr std::uint8_t kPrivacyVisibleListOnly = 3;

    int ReadIncomingICBM(ICQLibMsg* message, const OscarBytes& data);
    int ReadRendezvousMessage(ICQLibMsg* message, const BaseIncomingMsg& envelope);
    int ReadOldStyleMessage(ICQLibMsg* message, const BaseIncomingMsg& envelope);
    // true while the user is invisible and the contact is not on the visible list.
    bool IsHiddenFrom(const std::string& contactUin) const;
    bool MayAnswerAutoRequest(const std::string& contactUin) const;
    static bool IsListed(const ZENTO_CVector<SSIUINEntry>& list, const std::string& contactUin);
    int DispatchSnac(SNACData& snac);
    void ReportPresence(const std::string& contactUin, std::uint32_t statusWord);
    void ReportOffline(const std::string& contactUin);
    void ReportAutoResponse(ICQLibMsg message, std::uint8_t type);
    int ApplyRateChange(const OscarBytes& data);

public:
    // ---- end of messages, presence, authorisation and the dispatch ----
    // ---- buddy icons, icon entries, user details and directory search ----
    // Signs the icon engine on at the server that a service request for the
    // icon family names, unless its connection still counts as alive: 1
    // when it is usable.
    int ConnectIconService();
    // The image of one announced icon into icon->image; 0 for an invalid
    // uin or an icon without a hash.
    int FetchIcon(ICQContactIcon* icon, std::string contactUin);
    int FetchContactIcon(std::string contactUin);
    int FetchOwnIcons();
    // An empty image removes the own icon; one over 6,144 bytes is refused.
    // Every failure after the item was accepted takes it off the list again.
    int SetOwnIcon(OscarBytes* image);
    int RemoveOwnIcon();
    // Steps of SetOwnIcon once the item is accepted: the server's report,
    // the upload it asks for on the icon connection, its confirmation.
    int ConfirmOwnIcon(const OscarBytes& image, const OscarBytes& md5);
    int UploadOwnIcon(const OscarBytes& image, const OscarBytes& md5);
    // Marks matching own icons as wanted and appends the reported one.
    void RecordOwnIcon(std::uint16_t iconType, std::uint8_t flags, const unsigned char* hash);
    void SetUin(std::string text) { uin = std::move(text); }
    void SetPassword(std::string text) { password = std::move(text); }
    void SetLoginServers(ZENTO_CVector<ZENTO_CString> servers) {
        loginServers = std::move(servers);
    }
    // The seeded id search over every id in use (contacts, groups, privacy
    // items, own icons, unmodelled items): 0 when every id is taken.
    std::uint16_t GetFreeOwnIconItemId() const;

    // Replaces roster[index]'s icons with a different, non-empty list and
    // marks the one to fetch; tells the owner when they changed.
    void ApplyContactIcons(std::size_t index, ZENTO_CVector<ICQContactIcon> icons,
                           const std::string& contactUin);
    // The own icons that the server reports: in the own user info's TLV
    // 0x1D at sign-on (always 1), or in a SNAC 1/0x21 of its own.
    int ReadOwnIconInfo(OscarBytes* data);
    int OnOwnIconInfo(OscarBytes data);
    // A contact's user-info block (SNAC 3/0x0B): 1 when it could be read.
    int ReadUserInfo(std::string* uinOut, std::uint32_t* statusWord, const OscarBytes& data);
    // TLV 0x1D of a contact's block: icons, mood and status note.
    void ApplyExtendedStatus(const std::string& contactUin, const OscarBytes& value);

    // Details from the directory (cached by uin); texts are the service's bytes.
    int GetUserDetails(std::string contactUin, ICQUserDetails* out, int force);
    int SendDirectoryInfoRequest(std::string contactUin, std::uint32_t* requestId);
    int ReadDirectoryInfoReply(ICQUserDetails* out, std::uint32_t requestId);
    // Address and phone blocks of a directory reply; 0 for a malformed list.
    static int ParseDirectoryAddress(ICQUserDetails* out, const OscarBytes& data);
    static int ParseDirectoryPhones(ICQUserDetails* out, const OscarBytes& data);
    // 1 only for the service's exact acknowledgement.
    int SaveOwnDetails(ICQUserDetails* details);

    // Short information (cached by uin), searches and the older full
    // information with its reply in parts.
    int GetShortUserInfo(std::string contactUin, ICQShortUserInfo* out, int force);
    int SendShortInfoRequest(std::string contactUin, std::uint32_t* requestId);
    int ReadShortInfoReply(ICQShortUserInfo* out, std::uint32_t requestId);
    int SearchDirectory(ICQUserDetails* criteria, ZENTO_CVector<ICQShortUserInfo>* results);
    int SearchByEmail(std::string address, ZENTO_CVector<ICQShortUserInfo>* results);
    int SearchByUIN(std::string contactUin, ZENTO_CVector<ICQShortUserInfo>* results);
    // Empties results, then appends one record per result of the chain.
    int ReadSearchResults(ZENTO_CVector<ICQShortUserInfo>* results, std::uint32_t requestId);
    // -1 when the uin is invalid or not in the list.
    static int FindUINInList(const ZENTO_CVector<SSIUINEntry>* list, std::string contactUin);
    int GetFullUserInfo(std::string contactUin, ICQUserDetails* out, int force);
    int SendFullInfoRequest(std::string contactUin, std::uint32_t* requestId);
    int ReadFullInfoReplies(ICQUserDetails* out, std::uint32_t requestId);
    // Each reads the SNAC data of one part; a part that is not a success
    // changes nothing, a part cut short keeps what it read.
    static void ParseBasicInfo(const OscarBytes& data, ICQUserDetails* out);
    static void ParseWorkInfo(const OscarBytes& data, ICQUserDetails* out);
    static void ParseMoreInfo(const OscarBytes& data, ICQUserDetails* out);
    static void ParseNotes(const OscarBytes& data, ICQUserDetails* out);
    static void ParseEmailInfo(const OscarBytes& data, ICQUserDetails* out);
    static void ParseInterests(const OscarBytes& data, ICQUserDetails* out);
    static void ParseBackground(const OscarBytes& data, ICQUserDetails* out);
    static void ParseHomepageCategory(const OscarBytes& data, ICQUserDetails* out);
    // Waits for the information service's reply to requestId and cuts its
    // envelope out of it: false when none came, or when it is shorter than
    // minimum or fails the check. reply keeps the SNAC received.
    bool WaitMetaReply(std::uint32_t requestId, meta::ReplyLayout layout, meta::ReplyCheck check,
                       std::size_t minimum, SNACData* reply, OscarBytes* envelope);
    // ---- end of icons, details and search ----

    std::uint8_t GetPrivacyMode() const { return privacyMode; }
    // The calling thread drives this engine (and its icon engine) from now
    // on; every operation checks it in debug builds.
    void AdoptConnectionThread();
    bool OnConnectionThread() const { return m_thread.IsCurrent(); }
    void ResetReceiveState();
    void SetSignOnEnabled(int enabled) { signOnEnabled = enabled; }
    void SetParameterXml(ZENTO_CString text) { parameterXml = std::move(text); }
    // The account's UIN as a number: 1 when `uin` is decimal digits that fit
    // 32 bits, else 0 and out untouched.
    int GetOwnUinNumber(std::uint32_t* out) const;

    // A fixed-seed FLAP sequence start, byte-swapped.
    static std::uint16_t GenerateSequenceStart();
    // Tests on a list of 16-byte capability identifiers.
    static int HasServerRelayCapability(const ZENTO_CVector<OscarBytes>& capabilities);
    static int HasUtf8Capability(const ZENTO_CVector<OscarBytes>& capabilities);
    static int HasStatusCapability(const ZENTO_CVector<OscarBytes>& capabilities);
    // A capability named by its text ("{0946134E-...}") rather than its 16
    // bytes: the engine keeps no capabilities by text, so the answer is 0.
    static int HasCapabilityText(std::string capability);

    // ---- the engine's state, in the order every Part refers to it ----
    // Initial FLAP sequences: first for the authorisation connection,
    // second for the service connection.
    ZENTO_CVector<std::pair<std::uint16_t, std::uint16_t>> sequenceStarts;
    std::uint32_t headerBytes = 0;
    std::uint32_t bodyBytes = 0;
    std::array<unsigned char, kFlapHeaderSize> headerBuffer = {};
    OscarBytes bodyBuffer;
    FLAPFrame incomingFrame;
    std::uint32_t lastUnratedSendTick = 0;
    std::uint32_t signOnTick = 0;
    std::int32_t signOnEnabled = 1;
    std::int32_t authOnly = 0;
    std::int32_t signedOn = 0;
    std::int32_t receiveDepth = 0;
    ZENTO_CVector<ZENTO_CString> loginServers;
    ZENTO_CString parameterXml;
    ZENTO_CVector<SSIUINEntry> roster;
    ZENTO_CVector<SSIGroupEntry> groups;
    ZENTO_CVector<SSIUINEntry> visibleList;
    ZENTO_CVector<SSIUINEntry> invisibleList;
    ZENTO_CVector<SSIUINEntry> ignoreList;
    ZENTO_CVector<ICQContactIcon> ownIcons;
    OscarBytes iconServiceCookie;
    std::string iconServiceAddress;
    std::array<std::string, kAwayMessageKinds> awayMessages;
    std::uint16_t authErrorCode = 0;
    std::string authErrorText;
    ZENTO_CSocketConnection socket;
    platform::HANDLE ownerStopEvent = nullptr;
    std::unique_ptr<SnacQueue> snacQueue;
    ZENTO_CVector<std::pair<std::uint16_t, std::uint16_t>> serverFamilies;
    std::string uin;
    std::string password;
    std::unique_ptr<ICQIconsService> iconService;
    ProxySettings proxy;
    std::uint16_t flapSequence = 22118;
    std::uint32_t nextRequestId = 1;
    ZENTO_CVector<std::uint16_t> rateClassIds;
    std::map<std::uint16_t, ICQRateClass> rateClasses;
    std::map<std::uint16_t, std::map<std::uint16_t, std::uint16_t>> rateClassBySnac;
    std::map<std::string, ICQShortUserInfo> shortInfoCache;
    std::map<std::string, ICQUserDetails> detailsCache;
    std::set<std::uint16_t> usedItemIds;
    std::int32_t iconFlag = -1;
    // Read by the GUI thread while sign-on runs.
    std::atomic<std::uint32_t> signOnProgress{0};
    std::uint32_t statusFlags = kOfflineStatusFlags;
    std::uint8_t privacyMode = 0;
    std::uint16_t privacyItemId = 0;

protected:
    EngineClock& Clock() { return *m_clock; }
    // The pacing wait before a SNAC: true when the stop event ended it.
    virtual bool PauseForPacing(std::uint32_t milliseconds);
    // Reads the frames already complete on the socket without blocking,
    // while the kept SNACs come to less than bytes and the owner is not
    // behind: each SNAC is noted (OnSnacArrived), then kept for the next
    // wait or the socket loop's dispatch, in arrival order, or handed on
    // (KeepOrHandOn); a sign-off is told. What is left stays unread on the
    // socket.
    void TakeInArrived(std::size_t bytes);
    // Reports the kept chat messages, typing notices and authorisation
    // requests, oldest first; the other kept SNACs wait for the socket loop.
    // Reporting them touches nothing a waiting request relies on.
    void HandOnKeptChat();
    // While the owner is behind: hands on the chat kept for the order's
    // sake, then holds reading back until the owner has caught up, waking
    // for the stop event. False when the stop ended the wait.
    bool WaitUntilCaughtUp();
    // A SNAC read that no wait takes: chat to the owner when it takes it at
    // once (OnMessage and its kin), anything else kept. Ok, or QueueFull.
    int KeepOrHandOn(SNACData& snac);
    // Stops a debug build when operation runs off the connection thread.
    void CheckThread(const char* operation) const { m_thread.Check(operation); }
    // 1 when the owner asked to stop (a zero wait on its event).
    bool StopRequested() const;

private:
    enum class ReadyWait { Ready, Stopped, TimedOut, Failed };

    int SendMessageSnac(ICQLibMsg message, bool askAcknowledgement, std::uint32_t* requestIdOut);

    // 1 to send, 0 when the stop event ended the pacing.
    int PaceSnac(std::uint16_t family, std::uint16_t subtype);
    // The wait before a SNAC of that class (null: of none) sent at now.
    std::uint32_t PacingWait(const ICQRateClass* rateClass, std::uint32_t now) const;
    ICQRateClass* FindRateClass(std::uint16_t family, std::uint16_t subtype);
    int SendFrame(std::uint8_t channel, OscarBytes data);
    // Continues the frame in progress without blocking: Ok once whole (in
    // incomingFrame), Refused when the server closed, ConnectionFailed,
    // TimedOut while bytes are missing.
    int ReadFrameStep();
    int ReadPart(unsigned char* buffer, std::uint32_t wanted, std::uint32_t& done);
    // Passes over the whole typing notices that lead what arrived ahead of
    // the reader, between two frames.
    void SkipTypingNotices();
    // Closes the socket and forgets what it brought that was not read yet.
    void CloseSocket();
    // The next whole frame within timeoutMs of start.
    int ReadFrameWithin(std::uint32_t start, std::uint32_t timeoutMs);
    ReadyWait WaitReadable(std::uint32_t milliseconds);
    // SignedOff after telling the owner why the server ended the connection.
    int HandleSignOffFrame();
    // ConnectTcp's wait for a connect under way.
    bool FinishConnect(platform::SOCKET handle, const sockaddr_in& address);
    // The refusal code (TLV 8) and text (TLV 4) of an authorisation reply,
    // each when it carries one, into authErrorCode and authErrorText.
    void TakeAuthError(const TLVPack& reply);
    // Moves snac into the wanted record, or into the first alternative it
    // matches (its position to index); false when it answers neither.
    bool Deliver(SNACData& snac, SNACData& wanted, ZENTO_CVector<SNACData>* alternatives,
                 std::uint32_t* index);
    // The same for a SNAC that was queued earlier.
    bool TakeQueued(SNACData& wanted, ZENTO_CVector<SNACData>* alternatives, std::uint32_t* index);
    // Whether snac is the reply that pattern awaits. Some servers answer
    // with request id 0: such a reply of the awaited family and subtype is
    // taken as long as no other wait under way awaits that family and
    // subtype under an id of its own.
    bool Answers(const SNACData& snac, const SNACData& pattern) const;

    // The replies that the waits under way (nested ones included) await.
    struct AwaitedReply {
        std::uint16_t family;
        std::uint16_t subtype;
        std::uint32_t requestId;
    };
    class AwaitingGuard;
    ZENTO_CVector<AwaitedReply> m_awaited;

protected:
    // Of each group, the item ids its item names as members (TLV 0xC8) as
    // the server last sent them: an add cut short between its item and the
    // group's update leaves the new item out.
    std::map<std::uint16_t, std::vector<std::uint16_t>> m_groupMembers;

    // In the order they were written.
    std::vector<WrittenListItem> m_writtenItems;
    std::uint64_t m_listWrites = 0;
    // Notes the items of a list SNAC that went out under requestId (given in
    // turn, or fixed); group items are not kept.
    void NoteListItemsWritten(std::uint16_t subtype, std::uint32_t requestId, bool inTurn,
                              const OscarBytes& data);
    // What an answer read off the connection tells of the items written:
    // the one it answers is taken or refused (and forgotten), and those
    // written before it that are still open were skipped.
    void NoteListAnswer(const SNACData& snac);
    // Every SNAC read, before a wait takes it, the queue keeps it or the
    // dispatch hands it on.
    bool Arrived(const SNACData& snac);
    // Every item id an item written on this connection had.
    std::set<std::uint16_t> WrittenItemIds() const;
    // The last write of the contact's item, when it was an add: the group
    // and item the server holds the contact under once it has read it.
    const WrittenListItem* LastAddOf(const std::string& contactUin) const;
    // The full item of roster[index] where the server holds it once it has
    // read what this connection wrote.
    SSIContactListItem ContactItemAsHeld(std::size_t index) const;
    // A move's add was refused after its deletion went through: the item
    // goes back where it was (waiting for authorisation when the server
    // asks for it); refused too, the contact leaves the roster.
    ListStep PutBackMovedItem(std::size_t index, SSIContactListItem held);
    // The same once the move has ended: its deletion (the SNAC data it
    // wrote) was taken and its add refused, both answered after its wait
    // ran out. The item goes back, with its group's member list, when the
    // roster holds the contact under that item alone. 1 when it is back, or
    // refused with the contact taken off the roster.
    int PutBackDeletedItem(const OscarBytes& deletion);
    // A move's deletion was refused but its add taken: the added item goes.
    void TakeBackMovedItem(const SSIContactListItem& added);

private:
    // SNACs written since the service connection opened: its server may have
    // counted them against the level its rate reply announces.
    std::uint32_t m_snacsThisConnection = 0;
    // Connection thread: DeleteOfflineMessagesAtStop is writing.
    bool m_writingAtStop = false;
    EngineClock* m_clock;
    platform::HANDLE m_readEvent;  // socket readiness for the reply waits
    // Stretches of held-back reading: their sum, and the start of the one
    // under way while m_readingHeld.
    std::uint32_t m_heldTotal = 0;
    std::uint32_t m_heldSince = 0;
    std::atomic<bool> m_readingHeld{false};
    std::uint64_t m_bytesRead = 0;
    ReceiveBuffer m_received;
    bool m_dropTyping = false;
    EngineThread m_thread;

    // ---- set-up on the service server ----
    // The requests between the rate acknowledgement and client ready that
    // only the main session makes.
    int RunSessionSetup();
    int AwaitSetupReply(SNACData* reply);
    int SendEmptyRequest(std::uint16_t family, std::uint16_t subtype, std::uint32_t* requestId);
    std::uint32_t m_chosenStatusFlags = 0;
    bool m_statusChosen = false;
    // ---- end of set-up ----
};

// Strips the length-prefixed block that bit 15 of the flags announces.
void RemoveSnacExtraBlock(SNACData& snac);

// output[i] = input[i] XOR key[i modulo keyLength] for i below count; an
// empty key leaves the bytes as they are.
void RoastBytes(unsigned char* output, const unsigned char* input, int count,
                const unsigned char* key, int keyLength);
