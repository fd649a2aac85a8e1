/*
 * Turns frames into bytes and back over two transports: a connection object with its own mode and
 * time limits, and a plain socket with a limit for each call. Both senders go through Encode; both
 * receivers read the header, check its start byte, size data from its length and then read the
 * data. A receive that fails after the header leaves channel, sequence and data changed, so a
 * frame is usable only after a return of 1.
 */
#include "icq/oscar/FLAPFrame.h"

#include <algorithm>

#include "foundation/SocketTimeouts.h"
#include "foundation/ZENTO_CSocketConnection.h"

using namespace oscar;

namespace {

// The raw receive gives the data a fixed limit of its own.
constexpr int kRawDataTimeoutMs = 10000;

// Header and data in one buffer, for one write: a header sent alone leaves
// the data waiting for its acknowledgement, which a peer about to answer
// delays. False when the data exceed the 16-bit length.
bool Encode(const FLAPFrame& frame, OscarBytes& wire) {
    // Checked before the length is narrowed to 16 bits: 65536 bytes would be announced as 0.
    if (frame.data.size() > kFlapMaxData) {
        return false;
    }
    // Three data bytes on channel 2 with sequence 7 become nine bytes: 2A 02 00 07 00 03, then the
    // data.
    wire.resize(kFlapHeaderSize + frame.data.size());
    unsigned char* header = wire.data();
    header[0] = kFlapStart;
    header[1] = frame.channel;
    PutU16BE(header + 2, frame.sequence);
    PutU16BE(header + 4, static_cast<std::uint16_t>(frame.data.size()));
    std::copy(frame.data.begin(), frame.data.end(), wire.begin() + kFlapHeaderSize);
    return true;
}

int SendAll(ZENTO_CSocketConnection* connection, const unsigned char* bytes, int length) {
    if (connection->blocking) {
        return connection->SendBlocking(bytes, length, connection->pollInterval,
                                        connection->totalSendTime);
    }
    // The non-blocking calls take the poll interval divided by 1000, so a value below 1000 becomes
    // 0.
    return connection->SendNonBlocking(bytes, length, connection->pollInterval / 1000,
                                       connection->totalSendTime);
}

int ReceiveAll(ZENTO_CSocketConnection* connection, unsigned char* buffer, int length,
               unsigned limit) {
    if (connection->blocking) {
        return connection->ReceiveBlocking(buffer, length, connection->pollInterval, limit);
    }
    return connection->ReceiveNonBlocking(buffer, length, connection->pollInterval / 1000, limit);
}

}  // namespace

int FLAPFrame::Send(ZENTO_CSocketConnection* connection, int) {
    OscarBytes wire;
    if (!Encode(*this, wire)) {
        return 0;
    }
    int size = static_cast<int>(wire.size());
    return SendAll(connection, wire.data(), size) == size ? 1 : 0;
}

int FLAPFrame::Receive(ZENTO_CSocketConnection* connection, unsigned timeoutMs) {
    result = -1;
    // The limit is handed in full to each of the two reads, header and data, rather than shared
    // between them.
    unsigned limit = timeoutMs != 0 ? timeoutMs : connection->totalReceiveTime;
    unsigned char header[kFlapHeaderSize];
    // The count is compared first, so the start byte is looked at only when the whole header has
    // arrived.
    if (ReceiveAll(connection, header, kFlapHeaderSize, limit) !=
            static_cast<int>(kFlapHeaderSize) ||
        header[0] != kFlapStart) {
        return 0;
    }
    channel = header[1];
    sequence = GetU16BE(header + 2);
    int size = GetU16BE(header + 4);
    data.assign(static_cast<std::size_t>(size), 0);
    // A frame without data is complete with its header; a second read would have nothing to wait
    // for.
    if (size == 0) {
        return 1;
    }
    return ReceiveAll(connection, data.data(), size, limit) == size ? 1 : 0;
}

int FLAPFrame::SendRaw(platform::SOCKET socket, int timeoutMs) {
    OscarBytes wire;
    if (!Encode(*this, wire)) {
        return 0;
    }
    int size = static_cast<int>(wire.size());
    int timeout = timeoutMs;
    result = SendWithTimeout(socket, reinterpret_cast<const char*>(wire.data()), size, 0, timeout);
    return result == size ? 1 : 0;
}

int FLAPFrame::ReceiveRaw(platform::SOCKET socket, int timeoutMs) {
    unsigned char header[kFlapHeaderSize];
    int timeout = timeoutMs;
    result = RecvWithTimeout(socket, reinterpret_cast<char*>(header), kFlapHeaderSize, 0, timeout);
    // A wrong start byte also returns 0, but with result left at 6, the header's byte count.
    if (result != static_cast<int>(kFlapHeaderSize) || header[0] != kFlapStart) {
        return 0;
    }
    channel = header[1];
    sequence = GetU16BE(header + 2);
    int size = GetU16BE(header + 4);
    data.assign(static_cast<std::size_t>(size), 0);
    if (size == 0) {
        return 1;
    }
    timeout = kRawDataTimeoutMs;
    // From here result counts the data alone: a whole frame with 10 data bytes leaves 10, not 16.
    result = RecvWithTimeout(socket, reinterpret_cast<char*>(data.data()), size, 0, timeout);
    return result == size ? 1 : 0;
}
