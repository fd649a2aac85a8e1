/*
 * Carries a socket through opening or adoption, a timed connect, sending, receiving and closing.
 * Create has to succeed first, and Close puts the fields back to their defaults so that Create can
 * be called again. Send and Receive pick a variant by the blocking flag: one waits in short slices
 * before each transfer, the other tries the transfer first and then waits for the time left. Both
 * sleep in WaitSocket, which ties readyEvent_ to the socket for a single wait and watches
 * abortEvent beside it. ReceiveUntil peeks before it consumes, so it can stop exactly behind a
 * delimiter.
 */
#include "foundation/ZENTO_CSocketConnection.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr unsigned kNoLimit = 0xFFFFFFFFu;
constexpr int kReceiveUntilChunk = 5000;

// Milliseconds left of limit since start; INFINITE for no limit, 0 when over.
DWORD Remaining(DWORD start, unsigned limit) {
    if (limit == kNoLimit) {
        return INFINITE;
    }
    // Unsigned subtraction stays right when the tick counter wraps: start 0xFFFFFFF0 and now 0x10
    // give 32 ms elapsed.
    DWORD elapsed = GetTickCount() - start;
    return elapsed >= limit ? 0 : limit - elapsed;
}

DWORD PollMilliseconds(unsigned microseconds) {
    // Rounds up and never gives 0, which would turn the wait into a busy loop: 2000 becomes 2,
    // 2001 becomes 3, 0 becomes 1.
    return std::max<DWORD>(1, (microseconds + 999) / 1000);
}

}  // namespace

ZENTO_CSocketConnection::ZENTO_CSocketConnection() : readyEvent_(WSACreateEvent()) {
    ResetFields();
    WSAStartup();
}

ZENTO_CSocketConnection::~ZENTO_CSocketConnection() {
    // Close still uses readyEvent_ to end the event selection, so it has to run before the handle
    // is closed.
    Close();
    if (readyEvent_ != nullptr) {
        WSACloseEvent(readyEvent_);
    }
    WSACleanup();
}

// Leaves out readyEvent_ and m_noDelay, which belong to the object rather than to one connection.
// Time limits, host and port do go back to defaults, so values set before a Close must be set
// again.
void ZENTO_CSocketConnection::ResetFields() {
    created = 0;
    socket = INVALID_SOCKET;
    abortEvent = nullptr;
    blocking = 1;
    connectTried = 0;
    pollInterval = 2000;
    totalReceiveTime = kNoLimit;
    totalSendTime = kNoLimit;
    replyTime = 2000;
    port = 0;
    host.Empty();
    lastError = 0;
}

// Returns 1 on success, 0 on failure or when a socket is already held. In that last case nothing
// changes and existing stays with the caller; otherwise the object takes existing over.
int ZENTO_CSocketConnection::Create(int blockingMode, HANDLE abort, SOCKET existing, int udp) {
    if (created) {
        return 0;
    }
    socket = existing != INVALID_SOCKET ? existing : OpenSocket(udp != 0);
    if (socket == INVALID_SOCKET || readyEvent_ == nullptr ||
        SetSocketNonBlocking(socket, blockingMode == 0) != 0) {
        // An adopted socket is closed here too, so after this failure the caller must not use or
        // close it again.
        if (socket != INVALID_SOCKET)
            closesocket(socket);
        ResetFields();
        return 0;
    }
    created = 1;
    blocking = blockingMode;
    abortEvent = abort;
    if (udp == 0) {
        ApplyNoDelay();
    }
    return 1;
}

// The choice is stored even with no socket open; Create and ReplaceTriedSocket apply it later
// through ApplyNoDelay.
void ZENTO_CSocketConnection::SetNoDelay(bool noDelay) {
    m_noDelay = noDelay;
    if (created) {
        SetSocketNoDelay(socket, noDelay);
    }
}

void ZENTO_CSocketConnection::ApplyNoDelay() {
    if (m_noDelay) {
        SetSocketNoDelay(socket, true);
    }
}

void ZENTO_CSocketConnection::Close() {
    if (!created) {
        return;
    }
    if (readyEvent_ != nullptr) {
        WSAEventSelect(socket, readyEvent_, 0);
    }
    // The socket can be invalid while created is still 1: ReplaceTriedSocket leaves it so when no
    // new one could be opened.
    if (socket != INVALID_SOCKET) {
        closesocket(socket);
    }
    // Clears created, which makes a second Close do nothing. The abort event is merely forgotten
    // here, not closed.
    ResetFields();
}

