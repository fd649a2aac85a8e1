#pragma once
// A chat message as it travels between a session and the screens. It holds
// its contact (CContactRef), so it sits above the plain records.
#include <cstdint>
#include <string>

#include "imcore/CContactRef.h"

// One chat message, received (a heap object owned by whoever pops it) or
// outgoing (built by a chat screen and not kept by the session).
struct ChatMessage {
    // Held while the message waits in a queue or a screen keeps it: the
    // sender's contact may leave the list meanwhile.
    CContactRef peer;
    std::u16string from;
    std::u16string to;
    std::u16string text;
    std::u16string rtf;
    std::u16string extra;  // conference member who wrote a received conference message
    // FILETIME: when it arrived, or when it was sent for a text the server
    // kept while the account was off line (an offline text or letter with a
    // date of its own); 0 when the session does not set it.
    uint64_t time = 0;
    bool fAuthRequest = false;
    bool fTyping = false;
    bool fSystem = false;
    bool fOffline = false;
    bool fWakeup = false;
    bool fRtf = false;
    bool fSms = false;
    bool fSmsMark = false;  // the server's SMS mark on a received message

    // Not a message but the session's word on one of the user's that
    // waited for the server: the message to `from` shown at `time`.
    enum class Delivery : int8_t { None, Delivered, Refused };
    Delivery m_delivery = Delivery::None;
    // Of a message of the user's to a session that keeps it until the
    // server acknowledges it: stored as waiting with its history row, under
    // this record id (0: not stored).
    bool m_keptWaiting = false;
    int64_t m_waitingId = 0;

    // Of a received message that the server keeps until it hears that the
    // message is stored (an offline text, an offline letter), so that it
    // may hand the message over again:
    // - m_keyOrdinal: its place, from 1, among the messages of its batch
    //   with the same sender, time and text; the store counts the keys it
    //   keeps of messages the server has not released to recognise one it
    //   holds already. 0: the message has no such key (no send date) and is
    //   stored as it comes.
    // - m_serverId: an offline letter's own id on the server, which the
    //   server hands over again with the letter and gives no other; with
    //   it, the letter's key needs no text, and its place is 1. 0: none.
    // - m_release: what its session releases on the server once the message
    //   is stored (IIm::MessagesStored); 0: nothing.
    // - m_batchGoesOn: more of its batch follow it in the queue; the screens
    //   take the whole batch in one turn and store it in one step.
    uint32_t m_keyOrdinal = 0;
    uint64_t m_serverId = 0;
    uint64_t m_release = 0;
    bool m_batchGoesOn = false;

    bool operator==(const ChatMessage&) const = default;
};
