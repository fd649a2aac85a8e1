// The choice of the status that the set-up sequence announces.
#include <cstdint>

#include "icq/oscar/ICQLib.h"

void ICQLib::ChooseStatus(std::uint32_t flags) {
    m_chosenStatusFlags = flags & ~kOfflineStatusFlags;
    m_statusChosen = true;
}

std::uint32_t ICQLib::SetupStatusFlags() const {
    if (m_statusChosen) {
        return m_chosenStatusFlags;
    }
    return statusFlags == kOfflineStatusFlags ? kOnlineStatusFlags : statusFlags;
}
