#pragma once
// One rate class of the server's rate reply: how fast SNACs of the families
// it governs may go out. Numbers are in host order once read.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/OscarBytes.h"

// Bytes of one class on the wire: the ten fields before lastSendTick.
constexpr std::size_t kRateClassWireSize = 35;

struct ICQRateClass {
    // 1 when 35 bytes stand at offset; lastSendTick becomes 0.
    int Read(const OscarBytes& bytes, std::size_t offset);

    // The running average at now, at most maxLevel. A window of 0 counts as
    // 1, so a class the server sends with no window is never divided by.
    std::uint32_t ComputeLevel(std::uint32_t now) const;
    // Kinds 1 to 3 give the clear, alert and limit levels; 16 to 19 points
    // between the clear and the maximum level; any other kind 9999.
    std::uint32_t GetThreshold(int kind) const;

    std::uint16_t classId = 0;
    std::uint32_t windowSize = 0;
    std::uint32_t clearLevel = 0;
    std::uint32_t alertLevel = 0;
    std::uint32_t limitLevel = 0;
    std::uint32_t disconnectLevel = 0;
    std::uint32_t currentLevel = 0;
    std::uint32_t maxLevel = 0;
    std::uint32_t lastTime = 0;
    std::uint8_t state = 0;
    std::uint32_t lastSendTick = 0;
};
