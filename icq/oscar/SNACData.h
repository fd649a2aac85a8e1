#pragma once
// The request/reply unit of OSCAR: a 10-byte header (family, subtype, flags,
// request id) and the data, carried as the whole of a channel-2 frame.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/OscarBytes.h"

// Header bytes in front of a SNAC's data.
constexpr std::size_t kSnacHeaderSize = 10;

struct SNACData {
    // 1 when 10 header bytes follow offset; the data is everything behind them.
    int Read(const OscarBytes& bytes, std::size_t offset);
    // The SNAC has no length of its own: the frame that carries it checks the size.
    void Write(OscarBytes& out, std::size_t offset) const;

    std::uint16_t family = 0;
    std::uint16_t subtype = 0;
    std::uint16_t flags = 0;
    std::uint32_t requestId = 0;
    OscarBytes data;
};
