#pragma once
// The OVTP session of one account: its connection thread (redirect fetch,
// connect, hello, login, keep-alive, reconnection) and, in the same object,
// the account's protocol base through which the screens drive it. Only the
// session thread touches the socket and runs the packet handlers; any other
// thread hands it packets through the send queue and the send semaphore.
#include <atomic>
#include <memory>
#include <mutex>
#include <cstdint>
#include <vector>

#include "foundation/ZENTO_CIMConnectionThread.h"
#include "foundation/ZENTO_CString.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakContact.h"
#include "ovtp/CVelotakWaitingRows.h"
#include "ovtp/OvtpFrameReader.h"
#include "platform/Kernel.h"

class CVelotakSessionOps;
class CVelotakUserInfo;

class CVelotakConnectionThread : public ZENTO_CIMConnectionThread, public CImProtocol {
public:
    // The account's login and password as the screens see them; the
    // thread's copies are ZENTO_CIMConnectionThread::GetLogin and GetPassword.
    using CImProtocol::GetLogin;
    using CImProtocol::GetPassword;

    // An outgoing packet: header, body and the whole packet (COvtpMessage.h).
    class COvtpMessage;

    // Sequence a packet takes when queued: its preset one, or else the next
    // value of the session's packet counter (so the first is 1).
    static uint32_t TakeSequence(uint32_t presetSequence, std::atomic<uint32_t>& packetCounter) {
        return presetSequence != 0 ? presetSequence : packetCounter.fetch_add(1) + 1;
    }

    // The session's waits. Tests shorten them; the defaults are the
    // protocol's own.
    struct Timings {
        platform::DWORD retryWaitMs =
            5000;  // each wait after a failed attempt or a lost connection
        platform::DWORD keepAliveUnitMs = 1000;  // one second of the periods the server gives
        platform::DWORD loginAnswerMs =
            30000;  // a connection without its login answer by then is given up
        platform::DWORD redirectReplyMs = 20000;
        platform::DWORD resolveWaitMs = 20000;
    };

    // What ended a work loop, for the reconnecting loop to decide on.
    enum class LoopEnd { Lost, Stopped, LoginTimedOut };

    CVelotakConnectionThread();
    // Stops the thread and waits for it to end, however long that takes:
    // the thread runs on this object until its last step.
    ~CVelotakConnectionThread() override;

    // ---- thread operations (session thread unless said) ----
    int Run() override;
    void SetOptions(std::uint32_t flags) override;
    int Stop() override;  // GUI thread
    int Initialize() override;
    int ConnectToServer() override;
    int OnConnectResult(int result) override;
    int Process() override;
    // A Connect made after the last connection had given up, while the
    // thread was still on its way out.
    bool RunAgain() override;
    // Any thread; takes ownership. Records that are not OVTP packets are dropped.
    void QueueMessage(ZENTO_CIMMessage* record) override;
    void QueueMessage(COvtpMessage* packet);

    // ---- IIm operations of the session (GUI thread) ----
    int Connect(const char16_t* host) override;
    int Disconnect() override;
    // "Отключен": the screens hear at once that the session is offline and
    // go on; the connection ends in its own time (CloseAtStop), and a
    // connection asked for meanwhile follows its end.
    void GoOffline();
    void RequestStop() override { RequestThreadStop(); }
    void WaitUntilStopped() override { StopAndWaitForThread(); }
    void SetStatus(StatusList status) override;
    // The offline letters of these numbers are stored: each is acknowledged.
    void MessagesStored(std::vector<uint64_t> releases) override;

    // ---- session senders ----
    virtual int SendStatus();
    void SendLogin();
    void SendKeepAlive();
    void SendMicroblogText(ZENTO_CString text);
    // The request counter's value, then one more; 0 leaves the packet to the packet counter.
    uint32_t TakeRequestSequence() { return requestCounter.fetch_add(1); }

    // ---- redirect ----
    // "address:port;" items of the chat servers, "" when none answered.
    ZENTO_CString FetchServerAddress(const ProxySettings& proxySettings);
    // "host:port;" for each redirect port, "" when stopped.
    ZENTO_CString BuildDefaultRedirectList(int proxyType, platform::HANDLE stop);
    bool ResolveRedirectHost(ZENTO_CString& host, platform::HANDLE stop);
    // The addresses kept from one redirect line.
    static ZENTO_CString ParseRedirectLine(const char* line);

    // ---- receive side and dispatcher (session thread) ----
    // Each complete packet, header first; the packet stays the caller's.
    int DispatchPacket(const unsigned char* packet);
    void HandleHelloAck(COvtpMessage& record);
    void HandleLoginAccepted();
    void HandleLoginRejected(COvtpMessage& record);
    void HandleLogout(const unsigned char* body, uint32_t bodyLength);
    void HandleKeepAlivePeriod(const unsigned char* body, uint32_t bodyLength);

    // ---- test access ----
    void SetTimings(const Timings& timings) { timings_ = timings; }
    platform::DWORD KeepAlivePeriodMs() const { return keepAlivePeriod; }
    bool LoginAccepted() const { return loginAccepted_; }
    size_t QueuedPacketCount();

