#pragma once
// A minimal TCP client: connects to a host by name or dotted address over a
// range of ports, sends, and receives until the peer closes. Every step has
// a time-out, so a silent or stuck server cannot hold the caller for ever.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Kernel.h"
#include "platform/Socket.h"
#include "platform/SocketAddress.h"

class CSocketClient {
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kSendTimeoutMs = 10000;
    // Longest silence within a reply, and longest whole reply.
    static constexpr int kReceiveIdleTimeoutMs = 15000;
    static constexpr int kReceiveTotalTimeoutMs = 30000;

    CSocketClient();
    virtual ~CSocketClient();
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    // 0 connected, 1 not.
    virtual int Connect(sockaddr_in address);
    virtual int Open(const char* host);
    virtual int Close();
    // Bytes sent (all of them), or -1/0 after which the connection is closed.
    virtual int Send(const void* data, int length);
    // Address 0 when the name does not resolve.
    virtual sockaddr_in Resolve(std::string host);
    virtual int StartReceiving(std::uintptr_t argument);
    virtual int IsConnected();
    virtual int ReceiveLoop();
    virtual int OnConnected();
    virtual int OnData(const char* data, int length);

    int firstPort = 0;
    int lastPort = 0;
    int currentPort = 12345;
    int connectTimeoutMs = kConnectTimeoutMs;
    int sendTimeoutMs = kSendTimeoutMs;
    int receiveIdleTimeoutMs = kReceiveIdleTimeoutMs;
    int receiveTotalTimeoutMs = kReceiveTotalTimeoutMs;
    // Once set, ends a connect or receive in progress as if it had timed
    // out, so that an owner going away need not sit out the time-outs.
    platform::HANDLE cancelEvent = nullptr;

protected:
    // The receive loop ends early once this says the reply is complete.
    virtual bool WantsMoreData() { return true; }
    // Closes the socket only.
    void CloseSocket();
    // PollSocket that also gives up when cancelEvent is set (0, as a
    // time-out).
    int WaitSocket(bool forWrite, int timeoutMs);

    std::atomic<int> connected_{0};
    platform::SOCKET socket_ = platform::INVALID_SOCKET;
    std::uintptr_t receiveArgument_ = 0;

private:
    static platform::DWORD ReceiveThread(void* parameter);
    bool ConnectOne(const sockaddr_in& address);

    platform::HANDLE receiveThread_ = nullptr;
};
