#pragma once
// Winsock as the program expects it, on BSD sockets: IPv4 stream and datagram
// sockets, errors under their Winsock numbers, poll() in place of select(),
// and a socket-event handle that the kernel waits accept beside events.
// "No socket" is INVALID_SOCKET (-1): descriptor 0 is a valid socket here.
#include <cstdint>

#include "platform/Kernel.h"
#include "platform/WaitableObject.h"

struct sockaddr_in;

namespace platform {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
// Anything errno holds that has no Winsock name of its own.
constexpr int WSAEOTHER = 10100;

// Network events of a socket-event handle.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// The thread's last socket error, as a Winsock number.
int WSAGetLastError();
void WSASetLastError(int error);
// errno value → Winsock number (EAGAIN and EINPROGRESS → 10035, EINTR → 10004).
int WinsockErrorFromErrno(int error);

// Start and clean-up have nothing to do here; they answer as Winsock 2.2 would.
int WSAStartup();
int WSACleanup();

// IPv4 socket, blocking as made; INVALID_SOCKET on failure.
SOCKET OpenSocket(bool udp);
int closesocket(SOCKET socket);
// Two stream sockets connected to each other inside the process, blocking
// as made, for code that must read its own bytes through a real socket
// (fuzzing). 0, or SOCKET_ERROR with both left INVALID_SOCKET.
int OpenSocketPair(SOCKET pair[2]);
// FIONBIO: non-zero makes the socket non-blocking. 0 or SOCKET_ERROR.
int SetSocketNonBlocking(SOCKET socket, bool nonBlocking);
// TCP_NODELAY: a small write leaves at once instead of waiting for the
// acknowledgement of what is still in flight. 0 or SOCKET_ERROR.
int SetSocketNoDelay(SOCKET socket, bool noDelay);
// TCP_NODELAY as the socket has it now: 1 set, 0 not, SOCKET_ERROR.
int GetSocketNoDelay(SOCKET socket);

// Never raise SIGPIPE: a peer that went away is an error result.
// Each returns the count, or SOCKET_ERROR with the last error set.
int SocketSend(SOCKET socket, const void* bytes, int length);
// Called with the bytes of every SocketSend that moved some, on the sending
// thread, so that a test can see how a stream was cut into writes. Null: none.
using SocketSendWatch = void (*)(SOCKET socket, const void* bytes, int sent);
void SetSocketSendWatchForTests(SocketSendWatch watch);
int SocketRecv(SOCKET socket, void* buffer, int length);
// Looks at what has arrived without taking it, never waiting (10035: nothing yet).
int SocketPeek(SOCKET socket, void* buffer, int length);
// FIONREAD: how many bytes have arrived and wait to be read, or SOCKET_ERROR.
int SocketReadableBytes(SOCKET socket);
// 0 connected, SOCKET_ERROR with the last error (10035 while in progress).
int SocketConnect(SOCKET socket, const sockaddr_in& address);
// SO_ERROR of the socket (0: no error), or -1 when it cannot be read.
int GetSocketPendingError(SOCKET socket);

// Waits for the socket to become readable (or writable): 1 ready, 0 time-out,
// SOCKET_ERROR on failure. EINTR is reported as 10004 for the caller to retry.
int PollSocket(SOCKET socket, bool forWrite, int timeoutMs);

// Socket-event handles: WSACreateEvent makes one that selects nothing;
// WSAEventSelect ties it to a socket and a mask of FD_ events (mask 0 unties
// it). It is signalled while any selected event holds; close it with
// WSACloseEvent or CloseHandle.
HANDLE WSACreateEvent();
int WSAEventSelect(SOCKET socket, HANDLE event, long networkEvents);
BOOL WSACloseEvent(HANDLE event);
// The selected events that hold now (FD_ bits).
long WSAEnumNetworkEvents(HANDLE event);

}  // namespace platform
