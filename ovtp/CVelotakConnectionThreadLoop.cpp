// The session's work loop: the send queue, the send and receive steps, the
// keep-alive timer and the waits on socket, queue and stop event.
#include <algorithm>
#include <memory>

#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakSessionOps.h"
#include "imcore/CStopReadOn.h"
#include "platform/Socket.h"

using namespace platform;
using COvtpMessage = CVelotakConnectionThread::COvtpMessage;

namespace {
// Packets that belong to one connection: never carried over to the next.
bool IsConnectionPacket(uint32_t code) {
    return code == OvtpCode::Hello || code == OvtpCode::Login || code == OvtpCode::KeepAlive;
}

// What may go out before the server has accepted the login.
bool GoesBeforeLogin(uint32_t code) {
    return code == OvtpCode::Hello || code == OvtpCode::Login;
}

DWORD Elapsed(DWORD since) {
    return GetTickCount() - since;
}
}  // namespace

// ---- send queue ----

void CVelotakConnectionThread::QueueMessage(ZENTO_CIMMessage* record) {
    auto* packet = dynamic_cast<COvtpMessage*>(record);
    if (packet == nullptr) {
        delete record;
        return;
    }
    QueueMessage(packet);
}

void CVelotakConnectionThread::QueueMessage(COvtpMessage* packet) {
    if (packet == nullptr) {
        return;
    }
    packet->queued = 1;
    // Numbered under the queue's lock: what the screens and the session
    // queue at once waits in the order of its numbers, which the server
    // checks.
    sendQueue.Enter();
    packet->BuildPacket(TakeSequence(packet->presetSequence, packetCounter));
    sendQueue.items.push_back(packet);
    sendQueue.Leave();
    ReleaseSemaphore(sendSemaphore, 1, nullptr);
}

COvtpMessage* CVelotakConnectionThread::TakeNextPacket() {
    sendQueue.Enter();
    COvtpMessage* taken = nullptr;
    for (auto it = sendQueue.items.begin(); it != sendQueue.items.end(); ++it) {
        auto* packet = static_cast<COvtpMessage*>(*it);
        if (loginAccepted_ || GoesBeforeLogin(packet->messageCode)) {
            taken = packet;
            sendQueue.items.erase(it);
            break;
        }
    }
    sendQueue.Leave();
    // A packet numbered before this connection's hello would reach the
    // server out of order; it takes a new number from the same counter.
    if (taken != nullptr && taken->presetSequence == 0 && !GoesBeforeLogin(taken->messageCode)) {
        const uint32_t sequence = OvtpPacketHeader::Parse(taken->header).sequence;
        if (static_cast<int32_t>(sequence - helloSequence_) < 0) {
            taken->BuildPacket(TakeSequence(0, packetCounter));
        }
    }
    return taken;
}

// A packet that did not get out waits at the front for the next connection:
// the caller was told it is queued, so it must not vanish with the socket.
void CVelotakConnectionThread::PutBack(COvtpMessage* packet) {
    if (IsConnectionPacket(packet->messageCode)) {
        delete packet;
        return;
    }
    sendQueue.Enter();
    sendQueue.items.push_front(packet);
    sendQueue.Leave();
    ReleaseSemaphore(sendSemaphore, 1, nullptr);
}

void CVelotakConnectionThread::DropStalePackets() {
    sendQueue.Enter();
    for (auto it = sendQueue.items.begin(); it != sendQueue.items.end();) {
        auto* packet = static_cast<COvtpMessage*>(*it);
        if (IsConnectionPacket(packet->messageCode)) {
            delete packet;
            it = sendQueue.items.erase(it);
        } else {
            ++it;
        }
    }
    sendQueue.Leave();
}

void CVelotakConnectionThread::TakeOutQueued(const std::vector<uint32_t>& sequences) {
    sendQueue.Enter();
    for (auto it = sendQueue.items.begin(); it != sendQueue.items.end();) {
        auto* packet = static_cast<COvtpMessage*>(*it);
        const uint32_t preset = packet->presetSequence;
        if (preset != 0 &&
            std::find(sequences.begin(), sequences.end(), preset) != sequences.end()) {
            delete packet;
            it = sendQueue.items.erase(it);
        } else {
            ++it;
        }
    }
    sendQueue.Leave();
}

void CVelotakConnectionThread::SendKeepAlive() {
    auto* packet = new COvtpMessage(static_cast<int32_t>(sourceId));
    packet->messageCode = OvtpCode::KeepAlive;
    QueueMessage(packet);
}

