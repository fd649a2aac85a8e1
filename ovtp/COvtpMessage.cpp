/*
 * Makes records that carry either a session id or a kind, and lays a finished body out as a packet
 * behind its header.
 */
#include "ovtp/COvtpMessage.h"

#include <cstring>

using COvtpMessage = CVelotakConnectionThread::COvtpMessage;

COvtpMessage::COvtpMessage(int32_t sessionId)
    : ZENTO_CIMMessage(sessionId, 0, 0, 0, ZENTO_CString()) {}

COvtpMessage::COvtpMessage(Kind kind) : ZENTO_CIMMessage(0, kind.value, 0, 0, ZENTO_CString()) {}

COvtpMessage::~COvtpMessage() = default;

// The header records the body's size, so the body must be complete before this call.
void COvtpMessage::BuildPacket(uint32_t sequence) {
    const int bodySize = body.GetBufferSize();
    OvtpPacketHeader::Outgoing(sequence, messageCode, static_cast<uint32_t>(bodySize))
        .Serialize(header);
    packet.Truncate(0);
    packet.SeekWrite(0, 2);
    packet.Write(header, kOvtpHeaderSize);
    packet.Write(body.PointerAt(0), bodySize);
}
