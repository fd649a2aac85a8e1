/*
 * Puts a Winsock-style interface over POSIX sockets. Calls that fail translate errno into a
 * per-thread Winsock code, which WSAGetLastError returns. Event handles hold no signal of their
 * own: each check polls the selected socket afresh, so an event stays signalled until the owner
 * reads, writes or otherwise changes the socket's state. For a non-blocking connect, call
 * SocketConnect, wait for FD_CONNECT, then read GetSocketPendingError for the outcome.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

// One per thread, so a failure on one thread does not overwrite the code another is about to read.
// Success does not clear it.
thread_local int lastError = 0;
std::atomic<SocketSendWatch> sendWatch{nullptr};

// Must come straight after the failed call, before anything else can change errno.
int Fail() {
    lastError = WinsockErrorFromErrno(errno);
    return SOCKET_ERROR;
}

// Level-triggered: signalled while the socket has what the mask selects.
class SocketEvent final : public WaitableObject {
public:
    int PollDescriptor() const override { return socket_.load(); }
    short PollEvents() const override { return ToPollEvents(mask_.load()); }
    bool IsSignalled() override { return Ready() != 0; }
    // Acquiring takes nothing away, so several waiters can pass on the same readiness and there is
    // nothing for Unacquire to give back.
    bool TryAcquire() override { return IsSignalled(); }
    void Unacquire() override {}

    void Select(SOCKET socket, long mask) {
        // The mask goes first: Ready loads the socket first, so when it sees the new socket it
        // sees the new mask too. A mask of 0 detaches the event.
        mask_.store(mask);
        socket_.store(mask == 0 ? INVALID_SOCKET : socket);
    }

    long Ready() const {
        SOCKET socket = socket_.load();
        long mask = mask_.load();
        if (socket == INVALID_SOCKET || mask == 0) {
            return 0;
        }
        pollfd fd{socket, ToPollEvents(mask), 0};
        // A zero timeout makes this a snapshot that never blocks. A descriptor that is no longer
        // open reports POLLNVAL, which none of the tests below match, so the event stays
        // unsignalled.
        if (poll(&fd, 1, 0) <= 0) {
            return 0;
        }
        long ready = 0;
        // POLLERR and POLLHUP are reported even when not asked for; POLLRDHUP, the peer ending its
        // sending side, comes only when FD_CLOSE selected it.
        bool broken = (fd.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0;
        // A broken socket is readable too: the read reports what broke it.
        if ((mask & FD_READ) && ((fd.revents & POLLIN) || broken))
            ready |= FD_READ;
        if ((mask & FD_CLOSE) && (fd.revents & (POLLHUP | POLLRDHUP | POLLERR)))
            ready |= FD_CLOSE;
        if ((mask & FD_WRITE) && ((fd.revents & POLLOUT) || broken))
            ready |= FD_WRITE;
        // A refused connect is also a finished one: the owner reads SO_ERROR.
        if ((mask & FD_CONNECT) && ((fd.revents & POLLOUT) || broken))
            ready |= FD_CONNECT;
        return ready;
    }

private:
    static short ToPollEvents(long mask) {
        short events = 0;
        if (mask & FD_READ)
            events |= POLLIN;
        if (mask & FD_CLOSE)
            events |= POLLRDHUP;
        // Both rest on POLLOUT, so an event that selects both reports both for a connected,
        // writable socket.
        if (mask & (FD_WRITE | FD_CONNECT))
            events |= POLLOUT;
        return events;
    }

    std::atomic<SOCKET> socket_{INVALID_SOCKET};
    std::atomic<long> mask_{0};
};

SocketEvent* AsSocketEvent(HANDLE event) {
    // The liveness check has to come before dynamic_cast, which reads the object itself. A live
    // handle of another kind then gives null.
    if (!IsLiveHandle(event)) {
        return nullptr;
    }
    return dynamic_cast<SocketEvent*>(event);
}

}  // namespace

int WSAGetLastError() {
    return lastError;
}
void WSASetLastError(int error) {
    lastError = error;
}

int WinsockErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case EINTR:
            return WSAEINTR;
        case EBADF:
            return WSAEBADF;
        case EACCES:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        // POSIX reports a non-blocking connect under way as EINPROGRESS, where Winsock callers
        // expect WSAEWOULDBLOCK.
        case EAGAIN:
        case EINPROGRESS:
            return WSAEWOULDBLOCK;
        case EALREADY:
            return WSAEALREADY;
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
        // Sending to a peer that is gone gives EPIPE; callers see it as a reset connection.
        case EPIPE:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        default:
            return WSAEOTHER;
    }
}

int WSAStartup() {
    return 0;
}
int WSACleanup() {
    return 0;
}

SOCKET OpenSocket(bool udp) {
    // Close-on-exec keeps the descriptor from leaking into programs started by this process.
    SOCKET s = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (s < 0) {
        Fail();
        return INVALID_SOCKET;
    }
    return s;
}

int OpenSocketPair(SOCKET pair[2]) {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        // Both ends are set on failure too, so the caller never holds uninitialised handles.
        pair[0] = pair[1] = INVALID_SOCKET;
        return Fail();
    }
    pair[0] = fds[0];
    pair[1] = fds[1];
    return 0;
}

int closesocket(SOCKET socket) {
    if (socket == INVALID_SOCKET) {
        lastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    return ::close(socket) == 0 ? 0 : Fail();
}

int SetSocketNonBlocking(SOCKET socket, bool nonBlocking) {
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0) {
        return Fail();
    }
    // The other status flags are read first and kept, as F_SETFL replaces the whole set.
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, flags) == 0 ? 0 : Fail();
}

int SetSocketNoDelay(SOCKET socket, bool noDelay) {
    int value = noDelay ? 1 : 0;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 ? 0 : Fail();
}

int GetSocketNoDelay(SOCKET socket) {
    int value = 0;
    socklen_t size = sizeof value;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0) {
        return Fail();
    }
    // Brings any non-zero value to 1, which leaves SOCKET_ERROR as the failure result.
    return value != 0 ? 1 : 0;
}

void SetSocketSendWatchForTests(SocketSendWatch watch) {
    sendWatch.store(watch);
}

int SocketSend(SOCKET socket, const void* bytes, int length) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
    // process by default.
    ssize_t sent = ::send(socket, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0) {
        return Fail();
    }
    // The watch sees only what the system accepted: if 1000 bytes are offered and 400 taken, it
    // gets 400. It runs on the sending thread before the caller learns the result.
    if (SocketSendWatch watch = sendWatch.load(); watch != nullptr && sent > 0) {
        watch(socket, bytes, static_cast<int>(sent));
    }
    return static_cast<int>(sent);
}

int SocketRecv(SOCKET socket, void* buffer, int length) {
    // On a stream, 0 means the peer has finished sending; it is not an error and leaves the last
    // error alone.
    ssize_t got = ::recv(socket, buffer, static_cast<size_t>(length), 0);
    return got < 0 ? Fail() : static_cast<int>(got);
}

int SocketPeek(SOCKET socket, void* buffer, int length) {
    // The bytes stay queued for the next SocketRecv. Even a blocking socket returns at once, with
    // WSAEWOULDBLOCK when nothing is waiting.
    ssize_t got = ::recv(socket, buffer, static_cast<size_t>(length), MSG_PEEK | MSG_DONTWAIT);
    return got < 0 ? Fail() : static_cast<int>(got);
}

int SocketReadableBytes(SOCKET socket) {
    int waiting = 0;
    return ::ioctl(socket, FIONREAD, &waiting) == 0 ? waiting : Fail();
}

int SocketConnect(SOCKET socket, const sockaddr_in& address) {
    int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return result == 0 ? 0 : Fail();
}

int GetSocketPendingError(SOCKET socket) {
    // The result is a raw errno value, not a Winsock code, and needs WinsockErrorFromErrno for
    // that. Reading SO_ERROR also clears it, so a second call normally gives 0.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        Fail();
        return -1;
    }
    return error;
}

int PollSocket(SOCKET socket, bool forWrite, int timeoutMs) {
    pollfd fd{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int result = ::poll(&fd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (result < 0) {
        return Fail();
    }
    // poll counts a bad descriptor as a ready one, so it is sorted out here before the result is
    // taken as success.
    if (result > 0 && (fd.revents & POLLNVAL)) {
        lastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    // An error or hang-up counts as ready: the next call reports it.
    return result > 0 ? 1 : 0;
}

HANDLE WSACreateEvent() {
    // Yields null when memory runs out instead of throwing.
    return new (std::nothrow) SocketEvent();
}

// An event watches one socket at a time; selecting again replaces the earlier choice. Unlike
// Winsock, this leaves the socket's blocking mode as it is, so SetSocketNonBlocking is a separate
// step.
int WSAEventSelect(SOCKET socket, HANDLE event, long networkEvents) {
    SocketEvent* socketEvent = AsSocketEvent(event);
    if (socketEvent == nullptr || (networkEvents != 0 && socket == INVALID_SOCKET)) {
        lastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    socketEvent->Select(socket, networkEvents);
    return 0;
}

BOOL WSACloseEvent(HANDLE event) {
    // Handles of other kinds are refused and left open.
    if (AsSocketEvent(event) == nullptr) {
        return FALSE;
    }
    return CloseHandle(event);
}

long WSAEnumNetworkEvents(HANDLE event) {
    SocketEvent* socketEvent = AsSocketEvent(event);
    // Nothing is reset by asking, unlike in Winsock: two calls in a row give the same bits while
    // the socket's state is unchanged.
    return socketEvent == nullptr ? 0 : socketEvent->Ready();
}

}  // namespace platform
