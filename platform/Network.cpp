/*
 * Answers the connection calls from process-wide atomics, with no real network behind them. Test
 * setters store the state and the delay while requests read the delay and raise the counter, so
 * they may run on different threads. The connected state has no bearing on a request, which
 * depends on the delay alone.
 */
#include "platform/Network.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> g_connected{true};
std::atomic<DWORD> g_requestDelay{0};
std::atomic<int> g_requests{0};
// Stands for the connection that a request brings up; never closed.
char g_connectionToken;

}  // namespace

BOOL InternetGetConnectedState(DWORD* flags, DWORD) {
    if (flags != nullptr) {
        *flags = 0;
    }
    return g_connected.load() ? TRUE : FALSE;
}

HRESULT ConnMgrEstablishConnectionSync(const CONNMGR_CONNECTIONINFO* info, HANDLE* connection,
                                       DWORD timeoutMs, DWORD* status) {
    if (info == nullptr || connection == nullptr || status == nullptr ||
        info->cbSize != sizeof(CONNMGR_CONNECTIONINFO)) {
        return E_FAIL;
    }
    // Counted once the arguments pass, so a request that times out counts and a malformed one does
    // not.
    g_requests.fetch_add(1);
    DWORD delay = g_requestDelay.load();
    // With a time-out of 500, a delay of 500 still connects, and 501 fails after sleeping 500.
    if (delay > timeoutMs) {
        Sleep(timeoutMs);
        *status = CONNMGR_STATUS_WAITINGCONNECTION;
        return E_FAIL;
    }
    if (delay > 0) {
        Sleep(delay);
    }
    *connection = reinterpret_cast<HANDLE>(&g_connectionToken);
    *status = CONNMGR_STATUS_CONNECTED;
    return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE, int) {
    return S_OK;
}

void SetConnectedStateForTests(bool connected) {
    g_connected.store(connected);
}

void SetConnectionRequestDelayForTests(DWORD milliseconds) {
    g_requestDelay.store(milliseconds);
}

int GetConnectionRequestCountForTests() {
    return g_requests.load();
}

}  // namespace platform
