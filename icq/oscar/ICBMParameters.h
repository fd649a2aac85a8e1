#pragma once
// The message-channel parameters of SNAC 4/5 (the server's) and 4/2 (the
// client's choice): 16 bytes, big-endian.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/OscarBytes.h"

constexpr std::size_t kIcbmParametersSize = 16;

struct ICBMParameters {
    int Read(const OscarBytes& bytes, std::size_t offset);
    void Write(OscarBytes& out, std::size_t offset) const;

    std::uint16_t channel;
    std::uint32_t flags;
    std::uint16_t maxMessageSize;
    std::uint16_t maxSenderWarning;
    std::uint16_t maxReceiverWarning;
    std::uint16_t minMessageInterval;
};
