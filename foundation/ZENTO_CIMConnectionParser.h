#pragma once
// A framing engine for protocols whose packets are a fixed-size header and a
// body whose length the header gives: attached to a connected socket, it sends
// what is queued, reads header and body and hands each whole packet on.
#include <atomic>
#include <cstdint>
#include <list>

#include "foundation/ZENTO_CCriticalSection.h"
#include "foundation/ZENTO_CObject.h"
#include "platform/Kernel.h"

class ZENTO_CReaderWriter;
class ZENTO_CSocketConnection;
struct ParserReadState;

class ZENTO_CIMConnectionParser : public ZENTO_CObject {
public:
    enum ExitCode {
        ExitNone = 0,
        ExitAborted = 1,
        ExitBadHeader = 2,
        ExitNotAttached = 3,
        ExitSendFailed = 4,
        ExitReceiveFailed = 5,
        ExitPeerClosed = 6,
        ExitPacketRejected = 7,
    };
    static constexpr platform::LONG kMaxQueued = 1000000;
    // Packets of other lengths are dropped unsent.
    static constexpr int kMaxSendLength = 9999999;
    // A header that announces a longer body is rejected rather than trusted
    // with that much memory.
    static constexpr std::uint32_t kDefaultMaxBodyLength = 1024 * 1024;

    ZENTO_CIMConnectionParser();
    ~ZENTO_CIMConnectionParser() override;
    ZENTO_CIMConnectionParser(const ZENTO_CIMConnectionParser&) = delete;
    ZENTO_CIMConnectionParser& operator=(const ZENTO_CIMConnectionParser&) = delete;

    virtual void Reset();
    virtual void Close();
    virtual int Attach(ZENTO_CSocketConnection* connection, int headerSize);
    virtual void SetKeepAlive(int enabled, platform::DWORD periodMs);
    virtual void Run();
    virtual void OnStop() {}
    virtual void Send(const void* bytes, int length);
    virtual void SendKeepAlive() {}
    virtual int OnPacket(unsigned char* packet, unsigned char* body, int bodyLength);
    // 0 rejects the header; otherwise *bodyLength holds the body's length.
    virtual int ParseHeader(const unsigned char* header, std::uint32_t* bodyLength) = 0;

    int GetExitCode() const { return exitCode_.load(); }
    int QueuedCount();
    void SetMaxBodyLength(std::uint32_t bytes) { maxBodyLength_ = bytes; }

private:
    enum class Step { Wait, Done };
    // One wake-up of the socket event; Done with the exit code set.
    Step ReadSome(ParserReadState& state);
    Step SendOne();
    void Exit(int code, platform::HANDLE socketEvent);
    platform::DWORD WaitTime(bool sentKeepAlive, platform::DWORD lastKeepAlive) const;

    std::atomic<int> exitCode_{ExitNone};
    ZENTO_CCriticalSection lock_;  // guards the send queue
    platform::HANDLE semaphore_ = nullptr;
    ZENTO_CSocketConnection* connection_ = nullptr;
    std::list<ZENTO_CReaderWriter*> sendQueue_;
    int keepAlive_ = 0;
    platform::DWORD keepAlivePeriod_ = 0;
    int headerSize_ = 0;
    std::uint32_t maxBodyLength_ = kDefaultMaxBodyLength;
};
