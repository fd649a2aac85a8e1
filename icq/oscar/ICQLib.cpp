/*
 * Sets an engine up and tears it down, and holds the default callbacks and small shared helpers.
 * The constructor chooses the clock and readiness event and prepares the socket;
 * AdoptConnectionThread then passes the engine to the thread that will drive it. ResetReceiveState
 * belongs before a new connection, on that thread.
 */
#include "icq/oscar/ICQLib.h"

#include "icq/oscar/ICQIconsService.h"
#include "platform/Socket.h"

namespace {

// (authorisation connection, service connection) sequence starts.
constexpr std::pair<std::uint16_t, std::uint16_t> kSequenceStarts[] = {
    {8733, 19823},  {23330, 22867}, {23084, 4590},  {12095, 26381}, {4771, 18808}, {6138, 20704},
    {3666, 5101},   {8189, 24918},  {5605, 12409},  {30001, 8377},  {19563, 4995}, {21082, 5010},
    {21818, 13381}, {11527, 116},   {5885, 18450},  {11745, 27621}, {5387, 8908},  {999, 31870},
    {1370, 6082},   {29734, 768},   {18331, 27824}, {12277, 9175},
};

}  // namespace

ICQLib::ICQLib(EngineClock* clock)
    : snacQueue(std::make_unique<SnacQueue>()),
      m_clock(clock != nullptr ? clock : &EngineClock::System()),
      m_readEvent(platform::WSACreateEvent()) {
    lastUnratedSendTick = m_clock->Now();
    // Every step is a small request awaiting its answer: a frame must not
    // wait for the acknowledgement of the one before it, which the server,
    // about to answer, delays.
    socket.SetNoDelay(true);
    for (const auto& start : kSequenceStarts) {
        sequenceStarts.push_back(start);
    }
}

ICQLib::~ICQLib() {
    // Whoever destroys the engine is its last driver: no other thread is left.
    AdoptConnectionThread();
    // The derived session is already destroyed here, so virtual calls would reach only this
    // class's own versions.
    snacQueue->Clear();
    if (iconService) {
        // The call goes through the icon engine's own type, so its CloseSession also clears
        // active.
        iconService->CloseSession();
    }
    CloseSocket();
    privacyMode = 0;
    privacyItemId = 0;
    signOnTick = 0;
    if (m_readEvent != nullptr) {
        platform::WSACloseEvent(m_readEvent);
    }
}

void ICQLib::OnTypingNotification(std::string, std::uint16_t) {}
void ICQLib::OnMessage(ICQLibMsg) {}
void ICQLib::OnAuthorizationRequest(std::string, std::string) {}
void ICQLib::OnAuthorizationReply(std::string, std::string, std::uint8_t) {}
void ICQLib::OnContactStatus(std::string, std::uint32_t, std::uint16_t, std::uint8_t) {}
void ICQLib::OnAddedByUser(std::string) {}
void ICQLib::OnContactIconChanged(std::string) {}
void ICQLib::OnContactStatusTexts(std::string, std::string, std::string, std::string) {}
void ICQLib::OnRegistrationImage(OscarBytes, std::string, std::string*) {}
void ICQLib::OnAutoResponse(ICQLibMsg, std::uint8_t) {}

// Unlike the empty defaults around it, this one acts: an engine whose owner does not override it
// answers at once.
void ICQLib::OnType2AnswerDue(std::string uin, const unsigned char* cookie, std::uint8_t type) {
    SendType2Response(std::move(uin), cookie, type);
}

void ICQLib::OnServerSignOff(std::uint16_t, std::string) {}

void ICQLib::AdoptConnectionThread() {
    m_thread.Adopt();
    // The icon engine must change hands too, or its own thread check would stop a debug build at
    // its next operation.
    if (iconService) {
        iconService->AdoptConnectionThread();
    }
}

void ICQLib::ResetReceiveState() {
    CheckThread("ResetReceiveState");
    // These counts say how much of the current frame has arrived; left over, they would make a new
    // connection's first bytes continue an old frame.
    headerBytes = 0;
    bodyBytes = 0;
    m_received.Clear();
    receiveDepth = 0;
    snacQueue->Clear();
}

bool ICQLib::StopRequested() const {
    // The zero time-out only polls, so this never blocks; without an event there is no stop to
    // report.
    return ownerStopEvent != nullptr &&
           platform::WaitForSingleObject(ownerStopEvent, 0) == platform::WAIT_OBJECT_0;
}

int ICQLib::GetOwnUinNumber(std::uint32_t* out) const {
    // Ten digits are the most a 32-bit number needs, and the limit keeps the 64-bit sum below from
    // overflowing.
    if (uin.empty() || uin.size() > 10) {
        return 0;
    }
    std::uint64_t value = 0;
    for (char c : uin) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits can still be too large: 4294967295 passes, 4294967296 is refused.
    if (value > 0xFFFFFFFFu) {
        return 0;
    }
    *out = static_cast<std::uint32_t>(value);
    return 1;
}
