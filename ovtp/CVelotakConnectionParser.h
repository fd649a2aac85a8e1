#pragma once
// The OVTP header on the shared framing engine. No session runs it: the
// session reads and writes its packets in its own work loop. It can send
// (with the older protocol version its packets carry) but takes no packet in.
#include <atomic>
#include <cstdint>

#include "foundation/ZENTO_CIMConnectionParser.h"

class CVelotakConnectionParser : public ZENTO_CIMConnectionParser {
public:
    static constexpr uint32_t kProtocolVersion = 0x00010011;

    void Reset() override;
    void Close() override;
    void SendKeepAlive() override;
    int OnPacket(unsigned char* packet, unsigned char* body, int bodyLength) override;
    int ParseHeader(const unsigned char* header, std::uint32_t* bodyLength) override;

    // Queues header and body; the sequence used (the parser's own next one
    // when 0 is given), or 0 when nothing was queued.
    uint32_t SendRawPacket(uint32_t messageCode, const void* body, uint32_t bodyLength,
                           uint32_t sequence);

private:
    std::atomic<uint32_t> sequence_{0};
};
