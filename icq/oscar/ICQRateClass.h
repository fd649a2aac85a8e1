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

    // Counts one SNAC of the class sent at now, in the pacer's level and in
    // the server's.
    void CountSend(std::uint32_t now);
    // The server counts on from currentLevel, the level it announced at now
    // (in its rate reply or a notice), less sendsCounted SNACs that it may
    // have counted against that level already (taken as back to back).
    void TakeServerLevel(std::uint32_t now, std::uint32_t sendsCounted = 0);
    // Whether sends SNACs, the first at now and the others right behind it,
    // keep the pacer's level at or above threshold 17, under which it holds
    // SNACs back for seconds, and the server's at or above the alert line,
    // under which it warns (and its notice brings the pacer's level down
    // with it).
    bool KeepsAboveLines(std::uint32_t sends, std::uint32_t now) const;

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

    // The level as the server counts it, from the level it last announced.
    // A class read at sign-on starts the pacer's level at its maximum (see
    // lastSendTick), above the server's: what the client may spend on sends
    // nobody asked for is judged on the lower of the two. Unknown for a
    // class the server never announced.
    bool m_serverLevelKnown = false;
    std::uint32_t m_serverLevel = 0;
    std::uint32_t m_serverTick = 0;
};