SOCKET ZENTO_CSocketConnection::GetSocket() const {
    return created ? socket : INVALID_SOCKET;
}

HANDLE ZENTO_CSocketConnection::GetEventDestroy() const {
    return created ? abortEvent : nullptr;
}

bool ZENTO_CSocketConnection::AbortSet() const {
    return abortEvent != nullptr && WaitForSingleObject(abortEvent, 0) == WAIT_OBJECT_0;
}

// One wait of at most waitMs. TimedOut means just that this wait ran out; the callers decide
// whether their total limit is over.
ZENTO_CSocketConnection::WaitResult ZENTO_CSocketConnection::WaitSocket(bool forWrite,
                                                                        unsigned waitMs) {
    if (WSAEventSelect(socket, readyEvent_, forWrite ? FD_WRITE : (FD_READ | FD_CLOSE)) != 0) {
        return WaitResult::Failed;
    }
    // The abort event comes first so that a stop wins over a ready socket.
    HANDLE handles[2] = {abortEvent, readyEvent_};
    bool withAbort = abortEvent != nullptr;
    // Without an abort event the array is passed from its second element, so WAIT_OBJECT_0 then
    // stands for readyEvent_. That is why the test for Aborted below also asks for withAbort.
    DWORD result =
        WaitForMultipleObjects(withAbort ? 2 : 1, withAbort ? handles : handles + 1, FALSE, waitMs);
    WSAEventSelect(socket, readyEvent_, 0);
    if (result == WAIT_TIMEOUT)
        return WaitResult::TimedOut;
    if (result == WAIT_FAILED)
        return WaitResult::Failed;
    if (withAbort && result == WAIT_OBJECT_0)
        return WaitResult::Aborted;
    return WaitResult::Ready;
}

// Swaps in a fresh TCP socket, since one that has been through a connect attempt is not used for
// another. The new socket needs its non-blocking mode and TCP_NODELAY set again. If setting the
// mode fails, connectTried stays 1 and the next connect replaces the socket once more.
bool ZENTO_CSocketConnection::ReplaceTriedSocket() {
    closesocket(socket);
    socket = OpenSocket(false);
    if (socket == INVALID_SOCKET) {
        return false;
    }
    if (!blocking && SetSocketNonBlocking(socket, true) != 0) {
        return false;
    }
    ApplyNoDelay();
    connectTried = 0;
    return true;
}

int ZENTO_CSocketConnection::ConnectAddress(const sockaddr_in& address, int timeoutMs) {
    if (!created || (connectTried && !ReplaceTriedSocket())) {
        return -1;
    }
    // A blocking connect could not be timed or aborted, so the socket is non-blocking for the
    // length of the attempt.
    if (blocking) {
        SetSocketNonBlocking(socket, true);
    }
    // Selected before the connect starts, so that its outcome is signalled on readyEvent_ however
    // soon it comes.
    WSAEventSelect(socket, readyEvent_, FD_CONNECT);
    int connected = SocketConnect(socket, address);
    connectTried = 1;
    int result = -1;
    // WSAEWOULDBLOCK is the normal answer of a connect under way; other errors skip the wait and
    // give -1.
    if (connected == 0 || WSAGetLastError() == WSAEWOULDBLOCK) {
        result = FinishConnect(readyEvent_, timeoutMs);
    }
    // The selection has to end first: Winsock refuses to make a socket blocking while one is in
    // force.
    WSAEventSelect(socket, readyEvent_, 0);
    if (blocking) {
        SetSocketNonBlocking(socket, false);
    }
    // The hook runs once the socket is back in its own mode. If it refuses, the socket stays open
    // but counts as tried, so the next call replaces it.
    if (result == 0 && OnSocketConnected() != 0) {
        return -1;
    }
    return result;
}

int ZENTO_CSocketConnection::FinishConnect(HANDLE connectEvent, int timeoutMs) {
    // The order is the reverse of WaitSocket: the lowest signalled index is reported, so a
    // finished connect wins over an abort set at the same moment.
    HANDLE handles[2] = {connectEvent, abortEvent};
    DWORD count = abortEvent != nullptr ? 2 : 1;
    // A negative timeout becomes 0; cast unchanged, -1 would mean INFINITE.
    DWORD waited =
        WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(std::max(timeoutMs, 0)));
    if (waited == WAIT_OBJECT_0 + 1)
        return 1;
    if (waited == WAIT_TIMEOUT)
        return static_cast<int>(WAIT_TIMEOUT);
    if (waited != WAIT_OBJECT_0)
        return -1;
    // The connect event also fires for a refused connect: only a clean
    // SO_ERROR means the connection stands.
    int error = GetSocketPendingError(socket);
    if (error != 0) {
        if (error > 0)
            WSASetLastError(WinsockErrorFromErrno(error));
        return -1;
    }
    return 0;
}