    // ---- session fields (words two threads read and write) ----
    platform::HANDLE socketEvent = nullptr;  // session thread only, one per work loop
    // Made with the object and closed with it, so that a packet queued from
    // any thread at any time finds it alive.
    platform::HANDLE sendSemaphore = nullptr;
    std::atomic<int> bTxLoop{0};
    std::atomic<int> bReconnect{0};
    std::atomic<int> failureCount{0};
    std::atomic<platform::DWORD> keepAlivePeriod{2000};
    std::atomic<platform::DWORD> lastKeepAlive{0};
    std::atomic<bool> keepAliveRunning{false};
    std::atomic<uint32_t> packetCounter{0};
    std::atomic<uint32_t> requestCounter{0};

    // ---- requests and incoming packets beyond the session's own ----
    // (CVelotakConnectionThreadRequests.cpp)
    int SendMessage(ChatMessage* message, const AnswerTarget* target) override;
    // The edits are kept until they can be sent: a target hears at once
    // that they were taken.
    void AddContact(std::u16string uid, std::u16string nickname, int groupId,
                    std::u16string authText, const AnswerTarget* target = nullptr) override;
    void SearchContacts(SearchQuery query, const AnswerTarget* target) override;
    void DeleteContact(std::u16string uid, const AnswerTarget* target = nullptr) override;
    bool IsServerGroup(int32_t groupId) override { return IsOvtpServerGroup(groupId); }
    int32_t GetNoGroupId() override { return kNoGroupId; }
    // Every packet whose code the session rows do not handle.
    void DispatchOtherPacket(uint32_t messageCode, const unsigned char* packet);
    // A new-mail notice (0x1048; OvtpMailNotice.cpp).
    void OnNewMail(COvtpMessage& packet);

    // ==== contact list, incoming messages and requests ====
    // (CVelotakSessionOps.h; the members below are in CVelotakConnectionThreadOps.cpp)
    // Made on first use by either thread.
    CVelotakSessionOps& Ops();
    void ModifyContact(std::u16string uid, std::u16string nickname, int groupId,
                       std::u16string phones, const AnswerTarget* target = nullptr) override;
    void AuthorizeContact(std::u16string uid, const AnswerTarget* target = nullptr) override;
    virtual int SendAddContact(std::u16string uid, std::u16string nickname, std::u16string phones,
                               std::u16string authText, uint32_t contactFlags, uint32_t groupId,
                               uint32_t trailingValue);
    virtual int SendModifyContact(std::u16string uid, std::u16string nickname,
                                  std::u16string phones, uint32_t contactFlags, uint32_t groupId);
    virtual int SendAuthorize(std::u16string uid);
    virtual void CreateContact(std::u16string uid, int groupId, bool temporary);
    virtual void AddConferenceContact(std::u16string uid, std::u16string name);
    struct OpsDeleter {
        void operator()(CVelotakSessionOps* ops) const;
    };
    std::once_flag opsMade_;
    std::unique_ptr<CVelotakSessionOps, OpsDeleter> ops_;
    // The contact changes that wait in the database for the server
    // (GUI thread): those an earlier run left are taken in at the first
    // Connect, and each edit's change replaces its contact's row.
    void OpenWaitingChanges();
    void KeepWaitingChange(const std::u16string& uid);
    CVelotakWaitingRows m_waitingRows;
    // ==== end of contact list, incoming messages and requests ====

    // ==== searches, user information and status of other users ====
    // (CVelotakConnectionThreadRequests.cpp) Made with Ops(), which hands it
    // the 0x1028 and 0x100F rows.
    CVelotakUserInfo& UserInfo();
    void InstallUserInfo();
    struct UserInfoDeleter {
        void operator()(CVelotakUserInfo* side) const;
    };
    std::unique_ptr<CVelotakUserInfo, UserInfoDeleter> userInfo_;
    // ==== end of searches, user information and status ====

private:
    // Withheld: a short wait while the screens are behind, nothing to do.
    enum class Wake { Socket, Packet, TimeOut, Stop, Failure, Withheld };
    static constexpr platform::DWORD kBacklogLookMs = 20;
    bool KeepAliveDue() const;
    Wake WaitForWork();
    void SendQueuedPacket();
    void ReceivePacketData();
    void CheckKeepAlive(bool strictlyPast);
    bool LoginAnswerOverdue() const;
    platform::DWORD LoginAnswerLeft() const;
    // Packets of a former connection that must not go on the new one.
    void DropStalePackets();
    // Any thread: the queued packets of these preset sequences go.
    void TakeOutQueued(const std::vector<uint32_t>& sequences);
    // Before the login is accepted only the hello and the login may go out.
    COvtpMessage* TakeNextPacket();
    void PutBack(COvtpMessage* packet);
    void PostDisconnectRecord();
    // At a stop: reads on what the server hands over (ReadOnAtStop), sends
    // the receipts of what was taken in and closes the connection.
    void CloseAtStop();
    // Dispatches what arrives as CStopReadOn says, within the stop's bound.
    void ReadOnAtStop();
    // The queued receipts, written without waiting: the socket's abort event
    // is the stop event, set by now.
    void SendReceiptsAtStop();
    int OnConnectFailure();
    void EndOfConnection();

    Timings timings_;
    OvtpFrameReader* reader_ = nullptr;  // the current work loop's receive state
    std::atomic<bool> loginAccepted_{false};
    std::atomic<platform::DWORD> connectionStart_{0};
    std::atomic<LoopEnd> loopEnd_{LoopEnd::Lost};
    uint32_t helloSequence_ = 0;  // session thread only
};
