#pragma once
// Host name lookups that a caller can give up on, and the turning of a host
// text into an IPv4 socket address.
#include <atomic>

#include "foundation/ZENTO_CString.h"
#include "platform/Kernel.h"
#include "platform/SocketAddress.h"

// One lookup on a thread of its own. The caller and the worker each hold a
// reference; whichever lets go last frees it, so a lookup given up on (time
// -out or stop) is freed when its worker is done with it, never before.
class ZENTO_CAsyncSockCalls {
public:
    enum { OperationGetHostByName = 1 };

    // Null when the lookup could not be started.
    static ZENTO_CAsyncSockCalls* StartGetHostByName(ZENTO_CString host);
    virtual ~ZENTO_CAsyncSockCalls();

    // The caller's reference: after this the object must not be touched.
    void Release();
    // After the done event: the worker lets go right after setting it; wait
    // for that so the caller's release is the last and nothing outlives it.
    void WaitForWorkerRelease(unsigned int limitMs);

    int operation;
    platform::HANDLE doneEvent;  // auto-reset, set when the worker is done
    char* host;                  // malloc'd
    char* result;                // malloc'd dotted address; null: not found

private:
    ZENTO_CAsyncSockCalls();
    static platform::DWORD Worker(void* parameter);
    std::atomic<int> references_{2};
};

constexpr platform::DWORD kLookupTimeoutMs = 20000;

// 1, or 0 when the text holds no host or the abort event ended the lookup.
// outText gets the dotted address when resolved, else the host itself.
int ResolveHostAddress(const ZENTO_CString& hostText, ZENTO_CString& outText,
                       unsigned short* outPort, sockaddr_in* outAddress, int* outResolved,
                       int resolve, platform::HANDLE abortEvent);

ZENTO_CString SetUrlPort(const ZENTO_CString& url, int port);