int ZENTO_CSocketConnection::Send(const void* bytes, int length) {
    if (blocking) {
        return SendBlocking(bytes, length, pollInterval, totalSendTime);
    }
    return SendNonBlocking(bytes, length, pollInterval / 1000, totalSendTime);
}

int ZENTO_CSocketConnection::Receive(void* buffer, int length, unsigned totalMs) {
    // A totalMs of 0 selects the default limit, so it cannot be used to ask for a receive without
    // waiting.
    unsigned total = totalMs != 0 ? totalMs : totalReceiveTime;
    if (blocking) {
        return ReceiveBlocking(buffer, length, pollInterval, total);
    }
    return ReceiveNonBlocking(buffer, length, pollInterval / 1000, total);
}

// Sends everything or returns -1, without telling how much had gone out. The wait is cut into
// slices of pollMicroseconds, and a slice that times out just leads to the next one until totalMs
// is used up.
int ZENTO_CSocketConnection::SendBlocking(const void* bytes, int length, unsigned pollMicroseconds,
                                          unsigned totalMs) {
    const char* data = static_cast<const char*>(bytes);
    DWORD start = GetTickCount();
    int sent = 0;
    while (sent < length) {
        WaitResult waited = WaitSocket(true, PollMilliseconds(pollMicroseconds));
        if (waited == WaitResult::Failed || waited == WaitResult::Aborted)
            return -1;
        if (waited == WaitResult::Ready) {
            int result = SocketSend(socket, data + sent, length - sent);
            if (result < 1)
                return -1;
            sent += result;
            // Checked even after the last byte, so an abort set during the send gives -1 although
            // all the data was handed over.
            if (AbortSet())
                return -1;
        }
        // The limit counts only while bytes remain: a send that completes late is still a success.
        if (sent < length && Remaining(start, totalMs) == 0)
            return -1;
    }
    return std::max(length, 0);
}

int ZENTO_CSocketConnection::SendNonBlocking(const void* bytes, int length, unsigned,
                                             unsigned totalMs) {
    if (length < 1) {
        return 0;
    }
    const char* data = static_cast<const char*>(bytes);
    DWORD start = GetTickCount();
    int sent = 0;
    for (;;) {
        int result = SocketSend(socket, data + sent, length - sent);
        if (result < 0 && WSAGetLastError() != WSAEWOULDBLOCK)
            return -1;
        // A would-block result of -1 counts as no progress; a partial send moves the start of the
        // next one forward.
        sent += std::max(result, 0);
        if (sent == length)
            return sent;
        // Waiting for room (or the stop) rather than sleeping a fixed step
        // loses nothing and wakes at once.
        DWORD left = Remaining(start, totalMs);
        if (left == 0)
            return -1;
        // A time-out is not handled here: the loop tries one more send, then finds no time left
        // and returns -1.
        WaitResult waited = WaitSocket(true, left);
        if (waited == WaitResult::Aborted || waited == WaitResult::Failed)
            return -1;
    }
}

int ZENTO_CSocketConnection::ReceiveBlocking(void* buffer, int length, unsigned pollMicroseconds,
                                             unsigned totalMs) {
    if (length < 1) {
        return length;
    }
    char* data = static_cast<char*>(buffer);
    DWORD start = GetTickCount();
    int got = 0;
    while (got < length) {
        WaitResult waited = WaitSocket(false, PollMilliseconds(pollMicroseconds));
        if (waited == WaitResult::Failed || waited == WaitResult::Aborted)
            return -1;
        if (waited == WaitResult::Ready) {
            int result = SocketRecv(socket, data + got, length - got);
            // The peer closed: the bytes so far are returned, so a result below length, even 0,
            // marks the end of the stream.
            if (result == 0)
                return got;
            if (result < 0)
                return -1;
            got += result;
        } else if (Remaining(start, totalMs) == 0) {
            // Reached only after a slice without data, so a peer that keeps sending is not cut off
            // at totalMs.
            return -1;
        }
    }
    return length;
}

