/*
 * Decodes one rate class and keeps two running averages of the gaps between sends: the pacer's
 * level and an estimate of the server's. Read leaves the estimate unknown until TakeServerLevel
 * derives it from currentLevel, which must still hold the announced value at that moment.
 * CountSend then moves both on by the same formula, and KeepsAboveLines tests a planned burst
 * against both without changing either.
 */
#include "icq/oscar/ICQRateClass.h"

#include <cmath>

using namespace oscar;

namespace {

double Window(std::uint32_t windowSize) {
    return windowSize == 0 ? 1.0 : static_cast<double>(windowSize);
}

// The running average after a SNAC sent elapsed ms after the one before,
// at most max.
std::uint32_t Average(std::uint32_t windowSize, std::uint32_t level, std::uint32_t elapsed,
                      std::uint32_t max) {
    double window = Window(windowSize);
    // With a window of 80, a level of 5000 and 1000 ms since the last send: 4937.5 + 12.5 = 4950.
    // Gaps shorter than the level pull it down, longer ones raise it.
    double average = (window - 1.0) / window * level + static_cast<double>(elapsed) / window;
    // Compared before the conversion, so that a level beyond 32 bits caps too.
    if (average >= static_cast<double>(max)) {
        return max;
    }
    return static_cast<std::uint32_t>(average);
}

// What is left of a level after sends SNACs right behind each other: each
// keeps (W - 1) / W of it and adds next to nothing.
double KeptBackToBack(std::uint32_t windowSize, std::uint32_t sends) {
    double window = Window(windowSize);
    return std::pow((window - 1.0) / window, static_cast<double>(sends));
}

}  // namespace

int ICQRateClass::Read(const OscarBytes& bytes, std::size_t offset) {
    if (Remaining(bytes, offset) < kRateClassWireSize) {
        return 0;
    }
    const unsigned char* p = bytes.data() + offset;
    classId = GetU16BE(p);
    windowSize = GetU32BE(p + 2);
    clearLevel = GetU32BE(p + 6);
    alertLevel = GetU32BE(p + 10);
    limitLevel = GetU32BE(p + 14);
    disconnectLevel = GetU32BE(p + 18);
    currentLevel = GetU32BE(p + 22);
    maxLevel = GetU32BE(p + 26);
    lastTime = GetU32BE(p + 30);
    state = p[34];
    lastSendTick = 0;
    m_serverLevelKnown = false;
    return 1;
}

std::uint32_t ICQRateClass::ComputeLevel(std::uint32_t now) const {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps past 32 bits.
    return Average(windowSize, currentLevel, now - lastSendTick, maxLevel);
}

std::uint32_t ICQRateClass::GetThreshold(int kind) const {
    std::uint64_t clear = clearLevel;
    // Held in 64 bits so that span * 7 cannot overflow. A clear level of 2500 and a maximum of
    // 6000 put kind 17 at 2500 + 1050 = 3550.
    std::uint64_t span = static_cast<std::uint32_t>(maxLevel - clearLevel);
    switch (kind) {
        case 1:
            return clearLevel;
        case 2:
            return alertLevel;
        case 3:
            return limitLevel;
        case 16:
            return static_cast<std::uint32_t>(clear + span / 10);
        case 17:
            return static_cast<std::uint32_t>(clear + span * 3 / 10);
        case 18:
            return static_cast<std::uint32_t>(clear + span / 2);
        case 19:
            return static_cast<std::uint32_t>(clear + span * 7 / 10);
        default:
            return 9999;
    }
}

void ICQRateClass::CountSend(std::uint32_t now) {
    // Must come before lastSendTick moves, or the elapsed time would be 0.
    currentLevel = ComputeLevel(now);
    lastSendTick = now;
    if (m_serverLevelKnown) {
        m_serverLevel = Average(windowSize, m_serverLevel, now - m_serverTick, maxLevel);
        m_serverTick = now;
    }
}

void ICQRateClass::TakeServerLevel(std::uint32_t now, std::uint32_t sendsCounted) {
    m_serverLevelKnown = true;
    // With a window of 80, a level of 4000 and 2 sends, this keeps 4000 * (79 / 80)^2, cut to
    // 3900.
    m_serverLevel =
        static_cast<std::uint32_t>(currentLevel * KeptBackToBack(windowSize, sendsCounted));
    m_serverTick = now;
}

bool ICQRateClass::KeepsAboveLines(std::uint32_t sends, std::uint32_t now) const {
    if (sends == 0) {
        return true;
    }
    // The first goes at now, the others right behind it.
    double kept = KeptBackToBack(windowSize, sends - 1);
    if (ComputeLevel(now) * kept < static_cast<double>(GetThreshold(17))) {
        return false;
    }
    if (!m_serverLevelKnown) {
        return true;
    }
    std::uint32_t server = Average(windowSize, m_serverLevel, now - m_serverTick, maxLevel);
    return server * kept >= static_cast<double>(alertLevel);
}
