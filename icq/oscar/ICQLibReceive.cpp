// Receiving: the blocking reply wait of request/reply steps and the
// non-blocking read of the socket loop, both on one frame reader that
// carries a frame's progress from call to call.
#include <algorithm>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/TLVPack.h"
#include "platform/Socket.h"

using namespace oscar;

namespace {

constexpr std::uint16_t kTlvSignOffReason = 0x0009;
constexpr std::uint32_t kReadWaitSliceMs = 100;
// While reading is held back, how soon the owner is looked at again.
constexpr std::uint32_t kCaughtUpLookMs = 20;
constexpr std::uint16_t kTlvSignOffText = 0x000B;
// Frames a reply wait still reads once its limit has passed.
constexpr std::size_t kLateFrames = 64;
constexpr std::uint16_t kTypingFamily = 0x0004;
constexpr std::uint16_t kTypingSubtype = 0x0014;
// Request ids of the server's own SNACs, which answer nothing of ours.
constexpr std::uint32_t kServerRequestIdBit = 0x80000000u;

// Counts the nesting of ReceiveSnac for as long as one call runs.
class DepthGuard {
public:
    explicit DepthGuard(std::int32_t& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    std::int32_t& m_depth;
};

bool SameReply(std::uint16_t family, std::uint16_t subtype, const SNACData& snac) {
    return family == snac.family && (subtype == 0 || subtype == snac.subtype);
}

}  // namespace

// Registers what one wait awaits for as long as the wait runs.
class ICQLib::AwaitingGuard {
public:
    AwaitingGuard(ICQLib& engine, const SNACData& wanted,
                  const ZENTO_CVector<SNACData>* alternatives)
        : m_awaited(engine.m_awaited), m_size(m_awaited.size()) {
        if (alternatives == nullptr) {
            Add(wanted);
            return;
        }
        for (const SNACData& alternative : *alternatives) {
            Add(alternative);
        }
    }
    ~AwaitingGuard() { m_awaited.resize(m_size); }
    AwaitingGuard(const AwaitingGuard&) = delete;
    AwaitingGuard& operator=(const AwaitingGuard&) = delete;

private:
    void Add(const SNACData& pattern) {
        m_awaited.push_back({pattern.family, pattern.subtype, pattern.requestId});
    }

