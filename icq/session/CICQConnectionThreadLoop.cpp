// The socket loop after sign-on: received SNACs, one queued command after
// each of them and at once when one is queued, and a keep-alive frame after a
// minute without any frame sent. The states it passes through are drawn in
// CICQConnectionThread.h.
#include <algorithm>

#include "icq/session/CICQConnectionThread.h"

#include "imcore/CStopReadOn.h"
#include "imcore/ChatMessage.h"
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
    CheckSavedPhones();
    SettleEditsByList();
    CompleteGroupMembers();
    // The stop first: when several are set, the stop wins; then a queued
    // command, which never waits for the socket.
    const platform::HANDLE handles[3] = {GetStopEvent(), m_commandWake, selected};
    platform::WaitSet reading(handles, selected != nullptr ? 3 : 2);
    platform::WaitSet heldBack(handles, 2);
    m_looping = true;
    for (;;) {
        // Past the screens' bound the socket is not read, and the reading
        // clock stands still; the user's commands still go.
        const bool held = ReadingBehind();
        HoldReading(held);
        // A frame that arrived ahead of the reader wakes no socket event.
        const bool waiting = !held && FrameWaiting();
        const LoopWake wake = held ? WaitForWork(heldBack, kBacklogLookMs)
                                   : WaitForWork(reading, waiting ? 0 : kLoopTurnMs);
        if (wake == LoopWake::Stop) {
            CloseAtStop(selected);
            return 0;
        }
        if (wake == LoopWake::Failure) {
            EndLostConnection(OscarResult::ConnectionFailed);
            return 1;
        }
        if (wake == LoopWake::Quiet) {
            KeepAliveTurn();
        }
        // SNACs kept while a command waited for its reply wake nobody and
        // are handed on here all the same; a turn that saw nothing on the
        // socket reads nothing, so that an idle turn stays as cheap as the
        // wait.
        int result = OscarResult::Ok;
        if (held) {
            HandOnTakenIn();
        } else if (wake == LoopWake::Socket || waiting || snacQueue->GetCount() != 0) {
            result = DispatchReceived();
        }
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
        // A stop seen while handing on: nothing more goes out.
        if (ICQLib::StopRequested()) {
            continue;
        }
        RunLoopTurn();
        // A link that stopped answering without closing ends as one that closed.
        if (LinkLost()) {
            EndLostConnection(OscarResult::ConnectionFailed);
            return 1;
        }
    }
}

CICQConnectionThread::LoopWake CICQConnectionThread::WaitForWork(platform::WaitSet& waits,
                                                                 std::uint32_t milliseconds) {
    switch (waits.Wait(milliseconds)) {
        case platform::WAIT_OBJECT_0:
            return LoopWake::Stop;
        case platform::WAIT_OBJECT_0 + 1:
            return LoopWake::Command;
        case platform::WAIT_OBJECT_0 + 2:
            return LoopWake::Socket;
        case platform::WAIT_TIMEOUT:
            return LoopWake::Quiet;
        default:
            return LoopWake::Failure;
    }
}

