#pragma once
// The protocol-neutral base of every account's session: the session's socket,
// its thread with the stop and finished events, the server with its proxy,
// the login, and the queue of outgoing requests. It fixes the order of the
// thread's steps (network check, initialise, connect, process); the sessions
// replace the steps.
#include <atomic>
#include <cstdint>

#include "foundation/MessageQueue.h"
#include "foundation/ProxySettings.h"
#include "foundation/ZENTO_CCriticalSection.h"
#include "foundation/ZENTO_CObject.h"
#include "foundation/ZENTO_CSocketConnection.h"
#include "foundation/ZENTO_CString.h"
#include "platform/Kernel.h"

class ZENTO_CIMMessage;

// Receiver of the records that SendEvent hands out synchronously. The
// foundation has no windows: a higher layer that wants the records
// implements this and hands it in as the notify window.
class INotifyWindow {
public:
    virtual std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam) = 0;

protected:
    ~INotifyWindow() = default;
};

class ZENTO_CIMConnectionThread : public ZENTO_CSocketConnection, public ZENTO_CObject {
public:
    static constexpr platform::DWORD kStopWaitMs = 5000;
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr platform::DWORD kNetworkRequestTimeoutMs = 25000;

    ZENTO_CIMConnectionThread();
    // Stops the thread and waits for it however long it takes: nothing it
    // uses may go while it runs. A derived session must call
    // StopAndWaitForThread from its own destructor, since its parts are gone
    // before this one runs.
    ~ZENTO_CIMConnectionThread() override;

    virtual int PostEvent(ZENTO_CIMMessage* record);
    virtual std::intptr_t SendEvent(ZENTO_CIMMessage* record);
    virtual int Run();
    virtual void SetNotifyWindow(std::int32_t value, INotifyWindow* window, std::uint32_t message,
                                 std::int32_t sourceId);
    virtual void SetServer(ZENTO_CString address, ProxySettings proxy);
    virtual void SetLogin(ZENTO_CString login, ZENTO_CString password);
    virtual void SetOptions(std::uint32_t flags);
    virtual int Start();
    virtual int Stop();
    virtual int IsRunning();
    virtual int CloseConnection();
    virtual int Initialize();
    virtual int ConnectToServer();
    virtual int OnConnectResult(int result);
    virtual int Process();
    virtual void OnThreadExit();
    // Asked each time Run has returned, under the same lock as Start and
    // IsRunning, so that a start asked for at the moment the thread gives up
    // is never lost: either the thread sees the wish here and runs again,
    // or the caller finds it gone and starts a new one. Ends by default.
    virtual bool RunAgain();
    virtual int EstablishNetworkConnection();
    virtual void QueueMessage(ZENTO_CIMMessage* record);

    // Non-virtual: forgets the thread, the login and the queued requests and
    // puts the time-outs and the socket back to their defaults.
    void Reset();

    // Copies taken under the lock.
    ZENTO_CString GetServer();
    ProxySettings GetProxy();
    ZENTO_CString GetLogin();
    ZENTO_CString GetPassword();

    platform::HANDLE GetStopEvent() const { return stopEvent_; }
    platform::HANDLE GetFinishedEvent() const { return finishedEvent_; }
    bool StopRequested() const;
    // Sets the stop event without waiting; Stop or StopAndWaitForThread
    // waits for the thread afterwards.
    void RequestThreadStop();
    // Asks the thread to end and returns at once, so that whoever asked
    // goes on while the thread ends in its own time. False when no thread
    // runs. Unlike the stops above it may be followed by RunAfterStop.
    bool BeginStop();
    // A start asked for while a stop that BeginStop began is under way: the
    // same thread runs again once that stop is over. False when no such stop
    // is under way: the caller starts a thread itself. Stop,
    // RequestThreadStop and StopAndWaitForThread take the wish back.
    bool RunAfterStop();
    // Whether a stop that BeginStop began is under way.
    bool StopBegun();

    std::atomic<platform::DWORD> stopWait{kStopWaitMs};
    std::atomic<int> directConnectTimeout{kConnectTimeoutMs};
    std::atomic<int> proxyConnectTimeout{kConnectTimeoutMs};
    std::atomic<std::int32_t> sourceId{0};  // set on the GUI thread, read by every packet builder
    MessageQueue sendQueue;

protected:
    // Sets the stop event and waits for the thread without a limit, then
    // resets like a successful Stop. For destructors.
    void StopAndWaitForThread();

private:
    static platform::DWORD ThreadProc(void* parameter);
    // Waits for a thread that has already said it is finished to be gone,
    // and lets go of its handle. Called on the owner's side only.
    void JoinEndedThread();
    // Under stateLock_, once Run has returned: whether a run was asked for
    // after a begun stop, which then is over (the stop event is reset).
    bool TakeRunAfterStop();
    // Under stateLock_: the stop asked now ends the thread for good.
    void MakeStopFinal();

    platform::HANDLE thread_ = nullptr;  // guarded by stateLock_
    platform::DWORD threadId_ = 0;       // guarded by stateLock_
    platform::HANDLE endedThread_ =
        nullptr;  // handle of a thread that cleared thread_; owner side only
    platform::HANDLE stopEvent_;
    platform::HANDLE finishedEvent_;
    // Ties the thread's "I am done" (whether to run again, handle cleared)
    // into one step against Start and IsRunning.
    ZENTO_CCriticalSection stateLock_;
    // Guarded by stateLock_: the stop under way came from BeginStop, and a
    // run is asked for once it is over.
    bool stopBegun_ = false;
    bool runAfterStop_ = false;

    ZENTO_CCriticalSection settingsLock_;  // guards the four fields below
    ProxySettings proxy_;
    ZENTO_CString server_;
    ZENTO_CString login_;
    ZENTO_CString password_;

    std::int32_t notifyValue_ = 0;
    INotifyWindow* notifyWindow_ = nullptr;
    std::uint32_t notifyMessage_ = 0;
};
