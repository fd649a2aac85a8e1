// The socket loop after sign-on: received SNACs, one queued command after
// each of them, and a keep-alive frame after a minute without any frame sent.
#include <algorithm>

#include "icq/session/CICQConnectionThread.h"

#include "platform/Kernel.h"
#include "platform/Socket.h"

namespace {

constexpr std::size_t kSnacHeaderBytes = 10;

// Closes the loop's socket event however the loop ends.
class SocketEventHandle {
public:
    SocketEventHandle() : m_handle(platform::WSACreateEvent()) {}
    ~SocketEventHandle() {
        if (m_handle != nullptr) {
            platform::WSACloseEvent(m_handle);
        }
    }
    SocketEventHandle(const SocketEventHandle&) = delete;
    SocketEventHandle& operator=(const SocketEventHandle&) = delete;
    platform::HANDLE Get() const { return m_handle; }

private:
    platform::HANDLE m_handle;
};

}  // namespace

int CICQConnectionThread::Process() {
    SocketEventHandle socketEvent;
    platform::HANDLE selected = nullptr;
    // Without a service connection (authorise-only) the loop waits for the stop alone.
    if (socketEvent.Get() != nullptr && ICQLib::socket.socket != platform::INVALID_SOCKET &&
        platform::WSAEventSelect(ICQLib::socket.socket, socketEvent.Get(),
                                 platform::FD_READ | platform::FD_CLOSE) == 0) {
        selected = socketEvent.Get();
    }
    connectionStage = ImStageListReceived;
    m_lastSendTick = Clock().Now();
    // Answers owed on an earlier connection would name messages this one
    // never carried.
    m_type2Answers.clear();
    // What the last connection left unsettled, now that this one stands.
    AskAgainAfterSignOn();
    SettleEditsByList();
    CompleteGroupMembers();
    // The stop event first: when both are set, the stop wins.
    const platform::HANDLE handles[2] = {GetStopEvent(), selected};
    platform::WaitSet waits(handles, selected != nullptr ? 2 : 1);
    for (;;) {
        LoopWake wake = WaitForWork(waits);
        if (wake == LoopWake::Stop) {
            ReadArrivedBeforeClosing(selected);
            connectionStage = ImStageIdle;
            CloseSession();
            return 0;
        }
        if (wake == LoopWake::Failure) {
            EndLostConnection(OscarResult::ConnectionFailed);
            return 1;
        }
        if (wake == LoopWake::Quiet) {
            KeepAliveTurn();
        }
        // A quiet wait saw nothing to read on the socket, so an idle turn
        // stays as cheap as the wait; SNACs queued while a command waited
        // for its reply wake nobody and are handed on here all the same.
        const bool nothingToRead = wake == LoopWake::Quiet && snacQueue->GetCount() == 0;
        int result = nothingToRead ? OscarResult::Ok : DispatchReceived();
        // A sign-off read while a command or the offline fetch waited for
        // its reply ends the session all the same.
        if (m_serverSignedOff.exchange(false)) {
            result = OscarResult::SignedOff;
        }
        // No command goes out on a connection known to be gone: it is
        // answered as not sent, or kept for the next one.
        if (result != OscarResult::Ok && result != OscarResult::TimedOut) {
            EndLostConnection(result);
            return 1;
        }
        RunLoopTurn();
        // A link that stopped answering without closing ends as one that closed.
        if (LinkLost()) {
            EndLostConnection(OscarResult::ConnectionFailed);
            return 1;
        }
    }
}

CICQConnectionThread::LoopWake CICQConnectionThread::WaitForWork(platform::WaitSet& waits) {
    switch (waits.Wait(kLoopTurnMs)) {
        case platform::WAIT_OBJECT_0:
            return LoopWake::Stop;
        case platform::WAIT_OBJECT_0 + 1:
            return LoopWake::Socket;
        case platform::WAIT_TIMEOUT:
            return LoopWake::Quiet;
        default:
            return LoopWake::Failure;
    }
}

