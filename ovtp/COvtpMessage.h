#pragma once
// The record in which any thread builds an OVTP packet for the session thread.
#include <cstdint>

#include "foundation/ZENTO_CIMMessage.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/OvtpPacketHeader.h"

class CVelotakConnectionThread::COvtpMessage : public ZENTO_CIMMessage {
public:
    // The kind of a record through which the dispatcher hands a received body on.
    struct Kind {
        int32_t value;
    };

    explicit COvtpMessage(int32_t sessionId);
    explicit COvtpMessage(Kind kind);
    ~COvtpMessage() override;
    COvtpMessage(const COvtpMessage&) = delete;
    COvtpMessage& operator=(const COvtpMessage&) = delete;

    // Fills the header for the given sequence and the body written so far,
    // then lays header and body into the packet buffer. The queue does this
    // when it takes the packet.
    void BuildPacket(uint32_t sequence);

    uint32_t messageCode = 0;
    uint32_t presetSequence = 0;  // 0: takes the session's next packet number
    unsigned char header[kOvtpHeaderSize] = {};
    ZENTO_CReaderWriter body;
    ZENTO_CReaderWriter packet;  // header then body, what goes to the socket
};
