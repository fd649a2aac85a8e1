/*
 * Moves bytes or connects on a raw socket by waiting for readiness before each step. Send and
 * receive share Transfer, which loops until the full length is through, the peer closes or a wait
 * fails. The time-out covers a single wait, not the whole call, so a transfer in many pieces can
 * take far longer.
 */
#include "foundation/SocketTimeouts.h"

using namespace platform;

namespace {

// One wait of the whole time-out: 1 ready, -2 time-out, -1 error; EINTR
// and, for reads, a would-block are retried.
int WaitReady(SOCKET socket, bool forWrite, int timeoutMs) {
    for (;;) {
        // Each retry starts again with the full time-out.
        int ready = PollSocket(socket, forWrite, timeoutMs);
        if (ready > 0)
            return 1;
        if (ready == 0)
            return -2;
        int error = WSAGetLastError();
        if (error == WSAEINTR || (!forWrite && error == WSAEWOULDBLOCK))
            continue;
        return -1;
    }
}

int Transfer(SOCKET socket, char* buffer, const char* bytes, int length, int& timeoutMs) {
    if (timeoutMs < 1) {
        return -1;
    }
    // A null bytes pointer means receive into buffer.
    bool forWrite = bytes != nullptr;
    int done = 0;
    while (done < length) {
        int ready = WaitReady(socket, forWrite, timeoutMs);
        if (ready != 1) {
            // Bytes already moved are not reported: 60 of 100 received and then silence gives -2.
            return ready;
        }
        int moved = forWrite ? SocketSend(socket, bytes + done, length - done)
                             : SocketRecv(socket, buffer + done, length - done);
        if (moved < 0) {
            int error = WSAGetLastError();
            if (error == WSAEINTR || (!forWrite && error == WSAEWOULDBLOCK))
                continue;
            return -1;
        }
        if (moved == 0) {
            break;  // the peer closed: what came so far
        }
        done += moved;
    }
    // Also reached when the peer closed early. The caller must set the time-out again before
    // reusing the variable, as a value below 1 fails at once.
    timeoutMs = 0;
    return done;
}

}  // namespace

int RecvWithTimeout(SOCKET socket, char* buffer, int length, int, int& timeoutMs) {
    return Transfer(socket, buffer, nullptr, length, timeoutMs);
}

int SendWithTimeout(SOCKET socket, const char* bytes, int length, int, int& timeoutMs) {
    return Transfer(socket, nullptr, bytes, length, timeoutMs);
}

int ConnectWithTimeout(SOCKET socket, const sockaddr_in* address, int, int& timeoutMs) {
    if (timeoutMs <= 0 || address == nullptr || SetSocketNonBlocking(socket, true) != 0) {
        return -1;
    }
    int result = -1;
    if (SocketConnect(socket, *address) == 0 || WSAGetLastError() == WSAEWOULDBLOCK ||
        WSAGetLastError() == WSAEALREADY || WSAGetLastError() == WSAEINVAL) {
        int ready = WaitReady(socket, true, timeoutMs);
        if (ready == 1) {
            // A refused connection can end the wait too, so the socket's pending error decides
            // whether it is connected.
            int error = GetSocketPendingError(socket);
            if (error == 0) {
                return SetSocketNonBlocking(socket, false) == 0 ? 0 : -1;
            }
            if (error > 0)
                WSASetLastError(WinsockErrorFromErrno(error));
        } else {
            result = ready;
        }
    }
    // Kept aside because switching back to blocking mode may overwrite the last error the caller
    // is to read.
    int error = WSAGetLastError();
    SetSocketNonBlocking(socket, false);
    WSASetLastError(error);
    return result;
}
