/*
 * Runs a session on a thread of its own and lets others start, stop and feed it. Start creates the
 * thread, whose ThreadProc calls Run: initialise, connect, report the result, then Process until
 * it returns. Stop and the destructor set the stop event and wait for the finished event. Many of
 * the virtual methods are plain defaults for a derived session to replace. Settings pass between
 * threads as copies under threadLock.
 */
#include "ovtp/OvtpThreadBase.h"

#include "foundation/ZENTO_CIMMessage.h"

using namespace platform;

OvtpThreadBase::OvtpThreadBase()
    : stopEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      finishedEvent(CreateEvent(nullptr, TRUE, TRUE, nullptr)) {
    Reset();
}

OvtpThreadBase::~OvtpThreadBase() {
    if (running_) {
        SetEvent(stopEvent);
        WaitForThreadEnd();
    }
    Reset();
    Close();
    CloseHandle(stopEvent);
    CloseHandle(finishedEvent);
}

void OvtpThreadBase::PostEvent(ZENTO_CIMMessage&) {}

// OnConnectResult gets 1 after a connection and 2 after a failed one; a failed Initialize ends the
// run without any report.
int OvtpThreadBase::Run() {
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

void OvtpThreadBase::SetServer(const ZENTO_CString& address, const ProxySettings& proxySettings) {
    ZENTO_CAutoCriticalSection guard(&threadLock);
    server = address;
    proxy = proxySettings;
}

void OvtpThreadBase::SetLogin(const ZENTO_CString& loginText, const ZENTO_CString& passwordText) {
    ZENTO_CAutoCriticalSection guard(&threadLock);
    loginText_ = loginText;
    passwordText_ = passwordText;
}

void OvtpThreadBase::SetOptions(int) {}

int OvtpThreadBase::Start() {
    // The lock is held across the creation so that the new thread cannot
    // clear its handle before it has been stored.
    ZENTO_CAutoCriticalSection guard(&threadLock);
    if (running_) {
        return 0;
    }
    // Both events are manual reset, so marks left from the last run would stop the new thread at
    // once or make a wait for it return early.
    ResetEvent(stopEvent);
    ResetEvent(finishedEvent);
    running_ = true;
    DWORD id = 0;
    thread_ = CreateThread(nullptr, 0, &OvtpThreadBase::ThreadProc, this, 0, &id);
    if (thread_ == nullptr) {
        // Undoes the marks set above; without the finished event a waiter would block forever.
        running_ = false;
        SetEvent(finishedEvent);
        return 0;
    }
    threadId = id;
    return 1;
}

DWORD OvtpThreadBase::ThreadProc(void* parameter) {
    auto* self = static_cast<OvtpThreadBase*>(parameter);
    self->EstablishNetworkConnection();
    DWORD result = static_cast<DWORD>(self->Run());
    self->OnThreadExit();
    // The handle moves to a local variable because it is closed after self may no longer be
    // touched.
    HANDLE handle = nullptr;
    {
        ZENTO_CAutoCriticalSection guard(&self->threadLock);
        handle = self->thread_;
        self->thread_ = nullptr;
        self->threadId = 0;
        self->running_ = false;
    }
    // The object may be gone as soon as the finished event is set.
    SetEvent(self->finishedEvent);
    CloseHandle(handle);
    return result;
}

// On a time-out the stop event stays set, so the thread is still asked to end. After a successful
// wait Reset clears the credentials, and SetLogin is needed before the next Start.
int OvtpThreadBase::Stop() {
    if (!running_) {
        return 1;
    }
    SetEvent(stopEvent);
    if (WaitForSingleObject(finishedEvent, stopWait) != WAIT_OBJECT_0) {
        return 0;
    }
    ResetEvent(stopEvent);
    Reset();
    return 1;
}

void OvtpThreadBase::WaitForThreadEnd() {
    while (running_ && WaitForSingleObject(finishedEvent, INFINITE) != WAIT_OBJECT_0) {
    }
}

int OvtpThreadBase::IsRunning() { return running_ ? 1 : 0; }

int OvtpThreadBase::CloseConnection() {
    Close();
    return 1;
}

int OvtpThreadBase::Initialize() { return 1; }

int OvtpThreadBase::ConnectToServer() {
    ZENTO_CString address;
    ProxySettings proxyCopy;
    {
        // Copies are taken so that threadLock is not held while connecting, which may last as long
        // as the time-outs.
        ZENTO_CAutoCriticalSection guard(&threadLock);
        address = server;
        proxyCopy = proxy;
    }
    Close();
    Create(0, stopEvent, INVALID_SOCKET, 0);
    return ConnectThroughProxy(proxyCopy, address.GetText(), directConnectTimeout, proxyConnectTimeout, 0);
}

int OvtpThreadBase::OnConnectResult(int) { return 1; }

int OvtpThreadBase::Process() { return 0; }

void OvtpThreadBase::OnThreadExit() {}

// Linux keeps its data connection up by itself; there is nothing to request.
int OvtpThreadBase::EstablishNetworkConnection() { return 1; }

void OvtpThreadBase::QueueMessage(ZENTO_CIMMessage* record) {
    if (record == nullptr) {
        return;
    }
    record->queued = 1;
    sendQueue.Enter();
    sendQueue.items.push_back(record);
    sendQueue.Leave();
}

// Server and proxy are kept, unlike the credentials. Records still queued are deleted, as the
// queue owns them.
void OvtpThreadBase::Reset() {
    {
        ZENTO_CAutoCriticalSection guard(&threadLock);
        loginText_.Empty();
        passwordText_.Empty();
    }
    stopWait = 5000;
    directConnectTimeout = 10000;
    proxyConnectTimeout = 10000;
    sendQueue.Enter();
    for (ZENTO_CIMMessage* record : sendQueue.items) {
        delete record;
    }
    sendQueue.items.clear();
    sendQueue.Leave();
}

ZENTO_CString OvtpThreadBase::GetLoginText() {
    ZENTO_CAutoCriticalSection guard(&threadLock);
    return loginText_;
}

ZENTO_CString OvtpThreadBase::GetPasswordText() {
    ZENTO_CAutoCriticalSection guard(&threadLock);
    return passwordText_;
}

ProxySettings OvtpThreadBase::GetProxy() {
    ZENTO_CAutoCriticalSection guard(&threadLock);
    return proxy;
}
