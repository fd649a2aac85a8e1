#include "ovtp/OvtpFrameReader.h"

bool OvtpFrameReader::StartBody() {
    OvtpPacketHeader header = OvtpPacketHeader::Parse(buffer_.PointerAt(0));
    // The length comes from the peer: refuse it before sizing anything by it.
    if (!IsValidHeader(header.magic, header.bodyLength)) {
        Reset();
        return false;
    }
    headerPhase_ = false;
    wanted_ += static_cast<int>(header.bodyLength);
    if (header.bodyLength > 0) {
        buffer_.Grow(static_cast<int>(header.bodyLength));
    }
    return true;
}

void OvtpFrameReader::Reset() {
    headerPhase_ = true;
    wanted_ = kOvtpHeaderSize;
    received_ = 0;
    buffer_.SeekRead(0, 1);
    buffer_.Compact();
}