void CVelotakConnectionThread::CheckKeepAlive(bool strictlyPast) {
    if (!keepAliveRunning) {
        return;
    }
    DWORD since = Elapsed(lastKeepAlive);
    if (since > keepAlivePeriod || (!strictlyPast && since == keepAlivePeriod)) {
        lastKeepAlive = GetTickCount();
        SendKeepAlive();
    }
}

void CVelotakConnectionThread::SendQueuedPacket() {
    CheckKeepAlive(false);
    std::unique_ptr<COvtpMessage> packet(TakeNextPacket());
    if (!packet) {
        return;
    }
    const int size = packet->packet.GetBufferSize();
    if (size < 1 || size >= kOvtpMaxPacketSize) {
        bTxLoop = 0;
        return;
    }
    if (Send(packet->packet.PointerAt(0), size) != size) {
        bTxLoop = 0;
        PutBack(packet.release());
        return;
    }
    Ops().NoteSent(*packet);
}

// ---- receive side ----

void CVelotakConnectionThread::ReceivePacketData() {
    CheckKeepAlive(true);
    const SOCKET s = GetSocket();
    auto recv = [s](void* into, int max, int& error) {
        int n = SocketRecv(s, into, max);
        if (n < 0) {
            error = WSAGetLastError();
        }
        return n;
    };
    auto dispatch = [this](const unsigned char* packet) { DispatchPacket(packet); };
    if (reader_->Receive(recv, dispatch) == OvtpFrameReader::Step::EndLoop) {
        bTxLoop = 0;
    }
}

// ---- the stop ----

void CVelotakConnectionThread::CloseAtStop() {
    Ops().SetStopping(true);
    ReadOnAtStop();
    SendReceiptsAtStop();
    WSACloseEvent(socketEvent);
    socketEvent = nullptr;
    bReconnect = 0;
    PostDisconnectRecord();
}

void CVelotakConnectionThread::ReadOnAtStop() {
    // Before the login is answered nothing for the screens comes.
    if (socketEvent == nullptr || !loginAccepted_ || reader_ == nullptr) {
        return;
    }
    const DWORD start = GetTickCount();
    const SOCKET s = GetSocket();
    CStopReadOn readOn;
    readOn.pastBound = [this] { return StopBacklogged(); };
    readOn.readStep = [this, s] {
        int read = 0;
        auto recv = [s, &read](void* into, int max, int& error) {
            const int n = SocketRecv(s, into, max);
            if (n < 0) {
                error = WSAGetLastError();
            }
            read += std::max(n, 0);
            return n;
        };
        auto dispatch = [this](const unsigned char* packet) { DispatchPacket(packet); };
        if (reader_->Receive(recv, dispatch) == OvtpFrameReader::Step::EndLoop) {
            return CStopReadOn::Step::Ended;
        }
        return read > 0 ? CStopReadOn::Step::Read : CStopReadOn::Step::Nothing;
    };
    readOn.waitForBytes = [this](DWORD milliseconds) {
        switch (WaitForSingleObject(socketEvent, milliseconds)) {
            case WAIT_OBJECT_0:
                return CStopReadOn::Wait::Arrived;
            case WAIT_TIMEOUT:
                return CStopReadOn::Wait::Quiet;
            default:
                return CStopReadOn::Wait::Failed;
        }
    };
    readOn.Run(start, ScreensBacklogged() || SocketReadableBytes(s) > 0);
}

void CVelotakConnectionThread::SendReceiptsAtStop() {
    // What was taken in is told received, as the loop would have told it;
    // nothing else goes once the stop is asked.
    std::vector<std::unique_ptr<COvtpMessage>> receipts;
    sendQueue.Enter();
    for (auto it = sendQueue.items.begin(); it != sendQueue.items.end();) {
        auto* packet = static_cast<COvtpMessage*>(*it);
        if (packet->messageCode == OvtpCode::MessageReceipt) {
            receipts.emplace_back(packet);
            it = sendQueue.items.erase(it);
        } else {
            ++it;
        }
    }
    sendQueue.Leave();
    for (const std::unique_ptr<COvtpMessage>& receipt : receipts) {
        const int size = receipt->packet.GetBufferSize();
        if (SocketSend(GetSocket(), receipt->packet.PointerAt(0), size) != size) {
            return;
        }
    }
}

// ---- work loop ----

