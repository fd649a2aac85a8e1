// The chat server's address comes from a redirect server: one line of
// "address:port" items that it sends to whoever connects.
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/ConnectCache.h"
#include "foundation/HostUrl.h"
#include "foundation/SocketResolve.h"
#include "foundation/TextFunctions.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/OvtpSessionConfig.h"

using namespace platform;

namespace {
constexpr int kRedirectLineMax = 50000;
constexpr DWORD kRedirectConnectMs = 5000;
constexpr DWORD kRedirectProxyConnectMs = 2000;
}  // namespace

ZENTO_CString CVelotakConnectionThread::ParseRedirectLine(const char* line) {
    ZENTO_CString text(line);
    ZENTO_CString kept;
    const int count = GetTokenCount(text, u";");
    for (int i = 0; i < count; ++i) {
        ZENTO_CString item = GetToken(text, u";", i);
        if (item.IsEmpty()) {
            continue;
        }
        std::vector<char16_t> host(static_cast<size_t>(item.GetLength()) + 1, u'\0');
        // Only addresses: a name would need a lookup that nothing here waits for.
        if (GetHostFromUrl(item.GetText(), host.data()) && IsIpAddress(host.data())) {
            kept += item;
            kept += u";";
        }
    }
    return kept;
}

// The dotted address of host, or host itself when the lookup gave none;
// false when the stop came first.
bool CVelotakConnectionThread::ResolveRedirectHost(ZENTO_CString& host, HANDLE stop) {
    if (stop != nullptr && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
        return false;
    }
    if (IsIpAddress(host.GetText())) {
        return true;  // nothing to look up
    }
    ZENTO_CAsyncSockCalls* lookup = ZENTO_CAsyncSockCalls::StartGetHostByName(host);
    if (lookup == nullptr) {
        ConnectCache::Instance().resolveNames = 0;
        return true;
    }
    // The stop comes first so that it wins over a lookup done at the same moment.
    HANDLE handles[2] = {stop, lookup->doneEvent};
    const bool withStop = stop != nullptr;
    const DWORD waited = WaitForMultipleObjects(withStop ? 2 : 1, withStop ? handles : handles + 1,
                                                FALSE, timings_.resolveWaitMs);
    const DWORD done = withStop ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0;
    bool stopped = withStop && waited == WAIT_OBJECT_0;
    if (!stopped && waited == done && lookup->result != nullptr) {
        host = ZENTO_CString(lookup->result);
    } else if (!stopped) {
        ConnectCache::Instance().resolveNames = 0;
    }
    // A lookup given up on finishes on its own thread and frees itself.
    lookup->Release();
    return !stopped;
}

ZENTO_CString CVelotakConnectionThread::BuildDefaultRedirectList(int proxyType, HANDLE stop) {
    ZENTO_CString host = OvtpRedirectHost();
    if (!ResolveRedirectHost(host, stop)) {
        return ZENTO_CString();
    }
    ZENTO_CString list;
    for (int port : OvtpRedirectPorts(proxyType)) {
        list.AppendFormat(u"%s:%d;", host.GetText(), port);
    }
    return list;
}

ZENTO_CString CVelotakConnectionThread::FetchServerAddress(const ProxySettings& proxySettings) {
    ZENTO_CString redirects = BuildDefaultRedirectList(proxySettings.type, GetStopEvent());
    if (redirects.IsEmpty()) {
        return ZENTO_CString();
    }
    const int count = GetTokenCount(redirects, u";");
    for (int i = 0; i < count; ++i) {
        ZENTO_CString item = GetToken(redirects, u";", i);
        if (item.IsEmpty()) {
            continue;
        }
        // A fresh socket for every redirect server: a failed connect leaves
        // its socket unusable for the next one.
        Close();
        if (!Create(0, GetStopEvent(), INVALID_SOCKET, 0)) {
            return ZENTO_CString();
        }
        if (!ConnectThroughProxy(proxySettings, item.GetText(), kRedirectConnectMs,
                                 kRedirectProxyConnectMs, 1)) {
            if (WaitForSingleObject(GetStopEvent(), 0) == WAIT_OBJECT_0) {
                return ZENTO_CString();
            }
            continue;
        }
        std::unique_ptr<char[]> line(new char[kRedirectLineMax + 1]());
        int got = ReceiveUntil(line.get(), kRedirectLineMax, "\n", 1, timings_.redirectReplyMs);
        if (got <= 0) {
            continue;
        }
        line[static_cast<size_t>(got)] = '\0';
        if (char* end = std::strchr(line.get(), '\n')) {
            *end = '\0';
        }
        if (char* end = std::strchr(line.get(), '\r')) {
            *end = '\0';
        }
        ZENTO_CString kept = ParseRedirectLine(line.get());
        if (!kept.IsEmpty()) {
            return kept;
        }
    }
    return ZENTO_CString();
}
