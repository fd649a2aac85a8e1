#include "ovtp/CVelotakConnectionThread.h"

#include "foundation/ConnectCache.h"
#include "foundation/HostUrl.h"
#include "foundation/TextFunctions.h"
#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakUserInfo.h"
#include "ovtp/OvtpSessionConfig.h"

using namespace platform;

namespace {
constexpr LONG kMaxQueuedPackets = 1000000;
constexpr int kSessionInitialised = 24;
constexpr int kDisconnected = 27;
constexpr DWORD kDirectConnectMs = 5000;
constexpr DWORD kProxyConnectMs = 2000;
}  // namespace

CVelotakConnectionThread::CVelotakConnectionThread()
    : sendSemaphore(CreateSemaphore(nullptr, 0, kMaxQueuedPackets, nullptr)) {
    directConnectTimeout = kDirectConnectMs;
    proxyConnectTimeout = kProxyConnectMs;
    // Packets queued together go out back to back: the second must not wait
    // for the acknowledgement of the first, which the server delays while it
    // has nothing to answer.
    SetNoDelay(true);
}

CVelotakConnectionThread::~CVelotakConnectionThread() {
    // The thread calls into this object until it ends; it must end before
    // any part of the object goes, even when that takes past the stop wait.
    StopAndWaitForThread();
    Reset();
    if (sendSemaphore != nullptr) {
        CloseHandle(sendSemaphore);
    }
    delete contactList;
    contactList = nullptr;
}

// ---- thread operations ----

int CVelotakConnectionThread::Initialize() {
    ZENTO_CIMMessage record(sourceId, kSessionInitialised, 0, 0, ZENTO_CString());
    PostEvent(&record);
    return sendSemaphore != nullptr ? 1 : 0;
}

void CVelotakConnectionThread::SetOptions(std::uint32_t) {}

int CVelotakConnectionThread::Stop() {
    return ZENTO_CIMConnectionThread::Stop();
}

int CVelotakConnectionThread::Run() {
    if (!Initialize()) {
        return 0;
    }
    m_offlineChosen = false;
    connectionStage = ImStageConnecting;
    bReconnect = 1;
    int result = 0;
    while (bReconnect == 1) {
        connectionStage = ImStageConnecting;
        bool attemptFailed = false;
        if (ConnectToServer()) {
            connected = true;
            connectionStage = ImStageConnected;
            OnConnectResult(1);
            result = Process();
            connected = false;
            attemptFailed = loopEnd_ == LoopEnd::LoginTimedOut;
            if (!attemptFailed) {
                EndOfConnection();
                continue;
            }
        } else {
            attemptFailed = true;
        }
        if (attemptFailed) {
            ReportConnection(false, disconnectReason, ImStageFailed);
            if (!OnConnectResult(2)) {
                connectionStage = ImStageIdle;
                bReconnect = 0;
                PostDisconnectRecord();
            }
        }
    }
    return result;
}

bool CVelotakConnectionThread::RunAgain() {
    return bReconnect == 1 && !StopRequested();
}

// A work loop has ended: reconnect at once, unless the session gave up.
void CVelotakConnectionThread::EndOfConnection() {
    if (bReconnect == 1) {
        ReportConnection(false, ImDisconnectNone, ImStageFailed);
        return;
    }
    // Stage and reason stay as the ending set them; the screens still learn
    // that the connection is down.
    SignalEvent(ImEventConnectionStateChanged);
    SetAllContactsOffline();
}

int CVelotakConnectionThread::ConnectToServer() {
    ProxySettings proxyCopy = GetProxy();
    ConnectCache::Instance().resolveNames = 1;
    ZENTO_CString servers = FetchServerAddress(proxyCopy);
    if (servers.IsEmpty()) {
        return 0;
    }
    Close();
    if (!Create(0, GetStopEvent(), INVALID_SOCKET, 0)) {
        return 0;
    }
    // The first address is the one to use; the others are the server's spares.
    ZENTO_CString first = GetToken(servers, u";", 0);
    if (!ConnectThroughProxy(proxyCopy, first.GetText(), directConnectTimeout, proxyConnectTimeout,
                             0)) {
        return 0;
    }
    unsigned short port = 0;
    GetPortFromAddress(first.GetText(), &port);
    ConnectCache::Instance().lastServerPort = port;
    return 1;
}

