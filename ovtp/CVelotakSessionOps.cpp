#include "ovtp/CVelotakSessionOps.h"

#include <utility>

CVelotakSessionOps::CVelotakSessionOps(CImProtocol& protocol, SessionIdFunction sessionId,
                                       std::atomic<uint32_t>& requestCounter, QueueFunction queue)
    : im_(protocol),
      sessionId_(std::move(sessionId)),
      counter_(requestCounter),
      queue_(std::move(queue)) {}

uint32_t CVelotakSessionOps::TakeRequestSequence() {
    // A preset of 0 would make the send queue pick its own number, and an
    // answer awaited under 0 would never be found.
    uint32_t value = counter_.fetch_add(1);
    while (value == 0) {
        value = counter_.fetch_add(1);
    }
    return value;
}

std::unique_ptr<CVelotakSessionOps::COvtpMessage> CVelotakSessionOps::NewRequest(uint32_t code) {
    auto message = std::make_unique<COvtpMessage>(sessionId_ ? sessionId_() : 0);
    message->messageCode = code;
    return message;
}

void CVelotakSessionOps::QueueRequest(std::unique_ptr<COvtpMessage> message,
                                      uint32_t presetSequence) {
    message->presetSequence = presetSequence;
    if (queue_) {
        queue_(std::move(message));
    }
}
