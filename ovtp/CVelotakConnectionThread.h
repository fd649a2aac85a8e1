#pragma once
// The OVTP session of one account. Only its outline lives here for now, so
// that the outgoing packet can sit inside it; the session's bases (the
// generic connection thread and the protocol base), its queue, socket side,
// counters and handlers are added with the session itself.
#include <atomic>
#include <cstdint>

class CVelotakConnectionThread {
public:
    // An outgoing packet: header, body and the whole packet (COvtpMessage.h).
    class COvtpMessage;

    // Sequence a packet takes when queued: its preset one, or else the next
    // value of the session's packet counter (so the first is 1).
    static uint32_t TakeSequence(uint32_t presetSequence, std::atomic<uint32_t>& packetCounter) {
        return presetSequence != 0 ? presetSequence : packetCounter.fetch_add(1) + 1;
    }
};
