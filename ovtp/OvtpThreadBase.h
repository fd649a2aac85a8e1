#pragma once
// The protocol-neutral part of the session thread that the OVTP session
// needs: the thread with its stop and finished events, the server address,
// proxy and credentials, and the send queue. It follows the shape of the
// shared connection thread so that the session can move onto that one as a
// plain change of base class.
#include <atomic>

#include "foundation/MessageQueue.h"
#include "foundation/ProxySettings.h"
#include "foundation/ZENTO_CCriticalSection.h"
#include "foundation/ZENTO_CObject.h"
#include "foundation/ZENTO_CSocketConnection.h"
#include "foundation/ZENTO_CString.h"
#include "platform/Kernel.h"

class ZENTO_CIMMessage;

class OvtpThreadBase : public ZENTO_CSocketConnection, public ZENTO_CObject {
public:
    OvtpThreadBase();
    // The derived session stops its thread before its own parts go; this
    // only frees what is left.
    ~OvtpThreadBase() override;

    virtual void PostEvent(ZENTO_CIMMessage& record);
    virtual int Run();
    virtual void SetServer(const ZENTO_CString& address, const ProxySettings& proxySettings);
    virtual void SetLogin(const ZENTO_CString& loginText, const ZENTO_CString& passwordText);
    virtual void SetOptions(int flags);
    // 1 when started, 0 when a thread already runs.
    virtual int Start();
    // 1 when no thread runs afterwards, 0 when it did not end within the stop wait.
    virtual int Stop();
    virtual int IsRunning();
    virtual int CloseConnection();
    virtual int Initialize();
    virtual int ConnectToServer();
    virtual int OnConnectResult(int result);
    virtual int Process();
    virtual void OnThreadExit();
    virtual int EstablishNetworkConnection();
    // Takes ownership of the record.
    virtual void QueueMessage(ZENTO_CIMMessage* record);

    // Forgets the thread, empties credentials and the send queue, restores
    // the time-outs and the socket fields. Only while no thread runs.
    void Reset();

    ZENTO_CString GetLoginText();
    ZENTO_CString GetPasswordText();
    ProxySettings GetProxy();
    platform::HANDLE StopEvent() const { return stopEvent; }
    platform::HANDLE FinishedEvent() const { return finishedEvent; }
    // Waits for the finished event without a limit; the stop event must be set.
    void WaitForThreadEnd();

    std::atomic<platform::DWORD> threadId{0};
    std::atomic<int32_t> sourceId{0};
    std::atomic<platform::DWORD> stopWait{5000};
    std::atomic<platform::DWORD> directConnectTimeout{10000};
    std::atomic<platform::DWORD> proxyConnectTimeout{10000};
    MessageQueue sendQueue;

protected:
    ZENTO_CCriticalSection threadLock;  // guards server, proxy, login, password, thread
    ZENTO_CString server;
    ProxySettings proxy;

private:
    static platform::DWORD ThreadProc(void* parameter);

    ZENTO_CString loginText_;
    ZENTO_CString passwordText_;
    platform::HANDLE thread_ = nullptr;  // under threadLock
    std::atomic<bool> running_{false};
    platform::HANDLE stopEvent;      // manual reset
    platform::HANDLE finishedEvent;  // manual reset, set while no thread runs
};