bool CVelotakConnectionThread::KeepAliveDue() const {
    return keepAliveRunning && Elapsed(lastKeepAlive) >= keepAlivePeriod;
}

bool CVelotakConnectionThread::LoginAnswerOverdue() const {
    return !loginAccepted_ && Elapsed(connectionStart_) >= timings_.loginAnswerMs;
}

DWORD CVelotakConnectionThread::LoginAnswerLeft() const {
    DWORD since = Elapsed(connectionStart_);
    return since >= timings_.loginAnswerMs ? 0 : timings_.loginAnswerMs - since;
}

CVelotakConnectionThread::Wake CVelotakConnectionThread::WaitForWork() {
    DWORD limit = keepAlivePeriod;
    if (keepAliveRunning) {
        DWORD since = Elapsed(lastKeepAlive);
        limit = since >= keepAlivePeriod ? 0 : keepAlivePeriod - since;
    }
    if (!loginAccepted_) {
        limit = std::min(limit, LoginAnswerLeft());
    }
    // While the screens are behind the socket is not read: TCP holds the
    // server back. A short wait looks again soon. Not before the login is
    // answered: its deadline runs meanwhile, and nothing for the screens
    // comes before it.
    const bool withhold = loginAccepted_ && ScreensBacklogged();
    if (withhold) {
        limit = std::min(limit, kBacklogLookMs);
    }
    HANDLE handles[3] = {socketEvent, sendSemaphore, GetStopEvent()};
    const DWORD skipped = withhold ? 1 : 0;
    DWORD waited = WaitForMultipleObjects(3 - skipped, handles + skipped, FALSE, limit);
    if (waited < WAIT_OBJECT_0 + 3 - skipped) {
        waited += skipped;
    }
    switch (waited) {
        case WAIT_OBJECT_0:
            return Wake::Socket;
        case WAIT_OBJECT_0 + 1:
            return Wake::Packet;
        case WAIT_OBJECT_0 + 2:
            return Wake::Stop;
        case WAIT_TIMEOUT:
            return withhold && !KeepAliveDue() ? Wake::Withheld : Wake::TimeOut;
        default:
            return Wake::Failure;
    }
}

int CVelotakConnectionThread::Process() {
    keepAlivePeriod = 2000;
    failureCount = 0;
    bTxLoop = 1;
    loginAccepted_ = false;
    keepAliveRunning = false;
    connectionStart_ = GetTickCount();
    loopEnd_ = LoopEnd::Lost;
    DropStalePackets();
    Ops().BeginConnection();
    Ops().BeginLetters();
    Ops().SetStopping(false);

    auto* hello = new COvtpMessage(static_cast<int32_t>(sourceId));
    hello->messageCode = OvtpCode::Hello;
    QueueMessage(hello);
    // Only this thread takes packets out, so the hello is still queued here.
    helloSequence_ = OvtpPacketHeader::Parse(hello->header).sequence;

    socketEvent = WSACreateEvent();
    if (socketEvent == nullptr ||
        WSAEventSelect(GetSocket(), socketEvent, FD_READ | FD_CLOSE) != 0) {
        bTxLoop = 0;
    }
    OvtpFrameReader reader;
    reader_ = &reader;
    while (bTxLoop == 1) {
        if (LoginAnswerOverdue()) {
            loopEnd_ = LoopEnd::LoginTimedOut;
            break;
        }
        switch (WaitForWork()) {
            case Wake::Stop:
                CloseAtStop();
                reader_ = nullptr;
                loopEnd_ = LoopEnd::Stopped;
                return 0;
            case Wake::Socket:
                ReceivePacketData();
                break;
            case Wake::Packet:
                SendQueuedPacket();
                break;
            case Wake::Withheld:
                break;
            case Wake::TimeOut:
                if (keepAliveRunning) {
                    lastKeepAlive = GetTickCount();
                    SendKeepAlive();
                }
                break;
            case Wake::Failure:
                bTxLoop = 0;
                break;
        }
    }
    reader_ = nullptr;
    if (bReconnect == 1 && loopEnd_ != LoopEnd::LoginTimedOut &&
        WaitForSingleObject(GetStopEvent(), timings_.retryWaitMs) == WAIT_OBJECT_0) {
        bReconnect = 0;
    }
    if (socketEvent != nullptr) {
        WSACloseEvent(socketEvent);
        socketEvent = nullptr;
    }
    PostDisconnectRecord();
    return 0;
}