bool CICQConnectionThread::ReadingBehind() {
    if (signedOn == 0) {
        return false;
    }
    // Kept chat becomes a message for the screens: its text at most doubles
    // as UTF-16.
    const std::size_t kept =
        snacQueue->ChatCount() * sizeof(ChatMessage) + snacQueue->ChatBytes() * sizeof(char16_t);
    const std::size_t bound = m_stopReading ? kStopBacklogBytes : kScreensBacklogBytes;
    return m_queuedBytes.load() + kept > bound;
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
        // The contact's answers show while the user's own wait their pace
        // (KeepOrHandOn); before the loop runs the offline messages come
        // first.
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
        // However fast the server sends, a stop is seen between two SNACs,
        // and screens that fell behind stop the reading.
        if (ICQLib::StopRequested() || ReadingBehind()) {
            return OscarResult::Ok;
        }
        int result = OnSnacReceived();
        if (result == OscarResult::Ok) {
            // A turn after each SNAC read: however many the server sent,
            // what the user asked for goes out after the first of them. What
            // was taken in while a SNAC waited for its pace is handed on
            // whole first, or each paced send would hand on one more.
            if (snacQueue->GetCount() == 0) {
                RunLoopTurn();
            }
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
    if (!m_grantAdds.empty()) {
        SettleGrantAdds();
    }
}

void CICQConnectionThread::CloseAtStop(platform::HANDLE socketEvent) {
    WriteDeletionOwedAtStop();
    // Real time: the stop that waits for this thread keeps real time too.
    const platform::DWORD start = platform::GetTickCount();
    ReadOnAtStop(socketEvent, start);
    HandOnTakenIn();
    // The user's stop told the screens already, and a sign-on asked for
    // since shows as connecting.
    if (!StopBegun()) {
        connectionStage = ImStageIdle;
    }
    CloseSession();
}

bool CICQConnectionThread::AwaitingAnswers() {
    std::lock_guard<std::mutex> guard(m_carryLock);
    return !m_unacknowledged.empty() || !m_unconfirmedGrants.empty();
}

void CICQConnectionThread::ReadOnAtStop(platform::HANDLE socketEvent, platform::DWORD start) {
    if (socketEvent == nullptr || ICQLib::socket.GetSocket() == platform::INVALID_SOCKET) {
        return;
    }
    // Past the screens' bound now, up to the stop's (ReadingBehind).
    m_stopReading = true;
    // Nobody shows a typing notice now: each costs no more than its header,
    // so that what a stream of them holds up behind it is reached in time.
    DropTypingNotices(true);
    const platform::HANDLE handles[1] = {socketEvent};
    platform::WaitSet socketOnly(handles, 1);
    CStopReadOn readOn;
    readOn.pastBound = [this] { return ReadingBehind(); };
    readOn.readStep = [this] {
        const std::uint64_t before = BytesRead();
        const int result = OnSnacReceived();
        const bool read = BytesRead() != before;
        // An unreadable or dropped SNAC is read all the same: the next one
        // may settle what is owed.
        if (result == OscarResult::Ok) {
            return read ? CStopReadOn::Step::Read : CStopReadOn::Step::Handled;
        }
        if (result != OscarResult::TimedOut) {
            return CStopReadOn::Step::Ended;
        }
        return read ? CStopReadOn::Step::Read : CStopReadOn::Step::Nothing;
    };
    readOn.waitForBytes = [&socketOnly](platform::DWORD milliseconds) {
        switch (socketOnly.Wait(milliseconds)) {
            case platform::WAIT_OBJECT_0:
                return CStopReadOn::Wait::Arrived;
            case platform::WAIT_TIMEOUT:
                return CStopReadOn::Wait::Quiet;
            default:
                return CStopReadOn::Wait::Failed;
        }
    };
    readOn.owed = [this] { return AwaitingAnswers(); };
    readOn.Run(start, ReadingHeld() || BytesArrived() > BytesRead());
}

void CICQConnectionThread::HandOnTakenIn() {
    // The server counts these delivered: they reach the screens' queue, not
    // the bin. They are in memory already.
    while (snacQueue->GetCount() != 0) {
        const int result = OnSnacReceived();
        if (result != OscarResult::Ok && result != OscarResult::TimedOut) {
            return;
        }
    }
}

void CICQConnectionThread::EndLostConnection(int result) {
    // Not connected from here, so a status chosen now asks Connect: this
    // thread runs the sign-on again. No deletion can go any more.
    m_releasableBatch = 0;
    m_runOver = true;
    connected = false;
    // What was read is delivered for the server, link or no link.
    HandOnTakenIn();
    CloseSession();
    if (result != OscarResult::SignedOff) {
        OnConnectionLost();
    }
    // The screens must not go on showing contacts online on a dead connection.
    ReportRunOver(ImDisconnectNone);
}
