/*
 * Runs a session on a thread of its own and lets the owner start, stop and restart it from
 * outside. Start creates the thread, ThreadProc calls Run for as long as another run is wanted,
 * and Run initialises, connects and processes. The stop event carries the wish to end and also
 * interrupts the socket's waits; the finished event reports the end back. Decisions about the
 * thread handle are taken under stateLock_, so a thread that gives up and a caller that starts one
 * cannot miss each other. The owner waits for the thread before Reset, which closes the socket the
 * thread uses.
 */
#include "foundation/ZENTO_CIMConnectionThread.h"

#include "foundation/ZENTO_CIMMessage.h"
#include "platform/Network.h"

using namespace platform;

// Both events are manual-reset, so one SetEvent is seen by all later waits until ResetEvent. The
// finished event starts out set: no thread runs yet, so a wait for its end returns at once.
ZENTO_CIMConnectionThread::ZENTO_CIMConnectionThread()
    : stopEvent_(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      finishedEvent_(CreateEvent(nullptr, TRUE, TRUE, nullptr)) {
    Reset();
}

ZENTO_CIMConnectionThread::~ZENTO_CIMConnectionThread() {
    StopAndWaitForThread();
    // StopAndWaitForThread resets only when it found a thread running; this call covers the other
    // case, such as requests queued before any Start.
    Reset();
    CloseHandle(stopEvent_);
    CloseHandle(finishedEvent_);
}

int ZENTO_CIMConnectionThread::PostEvent(ZENTO_CIMMessage*) {
    return 0;
}

// The receiver gets the record's address as lParam, and its answer is returned as it comes. The
// call is synchronous and the record is not freed here.
std::intptr_t ZENTO_CIMConnectionThread::SendEvent(ZENTO_CIMMessage* record) {
    if (record == nullptr) {
        return 0;
    }
    record->sourceId = sourceId;
    record->queued = 0;
    // A message to no window is answered with 0, as the system does.
    if (notifyWindow_ == nullptr) {
        return 0;
    }
    return notifyWindow_->SendMessage(notifyMessage_, 0, reinterpret_cast<std::intptr_t>(record));
}

// OnConnectResult hears 1 for a connection and 2 for a failed one; a failed Initialize is not
// reported through it. The result of the last run becomes the thread's exit code.
int ZENTO_CIMConnectionThread::Run() {
    if (!Initialize()) {
        return 0;
    }
    if (ConnectToServer()) {
        OnConnectResult(1);
        return Process();
    }
    OnConnectResult(2);
    return 0;
}

void ZENTO_CIMConnectionThread::SetNotifyWindow(std::int32_t value, INotifyWindow* window,
                                                std::uint32_t message, std::int32_t source) {
    notifyValue_ = value;
    notifyWindow_ = window;
    notifyMessage_ = message;
    sourceId = source;
}

// A connect under way keeps the copies it took at its start, so a new address counts from the next
// ConnectToServer.
void ZENTO_CIMConnectionThread::SetServer(ZENTO_CString address, ProxySettings proxy) {
    ZENTO_CAutoCriticalSection guard(&settingsLock_);
    server_ = address;
    proxy_ = proxy;
}

void ZENTO_CIMConnectionThread::SetLogin(ZENTO_CString login, ZENTO_CString password) {
    ZENTO_CAutoCriticalSection guard(&settingsLock_);
    login_ = login;
    password_ = password;
}

void ZENTO_CIMConnectionThread::SetOptions(std::uint32_t) {}

// Returns 1 only when a new thread was created; 0 means that one is running already or that the
// system refused.
int ZENTO_CIMConnectionThread::Start() {
    ZENTO_CAutoCriticalSection guard(&stateLock_);
    if (thread_ != nullptr) {
        return 0;
    }
    // The previous thread has set its finished event for the last time once
    // it is gone; only then may the events be reused.
    JoinEndedThread();
    stopBegun_ = false;
    runAfterStop_ = false;
    // Cleared before the thread exists: a stop event left set would end the new session at its
    // first wait, and a finished event left set would let Stop go on while the thread still runs.
    ResetEvent(stopEvent_);
    ResetEvent(finishedEvent_);
    DWORD id = 0;
    // stateLock_ is held across the creation, so even a thread that fails at once cannot move
    // thread_ to endedThread_ before the handle is stored.
    thread_ = CreateThread(nullptr, 0, &ZENTO_CIMConnectionThread::ThreadProc, this, 0, &id);
    if (thread_ == nullptr) {
        // No thread will set it now, and a waiter on the finished event would hang.
        SetEvent(finishedEvent_);
        return 0;
    }
    threadId_ = id;
    return 1;
}

// Returns 0 when the thread outlasts stopWait, and then nothing is reset. After a successful stop
// of a running thread the login, the queue and changed time-outs are gone, while server and proxy
// remain.
int ZENTO_CIMConnectionThread::Stop() {
    {
        // The lock is let go before the wait below, because the thread needs it for its last step;
        // holding it would block the thread until the time-out.
        ZENTO_CAutoCriticalSection guard(&stateLock_);
        if (thread_ == nullptr) {
            JoinEndedThread();
            return 1;
        }
        MakeStopFinal();
    }
    SetEvent(stopEvent_);
    if (WaitForSingleObject(finishedEvent_, stopWait.load()) != WAIT_OBJECT_0) {
        // The stop event stays set: the thread ends at its next wait.
        return 0;
    }
    {
        ZENTO_CAutoCriticalSection guard(&stateLock_);
        // The finished event is set shortly before the thread function returns; the join closes
        // that gap before Reset.
        JoinEndedThread();
    }
    ResetEvent(stopEvent_);
    Reset();
    return 1;
}

void ZENTO_CIMConnectionThread::RequestThreadStop() {
    ZENTO_CAutoCriticalSection guard(&stateLock_);
    MakeStopFinal();
    SetEvent(stopEvent_);
}

// The event and the flag together tell the cases apart: event set and stopBegun_ true is an
// earlier BeginStop, which may still be followed by a restart; event set and stopBegun_ false is a
// final stop.
bool ZENTO_CIMConnectionThread::BeginStop() {
    ZENTO_CAutoCriticalSection guard(&stateLock_);
    if (thread_ == nullptr) {
        return false;
    }
    // A start asked before is taken back: the last wish is to be offline.
    runAfterStop_ = false;
    // A final stop already under way stays final.
    if (!StopRequested()) {
        stopBegun_ = true;
    }
    SetEvent(stopEvent_);
    return true;
}

bool ZENTO_CIMConnectionThread::RunAfterStop() {
    ZENTO_CAutoCriticalSection guard(&stateLock_);
    if (thread_ == nullptr || !stopBegun_) {
        return false;
    }
    // Only the wish is noted. The stop event stays set, so the current run ends first and
    // ThreadProc then picks the wish up.
    runAfterStop_ = true;
    return true;
}

bool ZENTO_CIMConnectionThread::StopBegun() {
    ZENTO_CAutoCriticalSection guard(&stateLock_);
    return thread_ != nullptr && stopBegun_;
}

bool ZENTO_CIMConnectionThread::TakeRunAfterStop() {
    if (!runAfterStop_) {
        return false;
    }
    runAfterStop_ = false;
    stopBegun_ = false;
    // Without this the next Run would meet the old stop at its first wait.
    ResetEvent(stopEvent_);
    return true;
}

void ZENTO_CIMConnectionThread::MakeStopFinal() {
    stopBegun_ = false;
    runAfterStop_ = false;
}

void ZENTO_CIMConnectionThread::StopAndWaitForThread() {
    bool running = false;
    {
        ZENTO_CAutoCriticalSection guard(&stateLock_);
        running = thread_ != nullptr;
        MakeStopFinal();
    }
    if (running) {
        SetEvent(stopEvent_);
        // stopWait is no limit here: when it runs out, the second wait goes on until the thread
        // reports its end.
        if (WaitForSingleObject(finishedEvent_, stopWait.load()) != WAIT_OBJECT_0) {
            WaitForSingleObject(finishedEvent_, INFINITE);
        }
    }
    {
        ZENTO_CAutoCriticalSection guard(&stateLock_);
        // Needed even when running is false: a thread that has cleared thread_ may still be in
        // OnThreadExit.
        JoinEndedThread();
    }
    if (running) {
        ResetEvent(stopEvent_);
        Reset();
    }
}

void ZENTO_CIMConnectionThread::JoinEndedThread() {
    if (endedThread_ == nullptr) {
        return;
    }
    // The thread has nothing left to do but return.
    WaitForSingleObject(endedThread_, INFINITE);
    CloseHandle(endedThread_);
    endedThread_ = nullptr;
}

int ZENTO_CIMConnectionThread::IsRunning() {
    ZENTO_CAutoCriticalSection guard(&stateLock_);
    return thread_ != nullptr ? 1 : 0;
}

int ZENTO_CIMConnectionThread::CloseConnection() {
    Close();
    return 1;
}

int ZENTO_CIMConnectionThread::Initialize() {
    return 1;
}

int ZENTO_CIMConnectionThread::ConnectToServer() {
    ZENTO_CString server = GetServer();
    ProxySettings proxy = GetProxy();
    CloseConnection();
    // The stop event is the socket's abort event, so a Stop ends every wait
    // of the connect, the handshakes and the lookups at once.
    if (!Create(0, stopEvent_, INVALID_SOCKET, 0)) {
        return 0;
    }
    return ConnectThroughProxy(proxy, server.GetText(), directConnectTimeout.load(),
                               proxyConnectTimeout.load(), 0);
}

int ZENTO_CIMConnectionThread::OnConnectResult(int) {
    return 1;
}

int ZENTO_CIMConnectionThread::Process() {
    return 0;
}

void ZENTO_CIMConnectionThread::OnThreadExit() {}

bool ZENTO_CIMConnectionThread::RunAgain() {
    return false;
}

int ZENTO_CIMConnectionThread::EstablishNetworkConnection() {
    DWORD flags = 0;
    if (!InternetGetConnectedState(&flags, 0)) {
        return 1;
    }
    // Asks the connection manager for a link to the Internet and waits up to 25000 ms. Both the
    // call's result and the reported status must be good for a 1.
    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof info;
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = CONNMGR_FLAG_PROXY_HTTP;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    info.guidDestNet = IID_DestNetInternet;
    HANDLE connection = nullptr;
    DWORD status = 0;
    // The connection stays requested for the life of the process.
    HRESULT result =
        ConnMgrEstablishConnectionSync(&info, &connection, kNetworkRequestTimeoutMs, &status);
    return result == S_OK && status == CONNMGR_STATUS_CONNECTED ? 1 : 0;
}

void ZENTO_CIMConnectionThread::QueueMessage(ZENTO_CIMMessage* record) {
    if (record == nullptr) {
        return;
    }
    // Marked before it goes in, since another thread may take the record as soon as the lock is
    // free. From then on the queue owns it, and Reset deletes what is left.
    record->queued = 1;
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    sendQueue.items.push_back(record);
}

void ZENTO_CIMConnectionThread::Reset() {
    {
        ZENTO_CAutoCriticalSection guard(&settingsLock_);
        login_.Empty();
        password_.Empty();
    }
    stopWait.store(kStopWaitMs);
    directConnectTimeout.store(kConnectTimeoutMs);
    proxyConnectTimeout.store(kConnectTimeoutMs);
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        for (ZENTO_CIMMessage* record : sendQueue.items) {
            delete record;
        }
        sendQueue.items.clear();
    }
    // No thread runs here; a socket left open would only leak.
    Close();
}

