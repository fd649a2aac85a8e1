/*
 * Drives one socket connection from a single loop. Run waits on the socket, a semaphore for queued
 * packets and the connection's abort event, and leaves through Exit with a code for the reason.
 * Send queues a packet under lock_ and raises the semaphore, after which SendOne hands it to the
 * connection. ReadSome gathers incoming bytes into header and body for OnPacket. Attach has to
 * come before Run, as it supplies the connection, header size and semaphore.
 */
#include "foundation/ZENTO_CIMConnectionParser.h"

#include <algorithm>
#include <vector>

#include "foundation/ZENTO_CReaderWriter.h"
#include "foundation/ZENTO_CSocketConnection.h"
#include "platform/Socket.h"

using namespace platform;

// The packet being read: header first, then the body the header announced.
struct ParserReadState {
    std::vector<unsigned char> buffer;
    // Total bytes to read: the header size at first, header plus body once the header is parsed.
    std::size_t expected = 0;
    std::size_t received = 0;
    bool readingHeader = true;
};

ZENTO_CIMConnectionParser::ZENTO_CIMConnectionParser() = default;

// Empties the queue without taking lock_, so no other thread may be using the object by now. The
// connection is not deleted here.
ZENTO_CIMConnectionParser::~ZENTO_CIMConnectionParser() {
    if (semaphore_ != nullptr) {
        CloseHandle(semaphore_);
    }
    for (ZENTO_CReaderWriter* packet : sendQueue_) {
        delete packet;
    }
}

// Forgets the semaphore without closing it, so Close has to close it first. Queued packets stay in
// sendQueue_.
void ZENTO_CIMConnectionParser::Reset() {
    exitCode_.store(ExitNone);
    semaphore_ = nullptr;
    connection_ = nullptr;
    keepAlive_ = 0;
    keepAlivePeriod_ = 0;
    headerSize_ = 0;
}

void ZENTO_CIMConnectionParser::Close() {
    if (semaphore_ != nullptr) {
        CloseHandle(semaphore_);
    }
    Reset();
}

// Gives 1 even when CreateSemaphore fails; Run then finds the null handle and ends with
// ExitNotAttached.
int ZENTO_CIMConnectionParser::Attach(ZENTO_CSocketConnection* connection, int headerSize) {
    Close();
    connection_ = connection;
    headerSize_ = headerSize;
    semaphore_ = CreateSemaphore(nullptr, 0, kMaxQueued, nullptr);
    return 1;
}

void ZENTO_CIMConnectionParser::SetKeepAlive(int enabled, DWORD periodMs) {
    keepAlive_ = enabled;
    keepAlivePeriod_ = periodMs;
}

void ZENTO_CIMConnectionParser::Send(const void* bytes, int length) {
    auto* packet = new ZENTO_CReaderWriter();
    if (bytes != nullptr && length > 0) {
        packet->Write(bytes, length);
    }
    {
        ZENTO_CAutoCriticalSection guard(&lock_);
        sendQueue_.push_back(packet);
    }
    // Raised after the packet is queued, so that SendOne finds it when the loop wakes.
    if (semaphore_ != nullptr) {
        ReleaseSemaphore(semaphore_, 1, nullptr);
    }
}

// Accepts the packet; a result of 0 makes ReadSome end the loop with ExitPacketRejected.
int ZENTO_CIMConnectionParser::OnPacket(unsigned char*, unsigned char*, int) {
    return 1;
}

int ZENTO_CIMConnectionParser::QueuedCount() {
    ZENTO_CAutoCriticalSection guard(&lock_);
    return static_cast<int>(sendQueue_.size());
}

// Takes the event off the socket before closing it, so the socket is not left tied to a closed
// handle. The code is stored before OnStop, which can therefore rely on it.
void ZENTO_CIMConnectionParser::Exit(int code, HANDLE socketEvent) {
    if (socketEvent != nullptr) {
        if (connection_ != nullptr) {
            WSAEventSelect(connection_->GetSocket(), socketEvent, 0);
        }
        WSACloseEvent(socketEvent);
    }
    exitCode_.store(code);
    OnStop();
}

// Until the first keep-alive is sent, each wait gets the full period. After that it gets the rest:
// with a period of 30000 and 12000 ms gone it is 18000, and with 31000 gone it is 0. The unsigned
// difference stays right when the tick count wraps.
DWORD ZENTO_CIMConnectionParser::WaitTime(bool sentKeepAlive, DWORD lastKeepAlive) const {
    if (!keepAlive_) {
        return INFINITE;
    }
    if (!sentKeepAlive) {
        return keepAlivePeriod_;
    }
    DWORD since = GetTickCount() - lastKeepAlive;
    return since >= keepAlivePeriod_ ? 0 : keepAlivePeriod_ - since;
}

