// Sending: SNACs paced by the server's rate classes, keep-alives, and the end
// of a connection.
#include <algorithm>

#include "icq/oscar/ICQIconsService.h"
#include "icq/oscar/ICQLib.h"

namespace {

// Sends SNACs at a pace the server's rate classes allow. SendSnac waits in PaceSnac, settles the
// request id, has SendFrame write the frame, and then notes list edits in case their answers are
// slow or lost. SNACs without a rate class share one fixed spacing, counted from
// lastUnratedSendTick. SendFrame alone numbers frames, so SNACs and keep-alives share one
// sequence, though keep-alives are not paced. CloseSession drops the queue, the sockets and what
// belongs to this connection only.
constexpr std::uint16_t kListEditFamily = 0x13;

}  // namespace

ICQRateClass* ICQLib::FindRateClass(std::uint16_t family, std::uint16_t subtype) {
    auto byFamily = rateClassBySnac.find(family);
    if (byFamily == rateClassBySnac.end()) {
        return nullptr;
    }
    auto bySubtype = byFamily->second.find(subtype);
    if (bySubtype == byFamily->second.end()) {
        return nullptr;
    }
    auto rateClass = rateClasses.find(bySubtype->second);
    return rateClass == rateClasses.end() ? nullptr : &rateClass->second;
}

std::uint32_t ICQLib::PacingWait(const ICQRateClass* rateClass, std::uint32_t now) const {
    if (rateClass == nullptr) {
        // Unsigned subtraction stays right when the tick counter wraps: now 5 and a last send at
        // 0xFFFFFFFB give 10.
        std::uint32_t since = now - lastUnratedSendTick;
        return since < kUnratedSpacingMs ? kUnratedSpacingMs - since : 0;
    }
    if (rateClass->ComputeLevel(now) >= rateClass->GetThreshold(17)) {
        return kRatedMinimumWaitMs;
    }
    // The time after which the average would be back at the middle line,
    // in the unsigned arithmetic the rule has always used.
    std::uint32_t current = rateClass->currentLevel;
    // With a level of 3000, a middle line of 4000 and a window of 20 this gives 3000 + 1000 * 20 =
    // 23000, which the next line then holds between the two limits.
    std::uint32_t wait = current + (rateClass->GetThreshold(18) - current) * rateClass->windowSize;
    return std::min(std::max(wait, kRatedMinimumWaitMs), kPacingWaitLimitMs);
}

std::uint32_t ICQLib::PacingWaitNow(std::uint16_t family, std::uint16_t subtype) {
    return PacingWait(FindRateClass(family, subtype), m_clock->Now());
}

bool ICQLib::LeavesRateReserve(std::uint16_t family, std::uint16_t subtype, std::uint32_t reserve) {
    const ICQRateClass* found = FindRateClass(family, subtype);
    // The added one stands for the SNAC about to go: a reserve of 3 asks about 4. A SNAC without a
    // rate class has no reserve to keep.
    return found == nullptr || found->KeepsAboveLines(reserve + 1, m_clock->Now());
}

bool ICQLib::PauseForPacing(std::uint32_t milliseconds) {
    // While m_writingAtStop is set no stop event is passed, so the last writes keep their full
    // pause instead of being cut short by the stop itself.
    return m_clock->WaitForStop(m_writingAtStop ? nullptr : ownerStopEvent, milliseconds);
}

int ICQLib::PaceSnac(std::uint16_t family, std::uint16_t subtype) {
    std::uint32_t now = m_clock->Now();
    ICQRateClass* found = FindRateClass(family, subtype);
    std::uint32_t wait = PacingWait(found, now);
    bool stopped = false;
    const auto cut = [&] { return stopped || (StopRequested() && !m_writingAtStop); };
    if (found == nullptr) {
        if (wait > 0) {
            stopped = PauseForPacing(wait);
        }
        // The clock is read again after the pause, so the next spacing counts from this send and
        // not from when its wait began.
        lastUnratedSendTick = m_clock->Now();
        return cut() ? 0 : 1;
    }
    stopped = PauseForPacing(wait);
    found->CountSend(m_clock->Now());
    return cut() ? 0 : 1;
}

int ICQLib::SendFrame(std::uint8_t channel, OscarBytes data) {
    CheckThread("SendFrame");
    FLAPFrame frame;
    frame.channel = channel;
    frame.sequence = flapSequence++;
    frame.data = std::move(data);
    return frame.Send(&socket, 0) == 1 ? OscarResult::Ok : OscarResult::ConnectionFailed;
}

int ICQLib::SendSnac(std::uint16_t family, std::uint16_t subtype, std::uint32_t* requestIdOut,
                     const OscarBytes* data, std::uint32_t requestId) {
    CheckThread("SendSnac");
    if (PaceSnac(family, subtype) == 0) {
        return OscarResult::ConnectionFailed;
    }
    SNACData snac;
    snac.family = family;
    snac.subtype = subtype;
    // Zero asks for the next id in turn; a fixed id leaves the counter alone. NoteListItemsWritten
    // relies on the counter having moved on already.
    snac.requestId = requestId != 0 ? requestId : nextRequestId++;
    if (data != nullptr) {
        snac.data = *data;
    }
    if (requestIdOut != nullptr) {
        *requestIdOut = snac.requestId;
    }
    OscarBytes bytes;
    snac.Write(bytes, 0);
    int result = SendFrame(FlapChannel::Snac, std::move(bytes));
    if (result == OscarResult::Ok) {
        ++m_snacsThisConnection;
        if (family == kListEditFamily) {
            NoteListItemsWritten(subtype, snac.requestId, requestId == 0, snac.data);
        }
    }
    return result;
}

int ICQLib::SendKeepAlive() {
    return SendFrame(FlapChannel::KeepAlive, OscarBytes());
}

int ICQLib::QueueSnac(const SNACData& snac) {
    CheckThread("QueueSnac");
    if (snacQueue->Add(snac)) {
        return OscarResult::Ok;
    }
    // A server that buries us in SNACs nobody asked for is not followed
    // further: the connection goes, and the owner hears why from the result.
    CloseSocket();
    return OscarResult::QueueFull;
}

void ICQLib::CloseSession() {
    CheckThread("CloseSession");
    snacQueue->Clear();
    if (iconService) {
        iconService->CloseSession();
    }
    CloseSocket();
    // With the id back at 0, SetPrivacyMode adds an item under a free id until one is known again.
    privacyItemId = 0;
    privacyMode = 0;
    signOnTick = 0;
    // The next connection's list shows what became of them; no answer to
    // them comes on it.
    m_writtenItems.clear();
}

int ICQLib::SendSSIEditStart() {
    return SendSnac(0x13, 0x11) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::SendSSIEditEnd() {
    return SendSnac(0x13, 0x12) == OscarResult::Ok ? 1 : 0;
}
