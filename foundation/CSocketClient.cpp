/*
 * Connects a TCP socket within time limits, sends on it and passes what arrives to OnData. Open
 * starts Winsock, turns the host into an address and leaves Connect to try the ports from
 * firstPort up to lastPort. The sockets are non-blocking: a call is tried first, and a wait
 * follows when it would block. A subclass hooks in through OnConnected, OnData and WantsMoreData.
 * ReceiveLoop ends by calling Close, as does a Send that falls short, so the connection is gone by
 * then.
 */
#include "foundation/CSocketClient.h"

#include <algorithm>

#include "platform/Resolver.h"

using namespace platform;

namespace {

constexpr int kReceiveChunk = 4096;

}  // namespace

CSocketClient::CSocketClient() = default;

// Must run on a thread other than the receive thread, which would otherwise wait for itself
// without end.
CSocketClient::~CSocketClient() {
    if (receiveThread_ != nullptr) {
        WaitForSingleObject(receiveThread_, INFINITE);
        CloseHandle(receiveThread_);
    }
    CloseSocket();
}

void CSocketClient::CloseSocket() {
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    connected_.store(0);
}

int CSocketClient::WaitSocket(bool forWrite, int timeoutMs) {
    HANDLE cancel = cancelEvent;
    if (cancel == nullptr) {
        return PollSocket(socket_, forWrite, timeoutMs);
    }
    HANDLE ready = WSACreateEvent();
    // Without an event to select on, plain polling takes over and cancelEvent goes unheeded for
    // this wait.
    if (ready == nullptr ||
        WSAEventSelect(socket_, ready, forWrite ? FD_CONNECT : FD_READ | FD_CLOSE) != 0) {
        if (ready != nullptr) {
            WSACloseEvent(ready);
        }
        return PollSocket(socket_, forWrite, timeoutMs);
    }
    // When both are signalled the wait reports the lower index, so cancel stands first to win over
    // a ready socket. It must stay set once signalled: Connect goes on to the remaining ports, and
    // their waits have to end at once too.
    HANDLE waits[2] = {cancel, ready};
    const DWORD which = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(timeoutMs));
    WSACloseEvent(ready);
    return which == WAIT_OBJECT_0 + 1 ? 1 : 0;
}

int CSocketClient::Open(const char* host) {
    if (host == nullptr || host[0] == '\0' || WSAStartup() != 0) {
        return 1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // A leading digit selects the dotted form; a text the parser refuses fails without a name
    // look-up.
    if (host[0] >= '0' && host[0] <= '9') {
        std::uint32_t dotted = 0;
        if (!ParseIPv4(host, &dotted)) {
            return 1;
        }
        address.sin_addr.s_addr = dotted;
        return Connect(address);
    }
    address = Resolve(host);
    // A name that does not resolve cannot connect anywhere.
    if (address.sin_addr.s_addr == 0) {
        return 1;
    }
    return Connect(address);
}

sockaddr_in CSocketClient::Resolve(std::string host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::uint32_t resolved = 0;
    if (ResolveIPv4(host.c_str(), &resolved)) {
        address.sin_addr.s_addr = resolved;
    }
    return address;
}

bool CSocketClient::ConnectOne(const sockaddr_in& address) {
    socket_ = OpenSocket(false);
    if (socket_ == INVALID_SOCKET || SetSocketNonBlocking(socket_, true) != 0) {
        return false;
    }
    if (SocketConnect(socket_, address) == 0) {
        return true;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
        return false;
    }
    DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it yields
        // 32 ms.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= static_cast<DWORD>(connectTimeoutMs)) {
            return false;
        }
        int ready = WaitSocket(true, static_cast<int>(connectTimeoutMs - elapsed));
        if (ready == SOCKET_ERROR && WSAGetLastError() == WSAEINTR) {
            continue;
        }
        // A refused connect also makes the socket ready, so the pending error decides.
        return ready == 1 && GetSocketPendingError(socket_) == 0;
    }
}

int CSocketClient::Connect(sockaddr_in address) {
    address.sin_family = AF_INET;
    currentPort = firstPort;
    for (;;) {
        address.sin_port = htons(static_cast<std::uint16_t>(currentPort));
        if (ConnectOne(address)) {
            // Set before the hook runs, so that OnConnected already sees the connection as up.
            connected_.store(1);
            OnConnected();
            return 0;
        }
        // A socket whose connect failed is never reused for the next port.
        CloseSocket();
        // Testing before the increment lets lastPort itself be tried, and ends the loop even when
        // firstPort is the larger. The time-out is per port: three silent ports at 10000 ms take
        // about 30 seconds.
        if (static_cast<unsigned>(currentPort) >= static_cast<unsigned>(lastPort)) {
            WSACleanup();
            return 1;
        }
        ++currentPort;
    }
}

int CSocketClient::Close() {
    CloseSocket();
    WSACleanup();
    return 0;
}

int CSocketClient::Send(const void* data, int length) {
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    DWORD start = GetTickCount();
    while (socket_ != INVALID_SOCKET && sent < length) {
        int result = SocketSend(socket_, bytes + sent, length - sent);
        if (result > 0) {
            sent += result;
            continue;
        }
        if (result < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            break;
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= static_cast<DWORD>(sendTimeoutMs) ||
            PollSocket(socket_, true, static_cast<int>(sendTimeoutMs - elapsed)) == SOCKET_ERROR) {
            break;
        }
    }
    // A partial send counts as a failure: 300 of 500 bytes closes the connection and returns -1.
    if (length > 0 && sent == length) {
        return sent;
    }
    // Close may hand this object to another thread: nothing after it.
    Close();
    return length > 0 ? -1 : 0;
}

int CSocketClient::ReceiveLoop() {
    char chunk[kReceiveChunk];
    DWORD start = GetTickCount();
    while (socket_ != INVALID_SOCKET && WantsMoreData()) {
        int result = SocketRecv(socket_, chunk, kReceiveChunk);
        if (result > 0) {
            OnData(chunk, result);
            continue;
        }
        if (result == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            break;
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= static_cast<DWORD>(receiveTotalTimeoutMs)) {
            break;
        }
        // Whichever limit is nearer: with 20000 ms gone of 30000, the wait is 10000 rather than
        // the idle 15000.
        int wait =
            std::min<int>(receiveIdleTimeoutMs, static_cast<int>(receiveTotalTimeoutMs - elapsed));
        int ready = WaitSocket(false, wait);
        if (ready == 0 || (ready == SOCKET_ERROR && WSAGetLastError() != WSAEINTR)) {
            break;
        }
    }
    // Close may hand this object to another thread: nothing after it.
    Close();
    return 0;
}

DWORD CSocketClient::ReceiveThread(void* parameter) {
    static_cast<CSocketClient*>(parameter)->ReceiveLoop();
    return 0;
}

// Once a thread has been made, a later call replaces the argument but starts nothing, even after
// the loop has ended.
int CSocketClient::StartReceiving(std::uintptr_t argument) {
    receiveArgument_ = argument;
    if (receiveThread_ != nullptr) {
        return 0;
    }
    // The handle is kept so that the destructor can wait for the thread.
    receiveThread_ =
        CreateThread(nullptr, 0x20000, &CSocketClient::ReceiveThread, this, 0, nullptr);
    return 0;
}

int CSocketClient::IsConnected() {
    return connected_.load();
}

int CSocketClient::OnConnected() {
    return 0;
}

int CSocketClient::OnData(const char*, int) {
    return 0;
}
