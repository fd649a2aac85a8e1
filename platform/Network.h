#pragma once
// The handheld's data-connection services: the connected-state test and the
// connection manager's synchronous request. A desktop host is always online,
// so both answer "connected" at once; tests can make the state "offline" or
// the request slow, and count the requests made.
#include <cstdint>

#include "platform/Kernel.h"

namespace platform {

struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// The Internet destination network {436EF144-B4FB-4863-A041-8F905A62C572}.
constexpr GUID IID_DestNetInternet = {
    0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};

constexpr DWORD CONNMGR_PARAM_GUIDDESTNET = 0x1;
constexpr DWORD CONNMGR_FLAG_PROXY_HTTP = 0x1;
constexpr DWORD CONNMGR_PRIORITY_USERINTERACTIVE = 0x8000;
constexpr DWORD CONNMGR_STATUS_CONNECTED = 0x10;
constexpr DWORD CONNMGR_STATUS_WAITINGCONNECTION = 0x40;

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

struct CONNMGR_CONNECTIONINFO {
    DWORD cbSize;
    DWORD dwParams;
    DWORD dwFlags;
    DWORD dwPriority;
    BOOL bExclusive;
    BOOL bDisabled;
    GUID guidDestNet;
    void* hWnd;
    std::uint32_t uMsg;
    std::intptr_t lParam;
    std::uint32_t ulMaxCost;
    std::uint32_t ulMinRcvBw;
    std::uint32_t ulMaxConnLatency;
};

// TRUE when a network connection is up; flags receives 0.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);
// Brings the requested connection up, waiting at most timeoutMs. S_OK with
// the status and a connection handle; E_FAIL for a malformed request or a
// request still pending at the time-out (status then says so).
HRESULT ConnMgrEstablishConnectionSync(const CONNMGR_CONNECTIONINFO* info, HANDLE* connection,
                                       DWORD timeoutMs, DWORD* status);
HRESULT ConnMgrReleaseConnection(HANDLE connection, int cache);

// Tests: the connected state (true by default), a delay before a request
// answers (0 by default), and the number of requests made so far.
void SetConnectedStateForTests(bool connected);
void SetConnectionRequestDelayForTests(DWORD milliseconds);
int GetConnectionRequestCountForTests();

}  // namespace platform
