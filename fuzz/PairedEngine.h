#pragma once
// An engine whose connection is one end of a local socket pair, for the fuzz
// targets that reach the engine's own socket readers: the input goes onto
// the far end, and what the engine sends lands there unread.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzClocks.h"
#include "icq/oscar/ICQLib.h"
#include "platform/Socket.h"

class PairedEngine {
public:
    explicit PairedEngine(EngineClock& clock) : engine(&clock) {
        if (platform::OpenSocketPair(m_pair) == 0) {
            engine.socket.Create(0, nullptr, m_pair[0], 0);
        }
    }
    ~PairedEngine() { HangUp(); }
    PairedEngine(const PairedEngine&) = delete;
    PairedEngine& operator=(const PairedEngine&) = delete;

    // Bytes for the engine to read; the engine's reads end at them once
    // the far end hangs up, and its writes fail from then on.
    void Feed(const std::uint8_t* data, std::size_t size) {
        while (size > 0 && m_pair[1] != platform::INVALID_SOCKET) {
            int sent = platform::SocketSend(m_pair[1], data, static_cast<int>(size));
            if (sent <= 0) {
                return;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
    }
    void HangUp() {
        if (m_pair[1] != platform::INVALID_SOCKET) {
            platform::closesocket(m_pair[1]);
            m_pair[1] = platform::INVALID_SOCKET;
        }
    }
    // A reply for a wait to find, as though it had come while another was awaited.
    void Queue(std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
               const std::uint8_t* data, std::size_t size) {
        SNACData reply;
        reply.family = family;
        reply.subtype = subtype;
        reply.requestId = requestId;
        reply.data.assign(data, data + size);
        engine.QueueSnac(reply);
    }

private:
    platform::SOCKET m_pair[2] = {platform::INVALID_SOCKET, platform::INVALID_SOCKET};

public:
    ICQLib engine;
};
