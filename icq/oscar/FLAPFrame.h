#pragma once
// The framing of the OSCAR TCP stream: a 6-byte header (0x2A, channel,
// sequence, data length) and the data.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/OscarBytes.h"
#include "platform/Socket.h"

class ZENTO_CSocketConnection;

constexpr unsigned char kFlapStart = 0x2A;
constexpr std::size_t kFlapHeaderSize = 6;
// The most data the 16-bit length of a frame can carry.
constexpr std::size_t kFlapMaxData = 0xFFFF;

namespace FlapChannel {
constexpr std::uint8_t SignOn = 1;
constexpr std::uint8_t Snac = 2;
constexpr std::uint8_t SignOff = 4;
constexpr std::uint8_t KeepAlive = 5;
}  // namespace FlapChannel

struct FLAPFrame {
    // Header and data in one write: 1 when the frame went out whole; 0
    // otherwise, and without sending anything when the data exceeds the
    // 16-bit length.
    int Send(ZENTO_CSocketConnection* connection, int unused);
    // 1 when a whole frame arrived; a time-out of 0 means the socket's own
    // total receive time. The result field is -1 afterwards.
    int Receive(ZENTO_CSocketConnection* connection, unsigned timeoutMs);
    // The same over a plain socket; the result field keeps the last routine's
    // return value (bytes moved, -1 error, -2 time-out).
    int SendRaw(platform::SOCKET socket, int timeoutMs);
    int ReceiveRaw(platform::SOCKET socket, int timeoutMs);

    std::uint8_t channel = 0;
    std::uint16_t sequence = 0;
    OscarBytes data;
    std::int32_t result = 0;
};
