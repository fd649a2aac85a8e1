/*
 * Sends a packet by building header and body in one buffer and passing it to Send in a single
 * call; the two incoming hooks ignore their arguments and return fixed values.
 */
#include "ovtp/CVelotakConnectionParser.h"

#include <cstring>
#include <vector>

#include "ovtp/OvtpPacketHeader.h"
#include "ovtp/OvtpSequence.h"

void CVelotakConnectionParser::Reset() {
    ZENTO_CIMConnectionParser::Reset();
    sequence_ = 0;
}

void CVelotakConnectionParser::Close() {
    ZENTO_CIMConnectionParser::Close();
}

void CVelotakConnectionParser::SendKeepAlive() {
    SendRawPacket(OvtpCode::KeepAlive, nullptr, 0, 0);
}

int CVelotakConnectionParser::OnPacket(unsigned char*, unsigned char*, int) {
    return 1;
}

int CVelotakConnectionParser::ParseHeader(const unsigned char*, std::uint32_t*) {
    return 0;
}

uint32_t CVelotakConnectionParser::SendRawPacket(uint32_t messageCode, const void* body,
                                                 uint32_t bodyLength, uint32_t sequence) {
    // A null body is accepted with length 0, as SendKeepAlive passes it. Refusing comes before a
    // number is drawn, so a refused call leaves sequence_ unchanged.
    if ((body == nullptr && bodyLength != 0) || bodyLength > kOvtpMaxBodyLength) {
        return 0;
    }
    // A nonzero sequence is used as given and does not advance sequence_.
    const uint32_t used = sequence != 0 ? sequence : TakeNonZeroSequence(sequence_);
    OvtpPacketHeader header = OvtpPacketHeader::Outgoing(used, messageCode, bodyLength);
    // Has to be set before Serialize writes the header into the buffer.
    header.protocolVersion = kProtocolVersion;
    std::vector<unsigned char> packet(kOvtpHeaderSize + static_cast<size_t>(bodyLength));
    header.Serialize(packet.data());
    if (bodyLength != 0) {
        std::memcpy(packet.data() + kOvtpHeaderSize, body, bodyLength);
    }
    Send(packet.data(), static_cast<int>(packet.size()));
    return used;
}