int CVelotakConnectionThread::OnConnectResult(int result) {
    if (result != 1) {
        return OnConnectFailure();
    }
    ZENTO_CString address = GetServer();
    unsigned short port = 0;
    GetPortFromAddress(address.GetText(), &port);
    ConnectCache::Instance().lastServerPort = port;
    return 1;
}

// Two waits before the next attempt; a stop during either gives up. Both
// watch the stop event itself, which is what the socket's abort event always
// is here, so that an attempt whose socket is already closed is retried too.
int CVelotakConnectionThread::OnConnectFailure() {
    if (WaitForSingleObject(GetStopEvent(), timings_.retryWaitMs) != WAIT_TIMEOUT) {
        return 0;
    }
    if (++failureCount >= 3) {
        ConnectCache::Instance().resolveNames = 1;
    }
    return WaitForSingleObject(GetStopEvent(), timings_.retryWaitMs) == WAIT_TIMEOUT ? 1 : 0;
}

void CVelotakConnectionThread::PostDisconnectRecord() {
    ZENTO_CIMMessage record(sourceId, kDisconnected, 0, 0, ZENTO_CString());
    PostEvent(&record);
    CloseConnection();
}

// ---- IIm operations ----

int CVelotakConnectionThread::Connect(const char16_t* host) {
    bReconnect = 1;
    UserInfo().ForgetAskedAddresses();
    ZENTO_CString address = host != nullptr ? ZENTO_CString(host) : OvtpRedirectHost();
    SetNotifyWindow(0, nullptr, 0, 0);
    SetServer(address, ProxySettings());
    SetLogin(ZENTO_CString(GetLogin()), ZENTO_CString(GetPassword()));
    // Before the thread first runs: the first list is laid over with them.
    OpenWaitingChanges();
    // While a stop runs, the connection waits for its end, on the same thread.
    if (RunAfterStop()) {
        connectionStage = ImStageConnecting;
    } else if (!IsRunning()) {
        // Connecting from this moment, not only once the thread has run:
        // the screens that look now must not see the session idle.
        connectionStage = ImStageConnecting;
        Start();
    }
    return 0;
}

void CVelotakConnectionThread::GoOffline() {
    m_offlineChosen = true;
    connected = false;
    disconnectReason = ImDisconnectByUser;
    connectionStage = ImStageIdle;
    SignalEvent(ImEventConnectionStateChanged);
    BeginStop();
    SetAllContactsOffline();
}

int CVelotakConnectionThread::Disconnect() {
    connected = false;
    disconnectReason = ImDisconnectByUser;
    connectionStage = ImStageIdle;
    SignalEvent(ImEventConnectionStateChanged);
    Stop();
    SetAllContactsOffline();
    return 0;
}

void CVelotakConnectionThread::SetStatus(StatusList newStatus) {
    if (newStatus.empty()) {
        return;
    }
    CImProtocol::SetStatus(newStatus);
    if (newStatus.front().id == ImStatusOffline) {
        // A session still connecting is stopped too, or it would log in
        // after the user chose to be offline.
        if (connected || IsRunning()) {
            GoOffline();
        }
        return;
    }
    if (connected) {
        SendStatus();
    } else {
        Connect(nullptr);
    }
    StatusList stored = GetStatus();
    if (stored.size() > 1) {
        SendMicroblogText(ZENTO_CString(stored[1].text));
    }
}

size_t CVelotakConnectionThread::QueuedPacketCount() {
    sendQueue.Enter();
    size_t count = sendQueue.items.size();
    sendQueue.Leave();
    return count;
}
