/*
 * Converts the packet header between its 44 wire bytes and a struct of eleven 32-bit words,
 * little-endian on any host. Parse and Serialize must keep the same word order. Neither checks
 * anything: the receive side calls IsValidHeader on the parsed values before it sizes a buffer by
 * them.
 */
#include "ovtp/OvtpPacketHeader.h"

#include <cstring>

namespace {

uint32_t Word(const unsigned char* p, int index) {
    const unsigned char* w = p + index * 4;
    // The casts come before the shifts, as a byte of 0x80 or more shifted by 24 would overflow
    // int. Bytes 10 27 00 00 give 0x2710, or 10000.
    return static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 |
           static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[3]) << 24;
}

void PutWord(unsigned char* p, int index, uint32_t value) {
    unsigned char* w = p + index * 4;
    w[0] = static_cast<unsigned char>(value);
    w[1] = static_cast<unsigned char>(value >> 8);
    w[2] = static_cast<unsigned char>(value >> 16);
    w[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace

// bodyLength must be the exact count of bytes sent after the header, since the reader waits for
// that many.
OvtpPacketHeader OvtpPacketHeader::Outgoing(uint32_t sequence, uint32_t messageCode,
                                            uint32_t bodyLength) {
    OvtpPacketHeader h;
    h.magic = kOvtpMagic;
    h.protocolVersion = kOvtpProtocolVersion;
    h.sequence = sequence;
    h.messageCode = messageCode;
    h.bodyLength = bodyLength;
    return h;
}

// Needs 44 readable bytes at data.
OvtpPacketHeader OvtpPacketHeader::Parse(const unsigned char* data) {
    OvtpPacketHeader h;
    h.magic = Word(data, 0);
    h.protocolVersion = Word(data, 1);
    h.sequence = Word(data, 2);
    h.messageCode = Word(data, 3);
    h.bodyLength = Word(data, 4);
    h.from = Word(data, 5);
    h.fromPort = Word(data, 6);
    for (int i = 0; i < 4; ++i) {
        h.reserved[i] = Word(data, 7 + i);
    }
    return h;
}

void OvtpPacketHeader::Serialize(unsigned char* out) const {
    const uint32_t words[11] = {magic,      protocolVersion, sequence,    messageCode, bodyLength,
                                from,       fromPort,        reserved[0], reserved[1], reserved[2],
                                reserved[3]};
    for (int i = 0; i < 11; ++i) {
        PutWord(out, i, words[i]);
    }
}

bool IsValidHeader(uint32_t magic, uint32_t bodyLength) {
    // Zero passes, for packets without a body, and so does the maximum itself.
    return magic == kOvtpMagic && bodyLength <= kOvtpMaxBodyLength;
}