ZENTO_CString ZENTO_CIMConnectionThread::GetServer() {
    ZENTO_CAutoCriticalSection guard(&settingsLock_);
    return server_;
}

ProxySettings ZENTO_CIMConnectionThread::GetProxy() {
    ZENTO_CAutoCriticalSection guard(&settingsLock_);
    return proxy_;
}

ZENTO_CString ZENTO_CIMConnectionThread::GetLogin() {
    ZENTO_CAutoCriticalSection guard(&settingsLock_);
    return login_;
}

ZENTO_CString ZENTO_CIMConnectionThread::GetPassword() {
    ZENTO_CAutoCriticalSection guard(&settingsLock_);
    return password_;
}

bool ZENTO_CIMConnectionThread::StopRequested() const {
    // A wait of 0 ms only polls, and a manual-reset event is not cleared by it.
    return WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0;
}

DWORD ZENTO_CIMConnectionThread::ThreadProc(void* parameter) {
    auto* self = static_cast<ZENTO_CIMConnectionThread*>(parameter);
    // The check's result does not matter: the session goes on either way.
    self->EstablishNetworkConnection();
    int result = 0;
    for (bool again = true; again;) {
        result = self->Run();
        ZENTO_CAutoCriticalSection guard(&self->stateLock_);
        again = self->RunAgain();
        // TakeRunAfterStop stands first on purpose: behind a true again, || would skip it and
        // leave the stop event set for the next run.
        again = self->TakeRunAfterStop() || again;
        if (!again) {
            // The handle is passed on instead of closed, so that the owner's side can still wait
            // for this thread.
            self->endedThread_ = self->thread_;
            self->thread_ = nullptr;
            self->threadId_ = 0;
        }
    }
    // Gone for Start and IsRunning already; a new start waits for this
    // thread to have ended (JoinEndedThread), so the finished event it sets
    // last cannot end a new start.
    self->OnThreadExit();
    SetEvent(self->finishedEvent_);
    return static_cast<DWORD>(result);
}
