#include "icq/oscar/ICQRateClass.h"

using namespace oscar;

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
    return 1;
}

std::uint32_t ICQRateClass::ComputeLevel(std::uint32_t now) const {
    double window = windowSize == 0 ? 1.0 : static_cast<double>(windowSize);
    double elapsed = static_cast<double>(now - lastSendTick);
    double level = (window - 1.0) / window * currentLevel + elapsed / window;
    // Compared before the conversion, so that a level beyond 32 bits caps too.
    if (level >= static_cast<double>(maxLevel)) {
        return maxLevel;
    }
    return static_cast<std::uint32_t>(level);
}

std::uint32_t ICQRateClass::GetThreshold(int kind) const {
    std::uint64_t clear = clearLevel;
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