    ZENTO_CVector<AwaitedReply>& m_awaited;
    std::size_t m_size;
};

bool ICQLib::Answers(const SNACData& snac, const SNACData& pattern) const {
    if (SnacMatches(snac, pattern)) {
        return true;
    }
    if (snac.requestId != 0 || pattern.requestId == 0 || pattern.family == 0 ||
        !SameReply(pattern.family, pattern.subtype, snac)) {
        return false;
    }
    for (const AwaitedReply& other : m_awaited) {
        if (other.requestId != 0 && other.requestId != pattern.requestId &&
            SameReply(other.family, other.subtype, snac)) {
            return false;
        }
    }
    return true;
}

void RemoveSnacExtraBlock(SNACData& snac) {
    if ((snac.flags & kSnacFlagExtraBlock) == 0 || snac.data.size() < 2) {
        return;
    }
    std::size_t length = GetU16BE(snac.data.data());
    if (snac.data.size() - 2 < length) {
        return;
    }
    snac.data.erase(snac.data.begin(), snac.data.begin() + static_cast<std::ptrdiff_t>(2 + length));
}

int ICQLib::ReadPart(unsigned char* buffer, std::uint32_t wanted, std::uint32_t& done) {
    platform::SOCKET handle = socket.GetSocket();
    if (handle == platform::INVALID_SOCKET) {
        return OscarResult::ConnectionFailed;
    }
    while (done < wanted) {
        const std::uint32_t taken = m_received.Take(buffer + done, wanted - done);
        done += taken;
        m_bytesRead += taken;
        if (done == wanted) {
            break;
        }
        // Nothing is held ahead any more. Asked first, so that a socket left
        // in blocking mode never blocks here.
        int ready = platform::PollSocket(handle, false, 0);
        if (ready == 0) {
            return OscarResult::TimedOut;
        }
        // A part as large as the buffer goes straight where it belongs.
        const bool straight = wanted - done >= ReceiveBuffer::kCapacity;
        int got = ready;
        if (ready > 0) {
            got = straight ? platform::SocketRecv(handle, buffer + done, wanted - done)
                           : m_received.Fill(handle);
        }
        if (got == 0) {
            return OscarResult::Refused;
        }
        if (got < 0) {
            return platform::WSAGetLastError() == platform::WSAEWOULDBLOCK
                       ? OscarResult::TimedOut
                       : OscarResult::ConnectionFailed;
        }
        if (straight) {
            done += static_cast<std::uint32_t>(got);
            m_bytesRead += static_cast<std::uint32_t>(got);
        }
    }
    return OscarResult::Ok;
}

void ICQLib::SkipTypingNotices() {
    for (;;) {
        const std::uint32_t held = m_received.Size();
        if (held < kFlapHeaderSize + kSnacHeaderSize) {
            return;
        }
        const unsigned char* frame = m_received.Data();
        const std::uint32_t length = GetU16BE(frame + 4);
        if (frame[0] != kFlapStart || frame[1] != FlapChannel::Snac || length < kSnacHeaderSize ||
            held - kFlapHeaderSize < length) {
            return;
        }
        const unsigned char* snac = frame + kFlapHeaderSize;
        // Only the server's own: a notice under one of our request ids would
        // be an answer, which must be read.
        const std::uint32_t requestId = GetU32BE(snac + 6);
        const bool servers = requestId == 0 || (requestId & kServerRequestIdBit) != 0;
        if (GetU16BE(snac) != kTypingFamily || GetU16BE(snac + 2) != kTypingSubtype || !servers) {
            return;
        }
        m_received.Drop(kFlapHeaderSize + length);
        m_bytesRead += kFlapHeaderSize + length;
    }
}

bool ICQLib::FrameWaiting() const {
    const std::uint32_t held = m_received.Size();
    if (headerBytes >= kFlapHeaderSize) {
        return held >= bodyBuffer.size() - bodyBytes;
    }
    if (headerBytes != 0) {
        return held >= kFlapHeaderSize - headerBytes;
    }
    return held >= kFlapHeaderSize && held - kFlapHeaderSize >= GetU16BE(m_received.Data() + 4);
}

void ICQLib::CloseSocket() {
    socket.Close();
    // What is held, and a frame half read, belong to the connection that ended.
    m_received.Clear();
    headerBytes = 0;
    bodyBytes = 0;
}

int ICQLib::ReadFrameStep() {
    CheckThread("ReadFrameStep");
    if (m_dropTyping && headerBytes == 0) {
        SkipTypingNotices();
    }
    if (headerBytes < kFlapHeaderSize) {
        int result = ReadPart(headerBuffer.data(), kFlapHeaderSize, headerBytes);
        if (result != OscarResult::Ok) {
            return result;
        }
        if (headerBuffer[0] != kFlapStart) {
            headerBytes = 0;
            return OscarResult::ConnectionFailed;
        }
        incomingFrame.channel = headerBuffer[1];
        incomingFrame.sequence = GetU16BE(headerBuffer.data() + 2);
        bodyBuffer.assign(GetU16BE(headerBuffer.data() + 4), 0);
        bodyBytes = 0;
    }
    int result =
        ReadPart(bodyBuffer.data(), static_cast<std::uint32_t>(bodyBuffer.size()), bodyBytes);
    if (result != OscarResult::Ok) {
        return result;
    }
    incomingFrame.data = std::move(bodyBuffer);
    bodyBuffer = OscarBytes();
    headerBytes = 0;
    bodyBytes = 0;
    return OscarResult::Ok;
}

ICQLib::ReadyWait ICQLib::WaitReadable(std::uint32_t milliseconds) {
    platform::SOCKET handle = socket.GetSocket();
    if (m_readEvent == nullptr || handle == platform::INVALID_SOCKET ||
        platform::WSAEventSelect(handle, m_readEvent, platform::FD_READ | platform::FD_CLOSE) !=
            0) {
        return ReadyWait::Failed;
    }
    // The stop event comes first so that a stop wins over a ready socket.
    platform::HANDLE handles[2] = {ownerStopEvent, m_readEvent};
    bool withStop = ownerStopEvent != nullptr;
    platform::DWORD waited = platform::WaitForMultipleObjects(
        withStop ? 2 : 1, withStop ? handles : handles + 1, platform::FALSE, milliseconds);
    platform::WSAEventSelect(handle, m_readEvent, 0);
    if (waited == platform::WAIT_TIMEOUT) {
        return ReadyWait::TimedOut;
    }
    if (waited == platform::WAIT_FAILED) {
        return ReadyWait::Failed;
    }
    return withStop && waited == platform::WAIT_OBJECT_0 ? ReadyWait::Stopped : ReadyWait::Ready;
}

int ICQLib::ReadFrameWithin(std::uint32_t start, std::uint32_t timeoutMs) {
    for (;;) {
        int result = ReadFrameStep();
        if (result == OscarResult::Ok) {
            return result;
        }
        if (result != OscarResult::TimedOut) {
            return OscarResult::ConnectionFailed;
        }
        std::uint32_t elapsed = ReadingClock() - start;
        if (elapsed >= timeoutMs) {
            return OscarResult::TimedOut;
        }
        // In slices, so that the limit is kept on the engine's clock, which
        // need not be the one the system waits on.
        switch (WaitReadable(std::min(timeoutMs - elapsed, kReadWaitSliceMs))) {
            case ReadyWait::Ready:
            case ReadyWait::TimedOut:
                break;
            case ReadyWait::Stopped:
                return OscarResult::Stopped;
            case ReadyWait::Failed:
                return OscarResult::ConnectionFailed;
        }
    }
}

int ICQLib::HandleSignOffFrame() {
    SignOffPacket packet;
    // Fields before a cut-short one still count.
    packet.Read(incomingFrame.data, 0);
    std::uint16_t reason = 0;
    std::string text;
    if (const TLVField* field = packet.Find(kTlvSignOffReason)) {
        field->ReadUInt16(&reason);
    }
    if (const TLVField* field = packet.Find(kTlvSignOffText)) {
        field->ReadString(&text);
    }
    OnServerSignOff(reason, std::move(text));
    return OscarResult::SignedOff;
}

bool ICQLib::Deliver(SNACData& snac, SNACData& wanted, ZENTO_CVector<SNACData>* alternatives,
                     std::uint32_t* index) {
    if (alternatives == nullptr) {
        if (!Answers(snac, wanted)) {
            return false;
        }
        wanted = std::move(snac);
        return true;
    }
    for (std::size_t i = 0; i < alternatives->size(); ++i) {
        if (!Answers(snac, (*alternatives)[i])) {
            continue;
        }
        (*alternatives)[i] = std::move(snac);
        if (index != nullptr) {
            *index = static_cast<std::uint32_t>(i);
        }
        return true;
    }
    return false;
}

bool ICQLib::TakeQueued(SNACData& wanted, ZENTO_CVector<SNACData>* alternatives,
                        std::uint32_t* index) {
    auto takeAnswer = [&](SNACData& pattern) {
        return snacQueue->TakeFirst([&](const SNACData& snac) { return Answers(snac, pattern); },
                                    pattern) == 1;
    };
    if (alternatives == nullptr) {
        if (!takeAnswer(wanted)) {
            return false;
        }
        OnIdle();
        return true;
    }
    for (std::size_t i = 0; i < alternatives->size(); ++i) {
        if (takeAnswer((*alternatives)[i])) {
            if (index != nullptr) {
                *index = static_cast<std::uint32_t>(i);
            }
            return true;
        }
    }
    return false;
}

int ICQLib::WaitSnac(SNACData* expected, std::uint32_t timeoutMs,
                     ZENTO_CVector<SNACData>* alternatives, std::uint32_t* index) {
    CheckThread("WaitSnac");
    SNACData anything;
    SNACData& wanted = expected != nullptr ? *expected : anything;
    AwaitingGuard awaiting(*this, wanted, alternatives);
    if (TakeQueued(wanted, alternatives, index)) {
        return OscarResult::Ok;
    }
    std::uint32_t start = ReadingClock();
    if (StopRequested()) {
        return OscarResult::Stopped;
    }
    // What has arrived is read before the limit decides: a wait entered at
    // its deadline still finds an answer already there. A server that keeps
    // sending holds it no more than kLateFrames frames past the limit.
    std::size_t late = 0;
    for (;;) {
        // The answer lies behind whatever the server sent before it: past
        // the owner's bound that waits unread, and the limit with it.
        if (!WaitUntilCaughtUp()) {
            return OscarResult::Stopped;
        }
        if (ReadingClock() - start >= timeoutMs && late++ >= kLateFrames) {
            return OscarResult::TimedOut;
        }
        OnIdle();
        int result = ReadFrameWithin(start, timeoutMs);
        if (result != OscarResult::Ok) {
            return result;
        }
        if (incomingFrame.channel == FlapChannel::SignOff) {
            return HandleSignOffFrame();
        }
        SNACData snac;
        if (incomingFrame.channel == FlapChannel::Snac && snac.Read(incomingFrame.data, 0)) {
            RemoveSnacExtraBlock(snac);
            const bool passOn = Arrived(snac);
            if (passOn && Deliver(snac, wanted, alternatives, index)) {
                return OscarResult::Ok;
            }
            result = passOn ? KeepOrHandOn(snac) : OscarResult::Ok;
            if (result != OscarResult::Ok) {
                return result;
            }
        }
        if (StopRequested()) {
            return OscarResult::Stopped;
        }
    }
}

void ICQLib::TakeInArrived(std::size_t bytes) {
    CheckThread("TakeInArrived");
    while (snacQueue->GetBytes() < bytes && !ReadingBehind() &&
           ReadFrameStep() == OscarResult::Ok) {
        if (incomingFrame.channel == FlapChannel::SignOff) {
            HandleSignOffFrame();
            return;
        }
        SNACData snac;
        if (incomingFrame.channel != FlapChannel::Snac || !snac.Read(incomingFrame.data, 0)) {
            continue;
        }
        RemoveSnacExtraBlock(snac);
        if (Arrived(snac) && KeepOrHandOn(snac) != OscarResult::Ok) {
            return;
        }
    }
}

int ICQLib::KeepOrHandOn(SNACData& snac) {
    if (!IsChatSnac(snac) || !HandsChatOnAtOnce()) {
        return QueueSnac(snac);
    }
    // The owner hears chat in the order it came.
    if (snacQueue->ChatCount() != 0) {
        HandOnKeptChat();
    }
    DispatchSnac(snac);  // one that does not read is dropped, as the dispatch drops it
    return OscarResult::Ok;
}

bool ICQLib::WaitUntilCaughtUp() {
    if (ReadingBehind()) {
        // Kept so that what came before it is heard first; past the bound
        // the owner hears it rather than reading stopping for good.
        HandOnKeptChat();
    }
    bool stopped = false;
    if (ReadingBehind()) {
        HoldReading(true);
        while (!stopped && ReadingBehind()) {
            // Real time: the owner catches up on a clock of its own.
            stopped = ownerStopEvent != nullptr &&
                      platform::WaitForSingleObject(ownerStopEvent, kCaughtUpLookMs) ==
                          platform::WAIT_OBJECT_0;
        }
    }
    // Whoever held reading back before, it goes on from here.
    HoldReading(false);
    return !stopped;
}

std::uint64_t ICQLib::BytesArrived() {
    const platform::SOCKET handle = socket.GetSocket();
    const int waiting =
        handle == platform::INVALID_SOCKET ? 0 : platform::SocketReadableBytes(handle);
    return m_bytesRead + m_received.Size() + static_cast<std::uint64_t>(std::max(waiting, 0));
}

std::uint32_t ICQLib::ReadingClock() {
    const std::uint32_t now = m_clock->Now();
    return (m_readingHeld ? m_heldSince : now) - m_heldTotal;
}

void ICQLib::HoldReading(bool held) {
    if (held == m_readingHeld) {
        return;
    }
    const std::uint32_t now = m_clock->Now();
    if (held) {
        m_heldSince = now;
    } else {
        m_heldTotal += now - m_heldSince;
    }
    m_readingHeld = held;
}

int ICQLib::ReceiveSnac(SNACData& pattern) {
    CheckThread("ReceiveSnac");
    DepthGuard depth(receiveDepth);
    if (snacQueue->TakeMatching(pattern)) {
        OnIdle();
        return OscarResult::Ok;
    }
    int result = ReadFrameStep();
    if (result != OscarResult::Ok) {
        return result;
    }
    if (incomingFrame.channel == FlapChannel::SignOff) {
        return HandleSignOffFrame();
    }
    SNACData snac;
    if (incomingFrame.channel != FlapChannel::Snac || !snac.Read(incomingFrame.data, 0)) {
        return OscarResult::TimedOut;
    }
    RemoveSnacExtraBlock(snac);
    if (!Arrived(snac) || !SnacMatches(snac, pattern)) {
        return OscarResult::TimedOut;
    }
    pattern = std::move(snac);
    return OscarResult::Ok;
}