void ZENTO_CIMConnectionParser::Run() {
    HANDLE abort = connection_ != nullptr ? connection_->GetEventDestroy() : nullptr;
    if (connection_ == nullptr || abort == nullptr || semaphore_ == nullptr || headerSize_ <= 0) {
        Exit(ExitNotAttached, nullptr);
        return;
    }
    HANDLE socketEvent = WSACreateEvent();
    // Tying the event to the socket also makes the socket non-blocking, which ReadSome needs to
    // stop at WSAEWOULDBLOCK.
    if (socketEvent == nullptr ||
        WSAEventSelect(connection_->GetSocket(), socketEvent, FD_READ | FD_CLOSE) != 0) {
        Exit(ExitReceiveFailed, socketEvent);
        return;
    }
    ParserReadState state;
    state.expected = static_cast<std::size_t>(headerSize_);
    state.buffer.resize(state.expected);
    bool sentKeepAlive = false;
    DWORD lastKeepAlive = 0;
    HANDLE handles[3] = {socketEvent, semaphore_, abort};
    for (;;) {
        DWORD which =
            WaitForMultipleObjects(3, handles, FALSE, WaitTime(sentKeepAlive, lastKeepAlive));
        // A failed wait ends the loop too; otherwise it would fall through to ReadSome.
        if (which == WAIT_OBJECT_0 + 2 || which == WAIT_FAILED) {
            Exit(ExitAborted, socketEvent);
            return;
        }
        if (which == WAIT_TIMEOUT) {
            SendKeepAlive();
            sentKeepAlive = true;
            lastKeepAlive = GetTickCount();
            continue;
        }
        // Other activity can keep the wait from timing out, so a keep-alive that has come due is
        // also sent here.
        if (keepAlive_ && sentKeepAlive && GetTickCount() - lastKeepAlive >= keepAlivePeriod_) {
            SendKeepAlive();
            lastKeepAlive = GetTickCount();
        }
        // ReadSome stores its own reason in exitCode_ before returning Done, while a Done from
        // SendOne has one meaning. ExitNone keeps the loop going.
        int code = which == WAIT_OBJECT_0 + 1
                       ? (SendOne() == Step::Done ? ExitSendFailed : ExitNone)
                       : (ReadSome(state) == Step::Done ? exitCode_.load() : ExitNone);
        if (code != ExitNone) {
            Exit(code, socketEvent);
            return;
        }
    }
}

ZENTO_CIMConnectionParser::Step ZENTO_CIMConnectionParser::SendOne() {
    ZENTO_CReaderWriter* packet = nullptr;
    {
        // Held just for taking the packet out, so callers of Send do not wait while the socket
        // sends.
        ZENTO_CAutoCriticalSection guard(&lock_);
        if (!sendQueue_.empty()) {
            packet = sendQueue_.front();
            sendQueue_.pop_front();
        }
    }
    if (packet == nullptr) {
        return Step::Wait;
    }
    int length = packet->GetBufferSize();
    bool failed = false;
    // An empty or overlong packet is dropped without ending the connection; a short send counts as
    // failure.
    if (length >= 1 && length <= kMaxSendLength) {
        failed = connection_->Send(packet->GetData(), length) < length;
    }
    delete packet;
    return failed ? Step::Done : Step::Wait;
}

ZENTO_CIMConnectionParser::Step ZENTO_CIMConnectionParser::ReadSome(ParserReadState& state) {
    while (state.received < state.expected) {
        // Asks for no more than the missing bytes, so the next packet's data stays in the socket.
        // The request is never zero bytes, so a result of 0 means the peer closed.
        int got = SocketRecv(connection_->GetSocket(), state.buffer.data() + state.received,
                             static_cast<int>(state.expected - state.received));
        if (got == 0) {
            exitCode_.store(ExitPeerClosed);
            return Step::Done;
        }
        if (got < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                return Step::Wait;
            }
            exitCode_.store(ExitReceiveFailed);
            return Step::Done;
        }
        state.received += static_cast<std::size_t>(got);
        if (state.received < state.expected || !state.readingHeader) {
            continue;
        }
        std::uint32_t bodyLength = 0;
        // The length comes from the peer, so it is checked before the buffer grows by it.
        if (!ParseHeader(state.buffer.data(), &bodyLength) || bodyLength > maxBodyLength_) {
            exitCode_.store(ExitBadHeader);
            return Step::Done;
        }
        state.readingHeader = false;
        // With a header of 8 bytes announcing 20, expected becomes 28 and the loop goes on; with 0
        // it stays 8 and the loop ends.
        state.expected += bodyLength;
        state.buffer.resize(state.expected);
    }
    std::size_t header = static_cast<std::size_t>(headerSize_);
    int bodyLength = static_cast<int>(state.expected - header);
    // Computed after the loop, because resize may have moved the buffer.
    unsigned char* body = bodyLength > 0 ? state.buffer.data() + header : nullptr;
    if (!OnPacket(state.buffer.data(), body, bodyLength)) {
        exitCode_.store(ExitPacketRejected);
        return Step::Done;
    }
    // The buffer is reused for the next header, so OnPacket must not keep the pointers it was
    // given.
    state.buffer.assign(header, 0);
    state.expected = header;
    state.received = 0;
    state.readingHeader = true;
    return Step::Wait;
}
