/*
 * Turns a host text into an IPv4 socket address and rebuilds URLs with another port. Without an
 * abort event the name is resolved on the calling thread; with one, LookUp starts a worker thread
 * and waits for its done event, the abort event or the time-out. The lookup object is shared by
 * both threads and counted, so the caller can walk away while the worker is still inside the
 * resolver.
 */
#include "foundation/SocketResolve.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/HostUrl.h"
#include "platform/CodePage.h"
#include "platform/Kernel.h"
#include "platform/Resolver.h"

namespace {

// Uses malloc because the destructor gives host and result back with free; null when memory runs
// out.
char* CopyText(const char* text) {
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

std::string ToAnsi(ZENTO_CString text) {
    return std::string(text.GetMultiByte(platform::CP_ACP));
}

// The host of the lookup, or the dotted address it found: 1 resolved, 0 not,
// -1 when the abort event ended the wait.
int LookUp(const ZENTO_CString& host, platform::HANDLE abortEvent, std::uint32_t* address) {
    ZENTO_CAsyncSockCalls* lookup = ZENTO_CAsyncSockCalls::StartGetHostByName(host);
    if (lookup == nullptr) {
        return 0;
    }
    platform::HANDLE handles[2] = {lookup->doneEvent, abortEvent};
    // Without an abort event only the first handle is waited on, so the null one is never passed
    // as valid.
    platform::DWORD count = abortEvent != nullptr ? 2 : 1;
    platform::DWORD waited =
        platform::WaitForMultipleObjects(count, handles, platform::FALSE, kLookupTimeoutMs);
    // A time-out leaves this at 0, so the caller sees it as a name that was not found.
    int outcome = 0;
    if (waited == platform::WAIT_OBJECT_0 + 1) {
        outcome = -1;
    } else if (waited == platform::WAIT_OBJECT_0 && lookup->result != nullptr) {
        // result may be read only after the done event, since the worker writes it before setting
        // that event.
        outcome = platform::ParseIPv4(lookup->result, address) ? 1 : 0;
    }
    // Skipped after a time-out or an abort: the worker may still be resolving, and waiting for it
    // would hold up the caller who gave up.
    if (waited == platform::WAIT_OBJECT_0) {
        lookup->WaitForWorkerRelease(1000);
    }
    lookup->Release();
    return outcome;
}

}  // namespace

ZENTO_CAsyncSockCalls::ZENTO_CAsyncSockCalls()
    : operation(OperationGetHostByName), doneEvent(nullptr), host(nullptr), result(nullptr) {}

ZENTO_CAsyncSockCalls::~ZENTO_CAsyncSockCalls() {
    std::free(host);
    std::free(result);
    if (doneEvent != nullptr) {
        platform::CloseHandle(doneEvent);
    }
}

ZENTO_CAsyncSockCalls* ZENTO_CAsyncSockCalls::StartGetHostByName(ZENTO_CString hostText) {
    auto* lookup = new (std::nothrow) ZENTO_CAsyncSockCalls();
    if (lookup == nullptr) {
        return nullptr;
    }
    lookup->host = CopyText(hostText.GetMultiByte(platform::CP_ACP));
    lookup->doneEvent = platform::CreateEvent(nullptr, platform::FALSE, platform::FALSE, nullptr);
    platform::HANDLE thread = nullptr;
    if (lookup->host != nullptr && lookup->doneEvent != nullptr) {
        thread =
            platform::CreateThread(nullptr, 0, &ZENTO_CAsyncSockCalls::Worker, lookup, 0, nullptr);
    }
    // Deleted directly, not released: the count starts at 2 for a worker that never came to be, so
    // one Release would leave it at 1 and leak the object.
    if (thread == nullptr) {
        delete lookup;
        return nullptr;
    }
    // Closing the handle does not stop the thread; its end is followed through the event and the
    // count.
    platform::CloseHandle(thread);
    return lookup;
}

void ZENTO_CAsyncSockCalls::Release() {
    // fetch_sub returns the count before the subtraction, so of the two holders just the one that
    // finds 1 deletes.
    if (references_.fetch_sub(1) == 1) {
        delete this;
    }
}

void ZENTO_CAsyncSockCalls::WaitForWorkerRelease(unsigned int limitMs) {
    platform::DWORD start = platform::GetTickCount();
    // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    while (references_.load() > 1 && platform::GetTickCount() - start < limitMs) {
        platform::Sleep(0);
    }
}