int CICQConnectionThread::KeepAliveTurn() {
    std::uint32_t now = Clock().Now();
    if (now - m_lastSendTick < kKeepAliveIdleMs) {
        return 0;
    }
    m_lastSendTick = now;
    return SendKeepAlive() == OscarResult::Ok ? 1 : 0;
}

int CICQConnectionThread::SendSnac(std::uint16_t family, std::uint16_t subtype,
                                   std::uint32_t* requestIdOut, const OscarBytes* data,
                                   std::uint32_t requestId) {
    std::uint64_t written = 0;
    const int result = WriteRequest(family, subtype, requestIdOut, data, requestId, &written);
    if (m_outcome.running) {
        NoteCommandWrite(family, subtype, data, written);
    }
    return result;
}

int CICQConnectionThread::WriteRequest(std::uint16_t family, std::uint16_t subtype,
                                       std::uint32_t* requestIdOut, const OscarBytes* data,
                                       std::uint32_t requestId, std::uint64_t* written) {
    std::uint32_t used = 0;
    int result = ICQLib::SendSnac(family, subtype, &used, data, requestId);
    if (requestIdOut != nullptr) {
        *requestIdOut = used;
    }
    *written = 0;
    if (result == OscarResult::Ok) {
        m_lastSendTick = Clock().Now();
        *written = m_requestOrder.Written(used);
        return result;
    }
    // A write that failed, not a stop or a SNAC too big for any frame.
    const bool fits = data == nullptr || data->size() + kSnacHeaderBytes <= kFlapMaxData;
    if (signedOn != 0 && fits && !ICQLib::StopRequested()) {
        m_linkLost = true;
    }
    return result;
}

bool CICQConnectionThread::PauseForPacing(std::uint32_t milliseconds) {
    if (signedOn == 0) {
        return ICQLib::PauseForPacing(milliseconds);
    }
    for (std::uint32_t left = milliseconds;;) {
        TakeInArrived(kPacedTakeInBytes);
        const std::uint32_t slice = std::min(left, kLoopTurnMs);
        if (left == 0 || ICQLib::PauseForPacing(slice)) {
            return left != 0;
        }
        left -= slice;
    }
}

int CICQConnectionThread::DispatchReceived() {
    for (;;) {
        int result = OnSnacReceived();
        if (result == OscarResult::Ok) {
            // A turn after each SNAC: however many the server sent, what the
            // user asked for goes out after the first of them.
            RunLoopTurn();
            continue;
        }
        // Nothing complete yet, or an unreadable SNAC that was dropped.
        if (result == OscarResult::TimedOut) {
            return OscarResult::Ok;
        }
        return result == OscarResult::SignedOff ? result : OscarResult::ConnectionFailed;
    }
}

void CICQConnectionThread::RunLoopTurn() {
    SettleEditsByLateAnswers();
    if (!RunCommandTurn()) {
        RunType2AnswerTurn();
    }
}

void CICQConnectionThread::ReadArrivedBeforeClosing(platform::HANDLE socketEvent) {
    auto awaitingAnswers = [this] {
        std::lock_guard<std::mutex> guard(m_carryLock);
        return !m_unacknowledged.empty() || !m_unconfirmedGrants.empty();
    };
    if (socketEvent == nullptr) {
        return;
    }
    // Real time: the stop that waits for this thread keeps real time too.
    const platform::DWORD start = platform::GetTickCount();
    const platform::HANDLE handles[1] = {socketEvent};
    platform::WaitSet socketOnly(handles, 1);
    while (awaitingAnswers()) {
        const int result = OnSnacReceived();
        if (result == OscarResult::Ok) {
            continue;
        }
        const platform::DWORD passed = platform::GetTickCount() - start;
        if (result != OscarResult::TimedOut || passed >= kStopReadMs ||
            socketOnly.Wait(kStopReadMs - passed) != platform::WAIT_OBJECT_0) {
            return;
        }
    }
}

void CICQConnectionThread::EndLostConnection(int result) {
    connected = false;
    CloseSession();
    if (result != OscarResult::SignedOff) {
        OnConnectionLost();
    }
    // The screens must not go on showing contacts online on a dead connection.
    ReportConnection(false, ImDisconnectNone, ImStageIdle);
}
