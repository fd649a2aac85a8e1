/*
 * Makes request packets that carry the session's current id and moves them, with their sequence,
 * into the session's send queue. Sequences come from the counter shared with the session.
 */
#include "ovtp/CVelotakSessionOps.h"

#include <utility>

#include "ovtp/OvtpSequence.h"

CVelotakSessionOps::CVelotakSessionOps(CImProtocol& protocol, SessionIdFunction sessionId,
                                       std::atomic<uint32_t>& requestCounter, QueueFunction queue)
    : im_(protocol),
      sessionId_(std::move(sessionId)),
      counter_(requestCounter),
      queue_(std::move(queue)) {}

uint32_t CVelotakSessionOps::TakeRequestSequence() {
    return TakeNonZeroSequence(counter_);
}

std::unique_ptr<CVelotakSessionOps::COvtpMessage> CVelotakSessionOps::NewRequest(uint32_t code) {
    auto message = std::make_unique<COvtpMessage>(sessionId_ ? sessionId_() : 0);
    message->messageCode = code;
    return message;
}

void CVelotakSessionOps::QueueRequest(std::unique_ptr<COvtpMessage> message,
                                      uint32_t presetSequence) {
    message->presetSequence = presetSequence;
    // Without a queue function the message is freed on return, and the caller is not told.
    if (queue_) {
        queue_(std::move(message));
    }
}