platform::DWORD ZENTO_CAsyncSockCalls::Worker(void* parameter) {
    auto* lookup = static_cast<ZENTO_CAsyncSockCalls*>(parameter);
    std::uint32_t address = 0;
    if (lookup->operation == OperationGetHostByName &&
        platform::ResolveIPv4(lookup->host, &address)) {
        std::string dotted = platform::FormatIPv4(address);
        if (!dotted.empty()) {
            lookup->result = CopyText(dotted.c_str());
        }
    }
    // The event must be set before the release, which may delete the object and close the event
    // with it.
    platform::SetEvent(lookup->doneEvent);
    lookup->Release();
    return 0;
}

// When this returns 0, no output has been written. When it returns 1 with outResolved 0, family
// and port are filled in but sin_addr is left as it was, so check outResolved before using the
// address.
int ResolveHostAddress(const ZENTO_CString& hostText, ZENTO_CString& outText,
                       unsigned short* outPort, sockaddr_in* outAddress, int* outResolved,
                       int resolve, platform::HANDLE abortEvent) {
    std::vector<char16_t> hostBuffer(static_cast<size_t>(hostText.GetLength()) + 1, u'\0');
    if (hostText.IsEmpty() || !GetHostFromUrl(hostText.GetText(), hostBuffer.data()) ||
        hostBuffer[0] == 0) {
        return 0;
    }
    ZENTO_CString host(hostBuffer.data());
    // 80 stands unless GetPortFromAddress stores another value.
    unsigned short port = 80;
    GetPortFromAddress(hostText.GetText(), &port);

    std::uint32_t address = 0;
    // A dotted address needs no lookup and counts as resolved even when resolve is 0.
    if (IsIpAddress(host.GetText()) && platform::ParseIPv4(ToAnsi(host).c_str(), &address)) {
        outAddress->sin_addr.s_addr = address;
        *outResolved = 1;
        outText = host;
    } else if (!resolve) {
        *outResolved = 0;
        outText = host;
    } else if (abortEvent == nullptr) {
        bool found = platform::ResolveIPv4(ToAnsi(host).c_str(), &address);
        std::string dotted = found ? platform::FormatIPv4(address) : std::string();
        *outResolved = found ? 1 : 0;
        if (found)
            outAddress->sin_addr.s_addr = address;
        outText = dotted.empty() ? host : ZENTO_CString(dotted.c_str());
    } else {
        int outcome = LookUp(host, abortEvent, &address);
        // Only an abort fails the call; a name not found or timed out goes on with the host text.
        if (outcome < 0) {
            return 0;
        }
        *outResolved = outcome;
        if (outcome == 1) {
            outAddress->sin_addr.s_addr = address;
            outText = ZENTO_CString(platform::FormatIPv4(address).c_str());
        } else {
            outText = host;
        }
    }
    *outPort = port;
    outAddress->sin_family = AF_INET;
    outAddress->sin_port = htons(port);
    std::memset(outAddress->sin_zero, 0, sizeof outAddress->sin_zero);
    return 1;
}

ZENTO_CString SetUrlPort(const ZENTO_CString& url, int port) {
    if (url.IsEmpty()) {
        return ZENTO_CString();
    }
    std::vector<char16_t> host(static_cast<size_t>(url.GetLength()) + 2, u'\0');
    std::vector<char16_t> path(static_cast<size_t>(url.GetLength()) + 2, u'\0');
    if (!GetHostFromUrl(url.GetText(), host.data()) ||
        !GetPathFromUrl(url.GetText(), path.data())) {
        return ZENTO_CString();
    }
    int schemeEnd = url.Find(u"://");
    ZENTO_CString result = schemeEnd >= 0 ? url.Left(schemeEnd + 3) : ZENTO_CString();
    result += host.data();
    ZENTO_CString portText;
    portText.Format(u":%d", port);
    result += portText;
    if (std::u16string(path.data()) != u"/") {
        result += path.data();
    }
    return result;
}
