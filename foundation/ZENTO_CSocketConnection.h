#pragma once
// A TCP (or UDP) socket with time-outs whose every wait also watches an abort
// event, so that the owner can stop a connect, send, receive, name lookup or
// proxy handshake at once by setting it.
#include <cstdint>

#include "foundation/ProxySettings.h"
#include "foundation/ZENTO_CString.h"
#include "platform/Kernel.h"
#include "platform/Socket.h"
#include "platform/SocketAddress.h"

class ZENTO_CSocketConnection {
public:
    ZENTO_CSocketConnection();
    virtual ~ZENTO_CSocketConnection();
    ZENTO_CSocketConnection(const ZENTO_CSocketConnection&) = delete;
    ZENTO_CSocketConnection& operator=(const ZENTO_CSocketConnection&) = delete;

    // 0 accepts the connection that just stood up; anything else fails it.
    virtual int OnSocketConnected() { return 0; }
    virtual int OnConnectionEstablished() { return 0; }

    int Create(int blocking, platform::HANDLE abortEvent, platform::SOCKET existing, int udp);
    // Every TCP socket this object opens from now on, and the one it holds,
    // sends each write at once (TCP_NODELAY). A setting of the object: it
    // outlives Close.
    void SetNoDelay(bool noDelay);
    void Close();
    // INVALID_SOCKET while no socket is open.
    platform::SOCKET GetSocket() const;
    platform::HANDLE GetEventDestroy() const;

    // 0 connected, 1 abort event, 258 time-out, -1 failure.
    int ConnectAddress(const sockaddr_in& address, int timeoutMs);
    int Send(const void* bytes, int length);
    int Receive(void* buffer, int length, unsigned totalMs = 0);
    // Bytes through the delimiter (never a byte past it), 0 when the peer
    // closed first, -1 on error, abort, time-out or overflow of maximum.
    int ReceiveUntil(char* buffer, int maximum, const char* delimiter, int delimiterLength,
                     unsigned timeoutMs);

    int SendBlocking(const void* bytes, int length, unsigned pollMicroseconds, unsigned totalMs);
    int SendNonBlocking(const void* bytes, int length, unsigned waitMs, unsigned totalMs);
    int ReceiveBlocking(void* buffer, int length, unsigned pollMicroseconds, unsigned totalMs);
    int ReceiveNonBlocking(void* buffer, int length, unsigned waitMs, unsigned totalMs);

    // Through a proxy, or directly for types 0 and 2: 1 connected, 0 not.
    int ConnectThroughProxy(ProxySettings proxy, const char16_t* target, int directTimeout,
                            int proxyTimeout, int skipRemembered);
    int ConnectToHost(const char16_t* hostText, int timeoutMs);
    int ConnectToHostAndEstablish(const char16_t* hostText, int timeoutMs);
    // 0 when the tunnel to target stands and OnConnectionEstablished took it.
    int HttpConnectHandshake(ZENTO_CString target, ZENTO_CString user, ZENTO_CString password);
    int Socks4Handshake(ZENTO_CString target, ZENTO_CString user, ZENTO_CString password);
    int Socks5Handshake(ZENTO_CString target, ZENTO_CString user, ZENTO_CString password);

    int created;
    platform::SOCKET socket;
    platform::HANDLE abortEvent;
    int blocking;
    int connectTried;
    unsigned pollInterval;      // microseconds
    unsigned totalReceiveTime;  // ms, 0xFFFFFFFF: no limit
    unsigned totalSendTime;
    unsigned replyTime;
    std::uint16_t port;
    ZENTO_CString host;
    int lastError;

private:
    enum class WaitResult { Ready, Aborted, TimedOut, Failed };
    void ResetFields();
    bool AbortSet() const;
    // Waits for the socket (readable or writable) or the abort event.
    WaitResult WaitSocket(bool forWrite, unsigned waitMs);
    bool ReplaceTriedSocket();
    // The ConnectAddress steps after connect was called.
    int FinishConnect(platform::HANDLE connectEvent, int timeoutMs);
    int ReceiveSome(char* buffer, int length, unsigned startTick, unsigned limit, bool peek);
    int ProxyAttempt(const ProxySettings& proxy, const ZENTO_CString& attempt, int directTimeout,
                     int proxyTimeout, bool* stopNow);
    int SendRequest(const void* bytes, int length);
    int ReceiveReply(void* buffer, int length);
    int ResolveTarget(const ZENTO_CString& target, ZENTO_CString& outText, unsigned short* outPort,
                      sockaddr_in* outAddress, int* outResolved);
    int Socks5Login(const ZENTO_CString& user, const ZENTO_CString& password);
    int Socks5ReadReply();

    // TCP_NODELAY on the socket the object holds; a failure leaves the
    // socket as it was (slower, not broken).
    void ApplyNoDelay();

    platform::HANDLE readyEvent_;  // socket-event handle for the waits
    bool m_noDelay = false;
};

// A connect over a fixed list of likely ports, remembering the ones that worked.
int ConnectWithPortFallback(ProxySettings proxy, ZENTO_CSocketConnection* connection,
                            const char16_t* target, int directTimeout, int proxyTimeout);