// Fills the whole buffer unless the peer closes first, which gives a short count. On the early
// ends lastError tells why: 0 for a close, the Winsock code for a socket error, -1 for a time-out,
// abort or failed wait. After -1, bytes already received are gone from the socket and their number
// is not reported.
int ZENTO_CSocketConnection::ReceiveNonBlocking(void* buffer, int length, unsigned,
                                                unsigned totalMs) {
    if (length < 1) {
        return 0;
    }
    char* data = static_cast<char*>(buffer);
    DWORD start = GetTickCount();
    int got = 0;
    for (;;) {
        int result = SocketRecv(socket, data + got, length - got);
        if (result < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            lastError = WSAGetLastError();
            return -1;
        }
        if (result == 0) {
            lastError = 0;
            return got;
        }
        got += std::max(result, 0);
        if (got == length)
            return got;
        DWORD left = Remaining(start, totalMs);
        if (left == 0)
            break;
        WaitResult waited = WaitSocket(false, left);
        if (waited == WaitResult::Aborted || waited == WaitResult::Failed)
            break;
    }
    lastError = -1;
    return -1;
}

// Waits (within limit since start) until bytes are there, then copies up to
// length of them, leaving them in the socket when peek is set. 0 when the
// peer closed, -1 on error, abort or time-out.
int ZENTO_CSocketConnection::ReceiveSome(char* buffer, int length, unsigned start, unsigned limit,
                                         bool peek) {
    for (;;) {
        int result = peek ? SocketPeek(socket, buffer, length) : SocketRecv(socket, buffer, length);
        if (result >= 0) {
            lastError = 0;
            return result;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            lastError = WSAGetLastError();
            return -1;
        }
        DWORD left = Remaining(start, limit);
        // Unlike in ReceiveNonBlocking, a time-out ends the call at once, with no last try.
        if (left == 0 || WaitSocket(false, left) != WaitResult::Ready) {
            lastError = -1;
            return -1;
        }
    }
}

int ZENTO_CSocketConnection::ReceiveUntil(char* buffer, int maximum, const char* delimiter,
                                          int delimiterLength, unsigned timeoutMs) {
    if (!created || buffer == nullptr || delimiter == nullptr || delimiterLength < 1 ||
        maximum < 1) {
        return -1;
    }
    unsigned limit = timeoutMs != 0 ? timeoutMs : totalReceiveTime;
    DWORD start = GetTickCount();
    std::string gathered;
    std::vector<char> chunk(kReceiveUntilChunk);
    const std::string mark(delimiter, static_cast<size_t>(delimiterLength));
    for (;;) {
        // Only looked at, so that bytes behind the delimiter stay in the
        // socket for whoever reads next.
        int seen = ReceiveSome(chunk.data(), kReceiveUntilChunk, start, limit, true);
        // A close before the delimiter gives 0 even when earlier chunks were already taken from
        // the socket.
        if (seen <= 0) {
            return seen;
        }
        // The delimiter may straddle two chunks, so the search steps back by its length less one.
        // With 10 bytes gathered and a 4-byte mark it starts at 7; earlier positions were already
        // searched.
        size_t from = gathered.size() >= mark.size() ? gathered.size() - (mark.size() - 1) : 0;
        std::string combined = gathered + std::string(chunk.data(), static_cast<size_t>(seen));
        size_t found = combined.find(mark, from);
        // Counts just the new bytes to consume: a 4-byte mark found at 8 with 10 gathered gives 8
        // + 4 - 10 = 2.
        size_t take = found == std::string::npos ? static_cast<size_t>(seen)
                                                 : found + mark.size() - gathered.size();
        // The delimiter counts towards maximum. The test comes before the read, so the chunk that
        // would overflow stays in the socket.
        if (gathered.size() + take > static_cast<size_t>(maximum)) {
            return -1;
        }
        // These bytes were just peeked, so they are already there; a different count is treated as
        // an error.
        int consumed = SocketRecv(socket, chunk.data(), static_cast<int>(take));
        if (consumed != static_cast<int>(take)) {
            return -1;
        }
        gathered.append(chunk.data(), take);
        if (found != std::string::npos) {
            // The caller's buffer is written only on success, and no terminating zero is added.
            std::copy(gathered.begin(), gathered.end(), buffer);
            return static_cast<int>(gathered.size());
        }
        if (Remaining(start, limit) == 0) {
            return -1;
        }
    }
}
